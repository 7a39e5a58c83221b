/*
 * Shows one library as a folder tree beside a file list and turns the user's actions into
 * controller calls that carry a tree node, a column or file ids. The controller answers through
 * the private view methods, which fill the tree and list from GBK strings. For folder choice,
 * download, upload and opening it calls functions from LogicDeps, each of which runs a modal
 * dialog here. Loading starts just after the window is shown, and closing it tells the controller
 * through FormClose.
 */
#include "arv/client/netdisk/net_disk_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

#include "arv/client/netdisk/down_net_disk_form.h"
#include "arv/client/netdisk/net_disk_texts.h"
#include "arv/widgets/arv_base_tree.h"
#include "arv/widgets/dir_form.h"
#include "net_disk_qt.h"

namespace arv {

using netdisk_ui::Ui;

namespace {

// Column 0 of each row holds the file's id under this role. Rows are traced back by it and not by
// position, so sorting cannot mix them up.
constexpr int FileIdRole = Qt::UserRole;

}  // namespace

// deps_ must stay declared before controller_ in the class: LogicDeps reads deps_ while the
// controller is being built, and members are built in the order of their declaration.
TFormNetDisk::TFormNetDisk(TNetDiskWindowDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window), deps_(WithDefaults(std::move(deps))), controller_(LogicDeps(), *this) {
  TypeTree = new TArvBaseTree(this);
  ListViewFile = new QTreeWidget(this);
  ListViewFile->setColumnCount(4);
  ListViewFile->setHeaderLabels({Ui("文件名"), Ui("上传人"), Ui("上传时间"), Ui("主题")});
  ListViewFile->setRootIsDecorated(false);
  ListViewFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListViewFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewFile->setContextMenuPolicy(Qt::CustomContextMenu);
  ListViewFile->header()->setSectionsClickable(true);
  ListViewFile->header()->resizeSection(0, 180);
  ListViewFile->header()->resizeSection(1, 70);
  ListViewFile->header()->resizeSection(2, 120);
  PopupMenuList = new QMenu(this);
  N1 = PopupMenuList->addAction(Ui("下载(&D)..."));
  ButtonSave = new QPushButton(Ui("上传"), this);
  // Off until the controller calls SetUploadEnabled.
  ButtonSave->setEnabled(false);
  Button_Close = new QPushButton(Ui("关闭"), this);
  // Return presses the button that has the focus, as in the dialogs.
  ButtonSave->setAutoDefault(true);
  Button_Close->setAutoDefault(true);

  auto* split = new QSplitter(this);
  split->addWidget(TypeTree);
  split->addWidget(ListViewFile);
  // Extra width goes to the file list, and the tree keeps its own when the window grows.
  split->setStretchFactor(1, 1);
  split->setSizes({190, 450});
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonSave);
  buttons->addWidget(Button_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  resize(680, 420);

  // ImageList1: folder, open folder, net-disk category, rules category.
  const QStyle* look = style();
  // NodePicture returns an index into this array, so the order here and its results, 0 to 3, must
  // change together.
  const QIcon pictures[] = {look->standardIcon(QStyle::SP_DirClosedIcon), look->standardIcon(QStyle::SP_DirOpenIcon),
                            look->standardIcon(QStyle::SP_DriveNetIcon),
                            look->standardIcon(QStyle::SP_FileDialogContentsView)};
  // The pictures are captured by value because the local array ends with the constructor. MainId
  // is read at each call, since the kind is set only after the window is built.
  TypeTree->SetNodeIcons([this, pictures](const TNodeRec& rec) {
    QIcon icon;
    icon.addPixmap(pictures[NodePicture(rec, false, controller_.MainId())].pixmap(16), QIcon::Normal);
    icon.addPixmap(pictures[NodePicture(rec, true, controller_.MainId())].pixmap(16), QIcon::Selected);
    return icon;
  });

  connect(TypeTree, &TArvBaseTree::CurrentNodeChanged, this,
          [this](TTreeNode* node) { controller_.TypeTreeChange(node); });
  connect(ListViewFile->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The controller goes first because it settles the direction that SortAscending then reports.
    // Qt's own sorting is not turned on; the header only shows the arrow.
    controller_.ListViewFileColumnClick(column);
    ListViewFile->header()->setSortIndicatorShown(true);
    ListViewFile->header()->setSortIndicator(column,
                                             controller_.SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  // A double-click, or Return on the list, opens the document.
  connect(ListViewFile, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (item) controller_.ListViewFileDblClick(item->data(0, FileIdRole).toString().toStdString());
  });
  connect(ListViewFile, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenuList->popup(ListViewFile->viewport()->mapToGlobal(pos)); });
  // The selection is read when the menu item is chosen, so the ids are those of the rows selected
  // at that moment.
  connect(N1, &QAction::triggered, this, [this] { controller_.N1Click(SelectedFileIds()); });
  connect(ButtonSave, &QPushButton::clicked, this, [this] { controller_.ButtonSaveClick(); });
  connect(Button_Close, &QPushButton::clicked, this, &QWidget::close);
}

TFormNetDisk::~TFormNetDisk() = default;

// Static because it runs before any member exists. Both defaults handle events during their waits,
// so the windows keep painting and reacting; a factory that was supplied is left as it is.
TNetDiskWindowDeps TFormNetDisk::WithDefaults(TNetDiskWindowDeps deps) {
  if (!deps.Links) deps.Links = WorkSocketReceiveLinks(PumpEvents);
  if (!deps.UploadLinks) deps.UploadLinks = WorkSocketSendLinkFactory([] { QCoreApplication::processEvents(); });
  return deps;
}

// The lambdas hold this, which is sound because the controller that keeps them is a member and
// cannot outlive the window.
TNetDiskDeps TFormNetDisk::LogicDeps() {
  TNetDiskDeps logic;
  logic.Identity = deps_.Identity;
  logic.Directory = deps_.Directory;
  logic.Links = deps_.Links;
  logic.PickFolder = [this](const std::vector<std::string>& names) { return PickFolder(names); };
  logic.Download = [this](const std::vector<TNetDiskDownload>& queue) { RunDownload(queue); };
  logic.Upload = [this](const TNetDiskUploadTarget& target) { return RunUpload(target); };
  logic.Open = [this](const std::string& remote, const std::string& name) { OpenDocument(remote, name); };
  return logic;
}

void TFormNetDisk::SetMainId(std::string kind) { controller_.SetMainId(std::move(kind)); }

void TFormNetDisk::OpenWindow() {
  // On a window already showing, show() sends no show event, so a second click brings it forward
  // without loading the library again.
  show();
  raise();
  activateWindow();
}

void TFormNetDisk::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // The window is on screen while it loads.
  QTimer::singleShot(0, this, [this] {
    // The window may have been closed before the timer fires, and then nothing is loaded. With
    // this as the context, the call is dropped if the window is destroyed first.
    if (isVisible()) controller_.FormShow();
  });
}

void TFormNetDisk::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes; with a modifier held it goes on to QWidget like other keys.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TFormNetDisk::closeEvent(QCloseEvent* event) {
  controller_.FormClose();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// TNetDiskView

void TFormNetDisk::SetCaption(const std::string& gbk) { setWindowTitle(FromGbk(gbk)); }

TNodeTree& TFormNetDisk::Tree() { return TypeTree->Nodes(); }

void TFormNetDisk::TreeBuilt() {
  // The controller fills the widget's own nodes through Tree(), so only the folded state and a
  // repaint are left to do here.
  TypeTree->collapseAll();
  TypeTree->viewport()->update();
}

void TFormNetDisk::SelectNode(TTreeNode* node) {
  // Without the block, a selection made by the controller would come back to it as TypeTreeChange.
  // Signals resume when the method returns.
  const QSignalBlocker block(TypeTree);
  TypeTree->SetCurrentNode(node);
}

void TFormNetDisk::SetUploadEnabled(bool enabled) { ButtonSave->setEnabled(enabled); }

void TFormNetDisk::ShowFiles(const std::vector<TFileInfo>& rows, bool keepSelection) {
  // The ids are copied before clear() destroys the items that hold them. With 5 and 9 selected and
  // new rows 9 and 4, only 9 is selected afterwards.
  std::set<std::string> selected;
  if (keepSelection)
    for (const std::string& id : SelectedFileIds()) selected.insert(id);
  ListViewFile->setUpdatesEnabled(false);
  ListViewFile->clear();
  for (const TFileInfo& info : rows) {
    auto* item = new QTreeWidgetItem(ListViewFile);
    const QString name = FromGbk(DocumentName(info));
    item->setText(0, name);
    item->setIcon(0, netdisk_ui::IconForName(name));
    item->setText(1, FromGbk(info.UploaderName));
    item->setText(2, FromGbk(info.UploadTime));
    item->setText(3, FromGbk(info.Topic));
    item->setData(0, FileIdRole, QString::fromStdString(info.FileId));
    if (selected.count(info.FileId)) item->setSelected(true);
  }
  // A fresh listing has not been sorted by a click, so the old arrow would mislead; when the
  // selection is kept, the arrow stays too.
  if (!keepSelection) ListViewFile->header()->setSortIndicatorShown(false);
  ListViewFile->setUpdatesEnabled(true);
}

// Walks the rows from the top, so the ids come in the order shown and not in the order of the
// clicks. Without a selection the result is empty.
std::vector<std::string> TFormNetDisk::SelectedFileIds() const {
  std::vector<std::string> ids;
  for (int i = 0; i < ListViewFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListViewFile->topLevelItem(i);
    if (item->isSelected()) ids.push_back(item->data(0, FileIdRole).toString().toStdString());
  }
  return ids;
}

// ---------------------------------------------------------------------------------------------
// The dialogs

std::optional<std::filesystem::path> TFormNetDisk::PickFolder(const std::vector<std::string>& names) {
  if (deps_.PickFolder) return deps_.PickFolder(names);
  TFormDir dialog(TDirPickerOptions::Client(), this);
  dialog.SetFileNames(names);
  // An empty result means no folder was chosen; both exec() and the dialog's own Accepted() must
  // agree before the directory is used.
  if (dialog.exec() != QDialog::Accepted || !dialog.Accepted()) return std::nullopt;
  return std::filesystem::path(dialog.Directory());
}

void TFormNetDisk::RunDownload(const std::vector<TNetDiskDownload>& queue) {
  TFormDownNetDisk dialog(deps_.Identity, deps_.Links, this);
  // Every file is added before exec(), because the dialog begins the queue by itself once it is on
  // screen.
  for (const TNetDiskDownload& item : queue) dialog.AddFile(item.RemotePath, item.LocalPath, item.LocalName);
  dialog.exec();
}

bool TFormNetDisk::RunUpload(const TNetDiskUploadTarget& target) {
  TNetDiskUpWindowDeps up;
  up.Logic.Identity = deps_.Identity;
  up.Logic.Links = deps_.UploadLinks;
  up.Logic.OnLostLink = deps_.OnLostLink;
  up.Logic.OnLinkFailure = deps_.OnLinkFailure;
  up.ChooseFiles = deps_.ChooseFiles;
  TFormNetDiskUp dialog(std::move(up), this);
  dialog.SetTarget(target);
  dialog.exec();
  // The answer comes from Uploaded() and not from the result of exec(), so it tells whether the
  // files went up, however the dialog was closed.
  return dialog.Uploaded();
}

void TFormNetDisk::OpenDocument(const std::string& remotePath, const std::string& localName) {
  // A local path is obtained before any dialog opens; without one the user gets the download
  // warning and no connection is tried.
  const std::optional<std::filesystem::path> path = NewOpenTempPath(deps_.TTempFolder, localName);
  if (!path) {
    netdisktext::Warn(netdisktext::DownloadFailed);
    return;
  }
  TFormFileOpen dialog(deps_.Identity, deps_.Links, deps_.ShellOpen, this);
  dialog.Prepare(remotePath, *path, FileOpenNetDisk);
  dialog.exec();
}

}  // namespace arv
