/*
 * Turns a tray state into a row of cells and lays that row over the view. TrayRowFor() fills in
 * only the cells a state decides, and Apply() copies only those, so an unset cell means "keep what
 * is shown". What the user sees can therefore depend on the previous state as well as the new one.
 */
#include "arv/client/app/tray_state.h"

#include "arv/client/app/client_texts.h"

namespace arv {

TTrayRow TrayRowFor(int state, std::string_view userName) {
  TTrayRow row;
  const std::string named = GbkText(texts::HintNamed) + std::string(userName);
  switch (state) {
    case TrayOnline:
      row.Menu = TTrayMenu::Show;
      row.ReactsToMouse = true;
      row.MessTimer = true;
      row.ReLoginTimer = false;
      row.Hint = named;
      row.Icons = TTrayIcons::Online;
      row.Cycling = false;
      break;
    // The timers and ReloadEnabled stay unset: new notices must neither start nor stop them.
    case TrayNewNotices:
      row.Menu = TTrayMenu::Show;
      row.ReactsToMouse = true;
      row.Hint = GbkText(texts::HintNewNotices);
      row.Icons = TTrayIcons::NewNotices;
      row.Cycling = true;
      break;
    case TrayConnecting:
      row.Menu = TTrayMenu::LostLink;
      row.ReloadEnabled = false;
      row.ReactsToMouse = true;
      row.MessTimer = false;
      row.ReLoginTimer = false;
      row.Hint = GbkText(texts::HintPlain);
      row.Icons = TTrayIcons::Connecting;
      row.Cycling = true;
      break;
    case TrayLinkLost:
      row.Menu = TTrayMenu::LostLink;
      row.ReloadEnabled = true;
      row.ReactsToMouse = true;
      row.MessTimer = false;
      row.ReLoginTimer = true;
      row.Hint = named;
      row.Icons = TTrayIcons::Offline;
      row.Cycling = false;
      break;
    // The menu, ReloadEnabled and MessTimer keep their values; with ReactsToMouse off the tray
    // ignores the mouse.
    case TrayLoggedOut:
      row.ReactsToMouse = false;
      row.ReLoginTimer = false;
      row.Hint = GbkText(texts::HintPlain);
      row.Icons = TTrayIcons::Offline;
      row.Cycling = false;
      break;
    case TrayEnding:
      row.RemoveIcon = true;
      break;
    // An unknown state gives an empty row, so Apply() changes State and nothing else.
    default:
      break;
  }
  return row;
}

void TTrayView::Apply(int state, const TTrayRow& row) {
  State = state;
  if (row.Menu) Menu = *row.Menu;
  if (row.ReloadEnabled) ReloadEnabled = *row.ReloadEnabled;
  if (row.ReactsToMouse) ReactsToMouse = *row.ReactsToMouse;
  if (row.MessTimer) MessTimer = *row.MessTimer;
  if (row.ReLoginTimer) ReLoginTimer = *row.ReLoginTimer;
  if (row.Hint) Hint = *row.Hint;
  if (row.Icons) Icons = *row.Icons;
  if (row.Cycling) Cycling = *row.Cycling;
  // One way only: no row sets IconShown back to true.
  if (row.RemoveIcon) IconShown = false;
}

}  // namespace arv
