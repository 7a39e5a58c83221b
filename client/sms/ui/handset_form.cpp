/*
 * Builds the send window and joins it to THandset, which decides what happens: clicks go to
 * logic_, and logic_ reads and changes the controls through the private THandsetView overrides.
 * Text crosses between the two as GBK bytes and is converted here. The constructor's order
 * matters: controls, then logic_, then the connections that call it. FormShow runs later, when the
 * window opens, and the account is edited in a modal TFormLoginHandset on the same settings and
 * key.
 */
#include "arv/client/sms/handset_form.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "arv/client/sms/login_handset_form.h"
#include "arv/client/sms/sms_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/qt/qt_gbk.h"
#include "sms_edits.h"

namespace arv {
namespace {

// The length is passed along because a string_view need not end in a zero.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

TFormHandset::TFormHandset(TFormHandsetDeps deps, QWidget* parent) : QDialog(parent), deps_(std::move(deps)) {
  setWindowTitle(Ui(sms_texts::HandsetCaption));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  Edit_handset = new QLineEdit(this);
  Edit_handset->setObjectName("Edit_handset");
  sms_ui::MakeDigitsEdit(Edit_handset, static_cast<int>(HandsetNumberLength));
  SpeedButton1 = new QPushButton(Ui(sms_texts::AddNumber), this);
  SpeedButton1->setObjectName("SpeedButton1");
  auto* numberRow = new QHBoxLayout;
  numberRow->addWidget(new QLabel(Ui(sms_texts::HandsetLabel), this));
  numberRow->addWidget(Edit_handset, 1);
  numberRow->addWidget(SpeedButton1);

  ListBox_handset = new QListWidget(this);
  ListBox_handset->setObjectName("ListBox_handset");
  // With this policy Qt builds the context menu from the list's actions, so N1 serves both the
  // menu and the Delete key.
  ListBox_handset->setContextMenuPolicy(Qt::ActionsContextMenu);
  N1 = new QAction(Ui(sms_texts::DeleteNumber), ListBox_handset);
  N1->setObjectName("N1");
  N1->setShortcut(QKeySequence::Delete);
  // Delete removes a number only while the list has the focus; in the edit fields it keeps
  // deleting text.
  N1->setShortcutContext(Qt::WidgetShortcut);
  ListBox_handset->addAction(N1);

  Edit_num = new QLineEdit(this);
  Edit_num->setObjectName("Edit_num");
  Edit_num->setReadOnly(true);
  // The count is only shown, so Tab and clicks pass it by.
  Edit_num->setFocusPolicy(Qt::NoFocus);
  Edit_num->setMaximumWidth(60);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(Ui(sms_texts::CountLabel), this));
  countRow->addWidget(Edit_num);
  countRow->addStretch();

  auto* contentBox = new QGroupBox(Ui(sms_texts::ContentFrame), this);
  Memo_Content = new QPlainTextEdit(contentBox);
  Memo_Content->setObjectName("Memo_Content");
  // Tab moves on to the next control instead of entering a tab character in the message.
  Memo_Content->setTabChangesFocus(true);
  // The limit is in GBK bytes: a Chinese character takes two, and so does a line break, counted as
  // CR LF. The last argument drops each & typed or pasted.
  new sms_ui::TGbkLimiter(Memo_Content, SmsContentLimit, true);
  auto* contentLayout = new QVBoxLayout(contentBox);
  contentLayout->addWidget(Memo_Content);

  Edit_name = new QLineEdit(this);
  Edit_name->setObjectName("Edit_name");
  new sms_ui::TGbkLimiter(Edit_name, SmsSignatureLimit, true);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(Ui(sms_texts::SignatureLabel), this));
  nameRow->addWidget(Edit_name, 1);

  lbl_state = new QLabel(Ui(sms_texts::StateIdle), this);
  lbl_state->setObjectName("lbl_state");

  Button1 = new QPushButton(Ui(sms_texts::Send), this);
  Button1->setObjectName("Button1");
  Button3 = new QPushButton(Ui(sms_texts::Settings), this);
  Button3->setObjectName("Button3");
  Button2 = new QPushButton(Ui(sms_texts::Cancel), this);
  Button2->setObjectName("Button2");
  // No default button: Enter adds a number, and never sends by accident.
  for (QPushButton* button : {SpeedButton1, Button1, Button2, Button3}) button->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button3);
  buttons->addWidget(Button2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(numberRow);
  layout->addWidget(ListBox_handset, 1);
  layout->addLayout(countRow);
  layout->addWidget(contentBox, 1);
  layout->addLayout(nameRow);
  layout->addWidget(lbl_state);
  layout->addLayout(buttons);
  resize(360, 440);

  THandsetDeps logic;
  // Copied field by field, not moved, because RunAccountDialog needs deps_ again later.
  logic.Settings = deps_.Settings;
  logic.AccountKey = deps_.AccountKey;
  logic.Http = deps_.Http;
  logic.Timeout = deps_.Timeout;
  // Whichever thread calls Post, the function runs on the form's thread, and only after control is
  // back in the event loop, so it may touch the controls. With the form as its context, Qt drops a
  // call still waiting when the form is destroyed.
  logic.Post = [this](std::function<void()> run) { QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection); };
  // The control pointers have no value until set above, so a view call must not come earlier.
  // THandsetView is a private base; the cast compiles only inside the class.
  logic_ = std::make_unique<THandset>(std::move(logic), static_cast<THandsetView&>(*this));

  // Enter in the number field takes the same path as SpeedButton1.
  connect(Edit_handset, &QLineEdit::returnPressed, this, [this] { logic_->AddNumberClick(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { logic_->AddNumberClick(); });
  connect(N1, &QAction::triggered, this, [this] { logic_->DeleteNumberClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { logic_->SendClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { logic_->SettingsClick(); });
  // Cancel closes the dialog directly, without asking logic_.
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// logic_ is destroyed before deps_, which is declared ahead of it, and before QDialog deletes the
// child controls, so what it refers to is still there while it ends.
TFormHandset::~TFormHandset() = default;

void TFormHandset::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimized window
  // returns; it must not count as a new opening.
  if (event->spontaneous()) return;
  logic_->FormShow();
  Edit_handset->setFocus();
}

// A text with no GBK form reads as empty, not as a part of it.
std::string TFormHandset::HandsetText() const { return ToGbk(Edit_handset->text()).value_or(""); }
void TFormHandset::ClearHandset() { Edit_handset->clear(); }
void TFormHandset::FocusHandset() { Edit_handset->setFocus(); }

// clear() loses the current row, so it is noted first. After the last of three numbers is deleted,
// selected is 2 and two rows remain, so min(2, 1) selects the new last row and Delete can be
// pressed again. With no row before (-1) or an empty list, none is set.
void TFormHandset::ShowNumbers(const std::vector<std::string>& numbers) {
  const int selected = ListBox_handset->currentRow();
  ListBox_handset->clear();
  for (const std::string& number : numbers) ListBox_handset->addItem(FromGbk(number));
  if (selected >= 0 && ListBox_handset->count() > 0)
    ListBox_handset->setCurrentRow(std::min(selected, ListBox_handset->count() - 1));
}

// A list item can be current without being selected, so both are tested; -1 tells the caller that
// no number is chosen.
int TFormHandset::SelectedNumber() const {
  const QListWidgetItem* item = ListBox_handset->currentItem();
  return item && item->isSelected() ? ListBox_handset->row(item) : -1;
}

void TFormHandset::SetCountText(const std::string& text) { Edit_num->setText(FromGbk(text)); }

std::string TFormHandset::ContentText() const { return MemoLinesText(ToGbk(Memo_Content->toPlainText()).value_or("")); }
std::string TFormHandset::SignatureText() const { return ToGbk(Edit_name->text()).value_or(""); }
void TFormHandset::SetStateText(const std::string& text) { lbl_state->setText(FromGbk(text)); }
// The focus is noted before setEnabled, which takes it away. Disable once per send: a second call
// would find the button without focus and forget that it had it.
void TFormHandset::SetSendEnabled(bool enabled) {
  // A disabled button hands its focus on; it gets it back with the answer.
  if (!enabled) sendHadFocus_ = Button1->hasFocus();
  Button1->setEnabled(enabled);
  if (enabled && sendHadFocus_) Button1->setFocus();
}

// exec() returns when the dialog closes, and the dialog is destroyed here, before the parent could
// delete it. The dependencies are copied so that it can be opened again.
void TFormHandset::RunAccountDialog() {
  TFormLoginHandset dialog({deps_.Settings, deps_.AccountKey, deps_.OpenPage}, this);
  dialog.exec();
}

}  // namespace arv
