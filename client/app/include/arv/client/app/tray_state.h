// The tray icon's six states and what each one switches: popup menu, mouse, the two timers, the
// hint and the icon list. SetTrayState stores the state and applies its row; "unchanged" cells keep
// what the previous state left.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arv {

enum class TTrayMenu { Show, LostLink };            // pm_show, pm_LostLink
enum class TTrayIcons { Online, NewNotices, Connecting, Offline };  // ImageList1..4

// The tray states; plain ints in the login state, as other windows set them.
enum : int {
  TrayEnding = -1,
  TrayOnline = 0,
  TrayNewNotices = 1,
  TrayConnecting = 2,
  TrayLinkLost = 3,
  TrayLoggedOut = 4,
};

struct TTrayRow {
  std::optional<TTrayMenu> Menu;
  std::optional<bool> ReloadEnabled;   // NReLoad, with pm_LostLink
  std::optional<bool> ReactsToMouse;
  std::optional<bool> MessTimer;
  std::optional<bool> ReLoginTimer;
  std::optional<std::string> Hint;     // GBK
  std::optional<TTrayIcons> Icons;
  std::optional<bool> Cycling;         // every 350 ms; a still icon shows the list's first
  bool RemoveIcon = false;
};

// The row of a state; userName (GBK) goes into the named hint. An unknown state changes nothing.
TTrayRow TrayRowFor(int state, std::string_view userName);

// What the tray shows now.
struct TTrayView {
  int State = TrayLoggedOut;
  TTrayMenu Menu = TTrayMenu::Show;
  bool ReloadEnabled = true;
  bool ReactsToMouse = false;  // the icon is not enabled at start
  bool MessTimer = false;
  bool ReLoginTimer = false;
  std::string Hint;
  TTrayIcons Icons = TTrayIcons::Offline;
  bool Cycling = false;
  bool IconShown = true;

  void Apply(int state, const TTrayRow& row);
};

inline constexpr int TrayCycleMs = 350;

}  // namespace arv
