// The item model of TArvBaseTree: one column of captions over a TNodeTree that it owns. It follows
// the tree's reports row by row (inserts, moves, removals), so a view keeps its selection,
// expansion and persistent indexes through every change; a cleared tree is a model reset.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>

#include "arv/common/node_tree.h"

namespace arv {

using TNodeIconSource = std::function<QIcon(const TNodeRec&)>;

class TNodeTreeModel final : public QAbstractItemModel, private TNodeTreeListener {
 public:
  explicit TNodeTreeModel(QObject* parent);
  ~TNodeTreeModel() override;

  TNodeTree& Tree() { return tree_; }
  const TNodeTree& Tree() const { return tree_; }
  void SetIconSource(TNodeIconSource source) { icons_ = std::move(source); }

  QModelIndex IndexOf(const TTreeNode* node) const;
  static TTreeNode* NodeOf(const QModelIndex& index);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void NodeInserting(const TTreeNode* parent, int row) override;
  void NodeInserted() override;
  void NodeMoving(const TTreeNode* node, const TTreeNode* target, int row) override;
  void NodeMoved(const TTreeNode* node) override;
  void NodeRemoving(const TTreeNode* node) override;
  void NodeRemoved() override;
  void NodeChanged(const TTreeNode* node) override;
  void TreeClearing() override;
  void TreeCleared() override;

  TNodeTree tree_;
  TNodeIconSource icons_;
  bool movingAsReset_ = false;
};

}  // namespace arv
