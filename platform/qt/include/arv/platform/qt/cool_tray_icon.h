// The tray icon of our windowed programs: an icon list that can cycle (the blinking of new
// notices), a hint, a switch that makes the icon ignore the mouse, a popup menu that may open on
// the left button too, and removal from the notification area. The state is kept here, so it is
// the same whether or not the desktop has a notification area (an offscreen test has none).
#pragma once

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>



namespace arv {

class TCoolTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TCoolTrayIcon(QObject* parent = nullptr);
  ~TCoolTrayIcon() override;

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

  // Shows the icon in the notification area, or removes it.
  void ShowIcon();
  void HideIcon();
  bool IconVisible() const { return visible_; }

  // What the notification area reports; the tray calls it, tests may too.
  void HandleActivation(QSystemTrayIcon::ActivationReason reason);

 signals:
  void Clicked();
  void DoubleClicked();

 private:
  void ApplyIcon();
  void ApplyMenu();

  QSystemTrayIcon tray_;
  QTimer timer_;
  QList<QIcon> icons_;
  int index_ = 0;
  QString hint_;
  bool ignoreMouse_ = false;
  bool leftPopup_ = false;
  bool visible_ = false;
  QPointer<QMenu> menu_;
};

}  // namespace arv
