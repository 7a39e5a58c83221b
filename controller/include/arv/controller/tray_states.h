// The tray states of the controller (SetTrayState): which timers run, which menu items are on, the
// icon and the hint of each state.
#pragma once

#include <optional>
#include <string_view>

namespace arv {

enum class TTrayIcon {
  Running,        // status icon 1
  Stopped,        // status icon 3
  BackupFailed,   // status icon 4
  ServiceCycle,   // the two icons cycled while the service starts or stops
  BackupCycle,    // the two icons cycled while a backup runs
};

struct TTrayStateRow {
  int state;
  bool watchdog;  // Timer2
  bool schedule;  // TimerAutoSave
  bool start;     // N1
  bool restore;   // N13
  bool stop;      // N2
  bool web;       // N5
  TTrayIcon icon;
  std::string_view hint;  // UTF-8
};

inline constexpr int TrayRunning = 1;
inline constexpr int TrayStopped = -1;
inline constexpr int TrayStarting = 2;
inline constexpr int TrayStopping = -2;
inline constexpr int TrayBackingUp = 3;
inline constexpr int TrayBackupFailed = -3;

// The row of a state; nullopt for any other value (which changes nothing).
std::optional<TTrayStateRow> TrayStateRow(int state);

}  // namespace arv
