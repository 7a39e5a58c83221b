#include "arv/controller/tray_states.h"

#include <array>

#include "arv/controller/controller_texts.h"

namespace arv {

namespace {

using namespace ctrltexts;

// A failed backup that waits for its report keeps both timers running: the service stays watched and
// the schedule goes on while nobody has pressed the icon yet.
constexpr std::array<TTrayStateRow, 6> kRows = {{
    {TrayRunning, true, true, false, false, true, true, TTrayIcon::Running, HintRunning},
    {TrayStopped, true, true, true, true, false, false, TTrayIcon::Stopped, HintStopped},
    {TrayStarting, false, false, false, false, false, false, TTrayIcon::ServiceCycle, HintStarting},
    {TrayStopping, false, false, false, false, false, false, TTrayIcon::ServiceCycle, HintStopping},
    {TrayBackingUp, false, false, false, false, true, true, TTrayIcon::BackupCycle, HintBackingUp},
    {TrayBackupFailed, true, true, false, false, true, true, TTrayIcon::BackupFailed, HintBackupFailed},
}};

}  // namespace

std::optional<TTrayStateRow> TrayStateRow(int state) {
  for (const TTrayStateRow& row : kRows)
    if (row.state == state) return row;
  return std::nullopt;
}

}  // namespace arv
