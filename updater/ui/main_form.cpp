/*
 * Drives one update through events on the GUI thread. Showing the window arms TimerStart; a
 * message arriving at the endpoint passes through WMCopyData, which stops that timer and lets
 * ApplyUpdaterCommand fill texts_. Begin starts TimerWork, whose tick passes the collected texts
 * to ApplyUpdate, keeps the result in outcome_ and closes the window. The timeout and the finished
 * work both leave through closeEvent, which emits Closed. The constructor does not open the
 * endpoint, so OpenEndpoint must be called before commands can arrive.
 */
#include "arv/updater/main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/spawn.h"
#include "arv/product/client_program.h"
#include "arv/updater/client_lock_wait.h"

namespace arv {

namespace {

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Waits in a nested event loop instead of sleeping, so the window and its endpoint stay responsive
// while the client's lock is awaited.
void PumpFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

TFormMain::TFormMain(TFormMainDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  // With the error_code overload a failed lookup leaves the folder empty instead of throwing out
  // of the constructor.
  if (deps_.CurrentFolder.empty()) {
    std::error_code ec;
    deps_.CurrentFolder = std::filesystem::current_path(ec);
  }
  if (!deps_.Start) {
    deps_.Start = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
      SpawnDetached(program, args);
    };
  }
  setWindowTitle(Ui(UpdaterTitle));
  // Never seen: no border, no taskbar button, fully transparent.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setWindowOpacity(0.0);
  setFixedSize(322, 83);
  Panel = new QFrame(this);
  Panel->setGeometry(0, 0, 322, 83);
  Panel->setFrameShape(QFrame::Panel);
  lb_Mess = new QLabel(Ui("正在使升级的新文件可用，请稍候..."), Panel);
  lb_Mess->setGeometry(16, 30, 290, 22);
  lb_Mess->setAlignment(Qt::AlignCenter);
  lb_Mess->hide();

  TimerStart = new QTimer(this);
  TimerStart->setInterval(static_cast<int>(deps_.StartInterval.count()));
  TimerWork = new QTimer(this);
  TimerWork->setInterval(static_cast<int>(deps_.WorkInterval.count()));
  connect(TimerStart, &QTimer::timeout, this, [this] { TimerStartTimer(); });
  connect(TimerWork, &QTimer::timeout, this, [this] { TimerWorkTimer(); });

  // Without a screen the position stays as it is. In a 1920x1040 area at the origin the centre is
  // (959, 519) and rect's centre is (160, 41), so the window moves to (799, 478).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  endpoint_ = new QtWindowEndpoint(this);
  endpoint_->SetDataHandler([this](std::string_view message) { return WMCopyData(message); });
}

TFormMain::~TFormMain() = default;

bool TFormMain::OpenEndpoint(std::string* error) {
  return endpoint_->Open(deps_.Root, GbkText(UpdaterTitle), error);
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can be shown more than once; a later show must not arm the timeout again after a
  // command has stopped it.
  if (started_) return;
  started_ = true;
  TimerStart->start();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  event->accept();
  TimerStart->stop();
  TimerWork->stop();
  endpoint_->Close();
  emit Closed();
}

std::int64_t TFormMain::WMCopyData(std::string_view message) {
  // Once the work runs (its boxes keep the events going), no command changes it any more.
  if (working_) return 0;
  TimerStart->stop();
  lb_Mess->show();
  if (ApplyUpdaterCommand(message, texts_) == TUpdaterCommand::Begin) TimerWork->start();
  return 1;
}

void TFormMain::TimerStartTimer() { close(); }

void TFormMain::TimerWorkTimer() {
  // QTimer repeats by default, and the work below processes events: a timer left running could
  // tick again and start a second update inside the first.
  TimerWork->stop();
  working_ = true;
  // Lives on this stack frame because ApplyUpdate gets a plain pointer to it; it must outlast that
  // call.
  TSingleInstanceLockWait lock(deps_.Root, std::string(ClientSingleInstanceName), PumpFor, deps_.LockLimit);
  TApplyUpdateDeps work;
  work.Key = deps_.Key;
  work.CurrentFolder = deps_.CurrentFolder;
  work.ClientLock = &lock;
  work.DispatchPending = [] { QCoreApplication::processEvents(); };
  work.Start = deps_.Start;
  outcome_ = ApplyUpdate(texts_, work);
  close();
}

}  // namespace arv
