/*
 * Shows the configuration page and leaves its decisions to TConfigPage: the constructor builds the
 * widgets, hands the page callbacks for showing its state and closing, and passes clicks on to it.
 * Unless the caller supplies a way to run the setup, it goes to a worker thread whose end is
 * reported back on the window's thread. The exit button, Escape and the close box all meet in
 * closeEvent(), where the page may refuse.
 */
#include "arv/installer/config_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv {

using namespace insttexts;

namespace {

// Takes the length from the view, which need not end in a zero byte.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

constexpr std::size_t kHostBytes = 200;


}  // namespace

TFormConfig::TFormConfig(TConfigPageDeps deps, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ui(ConfigPageCaption));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFocusPolicy(Qt::NoFocus);
  auto* hostLabel = new QLabel(Ui(HostLabel), this);
  Ed_IP = new QLineEdit(this);
  MakeGbkEdit(Ed_IP, kHostBytes);
  auto* portLabel = new QLabel(Ui(PortLabel), this);
  Ed_Port = new QLineEdit(Ui(DesignPort), this);
  Ed_Port->setMaxLength(5);
  // Checks the form only: an empty field and 99999 both pass, so OkClick() can receive either.
  Ed_Port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), Ed_Port));
  hostLabel->setBuddy(Ed_IP);
  portLabel->setBuddy(Ed_Port);
  Label3 = new QLabel(this);
  QPalette navy = Label3->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label3->setPalette(navy);
  Label3->setWordWrap(true);
  BitBtn1 = new QPushButton(Ui(Ok), this);
  BitBtn2 = new QPushButton(Ui(Exit), this);
  BitBtn1->setDefault(true);

  auto* fields = new QGridLayout;
  fields->addWidget(hostLabel, 0, 0);
  fields->addWidget(Ed_IP, 0, 1);
  fields->addWidget(portLabel, 1, 0);
  fields->addWidget(Ed_Port, 1, 1);
  fields->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1, 1);
  layout->addLayout(fields);
  layout->addWidget(Label3);
  layout->addLayout(buttons);
  setTabOrder(Ed_IP, Ed_Port);
  setTabOrder(Ed_Port, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  setFixedSize(460, 380);

  // These two replace whatever the caller set, and must be in place before deps is moved into the
  // page.
  deps.ShowView = [this](const TConfigPageView& view) { ShowView(view); };
  deps.ClosePage = [this] { done(Accepted); };
  if (!deps.Run) {
    deps.Run = [this](std::function<void()> work, std::function<void()> done) {
      QThread* thread = QThread::create(std::move(work));
      worker_ = thread;
      // With this window as context the handler runs on its thread, so done() may touch widgets,
      // and it is dropped if the window is gone.
      connect(thread, &QThread::finished, this, [thread, done = std::move(done)] {
        thread->deleteLater();
        done();
      });
      thread->start();
    };
  }
  page_ = std::make_unique<TConfigPage>(std::move(deps));

  connect(Ed_IP, &QLineEdit::textChanged, this, [this] { RefreshMemo(); });
  connect(Ed_Port, &QLineEdit::textChanged, this, [this] { RefreshMemo(); });
  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { page_->OkClick(ToGbk(Ed_IP->text()).value_or(""), Ed_Port->text().toStdString()); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { close(); });
}

TFormConfig::~TFormConfig() {
  // The setup thread works on the page; it ends before the page does.
  if (worker_) worker_->wait();
}

void TFormConfig::showEvent(QShowEvent* event) {
  // The page is asked for the address on the first show only; a later one keeps what was typed.
  if (!shownOnce_) {
    shownOnce_ = true;
    const std::string address = page_->FormShow();
    Ed_IP->setText(QString::fromStdString(address));
    // Needed for an empty address: setText() then changes nothing and textChanged does not fire.
    RefreshMemo();
    Ed_IP->setFocus();
  }
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TFormConfig::RefreshMemo() {
  QString text = Ui(TConfigPage::MemoText(Ed_IP->text().toStdString(), Ed_Port->text().toStdString()));
  Memo1->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TFormConfig::ShowView(const TConfigPageView& view) {
  BitBtn1->setEnabled(view.okEnabled && !view.busy);
  // While the setup is busy the exit button is locked along with the fields.
  for (QWidget* w : {static_cast<QWidget*>(Ed_IP), static_cast<QWidget*>(Ed_Port), static_cast<QWidget*>(BitBtn2)})
    w->setEnabled(!view.busy);
  Label3->setText(Ui(view.status));
  // Paints the status at once, without waiting for the event loop.
  Label3->repaint();
}

void TFormConfig::reject() { close(); }

void TFormConfig::closeEvent(QCloseEvent* event) {
  if (!page_->CloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // Ends exec() with Rejected; ClosePage ends it with Accepted.
  done(Rejected);
}

}  // namespace arv
