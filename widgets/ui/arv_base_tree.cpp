/*
 * Shows a node tree in a single-column Qt tree view and keeps the current node sensible while the
 * tree changes. The view owns a TNodeTreeModel that holds the tree. Callers change the tree
 * through Nodes(), the model turns each change into Qt's row signals, and the handlers connected
 * in the constructor expand parents and choose a new current row. Nodes and indexes are converted
 * by the model in both directions.
 */
#include "arv/widgets/arv_base_tree.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "node_tree_model.h"

namespace arv {

TArvBaseTree::TArvBaseTree(QWidget* parent) : QTreeView(parent), model_(new TNodeTreeModel(this)) {
  setModel(model_);
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Long captions get a scroll bar, never an ellipsis.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

  // Must follow setModel, which installs a new selection model. A null current index reaches
  // listeners as a null node.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { emit CurrentNodeChanged(NodeOf(current)); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parentIndex) {
    if (parentIndex.isValid()) expand(parentIndex);
  });
  // Qt hands the current row on only when that very row goes; when it goes with an ancestor, the
  // row that takes the ancestor's place becomes current, as it would for the ancestor.
  connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parentIndex, int first, int last) {
            // The rows are still in the model here, so their nodes can be compared and a neighbour
            // picked. If row 2 goes with the current node below it, row 1 becomes current; if row
            // 0 goes, the row after the removed range does. With no sibling left it is the parent,
            // and at the top level that means no current row.
            const TTreeNode* current = CurrentNode();
            if (!current) return;
            for (int row = first; row <= last; ++row) {
              if (!current->IsBelow(NodeOf(model_->index(row, 0, parentIndex)))) continue;
              if (first > 0) {
                setCurrentIndex(model_->index(first - 1, 0, parentIndex));
              } else if (last + 1 < model_->rowCount(parentIndex)) {
                setCurrentIndex(model_->index(last + 1, 0, parentIndex));
              } else {
                setCurrentIndex(parentIndex);
              }
              return;
            }
          });
  connect(model_, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int, int, const QModelIndex& target) {
            if (target.isValid()) expand(target);
          });
}

TArvBaseTree::~TArvBaseTree() = default;

TNodeTree& TArvBaseTree::Nodes() { return model_->Tree(); }

const TNodeTree& TArvBaseTree::Nodes() const { return model_->Tree(); }

TTreeNode* TArvBaseTree::CurrentNode() const { return NodeOf(currentIndex()); }

void TArvBaseTree::SetCurrentNode(TTreeNode* node) { setCurrentIndex(IndexOf(node)); }

TTreeNode* TArvBaseTree::NodeAt(const QPoint& pos) const { return NodeOf(indexAt(pos)); }

QModelIndex TArvBaseTree::IndexOf(const TTreeNode* node) const { return model_->IndexOf(node); }

// Casts the index's internal pointer, so the index must come from a TNodeTreeModel.
TTreeNode* TArvBaseTree::NodeOf(const QModelIndex& index) { return TNodeTreeModel::NodeOf(index); }

void TArvBaseTree::SetNodeIcons(std::function<QIcon(const TNodeRec&)> source) {
  model_->SetIconSource(std::move(source));
  // A new icon source changes no record, so a layout is scheduled to bring the pictures up to
  // date.
  scheduleDelayedItemsLayout();
}

}  // namespace arv
