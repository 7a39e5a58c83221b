/*
 * Lets the user pick a folder by typing a path or by moving through a folder tree, with the text
 * field holding the answer in both cases. A move in the tree writes its path into the field, but
 * typing does not move the tree. Path reads the field trimmed, and Check hands that to the setup
 * pages' PickerCheck and keeps the verdict in allowClose_. OK accepts only after a passed check;
 * cancelling sets the flag itself.
 */
#include "arv/installer/install_dir_form.h"

#include <QCloseEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/setup_page.h"
#include "arv/installer/setup_pages.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv::setup {

using namespace insttexts;

namespace {

constexpr std::size_t kPathBytes = 200;


}  // namespace

TFormDir::TFormDir(TSetupPages& pages, const std::string& startPath, QWidget* parent)
    : QDialog(parent), pages_(pages) {
  setWindowTitle(Ui(PickerCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  auto* text = new QLabel(Ui(PickerText), this);
  auto* pathLabel = new QLabel(Ui(PathLabel), this);
  Ed_Path = new QLineEdit(QString::fromStdString(startPath), this);
  MakeGbkEdit(Ed_Path, kPathBytes);
  pathLabel->setBuddy(Ed_Path);
  auto* treeLabel = new QLabel(Ui(TreeLabel), this);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  ShellTreeView1 = new QTreeView(this);
  ShellTreeView1->setModel(model_);
  // Column 0 holds the name; the model's size, type and date columns after it are hidden.
  for (int column = 1; column < model_->columnCount(); ++column) ShellTreeView1->hideColumn(column);
  ShellTreeView1->header()->hide();
  ShellTreeView1->setRootIsDecorated(false);
  ShellTreeView1->setContextMenuPolicy(Qt::NoContextMenu);
  treeLabel->setBuddy(ShellTreeView1);
  BBtn_OK = new QPushButton(Ui(Ok), this);
  BBtn_Cancel = new QPushButton(Ui(Cancel), this);
  // Both buttons give up autoDefault, or QDialog would press one of them on Enter in the path
  // field, where Enter should only check.
  BBtn_OK->setAutoDefault(false);
  BBtn_Cancel->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(pathLabel);
  layout->addWidget(Ed_Path);
  layout->addWidget(treeLabel);
  layout->addWidget(ShellTreeView1, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(BBtn_OK);
  row->addWidget(BBtn_Cancel);
  layout->addLayout(row);
  setFixedSize(380, 420);

  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) Ed_Path->setText(model_->filePath(current));
          });
  // Enter in the path checks it and keeps the picker open.
  connect(Ed_Path, &QLineEdit::returnPressed, this, [this] { Check(); });
  connect(BBtn_OK, &QPushButton::clicked, this, [this] {
    if (Check()) accept();
  });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
}

std::string TFormDir::Path() const { return TrimText(Ed_Path->text().toStdString()); }

bool TFormDir::Check() {
  // Each check overwrites the flag, so a failed one after a passed one forbids closing again.
  allowClose_ = pages_.PickerCheck(Path());
  return allowClose_;
}

void TFormDir::SelectPath(const QString& path) {
  const QModelIndex index = model_->index(path);
  if (!index.isValid()) return;
  ShellTreeView1->scrollTo(index);
  ShellTreeView1->setCurrentIndex(index);
}

void TFormDir::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // With /opt/a/b, where only /opt exists, the climb tries /opt/a/b, /opt/a, then /opt and selects
  // that. A path that is its own parent without being a folder ends it with no selection.
  const QString start = Ed_Path->text();
  // The nearest folder of the start path that exists is shown selected; the field keeps the path.
  QString at = start;
  while (!at.isEmpty() && !QFileInfo(at).isDir()) at = QFileInfo(at).path() == at ? QString() : QFileInfo(at).path();
  if (!at.isEmpty()) SelectPath(at);
  // Selecting ran the currentChanged handler, which replaced the typed path with the ancestor's.
  Ed_Path->setText(start);
  Ed_Path->setFocus();
}

// Escape does what "取消" does.
void TFormDir::reject() {
  // Cancelling needs no valid path, so it overrides the last check's verdict.
  allowClose_ = true;
  done(Rejected);
}

void TFormDir::closeEvent(QCloseEvent* event) {
  if (!allowClose_) {
    event->ignore();
    return;
  }
  event->accept();
  // An accepted result survives; any other close counts as a cancel.
  if (result() != Accepted) setResult(Rejected);
}

}  // namespace arv::setup
