/*
 * Shows a received message with its files and carries events between Qt and the controller, which
 * holds the entries and makes the decisions. Clicks, showing and closing go to controller_, whose
 * answers come back through the TDownFileView methods. The request is set before the window shows,
 * since showEvent starts the controller and a zero timer then runs the load. Qt reports the
 * program's own item changes like the user's, so filling_ marks them for ItemChanged to ignore.
 * The default connections handle events while they wait, so a click can arrive while a controller
 * call is still running.
 */
#include "arv/client/receive/down_file_form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

#include "arv/client/receive/receive_texts.h"
#include "arv/client/transfer/transfer_meter_view.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/platform/qt/window_look.h"
#include "arv/widgets/dir_form.h"

namespace arv {

TFormDownFile::TFormDownFile(TReceiveWindowDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setWindowTitle(QStringLiteral("接收文件"));
  // The default is stored back into deps_, so the controller and the dialogs made by OpenFile use
  // the same factory.
  if (!deps_.Links) deps_.Links = WorkSocketReceiveLinks(PumpEvents);

  MemoMessage = new QPlainTextEdit(this);
  MemoMessage->setReadOnly(true);
  MemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Meter = new TTransferMeterView(this);
  LV_viewFile = new QTreeWidget(this);
  LV_viewFile->setColumnCount(2);
  LV_viewFile->setHeaderLabels({QStringLiteral("文件名称"), QStringLiteral("文件大小")});
  LV_viewFile->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  LV_viewFile->setRootIsDecorated(false);
  LV_viewFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV_viewFile->setAlternatingRowColors(true);
  LV_viewFile->header()->setSectionResizeMode(0, QHeaderView::Stretch);

  Button_SelAll = new QPushButton(QStringLiteral("全部选中"), this);
  Button_SelNone = new QPushButton(QStringLiteral("全部取消"), this);
  Button_Down = new QPushButton(QStringLiteral("下载"), this);
  Btn_Close = new QPushButton(QStringLiteral("关闭"), this);
  // The two selection buttons take turns; ShowButtons shows one and hides the other.
  Button_SelNone->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_SelAll);
  buttons->addWidget(Button_SelNone);
  buttons->addStretch();
  buttons->addWidget(Button_Down);
  buttons->addWidget(Btn_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MemoMessage, 2);
  layout->addWidget(Meter);
  layout->addWidget(LV_viewFile, 3);
  layout->addLayout(buttons);
  resize(520, 520);

  TDownFileDeps logic;
  logic.Identity = deps_.Identity;
  logic.Links = deps_.Links;
  logic.PollNow = deps_.PollNow;
  logic.DialogFailed = deps_.DialogFailed;
  logic.PickFolder = [this](const std::vector<std::string>& names) { return PickFolder(names); };
  logic.OpenFile = [this](const TReceiveEntry& entry) { OpenFile(entry); };
  // The pause between size queries blocks the window, as the list fills in steps.
  logic.Pause = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  // The base is private, so this conversion compiles only inside the class. The controls must
  // exist by now, because the controller works on them through the view.
  controller_ = std::make_unique<TDownFileController>(std::move(logic), static_cast<TDownFileView&>(*this));

  connect(Button_SelAll, &QPushButton::clicked, this, [this] { controller_->SelAllClick(); });
  connect(Button_SelNone, &QPushButton::clicked, this, [this] { controller_->SelNoneClick(); });
  connect(Button_Down, &QPushButton::clicked, this, [this] { controller_->DownClick(); });
  connect(Btn_Close, &QPushButton::clicked, this, [this] { close(); });
  // Fires for every change of an item, including those made by Fill; ItemChanged sorts them out.
  connect(LV_viewFile, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { ItemChanged(item); });
  connect(LV_viewFile, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    controller_->DoubleClick(LV_viewFile->indexOfTopLevelItem(item));
  });
  // Comes after the assignment to controller_, since view methods such as SetListLocked use that
  // pointer.
  controller_->RefreshState();
}

// The request is handed over before show(), because showEvent calls FormShow at once. A visible
// window refuses, so a running transfer keeps its own request.
bool TFormDownFile::OpenReceiveWindow(const TReceiveRequest& request) {
  if (isVisible()) return false;
  controller_->SetRequest(request);
  CentreOnScreen(*this);
  show();
  raise();
  activateWindow();
  return true;
}

void TFormDownFile::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window, and must not start the message anew.
  if (event->spontaneous()) return;
  controller_->FormShow();
  // The load runs once the window is up; activation may come late or never on some desktops.
  QTimer::singleShot(0, this, [this] { controller_->FormActivate(); });
}

void TFormDownFile::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A second way to FormActivate beside the timer of showEvent. It can therefore be called several
  // times for one showing, also each time the user returns to the window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    QTimer::singleShot(0, this, [this] { controller_->FormActivate(); });
}

void TFormDownFile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {  // as "关闭", through the close question
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The close button, Escape and CloseWindow all end up here through close(), so the controller can
// refuse each of them.
void TFormDownFile::closeEvent(QCloseEvent* event) {
  if (controller_->FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

void TFormDownFile::SetMessageText(const std::string& gbk) {
  // Replacing before decoding cannot split a character: the second byte of a GBK pair is 0x40 or
  // higher, never CR or LF.
  MemoMessage->setPlainText(FromGbk(ReplaceText(gbk, "\r\n", "\n")));
}

void TFormDownFile::ClearEntries() {
  filling_ = true;
  LV_viewFile->clear();
  filling_ = false;
}

// Writes a whole row from its entry. The item is already in the tree, so each setter can raise
// itemChanged, which filling_ silences. The flag ends as false whatever it was before, so calls
// must not be nested inside another fill.
void TFormDownFile::Fill(QTreeWidgetItem* item, const TReceiveEntry& entry) {
  filling_ = true;
  const QString caption = FromGbk(entry.Caption);
  item->setText(0, caption);
  item->setIcon(0, FileTypeIcon(caption));
  item->setText(1, QString::fromStdString(entry.SizeText));
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Without this flag the box still shows its state, but the user cannot change it.
  if (!locked_) flags |= Qt::ItemIsUserCheckable;
  item->setFlags(flags);
  item->setCheckState(0, entry.Checked ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

void TFormDownFile::AddEntry(const TReceiveEntry& entry) {
  auto* item = new QTreeWidgetItem;
  LV_viewFile->addTopLevelItem(item);
  Fill(item, entry);
}

void TFormDownFile::UpdateEntry(int index, const TReceiveEntry& entry) {
  // topLevelItem gives null for an index outside the list, and the update is then dropped.
  if (QTreeWidgetItem* item = LV_viewFile->topLevelItem(index)) Fill(item, entry);
}

void TFormDownFile::SetListLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  // Whether a box can be changed is a flag of each item, so every row is written again. The loop
  // stops at the shorter of the two lists, in case the tree and the entries differ in length.
  const auto& entries = controller_->Entries();
  for (int i = 0; i < LV_viewFile->topLevelItemCount() && i < static_cast<int>(entries.size()); ++i)
    Fill(LV_viewFile->topLevelItem(i), entries[static_cast<std::size_t>(i)]);
}

void TFormDownFile::ItemChanged(QTreeWidgetItem* item) {
  if (filling_) return;
  const int index = LV_viewFile->indexOfTopLevelItem(item);
  const bool checked = item->checkState(0) == Qt::Checked;
  const auto& entries = controller_->Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  // itemChanged also reports changes other than the check box; only a state that differs from the
  // entry goes on to the controller.
  if (entries[static_cast<std::size_t>(index)].Checked == checked) return;
  // When the controller refuses, the row is filled again from its entry, which puts the old check
  // mark back.
  if (!controller_->SetChecked(index, checked)) Fill(item, entries[static_cast<std::size_t>(index)]);
}

void TFormDownFile::ShowTotals(int fileCount, std::int64_t totalBytes) { Meter->ShowTotals(fileCount, totalBytes); }

void TFormDownFile::ShowButtons(const TDownFileButtons& buttons) {
  Button_Down->setEnabled(buttons.DownEnabled);
  Button_SelAll->setEnabled(buttons.SelectionEnabled);
  Button_SelNone->setEnabled(buttons.SelectionEnabled);
  Button_SelAll->setVisible(buttons.SelAllShown);
  Button_SelNone->setVisible(!buttons.SelAllShown);
}

void TFormDownFile::StartMeter(TTransferCounterSource counters) { Meter->Start(std::move(counters)); }

// Leaves the meter as before a transfer: the timer off, the gauge hidden and the figures reset.
void TFormDownFile::StopMeter() {
  Meter->Stop();
  Meter->HideGauge();
  Meter->Reset();
}

void TFormDownFile::CloseWindow() { close(); }

std::optional<std::filesystem::path> TFormDownFile::PickFolder(const std::vector<std::string>& names) {
  if (deps_.PickFolder) return deps_.PickFolder(names);
  TFormDir dialog(TDirPickerOptions::Client(), this);
  dialog.SetFileNames(names);
  // Cancelling, or closing the dialog without an accepted folder, gives nullopt, which is distinct
  // from any path.
  if (dialog.exec() != QDialog::Accepted || !dialog.Accepted()) return std::nullopt;
  return std::filesystem::path(dialog.Directory());
}

// Double-clicked files go to a new path in the login's temporary folder, not to a folder the user
// picks. If no such path can be made, a warning is shown and no download starts.
void TFormDownFile::OpenFile(const TReceiveEntry& entry) {
  const std::optional<std::filesystem::path> path = NewOpenTempPath(deps_.TTempFolder, entry.LocalName);
  if (!path) {
    ShowMessageBox(receivetext::DownloadFailed, receivetext::KelvaroTip, MB_OK | MB_ICONWARNING);
    return;
  }
  // The dialog lives on the stack and exec() returns only when it is closed, so the references and
  // the path need to last no longer than this call.
  TFormFileOpen dialog(deps_.Identity, deps_.Links, deps_.ShellOpen, this);
  dialog.Prepare(entry.ServerName, *path, FileOpenSentFile);
  dialog.exec();
}

}  // namespace arv
