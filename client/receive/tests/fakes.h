// Fake connections and a recording window for the receive and open logic.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arv/client/receive/down_file_controller.h"
#include "arv/client/receive/file_open_controller.h"
#include "arv/testsupport/fake_rows.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// What the fake server holds and how its connections behave.
struct TFakeReceiveServer {
  // Sent files and net disk paths share this map. A name that is absent gives size -1 and a failed
  // download.
  std::map<std::string, std::string> files;  // server file name -> bytes
  // OpenSQL hands out these rows whatever the statement says.
  std::vector<TStringList> bundleRows;       // the rows of every TEMPFILE query
  bool queryFails = false;
  // Lookups use operator[], so a kind that a test never set counts as false, meaning no failure.
  std::map<char, bool> connectFails;  // by kind
  std::map<char, bool> loginFails;
  std::vector<std::string> execs;     // every ExecSQL, in order
  std::vector<std::string> queries;   // every OpenSQL
  std::vector<std::string> sizeQueries;
  // Recorded before the file is looked up, so attempts for missing files are listed too.
  std::vector<std::string> downloads;  // server names of DownFile / DownNetDisk
  std::map<char, int> made;            // connections made, by kind
  // Runs inside every wait of a connection (the window's events are handled there): the kind and
  // the operation ("Reconnect", "ExecSQL", "OpenSQL", "QueryFileSize", "DownFile", ...).
  std::function<void(char kind, const std::string& op)> onWait;
  // DownFile writes this many bytes, then fails (0: no failure).
  std::size_t failAfterBytes = 0;
  // Raised by the link's constructor and lowered by its destructor; 0 means that no link is still
  // held.
  int liveLinks = 0;
};

// A connection that answers at once from TFakeReceiveServer. Its operations pass through Wait(),
// where a test's hook can act as the user would in the middle of a transfer. aborted_ is never
// cleared, so after Abort() or a failed connect the later operations fail as well.
class TFakeReceiveLink : public TReceiveLink {
 public:
  TFakeReceiveLink(TFakeReceiveServer& server, char kind) : server_(server), kind_(kind) { ++server_.liveLinks; }
  ~TFakeReceiveLink() override { --server_.liveLinks; }

  bool Reconnect() override {
    if (!Wait("Reconnect")) return false;
    // A refused connect also marks the link aborted, so a Login tried afterwards returns 0 without
    // running the hook.
    if (server_.connectFails[kind_]) aborted_ = true;
    return !aborted_;
  }
  int Login(std::string_view, std::string_view) override {
    if (!Wait("Login")) return 0;
    // Three results: 1 is success, -2 a refused login, and 0 above means that the link was
    // aborted.
    return server_.loginFails[kind_] ? -2 : 1;
  }
  bool ExecSQL(std::string_view sql) override {
    if (!Wait("ExecSQL")) return false;
    // Recorded after the wait, so a statement cut off by an abort does not appear in execs.
    server_.execs.emplace_back(sql);
    return true;
  }
  bool OpenSQL(std::string_view sql) override {
    if (!Wait("OpenSQL")) return false;
    server_.queries.emplace_back(sql);
    // The query is already recorded here, and rows_ keeps the result of the query before it.
    if (server_.queryFails) return false;
    rows_ = server_.bundleRows;
    return true;
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  bool GetRow(int index, TStringList& row) const override { return RowAt(rows_, index, row); }
  std::int64_t QueryFileSize(std::string_view name) override {
    if (!Wait("QueryFileSize")) return -1;
    server_.sizeQueries.emplace_back(name);
    const auto it = server_.files.find(std::string(name));
    return it == server_.files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
  }
  bool DownFile(std::string_view name, const std::filesystem::path& local) override { return Fetch(name, local); }
  bool DownNetDisk(std::string_view path, const std::filesystem::path& local) override { return Fetch(path, local); }
  void Abort() override { aborted_ = true; }
  std::int64_t Progress() const override { return progress_; }
  std::int64_t TransferSize() const override { return transferSize_; }
  TTransferCounterSource Counters() const override {
    // The source captures this link, so it must not be called once the link is destroyed.
    return [this] { return TTransferCounters{total_, progress_}; };
  }
  bool Aborted() const { return aborted_; }

 private:
  // The flag is tested on both sides of the hook: an aborted link does not run it, and an abort
  // made inside it fails the operation that is waiting.
  bool Wait(const std::string& op) {
    if (aborted_) return false;
    if (server_.onWait) server_.onWait(kind_, op);
    return !aborted_;
  }
  // Writes the local file in two steps around the wait. With 10 bytes and failAfterBytes 5, the
  // first 5 are written, progress is 5 during the wait and the call fails, leaving the partial
  // file. With 0, an empty file exists during the wait and the full content follows.
  bool Fetch(std::string_view name, const std::filesystem::path& local) {
    if (aborted_) return false;
    server_.downloads.emplace_back(name);
    const auto it = server_.files.find(std::string(name));
    if (it == server_.files.end()) return false;  // no local file for a missing one
    // Set before the wait, so a timer tick inside the hook can already work out a percentage.
    transferSize_ = static_cast<std::int64_t>(it->second.size());
    const std::size_t cut = server_.failAfterBytes;
    WriteFileBytes(local, cut ? it->second.substr(0, cut) : std::string());
    progress_ = static_cast<std::int64_t>(cut);
    // Wait comes first in the condition, so the hook runs even when the transfer is bound to fail.
    // Net disk downloads report "DownFile" here too.
    if (!Wait("DownFile") || cut) return false;
    WriteFileBytes(local, it->second);
    // The finished size moves into the total and progress returns to 0, so the sum of both does
    // not count the file twice.
    total_ += transferSize_;
    progress_ = 0;
    return true;
  }

  TFakeReceiveServer& server_;
  char kind_;
  bool aborted_ = false;
  std::vector<TStringList> rows_;
  std::int64_t progress_ = 0;
  std::int64_t total_ = 0;
  std::int64_t transferSize_ = 0;
};

// The factory keeps a reference, so the server must outlive it and its links. made counts a link
// when it is created, even if its connect fails later.
inline TReceiveLinkFactory FakeLinks(TFakeReceiveServer& server) {
  return [&server](const std::string&, int, char kind) -> std::shared_ptr<TReceiveLink> {
    ++server.made[kind];
    return std::make_shared<TFakeReceiveLink>(server, kind);
  };
}

// Keeps the last value the controller showed, and counts the calls where the number matters.
class TFakeDownFileView : public TDownFileView {
 public:
  void SetMessageText(const std::string& gbk) override { message = gbk; }
  void ClearEntries() override { entries.clear(); }
  void AddEntry(const TReceiveEntry& entry) override { entries.push_back(entry); }
  void UpdateEntry(int index, const TReceiveEntry& entry) override {
    // at() throws on an index outside the list, so a wrong row from the controller fails the test
    // instead of passing unseen.
    entries.at(static_cast<std::size_t>(index)) = entry;
  }
  void SetListLocked(bool on) override { locked = on; }
  void ShowTotals(int count, std::int64_t total) override {
    fileCount = count;
    totalBytes = total;
  }
  void ShowButtons(const TDownFileButtons& b) override { buttons = b; }
  void StartMeter(TTransferCounterSource) override {
    ++meterStarts;
    meterRunning = true;
  }
  void StopMeter() override { meterRunning = false; }
  void CloseWindow() override { ++closes; }

  std::string message;
  std::vector<TReceiveEntry> entries;
  bool locked = false;
  // -1 tells "never shown" apart from a shown count of 0; totalBytes does the same.
  int fileCount = -1;
  std::int64_t totalBytes = -1;
  TDownFileButtons buttons;
  int meterStarts = 0;
  bool meterRunning = false;
  int closes = 0;
};

// Unlike a pure recorder, this view is also read: AbortEnabled() gives back the last state that
// was set, or true at the start.
class TFakeFileOpenView : public TFileOpenView {
 public:
  void SetGauge(int percent) override { gauge = percent; }
  void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }
  bool AbortEnabled() const override { return abortEnabled; }
  void StartProgressTimer() override { timerOn = true; }
  void StopProgressTimer() override { timerOn = false; }
  void CloseWindow() override { ++closes; }

  int gauge = 0;
  bool abortEnabled = true;
  bool timerOn = false;
  int closes = 0;
};

}  // namespace arv::test
