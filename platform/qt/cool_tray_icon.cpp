#include "arv/platform/qt/cool_tray_icon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

namespace arv {

// The stand-in window: the icon at tray size and the hint beside it. It forwards the mouse and
// the keys to its tray icon, so the same switches and delays apply.
class TTrayStandIn : public QWidget {
 public:
  explicit TTrayStandIn(TCoolTrayIcon& tray) : QWidget(nullptr, Qt::Window), tray_(tray) {
    setFocusPolicy(Qt::StrongFocus);
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    hint_ = new QLabel(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon_);
    // The stretch of 1 gives the hint the spare width; the icon keeps its fixed 32 by 32.
    layout->addWidget(hint_, 1);
    setMinimumWidth(260);
  }

  void ShowIcon(const QIcon& icon) { icon_->setPixmap(icon.pixmap(32, 32)); }
  void ShowHint(const QString& hint) {
    hint_->setText(hint);
    setToolTip(hint);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) tray_.HandleActivation(QSystemTrayIcon::Trigger);
    else if (event->button() == Qt::RightButton) tray_.OpenContextMenu();
    else if (event->button() == Qt::MiddleButton) tray_.HandleActivation(QSystemTrayIcon::MiddleClick);
  }
  // Qt delivers the second press of a double-click here. Without this override the base class
  // would pass it to mousePressEvent, and it would count as another single click.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) tray_.HandleActivation(QSystemTrayIcon::DoubleClick);
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Menu:
      case Qt::Key_Space:
        tray_.OpenContextMenu();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        tray_.HandleActivation(QSystemTrayIcon::DoubleClick);
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }
  void closeEvent(QCloseEvent* event) override {
    // The owner decides what closing means (the client ends); the window stays until it does.
    event->ignore();
    emit tray_.StandInClosed();
  }

 private:
  TCoolTrayIcon& tray_;
  QLabel* icon_;
  QLabel* hint_;
};

TCoolTrayIcon::TCoolTrayIcon(QObject* parent) : QObject(parent) {
  // Single-shot, or the menu would open again after each further interval.
  popupDelay_.setSingleShot(true);
  popupDelay_.setInterval(QApplication::doubleClickInterval());
  connect(&popupDelay_, &QTimer::timeout, this, &TCoolTrayIcon::OpenLeftPopup);
  connect(&timer_, &QTimer::timeout, this, &TCoolTrayIcon::StepCycle);
  connect(&tray_, &QSystemTrayIcon::activated, this, &TCoolTrayIcon::HandleActivation);
}

// Defined here, where TTrayStandIn is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
TCoolTrayIcon::~TCoolTrayIcon() = default;

bool TCoolTrayIcon::SystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TCoolTrayIcon::SetIconList(const QList<QIcon>& icons) {
  icons_ = icons;
  // Reset before ApplyIcon, which reads the list at index_: going from three icons at index 2 to a
  // list of one would otherwise read past its end.
  index_ = 0;
  ApplyIcon();
}

void TCoolTrayIcon::SetIconIndex(int index) {
  // With an empty list IconCount is 0, so any index is refused and index_ stays as it was.
  if (index < 0 || index >= IconCount()) return;
  index_ = index;
  ApplyIcon();
}

QIcon TCoolTrayIcon::CurrentIcon() const { return icons_.isEmpty() ? QIcon() : icons_.at(index_); }

void TCoolTrayIcon::SetCycleInterval(int milliseconds) { timer_.setInterval(milliseconds); }

void TCoolTrayIcon::SetCycleIcons(bool on) {
  if (on) {
    // Starting a timer that already runs begins its interval anew; the index is left alone.
    timer_.start();
  } else {
    timer_.stop();
  }
}

void TCoolTrayIcon::StepCycle() {
  // An empty list would make the next line divide by zero.
  if (icons_.isEmpty()) return;
  // With three icons, index 2 gives (2 + 1) % 3 = 0, back to the first.
  index_ = (index_ + 1) % IconCount();
  ApplyIcon();
}

void TCoolTrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  tray_.setToolTip(hint);
  if (standIn_) standIn_->ShowHint(hint);
}

void TCoolTrayIcon::SetIgnoreMouse(bool ignore) {
  ignoreMouse_ = ignore;
  // Drops a click already waiting. Otherwise its menu could still open if the mouse were allowed
  // again before the delay ran out.
  if (ignore) popupDelay_.stop();
  ApplyMenu();
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu) {
  // menu_ is a QPointer and turns null when the menu is destroyed, so its users test it before
  // opening.
  menu_ = menu;
  ApplyMenu();
}

void TCoolTrayIcon::ShowIcon() {
  visible_ = true;
  tray_.show();
}

void TCoolTrayIcon::HideIcon() {
  visible_ = false;
  // A click made just before hiding must not open a menu for an icon that is gone.
  popupDelay_.stop();
  tray_.hide();
  HideStandIn();
}

void TCoolTrayIcon::ShowStandIn(const QString& title) {
  if (!standIn_) standIn_ = std::make_unique<TTrayStandIn>(*this);
  standIn_->setWindowTitle(title);
  standIn_->ShowIcon(CurrentIcon());
  standIn_->ShowHint(hint_);
  // A window that is already showing stays where the user has put it.
  if (!standIn_->isVisible()) {
    // Sized first, because the position is worked out from the width and height.
    standIn_->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Near the bottom right corner: in a 1920 by 1040 area at the origin, right() is 1919 and
      // bottom() 1039, so a window 260 by 50 goes to x = 1919 - 260 - 40 = 1619 and y = 1039 - 50
      // - 60 = 929.
      standIn_->move(area.right() - standIn_->width() - 40, area.bottom() - standIn_->height() - 60);
    }
  }
  standIn_->show();
  standIn_->raise();
}

void TCoolTrayIcon::HideStandIn() {
  if (standIn_) standIn_->hide();
}

QWidget* TCoolTrayIcon::StandIn() const { return standIn_.get(); }

void TCoolTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
  if (ignoreMouse_) return;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      emit Clicked();
      // Clicked goes out at once and just the menu waits. The switch and the menu are read after
      // the signal, so a directly connected slot can still change them.
      if (leftPopup_ && menu_) popupDelay_.start();
      break;
    case QSystemTrayIcon::DoubleClick:
      // The first click of the pair may have started the delay; stopping it keeps the menu shut.
      // That click has already emitted Clicked.
      popupDelay_.stop();
      emit DoubleClicked();
      break;
    // Middle clicks do nothing, and a context request needs nothing here because ApplyMenu gave
    // the tray its menu.
    default:
      break;
  }
}

void TCoolTrayIcon::OpenContextMenu() {
  if (!ignoreMouse_ && menu_) menu_->popup(QCursor::pos());
}

void TCoolTrayIcon::OpenLeftPopup() {
  // Tested again, since the left-popup switch or the menu may have changed while the delay ran.
  if (!ignoreMouse_ && leftPopup_ && menu_) menu_->popup(QCursor::pos());
}

void TCoolTrayIcon::ApplyIcon() {
  tray_.setIcon(CurrentIcon());
  if (standIn_) standIn_->ShowIcon(CurrentIcon());
}

// The right-button menu is the tray's own; it is taken away while the mouse is ignored.
void TCoolTrayIcon::ApplyMenu() { tray_.setContextMenu(ignoreMouse_ ? nullptr : menu_.data()); }

}  // namespace arv
