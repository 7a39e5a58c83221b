// The upload dialog's logic against fake connections: the list and its texts, the titles, the
// order of an upload, each way it can end, and the stop that is off once the files are up.
#include "net_disk_fakes.h"

#include <gtest/gtest.h>

#include <cctype>

#include "arv/client/sendfile/send_file_names.h"
#include "arv/platform/core/message_box.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Shared ground for the tests: four real files of 3000, 5000, 10 and 0 bytes in a temporary
// folder, and a controller wired to fakes for the view, server and message boxes. The controller
// is built on the first call of Up(), so a test can look at the untouched view before that.
class NetDiskUpControllerTest : public ::testing::Test {
 protected:
  NetDiskUpControllerTest() {
    a_ = WriteFileBytes(dir_.Path() / "a.txt", std::string(3000, 'a'));
    b_ = WriteFileBytes(dir_.Path() / "b.doc", std::string(5000, 'b'));
    c_ = WriteFileBytes(dir_.Path() / "c", std::string(10, 'c'));
    empty_ = WriteFileBytes(dir_.Path() / "empty.txt", "");
  }

  // The first call builds the controller, sets its target and shows it, in that order, because
  // FormShow already puts the target's path in the caption. Later calls return the same object, so
  // the list and busy state carry on through a test.
  TNetDiskUpController& Up() {
    if (!up_) {
      TNetDiskUpDeps deps;
      deps.Identity = [] {
        TLoginIdentity login;
        login.ServerHost = "127.0.0.1";
        login.ServerPort = 1;
        login.UserCode = "A1";
        login.UserIdText = "A1";
        return login;
      };
      // Each link is also kept in links_, so a test can read the paths it was given or prove that
      // none was made. They all write to the one server_, which makes its log a single sequence
      // across connections.
      deps.Links = [this](const std::string&, int, char kind) -> std::shared_ptr<TSendFileLink> {
        auto link = std::make_shared<TFakeUploadLink>(server_, kind);
        links_.push_back(link);
        return link;
      };
      // The fraction .37848 of a day is 32700.67 seconds, so with the part second dropped the time
      // in a server name is 090500.
      deps.Clock = [] { return 38418.37848; };  // 2005-03-07 09:05
      // The first two draws are alike.
      deps.Random = [this] { return draws_++ < 2 ? 7 : draws_; };
      deps.OnLinkFailure = [this] { ++linkFailures_; };
      up_ = std::make_unique<TNetDiskUpController>(std::move(deps), view_);
      up_->SetTarget({"2", "r/f8", "3", "8", Gbk("制度>人事")});
      up_->FormShow();
    }
    return *up_;
  }
  // Two steps, because the fake view raises no events: the row is selected first, then the click
  // handler is run by hand to load that row into the editors.
  void SelectAndLoad(int row) {
    view_.SelectRow(row);
    Up().LV_viewFileClick();
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const TNetDiskUpRow& row : view_.rows) titles.push_back(row.Title);
    return titles;
  }
  // The upload connection's relative paths without the folder.
  std::vector<std::string> ServerNames() const {
    // substr drops the first five characters, the length of "r/f8/", without comparing them; the
    // folder itself is checked through the log in the upload tests.
    std::vector<std::string> names;
    for (const auto& link : links_)
      for (const std::string& path : link->names) names.push_back(path.substr(std::string("r/f8/").size()));
    return names;
  }

  TTempFolder dir_;
  fs::path a_, b_, c_, empty_;
  TFakeMessageBox boxes_;
  TFakeUploadServer server_;
  TFakeUpView view_;
  std::vector<std::shared_ptr<TFakeUploadLink>> links_;
  std::unique_ptr<TNetDiskUpController> up_;
  // Random numbers drawn so far. The draws come out as 7, 7, 3, 4 and so on, since the third call
  // has already raised the counter to 3 when it returns it.
  int draws_ = 0;
  int linkFailures_ = 0;
};

TEST_F(NetDiskUpControllerTest, TheListKeepsWhatWasTypedForEachFile) {
  EXPECT_EQ(view_.caption, "");
  Up();
  EXPECT_EQ(view_.caption, Gbk("网络硬盘: 制度>人事"));
  EXPECT_FALSE(view_.editors.Enabled);

  // A file listed twice is listed once; the empty file in the middle of the batch is warned of.
  Up().AddFiles({a_, a_, empty_, b_});
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("所选中的文件为0字节，不能上传！")}));
  ASSERT_EQ(view_.rows.size(), 2u);
  // 3000 bytes are 2.93 KB and show as a whole 3 KB, while BytesText keeps the exact count.
  EXPECT_EQ(view_.rows[0].SizeText, "3 KB");
  EXPECT_EQ(view_.rows[0].BytesText, "3000");
  EXPECT_EQ(view_.fileCount, 2);
  // 3000 + 5000: neither the second mention of a.txt nor the empty file is counted.
  EXPECT_EQ(view_.totalBytes, 8000);
  EXPECT_EQ(Up().HeldCount(), 2) << "every listed file is held open";
  EXPECT_EQ(view_.selected, 1) << "the last row";
  EXPECT_TRUE(view_.editors.Enabled);
  EXPECT_EQ(view_.editors.Title, "b.doc");
  EXPECT_EQ(view_.editors.ChangeIndex, 0);

  SelectAndLoad(0);
  // These edits go to row 0 and are checked only after other files were added, loaded and deleted,
  // which proves they are stored with the row and not just in the editors. The title is trimmed;
  // the text keeps its line break, quote and backslash as typed.
  Up().EditTitleChange("  Plan  ");
  Up().MemoTextChange("line 1\r\nit's \\");
  Up().ComboBoxChangeChange(1);
  Up().AddFiles({c_});
  Up().AddFiles({empty_});
  // The boxes were not cleared, so this is the first warning plus one for the lone empty file;
  // adding c raised none.
  EXPECT_EQ(boxes_.Calls().size(), 2u);
  SelectAndLoad(1);
  // The rows are a, b, c here. Removing index 1 moves c up into that index, so the selection
  // number stays and the editors must be loaded anew.
  Up().Button_deleteClick();  // b.doc
  EXPECT_EQ(view_.selected, 1) << "the row now at that place";
  EXPECT_EQ(view_.editors.Title, "c");
  ASSERT_EQ(view_.rows.size(), 2u);
  EXPECT_EQ(view_.rows[0].Title, "Plan");
  EXPECT_EQ(view_.rows[0].Text, "line 1\r\nit's \\");
  EXPECT_EQ(view_.rows[0].Flag, "Y");
  EXPECT_EQ(view_.rows[1].FileName, "c");
  EXPECT_EQ(view_.rows[1].ExtName, "");
  Up().Button_deleteClick();
  EXPECT_EQ(view_.selected, 0) << "after the last row: the new last one";
  view_.SelectRow(-1);
  Up().Button_deleteClick();
  EXPECT_EQ(view_.rows.size(), 1u) << "nothing without a selection";

  // A name GBK cannot hold is refused with its warning; a colon is no obstacle here.
  boxes_.Clear();
  // The four bytes are one UTF-8 character outside GBK. It shares a batch with the colon name to
  // show that a refused file does not stop the ones after it.
  const fs::path odd = WriteFileBytes(dir_.Path() / "smile\xF0\x9F\x98\x80.txt", "x");
  const fs::path colon = WriteFileBytes(dir_.Path() / "a:b.txt", "x");
  Up().AddFiles({odd, colon});
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件名中含有不能用中文编码表示的字符, 该文件没有加入!")}));
  // The edited row from before is still first, so the colon file is the second.
  ASSERT_EQ(view_.rows.size(), 2u);
  EXPECT_EQ(view_.rows[1].Title, "a:b.txt");

  // Showing again starts empty.
  Up().FormShow();
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_EQ(Up().HeldCount(), 0);
  EXPECT_EQ(view_.totalBytes, 0);
}

TEST_F(NetDiskUpControllerTest, TitlesFitTheirColumn) {
  // Thirty characters take two bytes each in GBK, 60 in all, so the default title of at most 40
  // bytes holds exactly twenty of them.
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "报";
  const fs::path file = WriteFileBytes(dir_.Path() / (longName + ".txt"), "x");
  Up().AddFiles({file});
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += Gbk("报");
  EXPECT_EQ(view_.editors.Title, twenty) << "the default title cut at a character";
  // A cleared title shows the default again; a typed one is kept trimmed and within 40 bytes.
  Up().EditTitleChange("   ");
  Up().LV_viewFileClick();
  EXPECT_EQ(view_.editors.Title, twenty);
  // One byte plus twenty characters makes 41 bytes. A plain cut at 40 would split the last
  // character, so it is dropped whole: 1 + 38 = 39 bytes remain.
  Up().EditTitleChange("x" + twenty);
  EXPECT_EQ(Up().Rows()[0].Title, "x" + twenty.substr(0, 38));
  Up().Button_SendClick();
  ASSERT_EQ(server_.inserts.size(), 1u);
  EXPECT_NE(server_.inserts[0].find("'x" + twenty.substr(0, 38) + "'"), std::string::npos);
  EXPECT_NE(server_.inserts[0].find("'" + Gbk(longName) + "', 'txt'"), std::string::npos) << "FILENAME whole";
}

TEST_F(NetDiskUpControllerTest, UploadsThenRecordsThenCommits) {
  Up().AddFiles({a_, b_, c_});
  SelectAndLoad(1);
  Up().MemoTextChange("about b");
  Up().Button_SendClick();
  // The order is the point: every file is up before the statement connection opens, and the upload
  // is committed only after the insert has run. A failure before the commit thus leaves no
  // committed upload behind.
  EXPECT_EQ(server_.log, (std::vector<std::string>{"U: connect", "U: up r/f8/a.txt", "U: up r/f8/b.doc", "U: up r/f8/c",
                                                   "S: connect", "S: exec", "U: commit"}));
  const std::vector<std::string> names = ServerNames();
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names) {
    // The length is 14 digits of time, 4 further characters and the user code, 20 for "A1"; hence
    // the code is looked for from position 18.
    EXPECT_EQ(name.size(), TServerFileNamer::NameLength("A1")) << name;
    EXPECT_EQ(name.substr(0, 14), "20050307090500") << name;
    EXPECT_EQ(name.substr(18), "A1");
  }
  // The clock stands still and the first two draws are both 7, so time and digits alone would give
  // the first two files the same name.
  EXPECT_NE(names[0], names[1]) << "two files of one second with the same digits get two names";
  EXPECT_NE(names[1], names[2]);
  EXPECT_NE(names[0], names[2]);
  ASSERT_EQ(server_.inserts.size(), 1u);
  // The expected text is built with NetDiskUploadInsert, so this pins the values passed in and not
  // the wording of the SQL. Only b carries a text because its row was loaded when the memo
  // changed, and c, having no extension, gets the general content type.
  EXPECT_EQ(server_.inserts[0],
            NetDiskUploadInsert(2, 3, 8, "A1",
                                {{names[0], "text/plain", "a", "txt", "N", "a.txt", ""},
                                 {names[1], "application/msword", "b", "doc", "N", "b.doc", "about b"},
                                 {names[2], "application/octet-stream", "c", "", "N", "c", ""}}));
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件上传成功！")}));
  EXPECT_EQ(boxes_.Calls()[0].flags, static_cast<unsigned>(MB_OK));
  EXPECT_TRUE(Up().Uploaded());
  EXPECT_TRUE(view_.gaugeDone);
  EXPECT_EQ(view_.closes, 1);
  EXPECT_FALSE(Up().IsBusy());
  EXPECT_EQ(linkFailures_, 0);
}

// One fault or user action per value, each met at a different point of the upload. The test turns
// it into settings of the fakes before the upload begins.
enum class TEnd {
  uploadConnectFails,
  secondUploadFails,
  stopDuringSecondUpload,
  stopDeclined,
  stopDuringInsert,
  closeDuringInsert,
  statementConnectFails,
  insertFails,
  commitUnconfirmed,
};

// What one ending must leave behind. The box texts are UTF-8 here and turned into GBK by the test
// before they are compared.
struct TEndCase {
  const char* name;
  TEnd end;
  std::vector<std::string> log;
  std::vector<std::string> boxes;
  int linkFailures;
  bool uploaded;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// bytes of the struct.
void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface only adds GetParam(). TestWithParam would bring in a second ::testing::Test
// beside the one the fixture already has.
class NetDiskUpEndTest : public NetDiskUpControllerTest, public ::testing::WithParamInterface<TEndCase> {};

// Button_SendClick returns only when the upload has ended, so everything is arranged beforehand,
// and a stop or close in the middle is made from the server's onWait hook while that call is still
// running.
TEST_P(NetDiskUpEndTest, RecordsOnlyWhatWasCommitted) {
  const TEndCase& c = GetParam();
  Up().AddFiles({a_, b_, c_});
  // Starts as true so that the check below also fails if the hook never ran.
  bool closeAllowed = true;
  switch (c.end) {
    case TEnd::uploadConnectFails: server_.connectFails['U'] = true; break;
    case TEnd::secondUploadFails: server_.failUpload = 2; break;
    case TEnd::stopDuringSecondUpload:
    case TEnd::stopDeclined:
      // The answer must be queued before sending, because the question appears inside the
      // Button_SendClick call.
      boxes_.SetNextAnswer(c.end == TEnd::stopDeclined ? IDNO : IDYES);
      // The hook gets the number of the file being uploaded, from 1, and 0 while the insert is
      // waited for.
      server_.onWait = [&](int n) {
        if (n == 2) Up().Button_StopClick();
      };
      break;
    case TEnd::stopDuringInsert:
      server_.onWait = [&](int n) {
        if (n == 0) Up().Button_StopClick();
      };
      break;
    case TEnd::closeDuringInsert:
      server_.onWait = [&](int n) {
        if (n == 0) closeAllowed = Up().FormCloseQuery();
      };
      break;
    case TEnd::statementConnectFails: server_.connectFails['S'] = true; break;
    case TEnd::insertFails: server_.insertFails = true; break;
    case TEnd::commitUnconfirmed: server_.commitConfirmed = false; break;
  }
  Up().Button_SendClick();
  EXPECT_EQ(server_.log, c.log);
  std::vector<std::string> boxes;
  for (const std::string& text : c.boxes) boxes.push_back(Gbk(text));
  EXPECT_EQ(BoxTexts(boxes_), boxes);
  EXPECT_EQ(linkFailures_, c.linkFailures);
  EXPECT_EQ(Up().Uploaded(), c.uploaded);
  // The dialog closes itself only after success; after a failure or a stop it stays open with its
  // rows.
  EXPECT_EQ(view_.closes, c.uploaded ? 1 : 0);
  if (c.end == TEnd::closeDuringInsert) {
    EXPECT_FALSE(closeAllowed) << "no close while an upload runs";
  }
  EXPECT_FALSE(Up().IsBusy());
  EXPECT_FALSE(view_.busy);
  EXPECT_FALSE(view_.gaugeShown);
  EXPECT_EQ(view_.rows.size(), 3u) << "the list stays for another try";
}

const std::vector<std::string> kAllUp = {"U: connect", "U: up r/f8/a.txt", "U: up r/f8/b.doc", "U: up r/f8/c"};
// The head is taken by value, so kAllUp is copied and stays whole for the next case.
std::vector<std::string> Then(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A link failure is counted when the upload connection fails or its commit goes unconfirmed, not
// for a user's stop or a failure on the statement side. The unconfirmed commit has the same log as
// a success, so only its box, count and result tell them apart. Among these endings only an
// accepted stop logs an abort.
INSTANTIATE_TEST_SUITE_P(
    Ends, NetDiskUpEndTest,
    ::testing::Values(
        TEndCase{"upload connection fails", TEnd::uploadConnectFails, {"U: connect"}, {"文件上传失败！"}, 1, false},
        TEndCase{"second upload fails",
                 TEnd::secondUploadFails,
                 {"U: connect", "U: up r/f8/a.txt", "U: up r/f8/b.doc"},
                 {"文件上传失败！"},
                 1,
                 false},
        TEndCase{"stop during the second upload",
                 TEnd::stopDuringSecondUpload,
                 {"U: connect", "U: up r/f8/a.txt", "U: up r/f8/b.doc", "U: abort"},
                 {"是否要中止文件的上传!"},
                 0,
                 false},
        TEndCase{"stop declined",
                 TEnd::stopDeclined,
                 Then(kAllUp, {"S: connect", "S: exec", "U: commit"}),
                 {"是否要中止文件的上传!", "文件上传成功！"},
                 0,
                 true},
        TEndCase{"stop during the insert: the button is off",
                 TEnd::stopDuringInsert,
                 Then(kAllUp, {"S: connect", "S: exec", "U: commit"}),
                 {"文件上传成功！"},
                 0,
                 true},
        TEndCase{"close during the insert: refused, no question",
                 TEnd::closeDuringInsert,
                 Then(kAllUp, {"S: connect", "S: exec", "U: commit"}),
                 {"文件上传成功！"},
                 0,
                 true},
        TEndCase{"statement connection fails",
                 TEnd::statementConnectFails,
                 Then(kAllUp, {"S: connect"}),
                 {"文件上传失败！"},
                 0,
                 false},
        TEndCase{
            "insert fails", TEnd::insertFails, Then(kAllUp, {"S: connect", "S: exec"}), {"文件上传失败！"}, 0, false},
        TEndCase{"commit not confirmed by the server's close",
                 TEnd::commitUnconfirmed,
                 Then(kAllUp, {"S: connect", "S: exec", "U: commit"}),
                 {"文件上传失败！"},
                 1,
                 false}),
    [](const ::testing::TestParamInfo<TEndCase>& row) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in a test name, so "stop declined"
      // becomes stop_declined. The cast is needed because isalnum is undefined for a negative
      // char.
      for (const char* p = row.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(NetDiskUpControllerTest, RefusedBeforeAnythingIsSent) {
  // No file.
  Up().Button_SendClick();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("请添加要上传的文件！")}));
  EXPECT_EQ(view_.appendFocused, 1);
  // An insert too long for one request.
  boxes_.Clear();
  Up().AddFiles({a_});
  // AddFiles leaves the newly added last row selected, so this text belongs to a.txt and the next
  // one to b.doc.
  Up().MemoTextChange(std::string(4000, 'd'));
  Up().AddFiles({b_});
  Up().MemoTextChange(std::string(1000, 'd'));
  Up().Button_SendClick();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("上传的文件太多或文件名、内容太长, 请减少后再上传!")}));
  // The length is checked before any connection, so a refusal leaves nothing on the server to
  // undo.
  EXPECT_TRUE(links_.empty()) << "no connection was made";
  EXPECT_FALSE(Up().IsBusy());
  // Shorter, it goes.
  Up().MemoTextChange("short");
  boxes_.Clear();
  Up().Button_SendClick();
  // The b.doc row is still selected and shrinks from 1000 bytes to 5. Texts of 4005 bytes pass
  // where 5000 did not, and the refused attempt has left the controller ready for another.
  EXPECT_TRUE(Up().Uploaded());
}

}  // namespace
}  // namespace arv::test
