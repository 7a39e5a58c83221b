// TArvBaseTree: the tree view of coded records (the client's net-disk and rules-library tree, the
// organisation editor's department tree). The records and their places live in a TNodeTree that
// the view owns (Nodes()); every change made through it shows at once, keeping the view's
// selection and expansion. A node that receives a child (by a move or an add) is expanded. Moves
// raise no CurrentNodeChanged; deleting the current node does, for the node that takes its place.
//
// Node pointers stay valid until DeleteNode takes them or Clear; a QModelIndex or
// QPersistentModelIndex of the view never outlives its node (it turns invalid).
#pragma once

#include <QIcon>
#include <QTreeView>

#include <functional>

#include "arv/common/node_tree.h"

namespace arv {

class TNodeTreeModel;

class TArvBaseTree : public QTreeView {
  Q_OBJECT

 public:
  explicit TArvBaseTree(QWidget* parent = nullptr);
  ~TArvBaseTree() override;

  // The records and their places. Every change made through it shows at once; Clear empties the
  // view without a CurrentNodeChanged.
  TNodeTree& Nodes();
  const TNodeTree& Nodes() const;

  TTreeNode* CurrentNode() const;
  // Selects the node and makes it current (nullptr: none).
  void SetCurrentNode(TTreeNode* node);
  // The node at a point of the viewport, nullptr for none.
  TTreeNode* NodeAt(const QPoint& pos) const;
  QModelIndex IndexOf(const TTreeNode* node) const;
  static TTreeNode* NodeOf(const QModelIndex& index);

  // The picture of each node from its record; a QIcon with a Selected-mode pixmap shows that one
  // while the node is selected.
  void SetNodeIcons(std::function<QIcon(const TNodeRec&)> source);

 signals:
  void CurrentNodeChanged(arv::TTreeNode* node);

 private:
  TNodeTreeModel* model_;
};

}  // namespace arv
