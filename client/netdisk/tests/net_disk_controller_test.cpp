// The library window's logic against a fake library: what a showing asks and builds, selection,
// sorting, download, open and upload, failures, and loads overtaken by newer ones.
#include "net_disk_fakes.h"

#include <gtest/gtest.h>

#include "arv/client/core/all_sys_info.h"
#include "arv/platform/core/message_box.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Gives the controller a login, a staff directory and a small library, and records what leaves it
// through its callbacks: the names offered to the folder picker, the download queues, the upload
// targets and the opened documents. The fakes answer at once, so FormShow() has read categories,
// folders and documents when it returns, unless onWait steps in.
class NetDiskControllerTest : public ::testing::Test {
 protected:
  NetDiskControllerTest() {
    // The documents carry staff codes, and the list works with the names found here: B2 and C3 are
    // the two uploaders in the library. The user A1 is left out.
    directory_.AddMan("B2", Gbk("李四"), "", "1");
    directory_.AddMan("C3", "bob", "", "1");
    login_.ServerHost = "127.0.0.1";
    login_.ServerPort = 1;
    login_.UserCode = "A1";
    login_.UserIdText = "A1";
    login_.UserLimCode = "5";
    login_.UserDepartCode = "D1";
    Fill(library_, "1");
  }

  // Two categories; folders: docs (uploads open to A1), its sub (closed), one in the second
  // category, one whose parent is not visible. Documents, newest first, two with the same name.
  static void Fill(TFakeLibrary& library, const std::string& kind) {
    // Fill replaces the three row lists only. Failure switches, counters and onWait keep their
    // values, so a test that needs a fresh start assigns an empty library first.
    library.categories = {{"1", kind, Gbk("公共")}, {"2", kind, "two"}};
    // The first field is the folder's own id and the fifth its category. Folder 11 lies under
    // folder 10, while 13 names a parent 5 that is not in the list. The last two fields decide the
    // upload right: docs has Y and a list naming A1.
    library.folders = {{"10", "0", "0", "docs", "1", "f10", "B2", "Y", ";A1;"},
                       {"11", "10", "10", "sub", "1", "f11", "B2", "N", ";"},
                       {"12", "0", "0", "closed", "2", "f12", "B2", "N", ";"},
                       {"13", "5", "5", "orphan", "1", "f13", "B2", "Y", ";"}};
    // The sixth and seventh fields are the category and the folder, so documents 5, 4 and 2 lie in
    // docs and 3 in sub. Numbers 4 and 2 share both title and extension, which makes them the pair
    // of the same name.
    library.documents = {{"5", "n5", "Beta", "txt", kind, "1", "10", "B2", "N", "t5", "", "2005-03-05", "10:00:00"},
                         {"4", "n4", "alpha", "doc", kind, "1", "10", "C3", "N", "T4", "", "2005-03-04", "10:00:00"},
                         {"3", "n3", "Gamma", "", kind, "1", "11", "B2", "N", "t3", "", "2005-03-03", "10:00:00"},
                         {"2", "n2", "alpha", "doc", kind, "1", "10", "B2", "N", "t2", "", "2005-03-02", "10:00:00"}};
  }

  // The kind counts only when the controller is built. Later calls return the existing one
  // whatever they pass, so a test that wants another kind resets controller_ first.
  TNetDiskController& Controller(const std::string& kind = "1") {
    if (!controller_) {
      TNetDiskDeps deps;
      deps.Identity = [this] { return login_; };
      deps.Directory = [this] { return &directory_; };
      deps.Links = FakeLibraryLinks(library_);
      deps.PickFolder = [this](const std::vector<std::string>& names) -> std::optional<fs::path> {
        pickedNames_ = names;
        return picked_;
      };
      deps.Download = [this](const std::vector<TNetDiskDownload>& queue) { downloads_.push_back(queue); };
      deps.Upload = [this](const TNetDiskUploadTarget& target) {
        // The target is recorded before the result is returned. True stands for a dialog that
        // recorded something and makes the controller reload; false makes it leave the list alone.
        targets_.push_back(target);
        if (onUpload_) onUpload_();
        return uploadResult_;
      };
      deps.Open = [this](const std::string& remote, const std::string& name) { opened_.emplace_back(remote, name); };
      controller_ = std::make_unique<TNetDiskController>(std::move(deps), view_);
      controller_->SetMainId(kind);
    }
    return *controller_;
  }
  TTreeNode* Node(const std::string& name) { return view_.Node(name); }
  // The fake view only remembers the node it is told to select, so the change is passed on to the
  // controller by hand, as a real tree would do by its own event. An unknown name would pass
  // nullptr.
  void Select(const std::string& name) {
    view_.SelectNode(Node(name));
    Controller().TypeTreeChange(Node(name));
  }

  TFakeMessageBox boxes_;
  TAllSysInfo directory_;
  TLoginIdentity login_;
  TFakeLibrary library_;
  TFakeNetDiskView view_;
  std::unique_ptr<TNetDiskController> controller_;
  std::optional<fs::path> picked_ = fs::path("/home/u/down");
  std::vector<std::string> pickedNames_;
  std::vector<std::vector<TNetDiskDownload>> downloads_;
  std::vector<TNetDiskUploadTarget> targets_;
  std::function<void()> onUpload_;
  bool uploadResult_ = true;
  std::vector<std::pair<std::string, std::string>> opened_;
};

TEST_F(NetDiskControllerTest, ShowingAsksForTheLibraryOfItsKindWithTheUsersRights) {
  struct TCase {
    const char* name;
    std::string kind, caption, limCode, departCode;
  } cases[] = {
      {"net disk", "1", "网络硬盘", "5", "D1"},
      {"rules library", "2", "规章制度", "5", "D1"},
      {"a level that is no number", "2", "规章制度", "5 OR 1=1", "D1"},
      {"a user without a department", "1", "网络硬盘", "-1", ""},
  };
  // The expected statements come from the same builders the controller uses. The cases therefore
  // check which values are handed over unchanged and in which order the three queries go out, not
  // the wording of the SQL.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The controller goes before the library is cleared. A connection it still held would count
    // live down from the new 0 to -1.
    controller_.reset();
    library_ = {};
    Fill(library_, c.kind);
    login_.UserLimCode = c.limCode;
    login_.UserDepartCode = c.departCode;
    Controller(c.kind).FormShow();
    EXPECT_EQ(view_.caption, Gbk(c.caption));
    // The statements take the staff code itself; the builders quote it.
    EXPECT_EQ(library_.queries,
              (std::vector<std::string>{NetDiskCategoriesStatement(c.kind),
                                        NetDiskFoldersStatement(c.kind, c.limCode, "A1", c.departCode),
                                        NetDiskDocumentsStatement(c.kind)}));
    EXPECT_EQ(library_.made, 1) << "one connection per showing";
    EXPECT_EQ(library_.live, 0) << "and it is freed";
    EXPECT_TRUE(boxes_.Calls().empty());
  }
}

TEST_F(NetDiskControllerTest, TheTreeAndWhatSelectingANodeShows) {
  Controller().FormShow();
  // Categories first, the folder without a visible parent beside them; all selected at first is
  // the first category, which lists nothing and allows no upload.
  ASSERT_EQ(view_.tree.ChildCount(nullptr), 3);
  // Asking with nullptr addresses the top level: indexes 0 and 1 are the two categories, so the
  // orphan is third.
  EXPECT_EQ(view_.tree.Child(nullptr, 2)->Rec().Name, "orphan");
  EXPECT_EQ(view_.builds, 1);
  EXPECT_EQ(view_.current, view_.tree.Child(nullptr, 0));
  EXPECT_TRUE(view_.shownIds.empty());
  // The fake view starts with uploads enabled, so false here means the controller switched them
  // off.
  EXPECT_FALSE(view_.uploadEnabled);
  // FileInfos() holds the documents of the whole library, the one in sub included. Choosing a
  // folder filters this list for the view.
  EXPECT_EQ(Controller().FileInfos().size(), 4u);

  Select("docs");
  // Document 3 is missing because it lies in sub: a folder lists its own documents, not those of
  // the folders below it.
  EXPECT_EQ(view_.shownIds, (std::vector<std::string>{"5", "4", "2"})) << "newest first";
  EXPECT_TRUE(view_.uploadEnabled) << "its upload list names A1";
  EXPECT_EQ(Controller().PathText(), Gbk("公共") + ">docs");
  // This is the folder's name on the server, not its caption docs. Remote paths such as f10/n4
  // start with it.
  EXPECT_EQ(Controller().SelDirName(), "f10");
  EXPECT_EQ(Controller().SelSubId(), "1");
  EXPECT_EQ(Controller().SelDirId(), "10");

  Select("sub");
  EXPECT_EQ(view_.shownIds, (std::vector<std::string>{"3"}));
  EXPECT_FALSE(view_.uploadEnabled);
  EXPECT_EQ(Controller().PathText(), Gbk("公共") + ">docs>sub");

  Select("two");
  EXPECT_TRUE(view_.shownIds.empty());
  EXPECT_FALSE(view_.uploadEnabled);
  // A category is not a folder, so the folder id and directory name of the earlier choice must be
  // gone, or an upload could still point at sub.
  EXPECT_EQ(Controller().SelDirId(), "");
  EXPECT_EQ(Controller().SelDirName(), "");
  EXPECT_EQ(Controller().PathText(), "two");
  EXPECT_EQ(library_.queries.size(), 3u) << "choosing folders sends nothing";
}

TEST_F(NetDiskControllerTest, AnEmptyLibraryShowsNothing) {
  // The queries still succeed here, with no rows. An empty result is not a failure, hence no box.
  library_ = {};
  Controller().FormShow();
  EXPECT_TRUE(view_.tree.Empty());
  EXPECT_EQ(view_.current, nullptr);
  EXPECT_TRUE(view_.shownIds.empty());
  EXPECT_FALSE(view_.uploadEnabled);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(NetDiskControllerTest, AFailedLoadSaysSoAndKeepsWhatItRead) {
  struct TCase {
    const char* name;
    bool connectFails;
    std::string failing;
    int topNodes;
    std::size_t fileInfos;  // the first showing's four stay when the documents fail
  } cases[] = {
      {"connection", true, "", 0, 4},
      {"categories", false, "categories", 0, 4},
      {"folders: the categories only", false, "folders", 2, 4},
      {"documents: the whole tree, the documents of before", false, "documents", 3, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.reset();
    library_ = {};
    Fill(library_, "1");
    boxes_.Clear();
    Controller().FormShow();
    // Closing lets go of the tree, but the documents read stay in FileInfos(). This is why a
    // second showing that fails early has no top nodes and still counts four documents.
    Controller().FormClose();
    library_.documents.pop_back();  // a second showing would read three
    library_.connectFails = c.connectFails;
    // The load stops at the first failure. With the folders failing the documents are not taken
    // over either: the count stays 4, although a new read would give 3.
    if (!c.failing.empty()) library_.queryFails[c.failing] = true;
    Controller().FormShow();
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, Gbk("读取文件列表失败!"));
    EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("KelvaroOA 提示"));
    EXPECT_EQ(boxes_.Calls()[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(view_.tree.ChildCount(nullptr), c.topNodes);
    EXPECT_EQ(Controller().FileInfos().size(), c.fileInfos);
    EXPECT_EQ(library_.live, 0);
  }
}

TEST_F(NetDiskControllerTest, ALoadOvertakenByANewerOneFillsNothing) {
  Controller().FormShow();
  // The next showing's documents query waits; meanwhile the window is closed and shown again, and
  // that newer load reads another library.
  int waits = 0;
  library_.onWait = [&](const std::string& op) {
    // The counter moves for document queries only, and just the first one goes on. The showing
    // started below runs its own documents query through this same hook, and without the count it
    // would start yet another showing.
    if (op != "documents" || waits++ != 0) return;
    Controller().FormClose();
    library_.categories[0][2] = "newer";
    library_.documents.erase(library_.documents.begin());
    // This inner load runs to its end while the outer one is still inside its query. When the
    // outer one resumes it must see that it has been overtaken and leave tree and list alone.
    Controller().FormShow();
  };
  Controller().FormClose();
  Controller().FormShow();
  EXPECT_EQ(view_.tree.Child(nullptr, 0)->Rec().Name, "newer");
  EXPECT_EQ(view_.tree.ChildCount(nullptr), 3) << "the tree was built once, by the newer load";
  EXPECT_EQ(Controller().FileInfos().size(), 3u);
  // One build for the first showing and one for the newer load; the overtaken one adds none.
  EXPECT_EQ(view_.builds, 2);
  EXPECT_TRUE(boxes_.Calls().empty());

  // A window closed while its load waits stays empty.
  library_.onWait = [&](const std::string& op) {
    // The categories have been read at this point, but the tree is not yet reported as built. The
    // close must stop the load before it fills anything.
    if (op == "folders") Controller().FormClose();
  };
  Controller().FormShow();
  EXPECT_TRUE(view_.tree.Empty());
  EXPECT_EQ(view_.builds, 2);
  EXPECT_TRUE(boxes_.Calls().empty()) << "no failure is shown for a load nobody waits for";
}

TEST_F(NetDiskControllerTest, SortingByColumns) {
  Controller().FormShow();
  Select("docs");
  ASSERT_EQ(view_.shownIds, (std::vector<std::string>{"5", "4", "2"}));
  struct TClick {
    int column;
    bool ascending;
    std::vector<std::string> order;
  } clicks[] = {
      {0, true, {"4", "2", "5"}},   // alpha.doc, alpha.doc, Beta.txt: letter case ignored, ties keep their order
      {0, false, {"5", "4", "2"}},  // the same column again: descending
      {3, true, {"2", "4", "5"}},   // t2, T4, t5
      {1, true, {"4", "2", "5"}},   // bob before 李四 (GBK bytes above ASCII)
      {2, true, {"2", "4", "5"}},   // by the time text
      {2, false, {"5", "4", "2"}},
  };
  // The clicks build on each other, so the table's order matters: the same column again turns the
  // direction round, another column starts ascending. Ties keep the order shown before the click.
  // After column 3 leaves 2, 4, 5, column 1 gives 4, 2, 5, because 2 and 5 have the same uploader
  // and 2 stood first.
  for (const TClick& click : clicks) {
    Controller().ListViewFileColumnClick(click.column);
    EXPECT_EQ(Controller().SortColumn(), click.column);
    EXPECT_EQ(Controller().SortAscending(), click.ascending);
    // Column 3 shows that case is ignored: compared by plain bytes, T4 would come before t2, since
    // capital letters have the lower codes.
    EXPECT_EQ(view_.shownIds, click.order) << "column " << click.column;
  }
  // A new showing starts unsorted.
  Controller().FormClose();
  Controller().FormShow();
  EXPECT_EQ(Controller().SortColumn(), -1);
  EXPECT_TRUE(Controller().SortAscending());
}

TEST_F(NetDiskControllerTest, DownloadAsksOnceForTwoOfTheSameName) {
  Controller().FormShow();
  Select("docs");
  // Yes: the second of the same name is numbered.
  boxes_.SetNextAnswer(IDYES);
  Controller().N1Click({"5", "4", "2"});
  ASSERT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("选中的文件中包含有同名文件，是否要自动更名?")}));
  // The folder picker already gets the final names, so the renaming comes before the choice of the
  // folder. The number goes in front of the extension.
  EXPECT_EQ(pickedNames_, (std::vector<std::string>{"Beta.txt", "alpha.doc", "alpha(1).doc"}));
  ASSERT_EQ(downloads_.size(), 1u);
  const std::vector<TNetDiskDownload>& queue = downloads_[0];
  ASSERT_EQ(queue.size(), 3u);
  // Only the local name changes. The remote path stays the folder's directory plus the stored
  // name, so the two alpha.doc are told apart as n4 and n2.
  EXPECT_EQ(queue[1].RemotePath, "f10/n4");
  EXPECT_EQ(queue[2].RemotePath, "f10/n2");
  EXPECT_EQ(queue[2].LocalPath, fs::path("/home/u/down/alpha(1).doc"));
  EXPECT_EQ(queue[2].LocalName, "alpha(1).doc");

  // No: nothing is downloaded, and the folder is not asked for.
  boxes_.Clear();
  pickedNames_.clear();
  boxes_.SetNextAnswer(IDNO);
  Controller().N1Click({"4", "2"});
  EXPECT_EQ(boxes_.Calls().size(), 1u);
  // The list was cleared above, so its being empty shows that the question comes before the picker
  // and that a no ends the matter there.
  EXPECT_TRUE(pickedNames_.empty());
  EXPECT_EQ(downloads_.size(), 1u);

  // Different names: no question. No selection: nothing. A cancelled folder: nothing.
  boxes_.Clear();
  Controller().N1Click({"5"});
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(downloads_.size(), 2u);
  Controller().N1Click({});
  EXPECT_EQ(downloads_.size(), 2u);
  // An empty optional is how the picker reports a cancelled choice. The count of 2 must stay as it
  // is.
  picked_.reset();
  Controller().N1Click({"5"});
  EXPECT_EQ(downloads_.size(), 2u);
}

TEST_F(NetDiskControllerTest, OpenTakesTheDocumentOfTheRow) {
  Controller().FormShow();
  Select("sub");
  Controller().ListViewFileDblClick("3");
  // No document has this id, so the call must do nothing and opened_ keeps its single entry.
  Controller().ListViewFileDblClick("99");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].first, "f11/n3");
  // Document 3 has an empty extension, and the name then carries no trailing dot.
  EXPECT_EQ(opened_[0].second, "Gamma");
}

TEST_F(NetDiskControllerTest, UploadGoesIntoTheFolderOfItsLibraryAndReloads) {
  controller_.reset();
  Fill(library_, "2");
  Controller("2").FormShow();
  Select("sub");
  // The handler checks the right itself and does not rely on the button being disabled, since the
  // test calls it directly.
  Controller().ButtonSaveClick();
  EXPECT_TRUE(targets_.empty()) << "a folder closed to the user";

  Select("docs");
  // The new document shows after the reload; the user chose another folder while it waited.
  library_.documents.insert(library_.documents.begin(),
                            {"6", "n6", "new", "txt", "2", "1", "10", "A1", "N", "t6", "", "2005-03-06", "10:00:00"});
  Controller().ButtonSaveClick();
  ASSERT_EQ(targets_.size(), 1u);
  EXPECT_EQ(targets_[0].MainId, "2") << "recorded in the library it was made in";
  EXPECT_EQ(targets_[0].DirName, "f10");
  EXPECT_EQ(targets_[0].SubId, "1");
  EXPECT_EQ(targets_[0].DirId, "10");
  EXPECT_EQ(targets_[0].PathText, Gbk("公共") + ">docs");
  EXPECT_EQ(view_.shownIds, (std::vector<std::string>{"6", "5", "4", "2"}));
  EXPECT_EQ(library_.made, 2) << "the reload has a connection of its own";

  library_.onWait = [&](const std::string& op) {
    // The hook runs inside the reload's wait, while the upload was started from docs. The list
    // must be filtered for the folder selected when the answer arrives.
    if (op == "documents") Select("sub");
  };
  // With document 6 put in front, index 4 is document 2, and field 6 is its folder id.
  library_.documents[4][6] = "11";  // the oldest document moves to "sub"
  Controller().ButtonSaveClick();   // from "docs"
  EXPECT_EQ(view_.shownIds, (std::vector<std::string>{"3", "2"})) << "the folder chosen now";

  // A failed reload leaves the list; a dialog that recorded nothing reloads nothing.
  library_.onWait = nullptr;
  Select("docs");
  library_.queryFails["documents"] = true;
  Controller().ButtonSaveClick();
  // Document 2 is missing because it was moved to sub above, not because of the failed reload.
  // Unlike a failed showing, a failed reload shows no box.
  EXPECT_EQ(view_.shownIds, (std::vector<std::string>{"6", "5", "4"}));
  EXPECT_TRUE(boxes_.Calls().empty());
  // Taken after the failed reload, which made a connection too, so that the comparison below
  // covers the last click alone.
  const int made = library_.made;
  uploadResult_ = false;
  Controller().ButtonSaveClick();
  EXPECT_EQ(library_.made, made);
}

}  // namespace
}  // namespace arv::test
