/*
 * Binds the widgets of a modal folder dialog to a TDirPicker, which makes the decisions. Choosing
 * a row in the tree passes its path to the picker and copies the picker's text and OK state back
 * to the widgets; typing passes the text on and refreshes only the button. OK asks the picker for
 * an outcome, and the dialog closes only when that is Accepted.
 */
#include "arv/widgets/dir_form.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

namespace arv {

TFormDir::TFormDir(TDirPickerOptions options, QWidget* parent) : QDialog(parent), picker_(std::move(options)) {
  setWindowTitle(QStringLiteral("选择目录"));
  setFont(QFont(QStringLiteral("宋体")));
  setModal(true);

  Label1 = new QLabel(QStringLiteral("选择文件夹"), this);
  edit_Dir = new QLineEdit(this);
  Label2 = new QLabel(QStringLiteral("文件夹/驱动器"), this);

  // Folders only, with the style's folder icons (the file-system model alone asks the icon theme,
  // which a bare desktop lacks), from the home folder and from "/" (the controller: "/" alone).
  model_ = new QFileSystemModel(this);
  model_->setIconProvider(&icons_);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath(QDir::rootPath());
  QStringList roots;
  // When the home folder is "/" itself, it is listed once. Home goes first because the dialog
  // opens on the first root and path lookups prefer it.
  if (picker_.Options().Root == TDirPickerOptions::TRoot::Home && QDir::homePath() != QDir::rootPath())
    roots << QDir::homePath();
  roots << QDir::rootPath();
  folders_ = new TFolderRootsModel(model_, roots, this);
  ShellTreeView1 = new QTreeView(this);
  ShellTreeView1->setModel(folders_);
  ShellTreeView1->setHeaderHidden(true);
  ShellTreeView1->setRootIsDecorated(true);  // the roots open and close like any folder
  ShellTreeView1->setContextMenuPolicy(Qt::PreventContextMenu);  // a right click just selects
  // The file-system model also has size, type and date columns; only the name stays visible.
  for (int column = 1; column < folders_->columnCount(); ++column) ShellTreeView1->hideColumn(column);

  btn_ok = new QPushButton(QStringLiteral("确定"), this);
  btn_Cancel = new QPushButton(QStringLiteral("取消"), this);
  btn_ok->setEnabled(false);
  btn_ok->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(edit_Dir);
  layout->addWidget(Label2);
  layout->addWidget(ShellTreeView1, 1);
  layout->addLayout(buttons);
  resize(360, 420);
  // Runs after resize, so the fixed size is 360 by 420.
  if (!picker_.Options().Resizable) setFixedSize(size());

  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShellTreeView1Change(); });
  // textEdited fires for the user's typing but not for setText, so text copied from the tree is
  // not fed back to the picker as typed.
  connect(edit_Dir, &QLineEdit::textEdited, this, [this](const QString& text) {
    picker_.SetEditText(text.toStdString());
    btn_ok->setEnabled(picker_.OkEnabled());
  });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TFormDir::showEvent(QShowEvent* event) {
  // Resets the picker before the first root is selected below. That selection runs
  // ShellTreeView1Change at once, which fills the edit field and sets the OK button.
  picker_.FormShow();
  // The dialog starts with a folder chosen: the first root (the home folder in the client).
  if (!ShellTreeView1->currentIndex().isValid()) {
    const QModelIndex first = folders_->index(0, 0);
    ShellTreeView1->setCurrentIndex(first);
    ShellTreeView1->expand(first);
  }
  // Centres the dialog by subtracting half its size. On a 1920 by 1080 area, (959, 539) minus
  // (179, 209) puts the top left corner at (780, 330).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

// A path that no root holds gives an invalid index: nothing is expanded, the current row is
// cleared, and the picker receives "", which disables OK.
void TFormDir::SelectFolder(const QString& path) {
  const QModelIndex index = folders_->IndexOf(path);
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) ShellTreeView1->expand(above);
  ShellTreeView1->setCurrentIndex(index);
  ShellTreeView1->scrollTo(index);
}

void TFormDir::ShellTreeView1Change() {
  const QModelIndex current = ShellTreeView1->currentIndex();
  picker_.SelectionChanged(folders_->FilePath(current).toStdString());
  edit_Dir->setText(QString::fromStdString(picker_.EditText()));
  btn_ok->setEnabled(picker_.OkEnabled());
}

void TFormDir::btn_okClick() {
  // Reads the field again, so that text put there by code, which raises no textEdited, counts as
  // well.
  picker_.SetEditText(edit_Dir->text().toStdString());
  switch (picker_.OkClick()) {
    case TDirOkOutcome::Accepted:
      // The accepted folder can differ from the typed text, since it ends in "/": "/home/user"
      // becomes "/home/user/".
      edit_Dir->setText(QString::fromStdString(picker_.Directory()));
      accept();
      break;
    case TDirOkOutcome::Invalid:
      // The dialog stays open with the refused text selected, so the next key typed replaces it.
      edit_Dir->setFocus();
      edit_Dir->selectAll();
      break;
    case TDirOkOutcome::Declined:
      break;
  }
}

}  // namespace arv
