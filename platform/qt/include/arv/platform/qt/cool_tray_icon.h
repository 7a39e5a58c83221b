// The tray icon of our windowed programs: an icon list that can cycle (the blinking of new
// notices), a hint, a switch that makes the icon ignore the mouse, a popup menu that may open on
// the left button too, and removal from the notification area. The state is kept here, so it is
// the same whether or not the desktop has a notification area (an offscreen test has none).
//
// A left-button popup waits for the double-click interval: a menu that opened on the first click
// would take the second one, and the double-click would never arrive.
//
// On a desktop without a notification area the program may show a stand-in: a small window with
// the icon and the hint that answers clicks, double-clicks and the menu key as the icon would.
#pragma once

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

class QWidget;

namespace arv {

class TTrayStandIn;

class TCoolTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TCoolTrayIcon(QObject* parent = nullptr);
  ~TCoolTrayIcon() override;

  // Whether the desktop has a notification area now.
  static bool SystemTrayAvailable();

  // A new list shows its first icon.
  void SetIconList(const QList<QIcon>& icons);
  int IconCount() const { return static_cast<int>(icons_.size()); }
  // Out-of-range indexes are ignored.
  void SetIconIndex(int index);
  int IconIndex() const { return index_; }
  QIcon CurrentIcon() const;

  void SetCycleInterval(int milliseconds);
  int CycleInterval() const { return timer_.interval(); }
  // Cycling steps through the list, one icon per interval, from the current one on.
  void SetCycleIcons(bool on);
  bool CycleIcons() const { return timer_.isActive(); }
  // One cycling step (the timer calls it).
  void StepCycle();

  void SetHint(const QString& hint);
  QString Hint() const { return hint_; }

  // While set, clicks, double-clicks and menus are ignored.
  void SetIgnoreMouse(bool ignore);
  bool IgnoresMouse() const { return ignoreMouse_; }

  // The menu of the right button, and of the left one when LeftPopup is on. Not owned.
  void SetPopupMenu(QMenu* menu);
  QMenu* PopupMenu() const { return menu_; }
  void SetLeftPopup(bool on) { leftPopup_ = on; }
  bool LeftPopup() const { return leftPopup_; }
  // How long a left click waits for a second one before its popup opens.
  void SetDoubleClickWait(int milliseconds) { popupDelay_.setInterval(milliseconds); }
  bool PopupPending() const { return popupDelay_.isActive(); }

  // Shows the icon in the notification area, or removes it (the stand-in goes with it).
  void ShowIcon();
  void HideIcon();
  bool IconVisible() const { return visible_; }

  // The stand-in window, titled title; hidden again by HideStandIn or HideIcon.
  void ShowStandIn(const QString& title);
  void HideStandIn();
  // Null until first shown.
  QWidget* StandIn() const;

  // What the notification area reports; the tray calls it, tests may too.
  void HandleActivation(QSystemTrayIcon::ActivationReason reason);
  // The right button, or the menu key on the stand-in: the popup menu at once.
  void OpenContextMenu();

 signals:
  void Clicked();
  void DoubleClicked();
  // The user closed the stand-in window.
  void StandInClosed();

 private:
  void ApplyIcon();
  void ApplyMenu();
  void OpenLeftPopup();

  QSystemTrayIcon tray_;
  QTimer timer_;
  QTimer popupDelay_;
  QList<QIcon> icons_;
  int index_ = 0;
  QString hint_;
  bool ignoreMouse_ = false;
  bool leftPopup_ = false;
  bool visible_ = false;
  QPointer<QMenu> menu_;
  std::unique_ptr<TTrayStandIn> standIn_;
};

}  // namespace arv
