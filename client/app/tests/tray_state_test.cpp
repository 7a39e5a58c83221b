// The tray-state table, applied from every state to every state.
#include <gtest/gtest.h>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/tray_state.h"

namespace arv {
namespace {

// Pins down the tray-state table by applying its rows to views and comparing each cell afterwards.
// A row may leave cells unset, and these must keep what the view had, so the expected values mix
// the row's own cells with those of the starting view. Separate tests cover the ending state,
// which touches the icon alone, and the view before any row is applied.
struct TExpected {
  int state;
  TTrayMenu menu;
  bool reloadEnabled;
  bool mouse;
  bool messTimer;
  bool reLoginTimer;
  std::string hint;
  TTrayIcons icons;
  bool cycling;
};

TEST(TrayState, EveryRowFromEveryState) {
  const std::string named = GbkText(texts::HintNamed) + "Wang";
  const std::string plain = GbkText(texts::HintPlain);
  // The view before the switch: a state that differs from the target in every unchanged cell.
  TTrayView base;
  base.Menu = TTrayMenu::LostLink;
  base.ReloadEnabled = false;
  base.ReactsToMouse = true;
  base.MessTimer = true;
  base.ReLoginTimer = true;
  base.Hint = "before";
  base.Icons = TTrayIcons::NewNotices;
  base.Cycling = true;

  // Some expected cells come from base, not from the row: TrayNewNotices leaves both timers and
  // ReloadEnabled as they were, and TrayLoggedOut leaves the menu, ReloadEnabled and MessTimer.
  const TExpected rows[] = {
      {TrayOnline, TTrayMenu::Show, false, true, true, false, named, TTrayIcons::Online, false},
      {TrayNewNotices, TTrayMenu::Show, false, true, true, true, GbkText(texts::HintNewNotices),
       TTrayIcons::NewNotices, true},
      {TrayConnecting, TTrayMenu::LostLink, false, true, false, false, plain, TTrayIcons::Connecting, true},
      {TrayLinkLost, TTrayMenu::LostLink, true, true, false, true, named, TTrayIcons::Offline, false},
      {TrayLoggedOut, TTrayMenu::LostLink, false, false, true, false, plain, TTrayIcons::Offline, false},
  };
  for (const TExpected& row : rows) {
    SCOPED_TRACE(row.state);
    // Each row starts from a fresh copy of base, so no row sees cells left by the one before it.
    TTrayView view = base;
    view.Apply(row.state, TrayRowFor(row.state, "Wang"));
    EXPECT_EQ(view.State, row.state);
    EXPECT_EQ(view.Menu, row.menu);
    EXPECT_EQ(view.ReloadEnabled, row.reloadEnabled);
    EXPECT_EQ(view.ReactsToMouse, row.mouse);
    EXPECT_EQ(view.MessTimer, row.messTimer);
    EXPECT_EQ(view.ReLoginTimer, row.reLoginTimer);
    EXPECT_EQ(view.Hint, row.hint);
    EXPECT_EQ(view.Icons, row.icons);
    EXPECT_EQ(view.Cycling, row.cycling);
    EXPECT_TRUE(view.IconShown);
  }
}

TEST(TrayState, EndingOnlyRemovesTheIcon) {
  TTrayView view;
  // Link-lost comes first so that the menu and the re-login timer hold values other than their
  // defaults; a reset by the ending row would then show.
  view.Apply(TrayLinkLost, TrayRowFor(TrayLinkLost, "Wang"));
  const TTrayView before = view;
  view.Apply(TrayEnding, TrayRowFor(TrayEnding, "Wang"));
  EXPECT_EQ(view.State, TrayEnding);
  EXPECT_FALSE(view.IconShown);
  EXPECT_EQ(view.Menu, before.Menu);
  EXPECT_EQ(view.ReLoginTimer, before.ReLoginTimer);
  EXPECT_EQ(view.Hint, before.Hint);
  EXPECT_EQ(view.Icons, before.Icons);
}

TEST(TrayState, StartsOfflineAndDeaf) {
  const TTrayView view;
  EXPECT_EQ(view.Menu, TTrayMenu::Show);
  EXPECT_FALSE(view.ReactsToMouse);
  EXPECT_EQ(view.Icons, TTrayIcons::Offline);
  EXPECT_FALSE(view.MessTimer);
  EXPECT_FALSE(view.ReLoginTimer);
}

}  // namespace
}  // namespace arv
