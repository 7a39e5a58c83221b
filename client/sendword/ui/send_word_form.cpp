/*
 * Puts the notice composer in a window: the widgets hold the entry, and a TSendWord does the
 * checking and sending, reaching them through the TSendWordView methods. The recipient pages and
 * the composer share one picker, owned by the pages widget. Showing a hidden window runs FormShow,
 * which resets it, so anything that prepares the entry must come after show(). The limit handlers
 * keep the last accepted title and text and return to them when an edit goes too far.
 */
#include "arv/client/sendword/send_word_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QVBoxLayout>

#include "arv/client/sendword/notice_checks.h"
#include "arv/client/sendword/recipient_pages_widget.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/platform/qt/window_look.h"

namespace arv {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The memo as it is sent: GBK, every line ended by CR LF; nullopt when GBK cannot hold it.
std::optional<std::string> MemoText(const QString& plain) {
  // The byte limit is checked on this form, so the line ends that are added count towards it.
  const auto gbk = ToGbk(plain);
  if (!gbk) return std::nullopt;
  return MemoLinesText(*gbk);
}

}  // namespace

TFormSendWord::TFormSendWord(TSendWordDeps deps, QWidget* parent) : QWidget(parent) {
  setWindowTitle(FromGbk(sendword_texts::Caption()));
  // A send runs on the window's own thread; handling events during its waits keeps the program
  // responding. A factory supplied by the caller is left as it is.
  if (!deps.LinkFactory) deps.LinkFactory = WorkSocketWordLinkFactory([] { QCoreApplication::processEvents(); });

  auto* layout = new QVBoxLayout(this);
  pages_ = new TRecipientPagesWidget(nullptr, {}, this);
  layout->addWidget(pages_);

  auto* titleBox = new QGroupBox(Text("通知标题"), this);
  auto* titleLayout = new QVBoxLayout(titleBox);
  editTitle_ = new QLineEdit(titleBox);
  editTitle_->setObjectName("edit_title");
  titleLayout->addWidget(editTitle_);
  layout->addWidget(titleBox);

  auto* contentBox = new QGroupBox(Text("通知内容"), this);
  auto* contentLayout = new QVBoxLayout(contentBox);
  memContent_ = new QPlainTextEdit(contentBox);
  memContent_->setObjectName("mem_content");
  memContent_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  contentLayout->addWidget(memContent_);
  layout->addWidget(contentBox, 1);

  auto* kindBox = new QGroupBox(Text("留言类别"), this);
  auto* kindLayout = new QHBoxLayout(kindBox);
  important_ = new QRadioButton(Text("重要"), kindBox);
  normal_ = new QRadioButton(Text("一般"), kindBox);
  auto* group = new QButtonGroup(kindBox);
  group->addButton(important_);
  group->addButton(normal_);
  normal_->setChecked(true);
  checkBoxReturn_ = new QCheckBox(Text("对方读到通知时给我回应 "), kindBox);
  checkBoxReturn_->setObjectName("CheckBoxReturn");
  kindLayout->addWidget(important_);
  kindLayout->addWidget(normal_);
  kindLayout->addStretch();
  kindLayout->addWidget(checkBoxReturn_);
  layout->addWidget(kindBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttonSend_ = new QPushButton(Text("发送"), this);
  buttonSend_->setObjectName("ButtonSend");
  buttonClose_ = new QPushButton(Text("关闭"), this);
  buttonClose_->setObjectName("ButtonClose");
  buttons->addWidget(buttonSend_);
  buttons->addWidget(buttonClose_);
  layout->addLayout(buttons);

  // The pages must exist by now, because the composer works on their picker. TSendWordView is a
  // private base, so the cast has to be made here: make_unique would convert outside the class,
  // where the base cannot be reached. Identity and directory stay empty until SetLogin.
  composer_ = std::make_unique<TSendWord>(TLoginIdentity{}, nullptr, std::move(deps),
                                          static_cast<TSendWordView&>(*this), pages_->Picker());
  connect(editTitle_, &QLineEdit::textChanged, this, &TFormSendWord::LimitTitle);
  connect(memContent_, &QPlainTextEdit::textChanged, this, &TFormSendWord::LimitContent);
  connect(buttonSend_, &QPushButton::clicked, this, [this] { composer_->ButtonSendClick(); });
  // Closing only hides the window, so the object and its login remain for the next showing.
  connect(buttonClose_, &QPushButton::clicked, this, &QWidget::hide);
  resize(520, 560);
}

// Members go before the child widgets, so the composer is destroyed while the pages and their
// picker still exist.
TFormSendWord::~TFormSendWord() = default;

void TFormSendWord::SetLogin(TLoginIdentity login, TAllSysInfo* directory) {
  composer_->SetLogin(std::move(login), directory);
}

// Only a hidden window is centred, so one the user has moved stays where it is. For a window
// already visible show() raises no show event, and the entry is kept.
void TFormSendWord::OpenSendWord() {
  if (!isVisible()) CentreOnScreen(*this);
  show();
  raise();
  activateWindow();
}

// The order matters: showing a hidden window resets the entry and unlocks the pages, which would
// undo a reply prepared before it.
void TFormSendWord::OpenReplyTo(std::string_view senderCode, std::string_view title) {
  OpenSendWord();
  composer_->PrepareReply(senderCode, title);
}

void TFormSendWord::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {  // as "关闭"
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Runs inside show(), so the reset is complete when OpenSendWord returns.
void TFormSendWord::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored by the window system is not shown anew.
  if (!event->spontaneous()) composer_->FormShow();
}

// Typing past the byte limit, or a character GBK cannot hold, is taken back. A longer text put in
// by the program (a reply's title) may only shrink; the send refuses it while it is too long.
void TFormSendWord::LimitTitle() {
  const QString now = editTitle_->text();
  const auto gbk = ToGbk(now);
  const auto lastBytes = ToGbk(lastTitle_).value_or("").size();
  // The second comparison lets an overlong text shrink step by step. With a reply title 10 bytes
  // over the limit, deleting one letter leaves it 9 over but shorter than before, so it is
  // accepted; typing another letter is taken back.
  if (!gbk || (gbk->size() > MaxNoticeTitleBytes && gbk->size() > lastBytes)) {
    // Without the block, setText would call this method again from within itself.
    const QSignalBlocker block(editTitle_);
    // Moves the cursor back by what the edit added. Typing at position 2 of a 5-character title
    // leaves the cursor at 3 and the length at 6, so 3 - 1 returns it to 2.
    const int cursor = editTitle_->cursorPosition() - static_cast<int>(now.size() - lastTitle_.size());
    editTitle_->setText(lastTitle_);
    editTitle_->setCursorPosition(std::max(0, cursor));
    return;
  }
  lastTitle_ = now;
}

void TFormSendWord::LimitContent() {
  const QString now = memContent_->toPlainText();
  const auto text = MemoText(now);
  const auto lastBytes = MemoText(lastContent_).value_or(std::string()).size();
  // Works as in LimitTitle, but measures the text as it will be sent, so a line break costs more
  // than the one character seen in the editor.
  if (!text || (text->size() > MaxNoticeTextBytes && text->size() > lastBytes)) {
    const QSignalBlocker block(memContent_);
    const int cursor = memContent_->textCursor().position() - static_cast<int>(now.size() - lastContent_.size());
    memContent_->setPlainText(lastContent_);
    QTextCursor restored = memContent_->textCursor();
    // The position is kept within the restored text, as a text cursor does not accept one outside
    // it.
    restored.setPosition(std::clamp(cursor, 0, static_cast<int>(lastContent_.size())));
    memContent_->setTextCursor(restored);
    return;
  }
  lastContent_ = now;
}

std::string TFormSendWord::TitleText() const { return ToGbk(editTitle_->text()).value_or(""); }

std::string TFormSendWord::ContentText() const {
  return MemoText(memContent_->toPlainText()).value_or(std::string());
}

bool TFormSendWord::ImportantChecked() const { return important_->isChecked(); }
bool TFormSendWord::ReceiptChecked() const { return checkBoxReturn_->isChecked(); }

void TFormSendWord::SetTitleText(const std::string& title) {
  // The program's own text passes the typing limit (see LimitTitle).
  lastTitle_ = FromGbk(title);
  // The limit handler must not see this change: it would take back a title that is over the limit.
  const QSignalBlocker block(editTitle_);
  editTitle_->setText(lastTitle_);
}

// The title is cleared through SetTitleText, which resets lastTitle_ as well. Clearing the memo
// raises textChanged, and LimitContent then records the empty text.
void TFormSendWord::ClearEntry() {
  SetTitleText({});
  memContent_->clear();
  // The two radio buttons exclude each other, so checking this one unchecks the important one.
  normal_->setChecked(true);
  checkBoxReturn_->setChecked(false);
}

void TFormSendWord::Focus(TSendWordFocus control) {
  switch (control) {
    case TSendWordFocus::PageList:
      pages_->FocusPageList();
      break;
    case TSendWordFocus::Title:
      editTitle_->setFocus();
      break;
    case TSendWordFocus::Content:
      memContent_->setFocus();
      break;
  }
}

void TFormSendWord::SetSendEnabled(bool enabled) { buttonSend_->setEnabled(enabled); }

// The composer changes the picker directly, which the widgets do not notice, so they are redrawn
// from it.
void TFormSendWord::ShowPages() { pages_->Refresh(); }

}  // namespace arv
