// The net disk and the rules library against the real listener and session threads on the private
// database: three documents uploaded into a rules-library folder, seen there and not in the net
// disk, and downloaded by a second user; a stop in the middle of an upload or a download.
#include "net_disk_fakes.h"

#include <gtest/gtest.h>

#include "arv/platform/core/message_box.h"
#include "arv/statements/sql_values.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/bundle_server_fixture.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/pattern_bytes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the controllers with fake views over real connections. The links call onPump_ while they
// wait, and the dialog pointers, the upload socket and the download link kept here let a test look
// into a running transfer and stop it from there.
class NetDiskServerTest : public BundleServerTest {
 protected:
  void SetUp() override {
    BundleServerTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the code
    // below would go on with a server or listener that may not be there.
    if (HasFatalFailure()) return;
    // The tests share the suite's database; rows left by an earlier one would upset the exact row
    // counts and the fixed keys inserted below.
    for (const char* table : {"FILESUB", "FILEDIR", "FILEFILE"})
      Server().Execute(SuiteDatabase(), std::string("DELETE FROM ") + table);
    Server().Execute(SuiteDatabase(), "INSERT INTO FILESUB (SUBID, MAINID, SUBNAME, TABORDER) VALUES (11, '1', " +
                                          SqlText(Gbk("公共")) + ", 1), (21, '2', " + SqlText(Gbk("制度")) + ", 1)");
    // The rules folder belongs to C; A may upload, listed first in an upload list stored without
    // its leading ";"; A and B see it by the staff list. The net-disk folder is for everybody.
    Server().Execute(SuiteDatabase(),
                     "INSERT INTO FILEDIR (DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, "
                     "UPLOADSTUFF, STUFFLIM, DEPARTLIST, STUFFLIST, MAINID) VALUES (201, 0, 0, " +
                         SqlText(Gbk("人事")) +
                         ", 21, 'rules/hr', 'C', 'Y', 'A;', -1, '', ';A;B;', '2'), "
                         "(101, 0, 0, 'docs', 11, 'disk/docs', 'C', 'Y', '', -1, ';', '', '1')");
    // These paths repeat the DIRNAME values of the two rows, taken below the listener's net disk
    // folder.
    fs::create_directories(listener_->Paths().NetDiskDir / "rules/hr");
    fs::create_directories(listener_->Paths().NetDiskDir / "disk/docs");
    // Sizes and patterns differ so that mixed-up or cut-off contents show, and "notes" covers a
    // name without an extension. The order counts: the first test compares files_[i] with the i-th
    // row by FILEID.
    files_ = {WriteFileBytes(local_.Path() / "规定.txt", PatternBytes(3000, 1)),
              WriteFileBytes(local_.Path() / "form.doc", PatternBytes(300000, 2)),
              WriteFileBytes(local_.Path() / "notes", PatternBytes(4001, 3))};
  }
  TLoginIdentity Login(const char* code) {
    TLoginIdentity login = IdentityOf(code, listener_->Port());
    login.UserLimCode = "-1";
    return login;
  }
  // onPump_ is read at each call and not copied, so a test can set it after the library window and
  // its links exist. The factory holds this fixture's pointer and must not outlive it.
  TReceiveLinkFactory ReceiveLinks() {
    auto real = WorkSocketReceiveLinks([this] {
      if (onPump_) onPump_();
    });
    return [this, real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      // The casts are unchecked and rely on the factory making exactly this link type. Without the
      // pause between requests the tests run faster.
      static_cast<TWorkSocketReceiveLink&>(*link).Socket()->SetRequestPause(0ms);
      static_cast<TWorkSocketReceiveLink&>(*link).Socket()->SetReceiveTimeout(5s);
      // Only the link of kind 'D' is remembered; other kinds leave the earlier value, so
      // Progress() is read from the document transfer alone.
      downloadLink_ = kind == 'D' ? link : downloadLink_;
      return link;
    };
  }
  TSendFileLinkFactory SendLinks() {
    auto real = WorkSocketSendLinkFactory([this] {
      if (onPump_) onPump_();
    });
    return [this, real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      static_cast<TWorkSocketSendLink&>(*link).Socket()->SetRequestPause(0ms);
      static_cast<TWorkSocketSendLink&>(*link).Socket()->SetReceiveTimeout(5s);
      // Only the 'U' connection carries the files, so its byte count tells whether a document is
      // on its way; the sockets of other kinds are not kept.
      if (kind == 'U') uploadSocket_ = static_cast<TWorkSocketSendLink&>(*link).Socket();
      return link;
    };
  }

  // The library window's logic as the user logs in; its dialogs run the real upload and download.
  std::unique_ptr<TNetDiskController> Library(const char* code, const std::string& kind, TFakeNetDiskView& view) {
    TNetDiskDeps deps;
    const TLoginIdentity login = Login(code);
    // The login is captured by value because the controller keeps the lambda after this function
    // has returned.
    deps.Identity = [login] { return login; };
    deps.Links = ReceiveLinks();
    deps.PickFolder = [this](const std::vector<std::string>&) -> std::optional<fs::path> { return into_.Path(); };
    // Runs the whole upload dialog inside the library's button click, so when ButtonSaveClick
    // returns the upload has ended, well or not.
    deps.Upload = [this, login](const TNetDiskUploadTarget& target) {
      TNetDiskUpDeps up;
      up.Identity = [login] { return login; };
      up.Links = SendLinks();
      up.CommitTimeout = 5s;
      TNetDiskUpController dialog(std::move(up), upView_);
      // The dialog lives on the stack. The pointer is set just for its lifetime and cleared before
      // the return, so that a later onPump_ call finds null and not a dead dialog.
      upDialog_ = &dialog;
      dialog.SetTarget(target);
      dialog.FormShow();
      dialog.AddFiles(files_);
      dialog.Button_SendClick();
      upDialog_ = nullptr;
      return dialog.Uploaded();
    };
    deps.Download = [this, login](const std::vector<TNetDiskDownload>& queue) {
      TDownNetDiskDeps down;
      down.Identity = [login] { return login; };
      down.Links = ReceiveLinks();
      TDownNetDiskController dialog(std::move(down), downView_);
      downDialog_ = &dialog;
      // The queue is filled before the dialog shows. No event loop runs here, so the timer's
      // handler is called by hand, and the downloads happen inside that call.
      for (const TNetDiskDownload& item : queue) dialog.AddFile(item.RemotePath, item.LocalPath, item.LocalName);
      dialog.FormShow();
      dialog.TimerBeginTimer();
      downDialog_ = nullptr;
    };
    auto controller = std::make_unique<TNetDiskController>(std::move(deps), view);
    // The kind must be set before FormShow, which fills the view for that library. The view is
    // passed by reference, so the tests declare it before the controller and it is destroyed after
    // it.
    controller->SetMainId(kind);
    controller->FormShow();
    return controller;
  }
  // The view's selection is set first and the change handler called second, as a tree would report
  // it. A missing node ends only this helper, not the calling test.
  static void Select(TNetDiskController& library, TFakeNetDiskView& view, const std::string& name) {
    TTreeNode* node = view.Node(name);
    ASSERT_NE(node, nullptr) << name;
    view.SelectNode(node);
    library.TypeTreeChange(node);
  }
  // Counts each entry of the folder, and throws if the folder does not exist.
  std::size_t StoredFiles(const char* folder) const {
    const fs::path path = listener_->Paths().NetDiskDir / folder;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
  // The server ends its sessions on threads of its own, so the tests wait for the count to reach 0
  // before they judge what is left on the disk.
  bool ServerSettled() {
    return Eventually([&] { return listener_->Listener().SessionCount() == 0; });
  }
  // Sorted because a directory is listed in no fixed order, while the tests compare whole lists.
  std::vector<std::string> LocalEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(into_.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TFakeMessageBox boxes_;
  TTempFolder local_;
  TTempFolder into_;
  std::vector<fs::path> files_;
  TFakeUpView upView_;
  TFakeDownView downView_;
  // Null except while the dialog's send or download is running; onPump_ must check it first.
  TNetDiskUpController* upDialog_ = nullptr;
  TDownNetDiskController* downDialog_ = nullptr;
  // Shared ownership keeps the socket and the link readable from onPump_ even after a dialog has
  // let go of them.
  std::shared_ptr<TWorkSocket> uploadSocket_;
  std::shared_ptr<TReceiveLink> downloadLink_;
  std::function<void()> onPump_;
};

// Goes the full way round: A uploads, the rows and stored files are checked, then B logs in, sees
// the documents and downloads them.
TEST_F(NetDiskServerTest, ThreeDocumentsIntoTheRulesLibraryAndBackOutAsAnotherUser) {
  TFakeNetDiskView viewA;
  auto rulesA = Library("A", "2", viewA);
  EXPECT_TRUE(boxes_.Calls().empty());
  Select(*rulesA, viewA, Gbk("人事"));
  EXPECT_TRUE(viewA.uploadEnabled) << "A is the first of the folder's upload list";
  EXPECT_TRUE(viewA.shownIds.empty());
  rulesA->ButtonSaveClick();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件上传成功！")}));
  EXPECT_EQ(viewA.shownIds.size(), 3u) << "the folder shows them after the reload";

  // FILENOW comes first because it is needed to find the stored file but is left out of the
  // comparison: the server file name is made during the upload and cannot be written down
  // beforehand.
  const auto rows = DatabaseRows(
      "SELECT FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, TOPIC, FILETYPE "
      "FROM FILEFILE ORDER BY FILEID");
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::vector<std::string>> expected = {
      {Gbk("规定"), "txt", "2", "21", "201", "A", Gbk("规定.txt"), "text/plain"},
      {"form", "doc", "2", "21", "201", "A", "form.doc", "application/msword"},
      {"notes", "", "2", "21", "201", "A", "notes", "application/octet-stream"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::vector<std::string>(rows[i].begin() + 1, rows[i].end()), expected[i]);
    // Each document's file lies in the folder under its server file name.
    EXPECT_EQ(ReadFileBytes(listener_->Paths().NetDiskDir / "rules/hr" / rows[i][0]), ReadFileBytes(files_[i]));
  }
  // Files count as committed only if they are still there after the uploading session has ended.
  ASSERT_TRUE(ServerSettled());
  EXPECT_EQ(StoredFiles("rules/hr"), 3u) << "committed";

  // B sees them in the rules library, may not upload there, and finds none in the net disk.
  TFakeNetDiskView diskB;
  auto netDiskB = Library("B", "1", diskB);
  Select(*netDiskB, diskB, "docs");
  EXPECT_TRUE(diskB.shownIds.empty());
  EXPECT_TRUE(netDiskB->FileInfos().empty());
  TFakeNetDiskView viewB;
  auto rulesB = Library("B", "2", viewB);
  Select(*rulesB, viewB, Gbk("人事"));
  // B sees the folder through the staff list ";A;B;", but its upload list "A;" names only A.
  EXPECT_FALSE(viewB.uploadEnabled);
  ASSERT_EQ(viewB.shownIds.size(), 3u);
  rulesB->N1Click(viewB.shownIds);
  EXPECT_EQ(downView_.done, (std::vector<std::string>{"100%", "100%", "100%"}));
  // The Chinese name comes last since its UTF-8 bytes are all above those of ASCII letters.
  EXPECT_EQ(LocalEntries(), (std::vector<std::string>{"form.doc", "notes", "规定.txt"}));
  for (const fs::path& file : files_) EXPECT_EQ(ReadFileBytes(into_.Path() / file.filename()), ReadFileBytes(file));
  // The one box is still A's success message; B's download added none.
  EXPECT_EQ(BoxTexts(boxes_).size(), 1u) << "no failure on the way";
}

TEST_F(NetDiskServerTest, AStopInTheMiddleOfAnUploadLeavesNeitherRowsNorFiles) {
  TFakeNetDiskView view;
  auto rules = Library("A", "2", view);
  Select(*rules, view, Gbk("人事"));
  // Stop once the second file is on its way: the first is stored but not committed.
  boxes_.SetNextAnswer(IDYES);
  std::size_t storedAtStop = 0;
  // Fires when the second file (index 1) is selected and bytes have moved. Button_StopClick asks
  // its question at once, and the recorded box then closes the guard, so later pump calls do not
  // press stop again.
  onPump_ = [&] {
    if (!upDialog_ || !upDialog_->IsBusy() || upView_.selected != 1 || !uploadSocket_ ||
        uploadSocket_->TotalBytes() == 0 || !boxes_.Calls().empty())
      return;
    // Counted before the stop, because afterwards the server deletes the files.
    storedAtStop = StoredFiles("rules/hr");
    upDialog_->Button_StopClick();
  };
  rules->ButtonSaveClick();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("是否要中止文件的上传!")}));
  // At least one and not exactly one: the second file may already have its entry in the folder.
  EXPECT_GE(storedAtStop, 1u) << "the first file was on the server when the stop came";
  EXPECT_TRUE(view.shownIds.empty());
  ASSERT_TRUE(ServerSettled());
  EXPECT_TRUE(Eventually([&] { return StoredFiles("rules/hr") == 0; })) << "uncommitted uploads are deleted";
  EXPECT_TRUE(DatabaseRows("SELECT FILEID FROM FILEFILE").empty());
}

TEST_F(NetDiskServerTest, AStopInTheMiddleOfADownloadLeavesNoFileUnderItsName) {
  // A large document of the rules folder, and a small one after it.
  const std::string big = PatternBytes(48 * 1024 * 1024, 7);
  // Written straight into the server's folder under the names that the rows below give as FILENOW,
  // so no upload is needed.
  WriteFileBytes(listener_->Paths().NetDiskDir / "rules/hr/big1", big);
  WriteFileBytes(listener_->Paths().NetDiskDir / "rules/hr/small2", "small");
  Server().Execute(SuiteDatabase(),
                   "INSERT INTO FILEFILE (FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, TOPIC) "
                   "VALUES (1, 'big1', 'big', 'bin', 2, 21, 201, 'A', 'big'), "
                   "(2, 'small2', 'small', 'txt', 2, 21, 201, 'A', 'small')");
  TFakeNetDiskView view;
  auto rules = Library("B", "2", view);
  Select(*rules, view, Gbk("人事"));
  // The list shows the higher FILEID first. The download below names "1" first instead, so that
  // the large document leads the queue.
  ASSERT_EQ(view.shownIds, (std::vector<std::string>{"2", "1"}));
  boxes_.SetNextAnswer(IDYES);
  bool sawPart = false;
  onPump_ = [&] {
    if (!downDialog_ || !downloadLink_ || downloadLink_->Progress() == 0 || !boxes_.Calls().empty()) return;
    // Looks for the temporary file, known by its ".oadown-" prefix, before pressing stop, since it
    // must be gone afterwards.
    for (const std::string& name : LocalEntries()) sawPart = sawPart || name.starts_with(".oadown-");
    downDialog_->ButtonStopClick();
  };
  rules->N1Click({"1", "2"});
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("正在下载文件, 是否中止?")}));
  EXPECT_TRUE(sawPart) << "the download was under way";
  EXPECT_TRUE(LocalEntries().empty()) << "neither the target nor its temporary file";
  // How far the first download came depends on timing, so only a full 100% is ruled out.
  EXPECT_NE(downView_.done[0], "100%");
  EXPECT_EQ(downView_.done[1], "0%") << "the second is not tried";
}

}  // namespace
}  // namespace arv::test
