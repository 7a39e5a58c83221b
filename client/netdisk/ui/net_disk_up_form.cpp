/*
 * Builds the upload dialog and stands between its widgets and TNetDiskUpController, which takes
 * the decisions. Input goes from a widget signal, for the two text fields through a GBK check, to
 * the controller; the controller answers through the TNetDiskUpView methods at the end, which
 * update the window. While these refill the list or the editors, filling_ is set so that the
 * signals they cause are not taken for the user's. lastTitle_ and lastText_ keep the last accepted
 * texts, to fall back on when a character is refused.
 */
#include "arv/client/netdisk/net_disk_up_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "arv/client/transfer/transfer_meter_view.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/statements/net_disk_statements.h"
#include "net_disk_qt.h"

namespace arv {

using netdisk_ui::Ui;

// Empty when the dialog is cancelled, which Button_appendClick takes as nothing to add.
std::vector<std::filesystem::path> ChooseFilesToUpload(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(Ui("所有文件(*.*) (*)"));
  std::vector<std::filesystem::path> paths;
  if (dialog.exec() != QDialog::Accepted) return paths;
  for (const QString& file : dialog.selectedFiles()) paths.emplace_back(file.toStdString());
  return paths;
}

TFormNetDiskUp::TFormNetDiskUp(TNetDiskUpWindowDeps deps, QWidget* parent) : QDialog(parent), deps_(std::move(deps)) {
  setModal(true);
  LV_viewFile = new QTreeWidget(this);
  LV_viewFile->setColumnCount(2);
  LV_viewFile->setHeaderLabels({Ui("文件名称"), Ui("文件大小")});
  LV_viewFile->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  LV_viewFile->setRootIsDecorated(false);
  LV_viewFile->setSelectionMode(QAbstractItemView::SingleSelection);
  LV_viewFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV_viewFile->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  LV_viewFile->header()->setStretchLastSection(false);
  LV_viewFile->header()->resizeSection(1, 90);
  Button_append = new QPushButton(Ui("追加"), this);
  Button_delete = new QPushButton(Ui("删除"), this);

  EditTitle = new QLineEdit(this);
  MemoText = new QPlainTextEdit(this);
  MemoText->setTabChangesFocus(true);
  ComboBoxChange = new QComboBox(this);
  // The index itself goes to and comes from the controller: 0 forbids others to update the file, 1
  // allows it, so the order of the entries matters.
  ComboBoxChange->addItems({Ui("禁止别人更新该文件"), Ui("允许别人更新该文件")});
  auto* editors = new QFormLayout;
  editors->addRow(Ui("主题"), EditTitle);
  editors->addRow(Ui("内容"), MemoText);
  editors->addRow(Ui("更新"), ComboBoxChange);

  Meter = new TTransferMeterView(this);
  Button_Send = new QPushButton(Ui("发送"), this);
  Button_Stop = new QPushButton(Ui("中止"), this);
  Button_Stop->hide();
  Button_Close = new QPushButton(Ui("关闭"), this);

  auto* fileButtons = new QVBoxLayout;
  fileButtons->addWidget(Button_append);
  fileButtons->addWidget(Button_delete);
  fileButtons->addStretch();
  auto* files = new QHBoxLayout;
  files->addWidget(LV_viewFile, 1);
  files->addLayout(fileButtons);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_Send);
  buttons->addWidget(Button_Stop);
  buttons->addWidget(Button_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files, 3);
  layout->addLayout(editors, 2);
  layout->addWidget(Meter);
  layout->addLayout(buttons);
  resize(560, 480);

  TNetDiskUpDeps logic = deps_.Logic;
  // The callback runs pending events, so clicks and close requests can arrive in the middle of a
  // controller call; hence the IsBusy checks below.
  if (!logic.Links) logic.Links = WorkSocketSendLinkFactory([] { QCoreApplication::processEvents(); });
  if (!deps_.ChooseFiles) deps_.ChooseFiles = ChooseFilesToUpload;
  // Comes after the widgets, which the controller reaches through this view, and before the
  // connections, whose handlers use controller_ unchecked.
  controller_ = std::make_unique<TNetDiskUpController>(std::move(logic), static_cast<TNetDiskUpView&>(*this));

  connect(Button_append, &QPushButton::clicked, this, &TFormNetDiskUp::Button_appendClick);
  connect(Button_delete, &QPushButton::clicked, this, [this] { controller_->Button_deleteClick(); });
  connect(Button_Send, &QPushButton::clicked, this, [this] { controller_->Button_SendClick(); });
  connect(Button_Stop, &QPushButton::clicked, this, [this] { controller_->Button_StopClick(); });
  connect(Button_Close, &QPushButton::clicked, this, &QDialog::close);
  // Clearing the list or selecting a row in code raises this signal too; filling_ keeps those from
  // reaching the controller.
  connect(LV_viewFile, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!filling_) controller_->LV_viewFileClick();
  });
  // textEdited, unlike textChanged, stays silent on setText, so TitleEdited can correct the field
  // without being called again.
  connect(EditTitle, &QLineEdit::textEdited, this, &TFormNetDiskUp::TitleEdited);
  connect(MemoText, &QPlainTextEdit::textChanged, this, [this] {
    if (filling_) return;
    const std::optional<std::string> gbk = ToGbk(MemoText->toPlainText());
    if (!gbk) {
      // A character GBK cannot hold is not taken.
      const QSignalBlocker block(MemoText);
      // Puts back the whole text, so a paste with one such character is dropped entirely.
      // Unblocked, setPlainText would raise textChanged again; it also leaves the cursor at the
      // start, hence the move.
      MemoText->setPlainText(lastText_);
      MemoText->moveCursor(QTextCursor::End);
      return;
    }
    lastText_ = MemoText->toPlainText();
    // As typed, its line breaks as CR LF.
    controller_->MemoTextChange(ReplaceText(*gbk, "\n", "\r\n"));
  });
  connect(ComboBoxChange, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_) controller_->ComboBoxChangeChange(index);
  });
}

TFormNetDiskUp::~TFormNetDiskUp() = default;

void TFormNetDiskUp::TitleEdited() {
  QString text = EditTitle->text();
  std::optional<std::string> gbk = ToGbk(text);
  if (!gbk) {
    // A character GBK cannot hold is not taken.
    EditTitle->setText(lastTitle_);
    return;
  }
  // The limit counts GBK bytes, not characters: ten Chinese characters take 20. The shortened text
  // goes back into the field, so the user sees what the controller gets.
  if (gbk->size() > NetDiskTopicBytes) {
    gbk = GbkPrefix(*gbk, NetDiskTopicBytes);
    EditTitle->setText(FromGbk(*gbk));
  }
  lastTitle_ = EditTitle->text();
  controller_->EditTitleChange(*gbk);
}

void TFormNetDiskUp::Button_appendClick() {
  if (controller_->IsBusy()) return;
  const std::vector<std::filesystem::path> paths = deps_.ChooseFiles(this);
  if (!paths.empty()) controller_->AddFiles(paths);
}

void TFormNetDiskUp::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimised window, and
  // must not run FormShow again; nor may a show while the controller is busy.
  if (!event->spontaneous() && !controller_->IsBusy()) controller_->FormShow();
}

void TFormNetDiskUp::closeEvent(QCloseEvent* event) {
  if (controller_->FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Escape ends a dialog through reject without a close event, so the controller is asked here too.
void TFormNetDiskUp::reject() {
  if (controller_->FormCloseQuery()) QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// TNetDiskUpView

void TFormNetDiskUp::SetCaption(const std::string& gbk) { setWindowTitle(FromGbk(gbk)); }

// The list is not sorted, so an item's position equals its index in rows; SelectRow and
// SelectedRow rely on that. Clearing also drops the selection, which has to be set again with
// SelectRow.
void TFormNetDiskUp::ShowRows(const std::vector<TNetDiskUpRow>& rows) {
  filling_ = true;
  LV_viewFile->clear();
  for (const TNetDiskUpRow& row : rows) {
    auto* item = new QTreeWidgetItem(LV_viewFile);
    const QString path = QString::fromStdString(row.Path.string());
    item->setText(0, path);
    item->setIcon(0, netdisk_ui::IconForName(path));
    item->setText(1, QString::fromStdString(row.SizeText));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  }
  filling_ = false;
}

void TFormNetDiskUp::SelectRow(int index) {
  filling_ = true;
  // An index past the end gives nullptr as well, so it too leaves nothing selected.
  QTreeWidgetItem* item = index >= 0 ? LV_viewFile->topLevelItem(index) : nullptr;
  LV_viewFile->clearSelection();
  if (item) {
    LV_viewFile->setCurrentItem(item);
    item->setSelected(true);
    LV_viewFile->scrollToItem(item);
  }
  filling_ = false;
}

// Reads the selection, not the current item, which can remain after clearSelection.
int TFormNetDiskUp::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = LV_viewFile->selectedItems();
  return selected.isEmpty() ? -1 : LV_viewFile->indexOfTopLevelItem(selected.front());
}

void TFormNetDiskUp::ShowEditors(const TNetDiskUpEditors& editors) {
  filling_ = true;
  const QSignalBlocker title(EditTitle);
  const QSignalBlocker memo(MemoText);
  const QSignalBlocker combo(ComboBoxChange);
  EditTitle->setText(FromGbk(editors.Title));
  // Read back for the new contents; otherwise a refused character would bring back the title shown
  // before. lastText_ follows the same rule.
  lastTitle_ = EditTitle->text();
  MemoText->setPlainText(FromGbk(ReplaceText(editors.Text, "\r\n", "\n")));
  lastText_ = MemoText->toPlainText();
  ComboBoxChange->setCurrentIndex(editors.ChangeIndex);
  for (QWidget* editor :
       {static_cast<QWidget*>(EditTitle), static_cast<QWidget*>(MemoText), static_cast<QWidget*>(ComboBoxChange)})
    editor->setEnabled(editors.Enabled);
  filling_ = false;
}

void TFormNetDiskUp::SetBusy(bool busy) {
  Button_Send->setVisible(!busy);
  Button_Stop->setVisible(busy);
  Button_append->setEnabled(!busy);
  Button_delete->setEnabled(!busy);
  // Hiding a focused Button_Send would let the focus move on to some other widget.
  if (busy) Button_Stop->setFocus();
}

void TFormNetDiskUp::SetStopEnabled(bool enabled) { Button_Stop->setEnabled(enabled); }
void TFormNetDiskUp::FocusAppend() { Button_append->setFocus(); }
void TFormNetDiskUp::ShowTotals(int fileCount, std::int64_t totalBytes) { Meter->ShowTotals(fileCount, totalBytes); }
void TFormNetDiskUp::MeterReset() { Meter->Reset(); }
void TFormNetDiskUp::MeterStart(TTransferCounterSource source) { Meter->Start(std::move(source)); }
void TFormNetDiskUp::MeterStop() { Meter->Stop(); }
void TFormNetDiskUp::MeterTick() { Meter->TickNow(); }

// The bar is looked up inside the meter by its object name; when none is called pb_file, nothing
// happens.
void TFormNetDiskUp::ShowGaugeDone() {
  if (auto* gauge = Meter->findChild<QProgressBar*>(QStringLiteral("pb_file"))) gauge->setValue(100);
}

void TFormNetDiskUp::HideGauge() { Meter->HideGauge(); }
// done() passes by closeEvent and reject, so FormCloseQuery is not asked when the controller
// closes the window.
void TFormNetDiskUp::CloseWindow() { done(QDialog::Accepted); }

}  // namespace arv
