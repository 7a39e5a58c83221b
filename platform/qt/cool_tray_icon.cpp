#include "arv/platform/qt/cool_tray_icon.h"

#include <QCursor>
#include <QMenu>

namespace arv {

TCoolTrayIcon::TCoolTrayIcon(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &TCoolTrayIcon::StepCycle);
  connect(&tray_, &QSystemTrayIcon::activated, this, &TCoolTrayIcon::HandleActivation);
}

TCoolTrayIcon::~TCoolTrayIcon() = default;

void TCoolTrayIcon::SetIconList(const QList<QIcon>& icons) {
  icons_ = icons;
  index_ = 0;
  ApplyIcon();
}

void TCoolTrayIcon::SetIconIndex(int index) {
  if (index < 0 || index >= IconCount()) return;
  index_ = index;
  ApplyIcon();
}

QIcon TCoolTrayIcon::CurrentIcon() const { return icons_.isEmpty() ? QIcon() : icons_.at(index_); }

void TCoolTrayIcon::SetCycleInterval(int milliseconds) { timer_.setInterval(milliseconds); }

void TCoolTrayIcon::SetCycleIcons(bool on) {
  if (on) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

void TCoolTrayIcon::StepCycle() {
  if (icons_.isEmpty()) return;
  index_ = (index_ + 1) % IconCount();
  ApplyIcon();
}

void TCoolTrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  tray_.setToolTip(hint);
}

void TCoolTrayIcon::SetIgnoreMouse(bool ignore) {
  ignoreMouse_ = ignore;
  ApplyMenu();
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu) {
  menu_ = menu;
  ApplyMenu();
}

void TCoolTrayIcon::ShowIcon() {
  visible_ = true;
  tray_.show();
}

void TCoolTrayIcon::HideIcon() {
  visible_ = false;
  tray_.hide();
}

void TCoolTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
  if (ignoreMouse_) return;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      emit Clicked();
      if (leftPopup_ && menu_) menu_->popup(QCursor::pos());
      break;
    case QSystemTrayIcon::DoubleClick:
      emit DoubleClicked();
      break;
    default:
      break;
  }
}

void TCoolTrayIcon::ApplyIcon() { tray_.setIcon(CurrentIcon()); }

// The right-button menu is the tray's own; it is taken away while the mouse is ignored.
void TCoolTrayIcon::ApplyMenu() { tray_.setContextMenu(ignoreMouse_ ? nullptr : menu_.data()); }

}  // namespace arv
