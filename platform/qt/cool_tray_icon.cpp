#include "arv/platform/qt/cool_tray_icon.h"

#include <QCursor>
#include <QMenu>

namespace arv {

CoolTrayIcon::CoolTrayIcon(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &CoolTrayIcon::StepCycle);
  connect(&tray_, &QSystemTrayIcon::activated, this, &CoolTrayIcon::HandleActivation);
}

CoolTrayIcon::~CoolTrayIcon() = default;

void CoolTrayIcon::SetIconList(const QList<QIcon>& icons) {
  icons_ = icons;
  index_ = 0;
  ApplyIcon();
}

void CoolTrayIcon::SetIconIndex(int index) {
  if (index < 0 || index >= IconCount()) return;
  index_ = index;
  ApplyIcon();
}

QIcon CoolTrayIcon::CurrentIcon() const { return icons_.isEmpty() ? QIcon() : icons_.at(index_); }

void CoolTrayIcon::SetCycleInterval(int milliseconds) { timer_.setInterval(milliseconds); }

void CoolTrayIcon::SetCycleIcons(bool on) {
  if (on) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

void CoolTrayIcon::StepCycle() {
  if (icons_.isEmpty()) return;
  index_ = (index_ + 1) % IconCount();
  ApplyIcon();
}

void CoolTrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  tray_.setToolTip(hint);
}

void CoolTrayIcon::SetIgnoreMouse(bool ignore) {
  ignoreMouse_ = ignore;
  ApplyMenu();
}

void CoolTrayIcon::SetPopupMenu(QMenu* menu) {
  menu_ = menu;
  ApplyMenu();
}

void CoolTrayIcon::ShowIcon() {
  visible_ = true;
  tray_.show();
}

void CoolTrayIcon::HideIcon() {
  visible_ = false;
  tray_.hide();
}

void CoolTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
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

void CoolTrayIcon::ApplyIcon() { tray_.setIcon(CurrentIcon()); }

// The right-button menu is the tray's own; it is taken away while the mouse is ignored.
void CoolTrayIcon::ApplyMenu() { tray_.setContextMenu(ignoreMouse_ ? nullptr : menu_.data()); }

}  // namespace arv
