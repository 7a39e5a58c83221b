// A client logs in to the real listener on the private database and loads its directory.
#include <gtest/gtest.h>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/login_controller.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/statements/login_statements.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "fakes.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// Runs the login controller against a live listener and a seeded database, with only the login
// view and the message boxes faked. The suite set-up inserts the rows both tests read, the
// per-test set-up writes the listener's port to the settings file, and the controller finds the
// server from there through the links of Factory(). One test checks the state a good login leaves
// behind; the other goes through refusals, a re-login and a stopped server in one controller, so
// its steps depend on their order.
class ClientLoginServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    const auto run = [](const std::string& sql) { Server().Execute(SuiteDatabase(), sql); };
    run("INSERT INTO ADEPART (CODE, NAME, PARENTCODE) VALUES ('D1', '" + QuoteSqlText(Gbk("总部")) + "', ''), "
        "('D2', '" + QuoteSqlText(Gbk("财务部")) + "', 'D1')");
    // Each row stands for a case: ZHANG has rights of his own and the group G1, WANG names
    // department D9, which has no ADEPART row, and GONE carries the leave mark "Y".
    const struct {
      const char* code;
      const char* name;
      const char* depart;
      const char* basfun;
      const char* groups;
      const char* leave;
    } staff[] = {
        {"ZHANG", "张三", "D2", ";DISK;", ";G1;", "N"},
        {"LI", "李四", "D1", "", "", "N"},
        {"WANG", "王五", "D9", "", "", "N"},
        {"GONE", "走了", "D1", "", "", "Y"},
    };
    for (const auto& s : staff)
      AddStaff(SuiteDatabase(), {s.code, Gbk(s.name), "secret", s.depart, "2", s.basfun, s.groups, s.leave});
    // No staff row names G2, so its ';DESK_FILE;' must not show in the menu rights checked after
    // the login.
    run("INSERT INTO AGROUP (CODE, BASFUN) VALUES ('G1', ';RUELS;'), ('G2', ';DESK_FILE;')");
    // 'mine' belongs to ZHANG, 'all' has no owner and 'theirs' belongs to LI, so a login as ZHANG
    // has to list the first two only.
    run("INSERT INTO MCOMLIST (COMNAME, DEPARTLIST, STUFFLIST, STUFFID) VALUES "
        "('mine', ';D1;', ';LI;', 'ZHANG'), ('all', '', ';WANG;', ''), ('theirs', '', '', 'LI')");
  }

 protected:
  ClientLoginServerTest() : OaListenerTest("2.3") {}
  void SetUp() override {
    OaListenerTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the next line would use listener_ after a failed start.
    if (HasFatalFailure()) return;
    files_.WriteServer("127.0.0.1", std::to_string(listener_->Port()));
  }

  TLinkFactory Factory() {
    TLinkFactory real = WorkSocketLinkFactory({});
    return [real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      // The cast is unchecked: it holds only while WorkSocketLinkFactory makes TWorkSocketLink
      // objects.
      auto* socket = static_cast<TWorkSocketLink*>(link.get())->Socket().get();
      socket->SetRequestPause(0ms);
      socket->SetReceiveTimeout(5s);
      return link;
    };
  }

  TSettingsFixture files_;
};

TEST_F(ClientLoginServerTest, LogsInAndLoadsTheDirectory) {
  TFakeLoginView view;
  TFakeMessageBox boxes;
  TLoginDeps deps;
  deps.Settings = &files_.Settings();
  deps.LinkFactory = Factory();
  TLoginController controller(view, std::move(deps));
  controller.FormShow();
  // Blanks and lower case are deliberate: the state and the saved user name must both come out as
  // "ZHANG".
  view.userCode = " zhang ";
  view.password = "secret";
  controller.OkClick();

  // The message after << is evaluated only when the assertion fails, so Calls()[0] is not reached
  // on an empty list.
  ASSERT_TRUE(boxes.Calls().empty()) << GbkToUtf8(boxes.Calls()[0].text).value_or("?");
  const TLoginState& state = controller.State();
  EXPECT_EQ(state.TrayState(), TrayOnline);
  EXPECT_EQ(state.UserIdText, "ZHANG");
  EXPECT_EQ(state.UserName, Gbk("张三"));
  EXPECT_EQ(state.UserDepartCode, "D2");
  EXPECT_EQ(state.UserLimCode, "2");
  // The offset is in days, so the tolerance of five seconds is 5 / 86400, about 0.000058.
  EXPECT_NEAR(state.ServerTimeOffset, 0.0, 5.0 / 86400) << "server and client share the clock";

  // Rights: the own BASFUN hides the net disk, the group the rules library.
  EXPECT_EQ(state.Menu.Items, (TRights{true, true, true, false, false}));
  EXPECT_TRUE(state.Menu.LineOne);
  EXPECT_FALSE(state.Menu.LineTwo);

  // The directory: NODEPART, the recent contacts, then the loaded departments.
  TStringList captions;
  TStringList codes;
  state.SysInfo->GetDepartTree(captions, codes);
  EXPECT_EQ(codes, (TStringList{"NODEPART", "@@@@", "D1", "D2"}));
  // D2 has D1 as its parent, hence one indent before its name.
  EXPECT_EQ(captions[3], std::string(TreeIndent) + Gbk("财务部"));
  TManInfo man;
  ASSERT_TRUE(state.SysInfo->FindMan("WANG", man));
  EXPECT_EQ(man.DepartCode, "D9");
  TManList unknown;
  state.SysInfo->ListMenOfDepart("NODEPART", unknown, 2);
  EXPECT_EQ(unknown, (TManList{{"WANG", "WANG"}})) << "an unknown department lands in NODEPART";
  EXPECT_FALSE(state.SysInfo->FindMan("GONE", man)) << "staff who left are not loaded";
  TStringList names;
  TStringList ids;
  state.SysInfo->ListComGroups(names, ids);
  EXPECT_EQ(names, (TStringList{"mine", "all"}));
  EXPECT_EQ(files_.Settings().ReadUserName(), "ZHANG");
}

TEST_F(ClientLoginServerTest, RefusalsAndReLoginAgainstTheServer) {
  TFakeLoginView view;
  TFakeMessageBox boxes;
  TLoginDeps deps;
  deps.Settings = &files_.Settings();
  deps.LinkFactory = Factory();
  TLoginController controller(view, std::move(deps));
  view.onShow = [&] { controller.FormShow(); };
  controller.FormShow();

  view.userCode = "zhang";
  view.password = "wrong";
  controller.OkClick();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, GbkText(texts::WrongPassword));
  view.userCode = "nobody";
  controller.OkClick();
  ASSERT_EQ(boxes.Calls().size(), 2u);
  EXPECT_EQ(boxes.Calls()[1].text, GbkText(texts::NoSuchUser));

  view.userCode = "li";
  view.password = "secret";
  controller.OkClick();
  ASSERT_EQ(controller.State().TrayState(), TrayOnline);

  // A dialog's failure: the re-login timer logs in again with the saved identity.
  controller.DialogLinkFailed();
  ASSERT_TRUE(controller.State().Tray.ReLoginTimer);
  controller.ReLoginTimerTick();
  EXPECT_EQ(controller.State().TrayState(), TrayOnline);
  // A query over the new socket shows that the link itself works, not just that the tray state
  // changed.
  EXPECT_TRUE(controller.State().MainSocket->OpenSQL(ServerTimeStatement()));

  // The server goes away: the manual re-login cannot connect and, declined, stays link-lost.
  controller.DialogLinkFailed();
  listener_->Stop();
  // The answer is queued before the click because the box opens, and is answered, inside
  // ReLoadClick.
  boxes.SetNextAnswer(IDNO);
  controller.ReLoadClick();
  EXPECT_EQ(controller.State().TrayState(), TrayLinkLost);
  EXPECT_EQ(boxes.Calls().back().text, GbkText(texts::CannotConnect));
}

}  // namespace
}  // namespace arv::test
