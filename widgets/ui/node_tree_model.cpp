/*
 * Adapts a TNodeTree to Qt's item model interface. An index carries its node as the internal
 * pointer, and rows are looked up in the tree. The model is the tree's listener: the tree reports
 * before and after each structural change, and those reports become Qt's begin and end calls,
 * which must stay paired.
 */
#include "node_tree_model.h"

#include "arv/platform/qt/qt_gbk.h"

namespace arv {

TNodeTreeModel::TNodeTreeModel(QObject* parent) : QAbstractItemModel(parent) { tree_.SetListener(this); }

// Detaches before the members are destroyed, so the tree cannot call back into a half-destroyed
// model.
TNodeTreeModel::~TNodeTreeModel() { tree_.SetListener(nullptr); }

QModelIndex TNodeTreeModel::IndexOf(const TTreeNode* node) const {
  if (!node) return {};
  // The row is asked of the tree each time, so the index is right for the tree as it stands now.
  return createIndex(tree_.RowOf(node), 0, const_cast<TTreeNode*>(node));
}

TTreeNode* TNodeTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TNodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0) return {};
  // An invalid parent becomes a null node, which stands for the top level.
  TTreeNode* node = tree_.Child(NodeOf(parent), row);
  return node ? createIndex(row, 0, node) : QModelIndex();
}

QModelIndex TNodeTreeModel::parent(const QModelIndex& child) const {
  const TTreeNode* node = NodeOf(child);
  // A top-level node has a null parent, and IndexOf turns that into the invalid index Qt expects.
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TNodeTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return tree_.ChildCount(NodeOf(parent));
}

int TNodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TNodeTreeModel::data(const QModelIndex& index, int role) const {
  const TTreeNode* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DisplayRole) return FromGbk(node->Rec().Name);
  if (role == Qt::DecorationRole && icons_) return icons_(node->Rec());
  return {};
}

Qt::ItemFlags TNodeTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TNodeTreeModel::NodeInserting(const TTreeNode* parent, int row) { beginInsertRows(IndexOf(parent), row, row); }

void TNodeTreeModel::NodeInserted() { endInsertRows(); }

void TNodeTreeModel::NodeMoving(const TTreeNode* node, const TTreeNode* target, int row) {
  // Read before the tree moves the node. The target row is passed on unchanged, so it must count
  // as Qt does, with the node still in its old place: moving row 1 behind row 3 of the same parent
  // needs 4.
  const int from = tree_.RowOf(node);
  // The tree reports only real moves; should Qt still refuse one, the view starts afresh.
  movingAsReset_ = !beginMoveRows(IndexOf(node->Parent()), from, from, IndexOf(target), row);
  if (movingAsReset_) beginResetModel();
}

void TNodeTreeModel::NodeMoved(const TTreeNode*) {
  // The closing call must match what NodeMoving opened, a reset or a move.
  if (movingAsReset_) {
    endResetModel();
  } else {
    endMoveRows();
  }
  movingAsReset_ = false;
}

void TNodeTreeModel::NodeRemoving(const TTreeNode* node) {
  // Needs the node still in its place, since both its row and its parent are read here.
  const int row = tree_.RowOf(node);
  beginRemoveRows(IndexOf(node->Parent()), row, row);
}

void TNodeTreeModel::NodeRemoved() { endRemoveRows(); }

void TNodeTreeModel::NodeChanged(const TTreeNode* node) {
  const QModelIndex at = IndexOf(node);
  emit dataChanged(at, at);
}

// Clearing is one reset rather than a removal per node, so the view's handler for removed rows
// does not run.
void TNodeTreeModel::TreeClearing() { beginResetModel(); }

void TNodeTreeModel::TreeCleared() { endResetModel(); }

}  // namespace arv
