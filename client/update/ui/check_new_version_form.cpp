/*
 * Shows the update check as a small frameless dialog that holds the widgets and window state while
 * the controller makes the decisions. Showing it calls the controller's FormShow(), after which
 * timer ticks and Stop clicks go to the controller, and it answers through the view methods that
 * set the text, gauge, timers and opacity. Until CloseWindow() sets closing_, close events and
 * reject() are refused, so the controller ends the check.
 */
#include "arv/client/update/check_new_version_form.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace arv {

namespace {

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

// The controller gets the view before the panel, label, gauge and timers exist, so its constructor
// must not call the view methods that use them.
TFormCheckNewVersion::TFormCheckNewVersion(TCheckNewVersionDeps deps, bool blending, QWidget* parent)
    : QDialog(parent), controller_(std::move(deps), static_cast<TCheckNewVersionView&>(*this)), blending_(blending) {
  setWindowTitle(Ui(updatetext::Caption));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setFixedSize(322, 83);
  SetBlending(blending);

  Panel = new QFrame(this);
  Panel->setGeometry(0, 0, 322, 83);
  Panel->setFrameShape(QFrame::Panel);
  Panel->setFrameShadow(QFrame::Raised);
  Panel->installEventFilter(this);
  lb_showing = new QLabel(Panel);
  lb_showing->setGeometry(14, 10, 294, 22);
  ProgressShow = new QProgressBar(Panel);
  ProgressShow->setGeometry(14, 40, 210, 20);
  ProgressShow->setRange(0, 100);
  ProgressShow->setValue(0);
  ProgressShow->setTextVisible(false);
  ProgressShow->setStyleSheet("QProgressBar { border: 1px solid gray; background: white; }"
                              "QProgressBar::chunk { background-color: navy; }");
  ProgressShow->hide();
  btn_Stop = new QPushButton(Ui(updatetext::Stop), Panel);
  btn_Stop->setGeometry(236, 38, 72, 24);
  btn_Stop->setEnabled(false);

  TimerPro = new QTimer(this);
  TimerPro->setInterval(500);
  TimerStart = new QTimer(this);
  TimerStart->setInterval(500);
  connect(TimerPro, &QTimer::timeout, this, [this] { controller_.TimerProTimer(); });
  connect(TimerStart, &QTimer::timeout, this, [this] { controller_.TimerStartTimer(); });
  connect(btn_Stop, &QPushButton::clicked, this, [this] { controller_.StopClick(); });

  // Needs the fixed size set above. On a 1920x1040 area at the origin, the centres (959,519) and
  // (160,41) put the corner at (799,478).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TFormCheckNewVersion::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for instance on restoring a minimised window,
  // and must not start the check again.
  if (!event->spontaneous()) controller_.FormShow();
}

// The check closes the window itself; Escape and the window manager do not.
void TFormCheckNewVersion::closeEvent(QCloseEvent* event) {
  if (closing_)
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// QDialog calls this for Escape without a close event, so closeEvent() alone would not stop it.
void TFormCheckNewVersion::reject() {
  if (closing_) QDialog::reject();
}

bool TFormCheckNewVersion::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        dragging_ = true;
        dragFrom_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return true;
      case QEvent::MouseMove:
        if (dragging_) {
          const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
          // Global positions stay valid while the window moves under the pointer. Going from
          // (100,100) to (105,98) shifts it by (5,-2), and the new point becomes the base for the
          // next step.
          move(pos() + (now - dragFrom_));
          dragFrom_ = now;
        }
        return dragging_;
      case QEvent::MouseButtonRelease:
        dragging_ = false;
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormCheckNewVersion::SetStatus(std::string_view utf8) { lb_showing->setText(Ui(utf8)); }

void TFormCheckNewVersion::SetBlending(bool on) {
  blending_ = on;
  setWindowOpacity(on ? 0.0 : 1.0);
}

void TFormCheckNewVersion::SetStopEnabled(bool enabled) { btn_Stop->setEnabled(enabled); }
void TFormCheckNewVersion::ShowGauge() { ProgressShow->show(); }
void TFormCheckNewVersion::SetGauge(int percent) { ProgressShow->setValue(percent); }
void TFormCheckNewVersion::StartCheckTimer() { TimerStart->start(); }
void TFormCheckNewVersion::StopCheckTimer() { TimerStart->stop(); }
void TFormCheckNewVersion::StartProgressTimer() { TimerPro->start(); }
void TFormCheckNewVersion::StopProgressTimer() { TimerPro->stop(); }

void TFormCheckNewVersion::BringToFront() {
  raise();
  activateWindow();
}

void TFormCheckNewVersion::ClearDragging() { dragging_ = false; }

void TFormCheckNewVersion::CloseWindow() {
  // Set before done(), because closeEvent() and reject() turn requests away while it is false.
  closing_ = true;
  done(QDialog::Accepted);
}

}  // namespace arv
