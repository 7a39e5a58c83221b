/*
 * Drives a TSendWord with a fake view and message box, and in nearly every test a fake connection,
 * so that a send needs neither a window nor a server. Each test fills in the view and the picker
 * as a user would, calls ButtonSendClick and compares the outcome with the boxes, statements and
 * callbacks that were recorded. The composer is built at the first Composer() call, so login_,
 * deps_ and directory_ have to be changed before it. Expected box texts come from sendword_texts,
 * so the tests fix which box appears and not its wording.
 */
#include "arv/client/sendword/send_word.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "arv/client/core/all_sys_info.h"
#include "arv/client/core/client_settings.h"
#include "arv/client/sendword/notice_checks.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/temp_folder.h"
#include "test_directory.h"

namespace arv::test {
namespace {

namespace texts = sendword_texts;

// Keeps the entry in public fields, which a test writes as the user's typing and reads back as the
// composer's output. The focus and sendEnabled lists hold every call in order, so an extra or
// misplaced call fails a comparison that the last value alone would pass.
class TFakeView : public TSendWordView {
 public:
  std::string TitleText() const override { return title; }
  std::string ContentText() const override { return content; }
  bool ImportantChecked() const override { return important; }
  bool ReceiptChecked() const override { return receipt; }
  void SetTitleText(const std::string& t) override { title = t; }
  // Resets the entry only. The recorded calls survive, so a test that runs several sends on one
  // composer has to empty them itself.
  void ClearEntry() override {
    title.clear();
    content.clear();
    important = receipt = false;
    ++clears;
  }
  void Focus(TSendWordFocus control) override { focus.push_back(control); }
  void SetSendEnabled(bool enabled) override { sendEnabled.push_back(enabled); }
  void ShowPages() override { ++pageShows; }

  std::string title;
  std::string content;
  bool important = false;
  bool receipt = false;
  int clears = 0;
  int pageShows = 0;
  std::vector<TSendWordFocus> focus;
  std::vector<bool> sendEnabled;
};

// Records what a send does on its connection; each step can be made to fail.
struct TLinkScript {
  // The defaults describe a send in which every step succeeds; a test changes just the step that
  // is to fail.
  bool connects = true;
  int loginResult = 1;
  std::vector<bool> execResults;  // per statement; missing entries succeed
  std::vector<std::string> statements;
  std::vector<std::string> logins;
  int created = 0;
  bool errorHandlerSet = false;
};

// Records into a script owned by the test, because the link itself is made by the factory and
// handed to the composer, out of the test's reach.
class TFakeLink : public TSendWordLink {
 public:
  explicit TFakeLink(TLinkScript& script) : script_(script) {}
  void SetOnError(std::function<void()> notification) override { script_.errorHandlerSet = bool(notification); }
  bool Reconnect() override { return script_.connects; }
  int Login(std::string_view user, std::string_view password) override {
    script_.logins.push_back(std::string(user) + "/" + std::string(password));
    return script_.loginResult;
  }
  // The index is read before the statement is appended, so the first statement looks at
  // execResults[0]. With {true, false} the first succeeds and the second fails, while a third
  // would lie past the end and succeed. A failing statement is recorded too, so the counts in the
  // tests are of statements tried.
  bool ExecSQL(std::string_view sql) override {
    const std::size_t index = script_.statements.size();
    script_.statements.emplace_back(sql);
    return index >= script_.execResults.size() || script_.execResults[index];
  }

 private:
  TLinkScript& script_;
};

class SendWordTest : public ::testing::Test {
 protected:
  SendWordTest() {
    login_.UserIdText = "A1";
    login_.PasswordText = "secret";
    login_.ServerHost = "host";
    login_.ServerPort = 4321;
    login_.UserCode = Sender;
    login_.UserName = "nA1";
    login_.UserDepartCode = "A";
    // The expectations in here show that the host and port of the login reach the factory
    // unchanged. A test that sets another port therefore has to replace the factory as well.
    deps_.LinkFactory = [this](const std::string& host, int port) -> std::shared_ptr<TSendWordLink> {
      EXPECT_EQ(host, "host");
      EXPECT_EQ(port, 4321);
      ++script_.created;
      return std::make_shared<TFakeLink>(script_);
    };
    deps_.OnLostLink = [] {};
    deps_.OnLinkFailure = [this] { ++linkFailures_; };
    // While this callback is set, the codes of a send land in recent_. The settings test empties
    // it to reach the default handling.
    deps_.AddRecentContacts = [this](const std::string& codes) { recent_.push_back(codes); };
  }

  // Gives a new composer one FormShow, as the first showing of the window would. Later calls
  // return the same object without another one, so a test that wants a reset calls FormShow
  // itself.
  TSendWord& Composer() {
    if (!composer_) {
      composer_ = std::make_unique<TSendWord>(login_, directory_, deps_, view_, pages_);
      composer_->FormShow();
    }
    return *composer_;
  }
  // Looks up the row by code, because the picker moves entries by row and rows shift as entries
  // leave the list. A code that is not a candidate changes nothing and fails nothing here; only
  // the checks after the send would notice.
  void PickAny(const std::string& code) {
    const auto& candidates = pages_.Lists(rpAnyStaff).Candidates;
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].Code == code) pages_.MoveToRecipients(rpAnyStaff, {static_cast<int>(i)});
  }
  void Type(std::string title, std::string content) {
    view_.title = std::move(title);
    view_.content = std::move(content);
  }
  std::vector<std::string> Boxes() const { return test::BoxTexts(boxes_); }

  std::unique_ptr<TAllSysInfo> dir_ = MakeDirectory();
  // Initialised from dir_, so it must stay declared after it.
  TAllSysInfo* directory_ = dir_.get();  // the login's directory
  TLoginIdentity login_;
  TSendWordDeps deps_;
  TFakeView view_;
  TRecipientPicker pages_;
  TLinkScript script_;
  int linkFailures_ = 0;
  TStringList recent_;
  TFakeMessageBox boxes_;
  // Declared last and so destroyed first, while the directory, view, picker and script it works
  // with still exist.
  std::unique_ptr<TSendWord> composer_;
};

// Several cases hold a second fault that is checked later, so the single expected box also proves
// the order. The first one lacks a department, has a blank title and has a terminator in its text,
// and only the missing department may be reported.
TEST_F(SendWordTest, ChecksRunInOrderBeforeAnyConnection) {
  const std::string bar = Utf8ToGbk("┆").value();
  struct Case {
    const char* name;
    int page;
    bool pick;
    std::string title;
    std::string content;
    std::string message;
    TSendWordFocus focus;
  };
  // Page 0 stands for all staff and needs no pick, which lets the title and text cases get as far
  // as their own check. The overlong entries use one-byte letters, so 41 and 4001 are byte counts
  // as well as character counts.
  const Case cases[] = {
      {"page 1 without recipients before a blank title", rpDeparts, false, " ", bar, texts::NoDepartChosen(),
       TSendWordFocus::PageList},
      {"page 2 without recipients", rpDepartStaff, false, "", "", texts::NoStaffChosen(), TSendWordFocus::PageList},
      {"page 3 without recipients", rpGroups, false, "t", "", texts::NoGroupChosen(), TSendWordFocus::PageList},
      {"page 4 without recipients", rpAnyStaff, false, "t", "", texts::NoStaffChosen(), TSendWordFocus::PageList},
      {"blank title before a terminator in the text", rpAnyStaff, true, " \t ", bar, texts::BlankTitle(),
       TSendWordFocus::Title},
      {"title too long", rpAllStaff, false, std::string(41, 't'), "", texts::TitleTooLong(), TSendWordFocus::Title},
      {"terminator in the title", rpAllStaff, false, "a" + bar, "", texts::TitleHoldsTerminator(),
       TSendWordFocus::Title},
      {"text too long", rpAllStaff, false, "t", std::string(4001, 'x'), texts::TextTooLong(), TSendWordFocus::Content},
      {"terminator in the text", rpAllStaff, false, "t", bar, texts::TextHoldsTerminator(), TSendWordFocus::Content},
  };
  // All cases share one composer, so the records are emptied and FormShow resets the pages before
  // each. Type has to come after FormShow, which resets the entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    view_.focus.clear();
    Composer().FormShow();
    pages_.SetActivePage(c.page);
    if (c.pick) PickAny("C1");
    Type(c.title, c.content);
    EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Refused);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].caption, texts::BoxCaption());
    EXPECT_EQ(boxes_.Calls()[0].flags, unsigned{MB_ICONWARNING});
    EXPECT_EQ(view_.focus, std::vector<TSendWordFocus>{c.focus});
    EXPECT_EQ(view_.title, c.title) << "a refused send keeps what was typed";
  }
  EXPECT_EQ(script_.created, 0) << "no check may open a connection";
  // A refused send never switches the button off, so there is nothing to switch back on.
  EXPECT_TRUE(view_.sendEnabled.empty());
}

// The test directory has six different members, as C2 is listed twice. The 800 added here make
// 806, and leaving out the sender gives the 805 named in the box. Each added code takes 7 bytes
// among the targets, as in ;S1000;, so together they add 5600 bytes to the statement.
TEST_F(SendWordTest, TooLongStatementIsRefusedBeforeAnythingIsSent) {
  for (int i = 0; i < 800; ++i) dir_->AddMan("S" + std::to_string(1000 + i), "n", "A", "0");
  Composer().FormShow();
  pages_.SetActivePage(rpAllStaff);
  Type("t", "short");
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Refused);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  const std::string targets = pages_.MakeTargets(";", Sender);
  // The limit is held against the whole request, not the bare SQL, so the expected excess is
  // measured on what BuildExecSqlRequest returns.
  const std::size_t longest =
      BuildExecSqlRequest(BuildNoticeMessageInsert(Sender, targets, "t", "short", 'N')).size();
  EXPECT_EQ(Boxes()[0], texts::TooManyRecipients(805, longest - MaxRequestMessage));
  EXPECT_EQ(script_.created, 0);
}

TEST_F(SendWordTest, NoticeToADepartment) {
  Composer();
  pages_.SetActivePage(rpDeparts);
  // Rows count from zero through NODEPART, @@@@, A and B, which makes C row 4. Only C's own staff
  // are taken: D1, in the department below it, is missing from the expected codes.
  pages_.SetDepartChecked(4, true);  // C
  Type("it's", "a\\b\r\n");
  view_.important = true;
  view_.receipt = true;
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  TNoticeRow row;
  row.SendDepart = "A";
  row.Sender = Sender;
  // The notice row separates its codes by one semicolon, while the delivery row below gives each
  // code a pair of its own: ;C1;C2; becomes ;C1;;C2;.
  row.AccStuffs = ";C1;C2;";
  row.Important = 'Y';
  row.Title = "it's";
  row.Text = "a\\b\r\n";
  EXPECT_EQ(script_.statements,
            (std::vector<std::string>{BuildNoticeInsert(row),
                                      BuildNoticeMessageInsert(Sender, ";C1;;C2;", "it's", "a\\b\r\n", 'Y')}));
  EXPECT_EQ(script_.logins, std::vector<std::string>{"A1/secret"});
  EXPECT_TRUE(script_.errorHandlerSet) << "the lost-link notification is registered";
  EXPECT_EQ(Boxes(), std::vector<std::string>{texts::SendDone()});
  EXPECT_EQ(boxes_.Calls()[0].flags, unsigned{MB_OK});
  // Off for the duration of the send and on again after it; the failure cases expect the same
  // pair.
  EXPECT_EQ(view_.sendEnabled, (std::vector<bool>{false, true}));
  EXPECT_TRUE(view_.title.empty());
  EXPECT_FALSE(view_.important || view_.receipt);
  EXPECT_TRUE(recent_.empty()) << "departments are not recent contacts";
  EXPECT_EQ(pages_.CollectRecipients(), ";C1;C2;") << "the choice stays";
}

// The sender is left out of the delivery targets, which leaves none here, so the second statement
// is not sent at all. The notice row and the recent contacts use the codes as chosen and still
// name A1.
TEST_F(SendWordTest, OnlyTheSenderChosenWritesTheNoticeRowAlone) {
  Composer();
  pages_.SetActivePage(rpAnyStaff);
  PickAny(Sender);
  Type("t", "");
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  ASSERT_EQ(script_.statements.size(), 1u);
  EXPECT_NE(script_.statements[0].find("INSERT INTO MINFO"), std::string::npos);
  EXPECT_NE(script_.statements[0].find("';A1;'"), std::string::npos) << "ACCSTUFFS keeps the sender";
  EXPECT_EQ(Boxes(), std::vector<std::string>{texts::SendDone()});
  EXPECT_EQ(recent_, TStringList{";A1;"});
}

TEST_F(SendWordTest, AllStaffWhenTheSenderIsTheOnlyMember) {
  TAllSysInfo alone;
  alone.AddMan(Sender, "me", "", "0");
  // Has to happen before Composer(), which passes the pointer on when it builds the composer.
  directory_ = &alone;
  Composer();
  pages_.SetActivePage(rpAllStaff);
  Type("t", "x\r\n");
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  ASSERT_EQ(script_.statements.size(), 1u);
  // All staff is stored as a lone semicolon instead of a list of codes, even though no one but the
  // sender belongs to it.
  EXPECT_NE(script_.statements[0].find("RIGHT(NOW(),8), ';', 'N'"), std::string::npos) << script_.statements[0];
  EXPECT_EQ(Boxes(), std::vector<std::string>{texts::SendDone()});
}

// Each case fails one step later than the one before. The statement count includes the one that
// failed, so a refused notice row gives 1 and a refused delivery row gives 2.
TEST_F(SendWordTest, FailuresReportAndKeepTheEntry) {
  struct Case {
    const char* name;
    bool connects;
    int loginResult;
    std::vector<bool> execResults;
    std::size_t statements;
    int linkFailures;
  };
  const Case cases[] = {
      {"connect fails", false, 1, {}, 0, 1},
      {"login refused", true, -2, {}, 0, 1},
      {"notice row fails: no delivery row is tried", true, 1, {false}, 1, 0},
      {"delivery row fails", true, 1, {true, false}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    // TFakeLink refers to script_ itself, so assigning to it reaches the links made from here on
    // and also drops the statements of the previous case.
    script_ = {};
    script_.connects = c.connects;
    script_.loginResult = c.loginResult;
    script_.execResults = c.execResults;
    linkFailures_ = 0;
    view_.sendEnabled.clear();
    Composer().FormShow();
    pages_.SetActivePage(rpAnyStaff);
    PickAny("C1");
    Type("t", "body\r\n");
    view_.important = true;
    EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Failed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{texts::SendFailed()});
    EXPECT_EQ(boxes_.Calls()[0].flags, unsigned{MB_ICONWARNING});
    EXPECT_EQ(script_.statements.size(), c.statements);
    EXPECT_EQ(linkFailures_, c.linkFailures) << "only connect and login failures touch the tray";
    EXPECT_EQ(view_.sendEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(view_.title, "t");
    EXPECT_EQ(view_.content, "body\r\n");
    EXPECT_TRUE(view_.important);
    EXPECT_TRUE(recent_.empty());
  }
}

// A TCP port ends at 65535, so 70000 cannot connect and the real factory can be used without a
// server. The failure has to come back as an ordinary failed connect, with one box and one link
// failure.
TEST_F(SendWordTest, AnUnusablePortIsAFailedConnect) {
  deps_.LinkFactory = WorkSocketWordLinkFactory({});
  login_.ServerPort = 70000;
  Composer();
  pages_.SetActivePage(rpAnyStaff);
  PickAny("C1");
  Type("t", "");
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Failed);
  EXPECT_EQ(linkFailures_, 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{texts::SendFailed()});
}

TEST_F(SendWordTest, ReplyHasTheSenderAndTheTitle) {
  Composer();
  Composer().FormShow();  // the window was hidden: its showing resets it
  pages_.SetActivePage(rpAnyStaff);
  // Picked so that the reply has something to replace: afterwards D1 alone appears among the
  // recent contacts.
  PickAny("C1");
  Composer().PrepareReply("D1", "T");
  EXPECT_EQ(view_.title, texts::ReplyPrefix() + "T");
  EXPECT_TRUE(view_.content.empty());
  EXPECT_EQ(pages_.ActivePage(), rpAnyStaff);
  // The pages stay locked after the reply has been sent; only the next FormShow opens them.
  EXPECT_FALSE(pages_.PagesEnabled());
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  ASSERT_EQ(script_.statements.size(), 2u);
  EXPECT_NE(script_.statements[1].find("';D1;'"), std::string::npos) << "the sender of the notice is the only target";
  EXPECT_EQ(recent_, TStringList{";D1;"});
  Composer().FormShow();
  EXPECT_TRUE(pages_.PagesEnabled()) << "the next showing unlocks the pages";
}

// A reply into a composer the user is writing in replaces the recipients and nothing else.
TEST_F(SendWordTest, ReplyIntoAnOpenComposerKeepsTheDraft) {
  Composer();
  pages_.SetActivePage(rpAnyStaff);
  PickAny("C1");
  Type("my title", "my text");
  view_.important = true;
  view_.receipt = true;
  // The notice's title is dropped here, since the user's own title stands. The picker still
  // changes, so the draft goes to D1 and no longer to C1.
  Composer().PrepareReply("D1", "T");
  EXPECT_EQ(view_.title, "my title");
  EXPECT_EQ(view_.content, "my text");
  EXPECT_TRUE(view_.important);
  EXPECT_TRUE(view_.receipt);
  EXPECT_FALSE(pages_.PagesEnabled());
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  ASSERT_EQ(script_.statements.size(), 2u);
  EXPECT_NE(script_.statements[1].find("';D1;'"), std::string::npos) << "only the sender of the notice";
  EXPECT_EQ(script_.statements[1].find("C1"), std::string::npos) << "the earlier pick is replaced";
}

TEST_F(SendWordTest, DefaultRecentContactsGoToTheLoginsSettings) {
  // Declared before settings, so the folder is still there when settings is destroyed.
  TTempFolder folder;
  const std::filesystem::path dir = folder.Path();
  TClientSettings settings(dir / "client.ini", dir / "Tallyhive");
  // With no callback the composer turns to Settings. The codes are then stored in the client's
  // settings and also put under the directory's recent contacts.
  deps_.AddRecentContacts = {};
  deps_.Settings = &settings;
  Composer();
  pages_.SetActivePage(rpAnyStaff);
  PickAny("D1");
  PickAny(Sender);
  Type("t", "");
  EXPECT_EQ(Composer().ButtonSendClick(), TSendOutcome::Sent);
  EXPECT_EQ(settings.ReadLastLink("A1"), "D1;") << "the user's own code is not kept";
  TManList recent;
  dir_->ListMenOfDepart(RecentDepartCode, recent, static_cast<int>(TManListKind::Code));
  // The directory started with C2 as its recent contact, so a single entry D1 means that the send
  // replaced the list and did not add to it.
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].StuffId, "D1");
}

}  // namespace
}  // namespace arv::test
