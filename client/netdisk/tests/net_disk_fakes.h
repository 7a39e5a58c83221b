// Fakes of the net-disk tests: a library server behind statement and download connections, an
// upload server behind upload and statement connections, and recording windows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arv/client/netdisk/down_net_disk_controller.h"
#include "arv/client/netdisk/net_disk_controller.h"
#include "arv/client/netdisk/net_disk_up_controller.h"
#include "arv/testsupport/fake_rows.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// What the fake library holds and how its connections behave.
struct TFakeLibrary {
  // The rows the queries answer with. A connection copies them after its wait, so a change made in
  // onWait still reaches the query being waited for, while rows already read stay as they were.
  std::vector<TStringList> categories;
  std::vector<TStringList> folders;
  std::vector<TStringList> documents;
  std::map<std::string, std::string> files;  // remote path -> bytes
  bool connectFails = false;
  // Looked up by the result of QueryKind. A kind without an entry counts as not failing.
  std::map<std::string, bool> queryFails;  // "categories", "folders", "documents"
  std::vector<std::string> queries;        // every OpenSQL, in order
  std::vector<std::string> downloads;      // remote paths asked for
  // Counts the connections ever created, while live falls again when one is destroyed. A live of 0
  // therefore shows that nobody holds a connection any more.
  int made = 0;
  int live = 0;
  // Runs inside every wait: the operation ("Reconnect", "categories", "folders", "documents",
  // "download") and, for a download, the bytes written so far.
  std::function<void(const std::string& op)> onWait;
  // A download writes this many bytes, then fails (0: no failure).
  std::size_t failAfterBytes = 0;
  // The download of this remote path fails before it writes anything.
  std::string missingPath;
};

// The first selected column tells the three statements apart, so a builder that changes its
// opening column needs the same change here.
inline std::string QueryKind(std::string_view sql) {
  if (sql.starts_with("SELECT SUBID")) return "categories";
  if (sql.starts_with("SELECT DIRID")) return "folders";
  if (sql.starts_with("SELECT FILEID")) return "documents";
  return "other";
}

// One connection to the shared library. Rows, progress and the abort flag belong to the
// connection; everything a test sets or checks lives in the library, which must outlive it. Each
// wait calls onWait on the caller's stack, so a test can re-enter the controller from there and
// even abort this very connection.
class TFakeLibraryLink : public TReceiveLink {
 public:
  explicit TFakeLibraryLink(TFakeLibrary& library) : library_(library) {
    ++library_.made;
    ++library_.live;
  }
  ~TFakeLibraryLink() override { --library_.live; }

  bool Reconnect() override {
    if (!Wait("Reconnect")) return false;
    // Read after the wait, so onWait can still decide whether the connection fails.
    return !library_.connectFails;
  }
  int Login(std::string_view, std::string_view) override { return Wait("Login") ? 1 : 0; }
  bool ExecSQL(std::string_view) override { return false; }
  bool OpenSQL(std::string_view sql) override {
    const std::string kind = QueryKind(sql);
    // Noted before the wait, so failed and aborted queries appear in the list as well.
    library_.queries.emplace_back(sql);
    if (!Wait(kind) || library_.queryFails[kind]) return false;
    rows_ = kind == "categories" ? library_.categories : kind == "folders" ? library_.folders : library_.documents;
    return true;
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  bool GetRow(int index, TStringList& row) const override { return RowAt(rows_, index, row); }
  std::int64_t QueryFileSize(std::string_view) override { return -1; }
  bool DownFile(std::string_view, const std::filesystem::path&) override { return false; }
  bool DownNetDisk(std::string_view path, const std::filesystem::path& local) override {
    if (aborted_) return false;
    // Noted before the lookup, so a path the library does not hold still counts as asked for.
    library_.downloads.emplace_back(path);
    const auto it = library_.files.find(std::string(path));
    if (it == library_.files.end() || library_.missingPath == path) return false;
    transferSize_ = static_cast<std::int64_t>(it->second.size());
    // Without a limit the wait comes at half the file: 1500 of 3000 bytes. With a limit of 1000 it
    // comes after 1000. The limit should not exceed the file's size, because progress reports the
    // limit itself.
    const std::size_t cut = library_.failAfterBytes ? library_.failAfterBytes : it->second.size() / 2;
    WriteFileBytes(local, it->second.substr(0, cut));
    progress_ = static_cast<std::int64_t>(cut);
    // Both conditions are checked after the wait, so onWait may abort or set a limit during the
    // transfer. The part written so far stays on disk, and removing it is the caller's task.
    if (!Wait("download") || library_.failAfterBytes) return false;
    WriteFileBytes(local, it->second);
    // The finished bytes move from progress to the total, so their sum does not count them twice:
    // 0 + 1500 in the middle of a 3000 byte file, 3000 + 0 after it.
    total_ += transferSize_;
    progress_ = 0;
    return true;
  }
  // The flag is not cleared again, so an aborted connection stays useless and new work needs a new
  // one.
  void Abort() override { aborted_ = true; }
  std::int64_t Progress() const override { return progress_; }
  std::int64_t TransferSize() const override { return transferSize_; }
  TTransferCounterSource Counters() const override {
    // The source reads the connection's current values at each call and must not be called once
    // the connection is gone.
    return [this] { return TTransferCounters{total_, progress_}; };
  }

 private:
  bool Wait(const std::string& op) {
    // Checked on both sides of the hook: an aborted connection does not run it again, and an abort
    // made inside it fails the operation in progress.
    if (aborted_) return false;
    if (library_.onWait) library_.onWait(op);
    return !aborted_;
  }

  TFakeLibrary& library_;
  bool aborted_ = false;
  std::vector<TStringList> rows_;
  std::int64_t progress_ = 0;
  std::int64_t total_ = 0;
  std::int64_t transferSize_ = 0;
};

inline TReceiveLinkFactory FakeLibraryLinks(TFakeLibrary& library) {
  // Host, port and kind are ignored. Each call makes a new connection, and all of them share the
  // one library by reference.
  return [&library](const std::string&, int, char) -> std::shared_ptr<TReceiveLink> {
    return std::make_shared<TFakeLibraryLink>(library);
  };
}

// The net disk's window: a real tree, the list as shown.
class TFakeNetDiskView : public TNetDiskView {
 public:
  void SetCaption(const std::string& gbk) override { caption = gbk; }
  TNodeTree& Tree() override { return tree; }
  void TreeBuilt() override { ++builds; }
  // Recorded only. No change event goes back to the controller, so a test has to report the change
  // itself.
  void SelectNode(TTreeNode* node) override { current = node; }
  void SetUploadEnabled(bool enabled) override { uploadEnabled = enabled; }
  void ShowFiles(const std::vector<TFileInfo>& rows, bool) override {
    shownIds.clear();
    for (const TFileInfo& info : rows) shownIds.push_back(info.FileId);
  }
  // The node of that caption, depth first.
  TTreeNode* Node(const std::string& name) {
    for (TTreeNode* node : tree.ItemOrder())
      if (node->Rec().Name == name) return node;
    return nullptr;
  }

  std::string caption;
  TNodeTree tree;
  int builds = 0;
  TTreeNode* current = nullptr;
  // Starts as true, so a test that expects false sees that the controller really set it.
  bool uploadEnabled = true;
  std::vector<std::string> shownIds;
};

// What the fake upload server saw, in order: "U: connect", "U: up d7/NAME", "S: exec ...",
// "U: commit", "U: abort".
struct TFakeUploadServer {
  std::vector<std::string> log;
  std::vector<std::string> inserts;
  // Keyed by the kind letter of the connection, so one of the two connections can fail while the
  // other works.
  std::map<char, bool> connectFails;
  bool insertFails = false;
  bool commitConfirmed = true;
  int failUpload = 0;  // the nth upload fails (0: none)
  // Runs inside the wait of each upload (1, 2, ...) and of the insert (0).
  std::function<void(int upload)> onWait;
  // Counted over all connections of this server, which is what failUpload is compared with.
  int uploads = 0;
};

// One upload connection of the given kind. Both kinds write to the same server log with their
// letter in front, so a test can check the order of steps across the two connections.
class TFakeUploadLink : public TSendFileLink {
 public:
  TFakeUploadLink(TFakeUploadServer& server, char kind) : server_(server), kind_(kind) {}
  void SetOnError(std::function<void()> notification) override { onError = std::move(notification); }
  bool Reconnect() override {
    Log("connect");
    return !server_.connectFails[kind_] && !aborted_;
  }
  int Login(std::string_view, std::string_view) override { return aborted_ ? 0 : 1; }
  bool UpFile(const std::filesystem::path&, std::string_view) override { return false; }
  bool UpNetDisk(const std::filesystem::path& local, std::string_view path) override {
    const int n = ++server_.uploads;
    // Logs the remote directory with the local file name: d7/x sent from a.txt becomes "up
    // d7/a.txt". Without a slash rfind gives npos, npos + 1 wraps to 0, and no directory is
    // logged.
    Log("up " + std::string(path.substr(0, path.rfind('/') + 1)) + local.filename().string());
    if (aborted_) return false;
    if (server_.onWait) server_.onWait(n);
    // The upload was numbered before the wait, so an abort made in onWait or a matching failUpload
    // fails exactly this one and its path does not reach names.
    if (aborted_ || n == server_.failUpload) return false;
    names.emplace_back(path);
    return true;
  }
  bool ExecSQL(std::string_view sql) override {
    Log("exec");
    // Recorded even when the insert then fails or is aborted.
    server_.inserts.emplace_back(sql);
    if (server_.onWait) server_.onWait(0);
    return !server_.insertFails && !aborted_;
  }
  bool OpenSQL(std::string_view) override { return false; }
  int RowCount() const override { return 0; }
  bool GetRow(int, TStringList&) const override { return false; }
  bool SaveUpFilesAndClose(std::chrono::milliseconds) override {
    Log("commit");
    return server_.commitConfirmed && !aborted_;
  }
  void Abort() override {
    Log("abort");
    aborted_ = true;
  }
  TTransferCounterSource Counters() const override {
    return [] { return TTransferCounters{}; };
  }

  std::vector<std::string> names;  // the relative paths uploaded
  // The fake only stores this and does not call it itself.
  std::function<void()> onError;

 private:
  void Log(const std::string& what) { server_.log.push_back(std::string(1, kind_) + ": " + what); }
  TFakeUploadServer& server_;
  char kind_;
  bool aborted_ = false;
};

// Keeps the last state the controller set. The selection also goes the other way: SelectedRow()
// returns what SelectRow() or a test stored, so a test can stand in for the user by setting
// selected.
class TFakeUpView : public TNetDiskUpView {
 public:
  void SetCaption(const std::string& gbk) override { caption = gbk; }
  void ShowRows(const std::vector<TNetDiskUpRow>& r) override { rows = r; }
  void SelectRow(int index) override { selected = index; }
  int SelectedRow() const override { return selected; }
  void ShowEditors(const TNetDiskUpEditors& e) override { editors = e; }
  void SetBusy(bool on) override { busy = on; }
  void SetStopEnabled(bool on) override { stopEnabled = on; }
  void FocusAppend() override { ++appendFocused; }
  void ShowTotals(int count, std::int64_t total) override {
    fileCount = count;
    totalBytes = total;
  }
  void MeterReset() override {}
  void MeterStart(TTransferCounterSource) override { gaugeShown = true; }
  void MeterStop() override {}
  void MeterTick() override {}
  void ShowGaugeDone() override { gaugeDone = true; }
  void HideGauge() override { gaugeShown = false; }
  void CloseWindow() override { ++closes; }

  std::string caption;
  std::vector<TNetDiskUpRow> rows;
  int selected = -1;
  TNetDiskUpEditors editors;
  bool busy = false;
  bool stopEnabled = false;
  int appendFocused = 0;
  // The counts start at -1, so a total of 0 reported by the controller can be told from no report
  // at all.
  int fileCount = -1;
  std::int64_t totalBytes = -1;
  bool gaugeShown = false;
  bool gaugeDone = false;
  int closes = 0;
};

// Timers are only recorded here and never fire. A test calls the controller's timer methods itself
// at the moment it wants a tick.
class TFakeDownView : public TDownNetDiskView {
 public:
  void AddRow(const std::string& name) override {
    names.push_back(name);
    done.push_back("0%");
  }
  // at() throws for an index without a row, so progress reported for a file that was never added
  // fails the test.
  void SetRowDone(int index, const std::string& text) override { done.at(static_cast<std::size_t>(index)) = text; }
  void SelectRow(int index) override { selected = index; }
  void StartBeginTimer() override { ++beginTimers; }
  void StartProgressTimer() override { progressTimer = true; }
  void StopProgressTimer() override { progressTimer = false; }
  void CloseWindow() override { ++closes; }

  std::vector<std::string> names;
  std::vector<std::string> done;
  int selected = -1;
  int beginTimers = 0;
  bool progressTimer = false;
  int closes = 0;
};

}  // namespace arv::test
