/*
 * Presents one file-system model under several top-level roots, translating indexes both ways.
 * Proxy packs a source node and a root number into an index, and mapToSource unpacks them; index,
 * parent and the row counts are built on these two. Changes in the source are repeated once for
 * each root that shows the affected folder. The roots are held as persistent source indexes, so
 * they follow their folders when source rows shift.
 */
#include "arv/widgets/folder_roots_model.h"

#include <QDir>
#include <QFileSystemModel>

namespace arv {

TFolderRootsModel::TFolderRootsModel(QFileSystemModel* folders, const QStringList& roots, QObject* parent)
    : QAbstractProxyModel(parent), folders_(folders) {
  for (const QString& path : roots) {
    // Stops once four roots are stored, because the two bits of RootMask can number only 0 to 3.
    if (roots_.size() > RootMask) break;
    const QModelIndex source = folders_->index(QDir::cleanPath(path));
    if (!source.isValid()) continue;
    // roots_ and rootPaths_ grow together, so one number names the same root in both. A skipped
    // path leaves no gap.
    roots_.emplace_back(source);
    rootPaths_ << QDir::cleanPath(path);
  }
  // The base class leaves it to the subclass to relay row, data and layout changes, hence the
  // connections that follow.
  QAbstractProxyModel::setSourceModel(folders_);
  connect(folders_, &QAbstractItemModel::rowsInserted, this, &TFolderRootsModel::SourceRowsInserted);
  connect(folders_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TFolderRootsModel::SourceRowsAboutToBeRemoved);
  connect(folders_, &QAbstractItemModel::rowsRemoved, this, &TFolderRootsModel::SourceRowsRemoved);
  connect(folders_, &QAbstractItemModel::dataChanged, this, &TFolderRootsModel::SourceDataChanged);
  connect(folders_, &QAbstractItemModel::layoutAboutToBeChanged, this,
          &TFolderRootsModel::SourceLayoutAboutToBeChanged);
  connect(folders_, &QAbstractItemModel::layoutChanged, this, &TFolderRootsModel::SourceLayoutChanged);
  connect(folders_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(folders_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
}

// Takes the row from the persistent index at each call, as the folder's place among its siblings
// may have changed.
QModelIndex TFolderRootsModel::RootSource(int root, int column) const {
  const QPersistentModelIndex& source = roots_[static_cast<std::size_t>(root)];
  return folders_->index(source.row(), column, source.parent());
}

QString TFolderRootsModel::FilePath(const QModelIndex& index) const {
  const QModelIndex source = mapToSource(index);
  return source.isValid() ? QDir::cleanPath(folders_->filePath(source)) : QString();
}

QModelIndex TFolderRootsModel::IndexOf(const QString& path) const {
  const QModelIndex source = folders_->index(QDir::cleanPath(path));
  return source.isValid() ? mapFromSource(source) : QModelIndex();
}

// Climbs from the node to the top of the source, comparing node pointers, so the column does not
// matter. An invalid source is under no root.
bool TFolderRootsModel::Under(QModelIndex source, int root) const {
  for (; source.isValid(); source = source.parent())
    if (source.internalPointer() == RootNode(root)) return true;
  return false;
}

QModelIndex TFolderRootsModel::Proxy(const QModelIndex& source, int root) const {
  if (!source.isValid() || !Under(source, root)) return {};
  // With a node at 0x5000 and root 1 the id is 0x5001. The same folder under root 0 has the id
  // 0x5000, which keeps its two places apart.
  const quintptr id = reinterpret_cast<quintptr>(source.internalPointer()) | static_cast<quintptr>(root);
  // A root's row is its number at the top level, not its row in the source. The home folder is row
  // 0 as the first root, but keeps its source row where it appears below "/".
  const int row = source.internalPointer() == RootNode(root) ? root : source.row();
  return createIndex(row, source.column(), id);
}

// Undoes Proxy: the low two bits give the root, the rest the node. A root must go through
// RootSource, since its proxy row says nothing about its source row.
QModelIndex TFolderRootsModel::mapToSource(const QModelIndex& proxy) const {
  if (!proxy.isValid() || proxy.model() != this) return {};
  const int root = static_cast<int>(proxy.internalId() & RootMask);
  void* node = reinterpret_cast<void*>(proxy.internalId() & ~RootMask);
  if (node == RootNode(root)) return RootSource(root, proxy.column());
  return createSourceIndex(proxy.row(), proxy.column(), node);
}

// The order of the roots decides: with home and "/", a folder inside home maps to its row under
// home, and "/etc" to its row under "/".
QModelIndex TFolderRootsModel::mapFromSource(const QModelIndex& source) const {
  for (int root = 0; root < RootCount(); ++root)
    if (QModelIndex proxy = Proxy(source, root); proxy.isValid()) return proxy;
  return {};
}

QModelIndex TFolderRootsModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount(parent)) return {};
  if (!parent.isValid()) return row < RootCount() ? Proxy(RootSource(row, column), row) : QModelIndex();
  const int root = static_cast<int>(parent.internalId() & RootMask);
  // Children hang below column 0, so a parent given in another column is first moved there. The
  // child inherits its parent's root number.
  return Proxy(folders_->index(row, column, mapToSource(parent.siblingAtColumn(0))), root);
}

QModelIndex TFolderRootsModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int root = static_cast<int>(child.internalId() & RootMask);
  // Ends the climb at a root. Without this the home root would report /home as its parent,
  // although it stands at the top level.
  if (reinterpret_cast<void*>(child.internalId() & ~RootMask) == RootNode(root)) return {};
  return Proxy(mapToSource(child).parent(), root);
}

int TFolderRootsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return RootCount();
  if (parent.column() > 0) return 0;
  // Counts the rows the source has loaded so far. hasChildren asks the source separately, so a
  // folder can show that it opens before its contents are read.
  return folders_->rowCount(mapToSource(parent));
}

int TFolderRootsModel::columnCount(const QModelIndex&) const { return folders_->columnCount(); }

bool TFolderRootsModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return RootCount() > 0;
  return parent.column() == 0 && folders_->hasChildren(mapToSource(parent));
}

QVariant TFolderRootsModel::data(const QModelIndex& index, int role) const {
  // A root shows its whole path: "/" and the home folder's own name would not tell where they are.
  if (role == Qt::DisplayRole && index.isValid() && index.column() == 0 && !parent(index).isValid())
    return QDir::toNativeSeparators(rootPaths_.value(index.row()));
  return QAbstractProxyModel::data(index, role);
}

void TFolderRootsModel::SourceRowsInserted(const QModelIndex& parent, int first, int last) {
  // The file-system model has the rows already; each root that shows the folder hears of them.
  for (int root = 0; root < RootCount(); ++root) {
    if (!Under(parent, root)) continue;
    beginInsertRows(Proxy(parent, root), first, last);
    endInsertRows();
  }
}

// Has to announce the removal while the source still holds the rows. A folder inside home is also
// under "/", so two removals are opened and pendingRemovals_ becomes 2.
void TFolderRootsModel::SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
  for (int root = 0; root < RootCount(); ++root) {
    if (!Under(parent, root)) continue;
    beginRemoveRows(Proxy(parent, root), first, last);
    ++pendingRemovals_;
  }
}

void TFolderRootsModel::SourceRowsRemoved() {
  // Closes as many removals as were opened, which is none when the folder is under no root.
  for (; pendingRemovals_ > 0; --pendingRemovals_) endRemoveRows();
}

void TFolderRootsModel::SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QList<int>& roles) {
  for (int root = 0; root < RootCount(); ++root) {
    const QModelIndex from = Proxy(topLeft, root);
    const QModelIndex to = Proxy(bottomRight, root);
    // A range needs both corners under one parent. Where one corner falls outside the root, its
    // proxy is invalid and that root gets no signal.
    if (from.isValid() && to.isValid() && from.parent() == to.parent()) emit dataChanged(from, to, roles);
  }
}

void TFolderRootsModel::SourceLayoutAboutToBeChanged() {
  // Emitted before the list is taken, so that persistent indexes the views create in response are
  // included.
  emit layoutAboutToBeChanged();
  layoutProxies_ = persistentIndexList();
  layoutSources_.clear();
  // Translated before the source reorders, because a proxy index carries the old row. The
  // persistent source index then follows its node, and the root number is kept beside it.
  for (const QModelIndex& proxy : layoutProxies_)
    layoutSources_.emplace_back(mapToSource(proxy), static_cast<int>(proxy.internalId() & RootMask));
}

void TFolderRootsModel::SourceLayoutChanged() {
  for (qsizetype i = 0; i < layoutProxies_.size(); ++i) {
    const auto& [source, root] = layoutSources_[static_cast<std::size_t>(i)];
    // Entry i of both lists belongs to the same row. If the source node has gone, Proxy returns an
    // invalid index and the persistent index becomes invalid too.
    changePersistentIndex(layoutProxies_[i], Proxy(source, root));
  }
  layoutProxies_.clear();
  layoutSources_.clear();
  emit layoutChanged();
}

}  // namespace arv
