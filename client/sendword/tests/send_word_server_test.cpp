// A notice sent through the composer's logic, over the real listener and session threads on the
// private database, and read back with each member's inbox poll.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "arv/client/sendword/send_word.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/client/worksocket/work_socket.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/statements/notice_statements.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "test_directory.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// Used both when the staff rows are written and when a member logs in, so the two agree.
std::string PasswordOf(const std::string& code) { return "pw" + code; }

// The staff rows of the directory in testdirectory.h, and one more who is not in it.
const char* const StaffRows[][3] = {{"A1", "nA1", "A"}, {"A2", "nA2", "A"}, {"C1", "nC1", "C"},
                                    {"C2", "nC2", "C"}, {"D1", "nD1", "D"}, {"X1", "nX1", ""}};

// Replaces the window with two plain strings: tests set title and content directly, and the
// composer reads them back on Send. Importance and receipt are always off, and calls that only
// affect the display do nothing.
class TEmptyView : public TSendWordView {
 public:
  std::string TitleText() const override { return title; }
  std::string ContentText() const override { return content; }
  bool ImportantChecked() const override { return false; }
  bool ReceiptChecked() const override { return false; }
  void SetTitleText(const std::string& t) override { title = t; }
  void ClearEntry() override { title.clear(), content.clear(); }
  void Focus(TSendWordFocus) override {}
  void SetSendEnabled(bool) override {}
  void ShowPages() override {}
  std::string title;
  std::string content;
};

// Connects a real composer and picker to the listener of the base fixture. The staff are written
// once for the suite; the login, composer and picker are built anew for each test.
class SendWordServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    // A static function here hides the one in the base class, so the base setup has to be called
    // by hand, and before AddStaff, which needs its database.
    OaDatabaseTest::SetUpTestSuite();
    for (const auto& row : StaffRows)
      AddStaff(SuiteDatabase(), {row[0], row[1], PasswordOf(row[0]), row[2], {}, {}, {}, "N"});
  }

 protected:
  SendWordServerTest() : OaListenerTest("2.5.1") {}
  void SetUp() override {
    OaListenerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // code would go on to use a listener that may not exist.
    if (HasFatalFailure()) return;

    // The login carries prepared fields and not the plain code and password; the wrong password
    // test prepares its field in the same way.
    const TLoginFields fields = MakeLoginFields(Sender, PasswordOf(Sender));
    login_.UserIdText = fields.userField;
    login_.PasswordText = fields.passwordField;
    login_.ServerHost = "127.0.0.1";
    login_.ServerPort = listener_->Port();
    login_.UserCode = Sender;
    login_.UserName = "nA1";
    login_.UserDepartCode = "A";
    // LinkFactory is left unset, unlike in the form's tests, so the composer opens its own link to
    // the host and port above.
    deps_.OnLinkFailure = [this] { ++linkFailures_; };
    deps_.AddRecentContacts = [](const std::string&) {};
    composer_ = std::make_unique<TSendWord>(login_, directory_.get(), deps_, view_, pages_);
    // pages_ starts without a directory. By the end of this call the composer has filled it from
    // directory_, so the tests can choose recipients at once.
    composer_->FormShow();
  }
  // A statement connection logged in as the member.
  std::shared_ptr<TWorkSocket> LoggedIn(const std::string& code) { return LoggedInSocket(code, PasswordOf(code)); }

  // The inbox poll of a member: unread rows addressed to it, with their sender's name.
  std::vector<TStringList> Poll(const std::string& code) {
    auto socket = LoggedIn(code);
    EXPECT_TRUE(socket->OpenSQL(PollStatement(code))) << code;
    // One empty list per row is made first, because GetRow fills a list it is given.
    std::vector<TStringList> rows(static_cast<std::size_t>(socket->RowCount()));
    for (int i = 0; i < socket->RowCount(); ++i) socket->GetRow(i, rows[static_cast<std::size_t>(i)]);
    return rows;
  }

  // The sender's notice rows, oldest first: INFOID, ACCSTUFFS, INFOTITLE, INFOCONTENT, SENDDEPART.
  std::vector<TStringList> NoticeRows() {
    // Reads the table directly and not through an inbox, so it also finds notices that were
    // delivered to nobody.
    return DatabaseRows("SELECT INFOID, ACCSTUFFS, INFOTITLE, INFOCONTENT, SENDDEPART FROM MINFO WHERE "
                        "SENDER = 'A1' ORDER BY INFOID");
  }

  void CheckDepart(const std::string& code) {
    const auto& codes = pages_.Departs().Codes;
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == code) pages_.SetDepartChecked(static_cast<int>(i), true);
  }

  std::unique_ptr<TAllSysInfo> directory_ = MakeDirectory();
  TLoginIdentity login_;
  TSendWordDeps deps_;
  TEmptyView view_;
  TRecipientPicker pages_;
  std::unique_ptr<TSendWord> composer_;
  TFakeMessageBox boxes_;
  int linkFailures_ = 0;
};

TEST_F(SendWordServerTest, NoticeToADepartmentReachesEachMembersInbox) {
  // Notices are counted relative to this number, so rows left by other tests do not matter.
  const std::size_t before = NoticeRows().size();
  pages_.SetActivePage(rpDeparts);
  CheckDepart("A");  // the sender's own department: the sender is left out of the targets
  CheckDepart("C");  // its sub-department D is not included
  // The title and text mix GBK characters with quotes, backslashes and a line break, which the SQL
  // quoting must carry through without change.
  const std::string title = Gbk("周会 it's \\ 通知");
  const std::string text = Gbk("第一行 'a'\r\nc:\\dir\\\r\n");
  view_.title = title;
  view_.content = text;
  ASSERT_EQ(composer_->ButtonSendClick(), TSendOutcome::Sent);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, sendword_texts::SendDone());
  EXPECT_EQ(linkFailures_, 0);

  const auto notices = NoticeRows();
  ASSERT_EQ(notices.size(), before + 1);
  const TStringList& notice = notices.back();
  // The notice keeps everyone chosen, the sender included; leaving out the sender affects only the
  // delivery rows checked below.
  EXPECT_EQ(notice[1], ";A1;A2;C1;C2;");
  EXPECT_EQ(notice[2], title) << "quotes and backslashes come back unchanged";
  EXPECT_EQ(notice[3], text);
  EXPECT_EQ(notice[4], "A");

  for (const char* member : {"A2", "C1", "C2"}) {
    SCOPED_TRACE(member);
    // Exactly one row is expected, which relies on no other test here delivering to these members.
    const auto rows = Poll(member);
    ASSERT_EQ(rows.size(), 1u);
    const TStringList& row = rows[0];
    ASSERT_EQ(row.size(), 9u);
    EXPECT_EQ(row[0].size(), 10u) << "the database clock's date text";
    EXPECT_EQ(row[1].size(), 8u) << "the database clock's time text";
    // The inbox text is a prefix, the title, a line break and then the content.
    EXPECT_EQ(row[2], Gbk("通知: ") + title + "\r\n" + text);
    EXPECT_EQ(row[3], "nA1");
    EXPECT_EQ(row[5], "A1");
    EXPECT_EQ(row[6], "INFO");
    EXPECT_EQ(row[7], notice[0]) << "the delivery row links to its notice";
    EXPECT_EQ(row[8], "N");
  }
  // A1 is the sender, D1 sits in the sub-department that was not checked, and X1 belongs to no
  // department.
  for (const char* outsider : {"A1", "D1", "X1"}) {
    SCOPED_TRACE(outsider);
    EXPECT_TRUE(Poll(outsider).empty());
  }
}

TEST_F(SendWordServerTest, OnlyTheSenderChosenWritesTheNoticeAlone) {
  const std::size_t before = NoticeRows().size();
  pages_.SetActivePage(rpAnyStaff);
  const auto& candidates = pages_.Lists(rpAnyStaff).Candidates;
  // candidates is a reference to the live list, which shrinks when the sender is moved. The loop
  // reads the size again on each pass, so it stays within the list.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].Code == Sender) pages_.MoveToRecipients(rpAnyStaff, {static_cast<int>(i)});
  view_.title = "self";
  ASSERT_EQ(composer_->ButtonSendClick(), TSendOutcome::Sent);
  EXPECT_EQ(boxes_.Calls().back().text, sendword_texts::SendDone());
  const auto notices = NoticeRows();
  ASSERT_EQ(notices.size(), before + 1);
  EXPECT_EQ(notices.back()[1], ";A1;");
  EXPECT_TRUE(Poll(Sender).empty()) << "no delivery row for the sender";
}

TEST_F(SendWordServerTest, ATooLongNoticeWritesNothing) {
  const std::size_t before = NoticeRows().size();
  pages_.SetActivePage(rpAllStaff);
  view_.title = "t";
  // 2600 quotes are below the 4000 bytes the window lets a user type, but doubling makes them
  // 5200, so the length has to be judged after quoting.
  view_.content = std::string(2600, '\'');  // doubled by the quoting
  // Refused means the notice was turned down before anything was written, as the unchanged row
  // count confirms; a failing login gives Failed instead.
  EXPECT_EQ(composer_->ButtonSendClick(), TSendOutcome::Refused);
  EXPECT_EQ(NoticeRows().size(), before);
}

TEST_F(SendWordServerTest, AWrongPasswordFailsTheSend) {
  login_.PasswordText = MakeLoginFields(Sender, "wrong").passwordField;
  // Hands the changed login to the composer that SetUp already built.
  composer_->SetLogin(login_, directory_.get());
  pages_.SetActivePage(rpAllStaff);
  view_.title = "t";
  EXPECT_EQ(composer_->ButtonSendClick(), TSendOutcome::Failed);
  // The failure callback runs once for the failed send, and the user also gets the failure
  // message.
  EXPECT_EQ(linkFailures_, 1);
  EXPECT_EQ(boxes_.Calls().back().text, sendword_texts::SendFailed());
}

}  // namespace
}  // namespace arv::test
