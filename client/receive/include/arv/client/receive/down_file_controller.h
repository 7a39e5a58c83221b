// Receiving the files of a file message (TFormDownFile): the load when the window becomes active
// for a message (mark read, receipt, one poll, the bundle row, the sizes), the checkable list, the
// download of the checked files into a folder on one download connection, opening one file, and
// the close question while a transfer runs. The window is a TDownFileView; everything runs on the
// user-interface thread, and the waits of the connections handle the window's events, so a close
// request or a double-click can come in during a load or a download.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arv/client/receive/receive_link.h"

namespace arv {

// The message to show, filled in by the inbox.
struct TReceiveRequest {
  std::string FileId;      // the message's KNOWNLINK, the bundle's FILEID
  std::string KnownId;     // the message's KNOWNID
  std::string SenderName;  // GBK
  std::string Receipt;     // the read-receipt statement; empty when none is due
};

enum class TDownFileState { Failed = -1, Loading = 0, Idle = 1, Downloading = 2 };

struct TReceiveEntry {
  std::string Caption;     // the name as sent, GBK
  std::string ServerName;  // empty until the size was asked
  std::string SizeText;    // "<n> KB"
  std::string LocalName;   // UTF-8, one component; empty when the name as sent gives none
  bool Checked = false;
  std::int64_t Bytes = 0;  // -1 when the server lacks the file
};

struct TDownFileButtons {
  bool DownEnabled = false;
  bool SelectionEnabled = false;  // both selection buttons
  bool SelAllShown = true;        // "全部选中" shows, else "全部取消"
};

class TDownFileView {
 public:
  virtual ~TDownFileView() = default;
  virtual void SetMessageText(const std::string& gbk) = 0;  // lines end in CR LF
  virtual void ClearEntries() = 0;
  virtual void AddEntry(const TReceiveEntry& entry) = 0;
  virtual void UpdateEntry(int index, const TReceiveEntry& entry) = 0;
  // A locked list keeps its check marks: the user cannot change them.
  virtual void SetListLocked(bool locked) = 0;
  // Count and size labels, the meter's total and width, and the meter's reset.
  virtual void ShowTotals(int fileCount, std::int64_t totalBytes) = 0;
  virtual void ShowButtons(const TDownFileButtons& buttons) = 0;
  // A run starts: gauge at 0 and shown, the meter's timer on, following the counters.
  virtual void StartMeter(TTransferCounterSource counters) = 0;
  // A run ended: timer off, gauge hidden, meter reset.
  virtual void StopMeter() = 0;
  virtual void CloseWindow() = 0;
};

struct TDownFileDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  TReceiveLinkFactory Links;
  // The main window's notice poll, once (TFormLogin.MessTimerTimer).
  std::function<void()> PollNow;
  // A connect, login or transfer of this window failed (the main window's tray state 3).
  std::function<void()> DialogFailed;
  // The folder picker for these local names; the folder chosen, or nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::vector<std::string>& localNames)> PickFolder;
  // Opens one listed file (its server name is known) over a connection of its own.
  std::function<void(const TReceiveEntry& entry)> OpenFile;
  // The pause between two size queries.
  std::function<void(std::chrono::milliseconds)> Pause;
};

class TDownFileController {
 public:
  static constexpr std::chrono::milliseconds SizeQueryPause{100};

  TDownFileController(TDownFileDeps deps, TDownFileView& view);

  // The inbox fills in the message before showing the window.
  void SetRequest(TReceiveRequest request) { request_ = std::move(request); }
  const TReceiveRequest& Request() const { return request_; }

  // The window is shown for the message: everything emptied, the loading state.
  void FormShow();
  // The window became active: loads the message in the loading state, once.
  void FormActivate();

  void SelAllClick();
  void SelNoneClick();
  // The user changed a check mark; false (and nothing changed) when the list refuses changes.
  bool SetChecked(int index, bool checked);
  void DownClick();
  void DoubleClick(int index);
  // True when the window may close.
  bool FormCloseQuery();

  TDownFileState State() const { return state_; }
  const std::vector<TReceiveEntry>& Entries() const { return entries_; }
  const std::string& MessageText() const { return messageText_; }
  int FileCount() const { return fileCount_; }
  std::int64_t TotalBytes() const { return totalBytes_; }
  const TDownFileButtons& Buttons() const { return buttons_; }
  bool AbortMark() const { return abort_; }

  // The labels and buttons for the current state (TFormDownFile.RefreshState).
  void RefreshState();

 private:
  void SetState(TDownFileState state) { state_ = state; }
  void Load();
  void LoadBundle(TReceiveLink& statement, const TLoginIdentity& login);
  void SetMessage(std::string text);
  // The local names of the checked entries; false when the user declined the renaming.
  bool AssignLocalNames(std::vector<std::string>& taken);
  bool DownloadEntry(TReceiveLink& link, const TReceiveEntry& entry, const std::filesystem::path& folder);
  void DownloadFailed(bool linkFailure);

  TDownFileDeps deps_;
  TDownFileView& view_;
  TReceiveRequest request_;
  TDownFileState state_ = TDownFileState::Idle;
  std::vector<TReceiveEntry> entries_;
  std::string messageText_;
  int fileCount_ = 0;
  std::int64_t totalBytes_ = 0;
  TDownFileButtons buttons_;
  bool abort_ = false;
  bool loading_ = false;
  std::shared_ptr<TReceiveLink> statementLink_;
  std::shared_ptr<TReceiveLink> downloadLink_;
};

}  // namespace arv
