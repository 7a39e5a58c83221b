// The folder tree's model: a file-system model shown from a few root folders at the top (the home
// folder first, then "/"), each with its whole tree below it. A folder under two roots (home is
// also under "/") appears under both.
//
// A row of this model is a row of the file-system model plus the root it hangs under: the proxy
// index keeps the file-system node and the root's number in its internal id (nodes are aligned,
// so the low bits are free).
#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>

#include <vector>

class QFileSystemModel;

namespace arv {

class TFolderRootsModel : public QAbstractProxyModel {
  Q_OBJECT

 public:
  // At most four roots; paths that do not exist are left out.
  TFolderRootsModel(QFileSystemModel* folders, const QStringList& roots, QObject* parent = nullptr);

  int RootCount() const { return static_cast<int>(roots_.size()); }
  // The folder of a row, "" for none.
  QString FilePath(const QModelIndex& index) const;
  // The row of path under the first root that holds it; invalid when none does.
  QModelIndex IndexOf(const QString& path) const;

  QModelIndex mapToSource(const QModelIndex& proxy) const override;
  // Under the first root that holds it.
  QModelIndex mapFromSource(const QModelIndex& source) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  static constexpr quintptr RootMask = 3;

  QModelIndex Proxy(const QModelIndex& source, int root) const;
  bool Under(QModelIndex source, int root) const;
  const void* RootNode(int root) const { return roots_[static_cast<std::size_t>(root)].internalPointer(); }
  QModelIndex RootSource(int root, int column) const;

  void SourceRowsInserted(const QModelIndex& parent, int first, int last);
  void SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
  void SourceRowsRemoved();
  void SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  void SourceLayoutAboutToBeChanged();
  void SourceLayoutChanged();

  QFileSystemModel* folders_;
  std::vector<QPersistentModelIndex> roots_;
  QStringList rootPaths_;
  int pendingRemovals_ = 0;
  // Across a layout change of the file-system model: the persistent rows and where they pointed.
  QModelIndexList layoutProxies_;
  std::vector<std::pair<QPersistentModelIndex, int>> layoutSources_;
};

}  // namespace arv
