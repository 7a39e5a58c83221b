/*
 * Tests the sending logic without a window. A fake view supplies the field values and records what
 * it is told to show, a queue plays the part of the user-interface thread, and real HTTP requests
 * go to the loopback gateway. SendClick starts the request in the background, and its outcome
 * reaches the view only when the test runs the posted function, so the states during and after a
 * send can be checked apart. The account and the host come from a temporary INI file that the
 * fixture fills first.
 */
#include "arv/client/sms/handset.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "arv/client/core/client_settings.h"
#include "arv/client/sms/handset_account.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"
#include "gateway_double.h"

namespace arv {
namespace {

using namespace std::chrono_literals;

// value() throws for text that GBK cannot hold, so a mistyped literal fails the test instead of
// comparing as empty.
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

// Tests set the input fields and read the output fields directly. Nothing here is locked, so the
// logic may call the view only on the test's thread: inside a direct call or inside a function run
// from the post queue.
class TFakeHandsetView : public THandsetView {
 public:
  std::string HandsetText() const override { return handset; }
  void ClearHandset() override { handset.clear(); }
  void FocusHandset() override { ++focused; }
  void ShowNumbers(const std::vector<std::string>& numbers) override { shown = numbers; }
  int SelectedNumber() const override { return selected; }
  void SetCountText(const std::string& text) override { count = text; }
  std::string ContentText() const override { return content; }
  std::string SignatureText() const override { return signature; }
  void SetStateText(const std::string& text) override { state = text; }
  void SetSendEnabled(bool enabled) override { sendEnabled = enabled; }
  void RunAccountDialog() override { ++accountDialogs; }

  std::string handset;
  int focused = 0;
  std::vector<std::string> shown;
  // -1 stands for no selection.
  int selected = -1;
  std::string count;
  std::string content;
  std::string signature;
  std::string state;
  bool sendEnabled = true;
  int accountDialogs = 0;
};

// The user-interface thread of the test: what the worker posts waits here until the test runs it.
class TPostQueue {
 public:
  void Post(std::function<void()> run) {
    {
      // The worker calls Post from its own thread while the test may be waiting in RunNext, so the
      // queue needs the lock.
      const std::scoped_lock lock(mutex_);
      queue_.push_back(std::move(run));
    }
    posted_.notify_all();
  }
  bool RunNext(std::chrono::milliseconds limit = 10s) {
    std::function<void()> run;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping, so a function posted earlier is taken at once.
      // False means that nothing came within the limit.
      if (!posted_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return false;
      run = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so a posted function may itself post another without blocking on the
    // mutex.
    run();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// A test's THandset is a local object and is destroyed before these members. It relies on that,
// because it keeps a pointer to the settings, a reference to the view and a callback into the
// queue.
class HandsetTest : public ::testing::Test {
 protected:
  HandsetTest() {
    std::filesystem::create_directories(file_.parent_path());
    // The gateway member is already listening when this body runs, so its port is known.
    TIniFile(file_).WriteString("SYSTEM", "SMSHOST", gateway_.Host());
    THandsetStore(settings_).SaveAccount({"13800000000", "p@ss w+d%"});
  }

  std::unique_ptr<THandset> Make(std::chrono::milliseconds timeout = 10s) {
    THandsetDeps deps;
    deps.Settings = &settings_;
    deps.Timeout = timeout;
    deps.Post = [this](std::function<void()> run) { posts_.Post(std::move(run)); };
    auto handset = std::make_unique<THandset>(std::move(deps), view_);
    // Done as part of making the logic, as a shown window would do it; the tests expect the count
    // "0" and the idle state text right after Make.
    handset->FormShow();
    return handset;
  }

  void Add(THandset& handset, std::string number) {
    // Stands for typing into the field; the click then reads it back through HandsetText.
    view_.handset = std::move(number);
    handset.AddNumberClick();
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& call : boxes_.Calls()) texts.push_back(call.text);
    return texts;
  }

  test::TTempFolder dir_;
  std::filesystem::path file_ = dir_.Path() / "system32" / std::string(ClientSettingsFileName);
  TClientSettings settings_{file_, "/opt/tallyhive/Tallyhive"};
  test::TGatewayDouble gateway_;
  TFakeHandsetView view_;
  TPostQueue posts_;
  TFakeMessageBox boxes_;
};

TEST_F(HandsetTest, NumbersAreListedOnceWithTheirCount) {
  auto handset = Make();
  EXPECT_EQ(view_.count, "0");
  EXPECT_EQ(view_.state, Gbk("发送状态："));

  Add(*handset, "1380000000");  // 10 digits
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Gbk("您的手机号码位数不正确！")});
  EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("KelvaroOA 提示"));
  EXPECT_EQ(boxes_.Calls()[0].flags, MB_OK);
  EXPECT_EQ(view_.focused, 1);
  EXPECT_EQ(view_.handset, "1380000000") << "the field keeps the wrong number for correction";
  EXPECT_TRUE(handset->Numbers().empty());

  Add(*handset, "13911112222");
  Add(*handset, "13533334444");
  Add(*handset, "13911112222");
  EXPECT_EQ(handset->Numbers(), (std::vector<std::string>{"13911112222", "13533334444"}));
  // The view must be given the list in the order of entry, the same as the logic keeps it.
  EXPECT_EQ(view_.shown, handset->Numbers());
  EXPECT_EQ(view_.count, "2");
  EXPECT_EQ(view_.handset, "") << "cleared, also after a number already listed";

  view_.selected = -1;
  handset->DeleteNumberClick();
  EXPECT_EQ(handset->Numbers().size(), 2u) << "nothing selected, nothing deleted";
  // Index 0 is 13911112222, the first number entered, so the second one remains.
  view_.selected = 0;
  handset->DeleteNumberClick();
  EXPECT_EQ(handset->Numbers(), std::vector<std::string>{"13533334444"});
  EXPECT_EQ(view_.count, "1");
  // Still only the box for the wrong length: neither the repeated number nor the delete without a
  // selection shows one.
  EXPECT_EQ(boxes_.Calls().size(), 1u);
}

TEST_F(HandsetTest, AnEmptyFieldIsRefusedUntilTheListIsLong) {
  auto handset = Make();
  Add(*handset, "");
  EXPECT_EQ(boxes_.Calls().size(), 1u) << "an empty field is a wrong length";
  // Adding 0 to 98 gives 99 different numbers of 11 digits, from 13000000000 to 13000000098, so
  // none is refused or merged. 99 is the first count above 98.
  for (int i = 0; i < 99; ++i) Add(*handset, std::to_string(13000000000LL + i));
  ASSERT_EQ(handset->Numbers().size(), 99u);
  // Drops the box from the first empty entry, so that the next check sees only what follows.
  boxes_.Clear();
  Add(*handset, "");
  EXPECT_TRUE(boxes_.Calls().empty()) << "more than 98 listed: an empty field is passed over quietly";
  Add(*handset, "13000000099");
  EXPECT_EQ(handset->Numbers().size(), 100u) << "no bound for a typed number";
}

TEST_F(HandsetTest, SendGoesOutOnceWithTheRequestOfTheGateway) {
  auto handset = Make();
  Add(*handset, "13911112222");
  Add(*handset, "13533334444");
  // The text already ends with a line break, and the request below has just one "%0D%0A" before
  // the signature, so the break is not doubled.
  view_.content = Gbk("会议改到三点\r\n");
  view_.signature = Gbk("李明");
  ASSERT_TRUE(handset->SendClick());
  EXPECT_FALSE(view_.sendEnabled);
  EXPECT_EQ(view_.state, Gbk("发送状态：正在发送，请您稍候..."));
  // The fake view does not block clicks while sending is disabled, so the logic itself has to
  // refuse the second one.
  EXPECT_FALSE(handset->SendClick()) << "a second click while the first is in flight sends nothing";

  // Even if the answer is already in, the view stays in the sending state until this runs the
  // posted function.
  ASSERT_TRUE(posts_.RunNext());
  EXPECT_TRUE(view_.sendEnabled);
  EXPECT_EQ(view_.state, Gbk("发送状态：发送完毕！"));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Gbk("手机短信发送成功！")});
  EXPECT_EQ(gateway_.RequestLines(),
            std::vector<std::string>{
                "GET /sms_xty/dl/data_control.jsp?fee_phone=13800000000&password=p%40ss%20w%2Bd%25"
                "&receive_phone=13911112222%2C13533334444&send_phone=13800000000"
                "&msg=%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7 HTTP/1.1"});
}

TEST_F(HandsetTest, EachAnswerShowsItsMessage) {
  test::TRefusingPort refusing;
  struct Row {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  // The row with status 500 carries a success page, to show that the status decides before the
  // text is looked at. The refused connection comes last because it overwrites the stored host and
  // the loop does not restore it.
  const Row rows[] = {
      {"success", [&] { gateway_.AnswerPage(test::TGatewayDouble::SuccessPage()); }, Gbk("手机短信发送成功！")},
      {"failure", [&] { gateway_.AnswerPage(test::TGatewayDouble::FailurePage()); }, Gbk("失败，余额不足！")},
      {"不成功", [&] { gateway_.AnswerPage(test::TGatewayDouble::NotSuccessPage()); }, Gbk("不成功！")},
      {"garbage", [&] { gateway_.AnswerPage(test::TGatewayDouble::GarbagePage()); }, "T"},
      {"an error status with a success page",
       [&] { gateway_.AnswerPage(test::TGatewayDouble::SuccessPage(), 500); }, Gbk("短信网关应答错误！")},
      {"slow beyond the timeout", [&] { gateway_.AnswerSlowly(); }, Gbk("短信网关应答超时！")},
      {"connection refused", [&] { TIniFile(file_).WriteString("SYSTEM", "SMSHOST", refusing.Host()); },
       Gbk("无法连接到短信网关！")},
  };
  for (const Row& row : rows) {
    row.prepare();
    boxes_.Clear();
    // A new logic object for each row, with a timeout short enough to keep the slow row quick.
    auto handset = Make(400ms);
    Add(*handset, "13911112222");
    ASSERT_TRUE(handset->SendClick()) << row.name;
    ASSERT_TRUE(posts_.RunNext()) << row.name;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.message}) << row.name;
    EXPECT_EQ(view_.state, Gbk("发送状态：发送完毕！")) << row.name;
    EXPECT_TRUE(view_.sendEnabled) << row.name;
  }
}

TEST_F(HandsetTest, NothingGoesOutWithoutRecipientsAccountOrGateway) {
  struct Row {
    const char* name;
    std::function<void()> prepare;
    bool withNumber;
    std::string message;
    int accountDialogs;
  };
  // A missing password counts as a missing account, and both open the account window once. Even
  // then SendClick returns false, and the user has to click again. A missing or malformed host
  // shows a message but opens no window.
  const Row rows[] = {
      {"no recipients", [] {}, false, Gbk("接收者的手机号码不能为空！"), 0},
      {"no account", [&] { THandsetStore(settings_).SaveAccount({"", ""}); }, true, Gbk("请先设置您的短信帐号！"), 1},
      {"no password", [&] { THandsetStore(settings_).SaveAccount({"13800000000", ""}); }, true,
       Gbk("请先设置您的短信帐号！"), 1},
      {"no gateway host", [&] { TIniFile(file_).WriteString("SYSTEM", "SMSHOST", ""); }, true,
       Gbk("没有设置短信网关地址！"), 0},
      {"a gateway host with a path", [&] { TIniFile(file_).WriteString("SYSTEM", "SMSHOST", "h/x?y"); }, true,
       Gbk("短信网关地址设置不正确！"), 0},
  };
  for (const Row& row : rows) {
    // Each row spoils one setting, so the account and the host are put back first; otherwise a
    // later row would fail for an earlier row's reason.
    THandsetStore(settings_).SaveAccount({"13800000000", "secret"});
    TIniFile(file_).WriteString("SYSTEM", "SMSHOST", gateway_.Host());
    row.prepare();
    boxes_.Clear();
    view_.accountDialogs = 0;
    auto handset = Make();
    if (row.withNumber) Add(*handset, "13911112222");
    EXPECT_FALSE(handset->SendClick()) << row.name;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.message}) << row.name;
    EXPECT_EQ(view_.accountDialogs, row.accountDialogs) << row.name;
    EXPECT_TRUE(view_.sendEnabled) << row.name;
  }
  // Checked once for all the rows, since the gateway keeps its records through the whole test.
  EXPECT_TRUE(gateway_.RequestLines().empty());
}

TEST_F(HandsetTest, TheAccountIsReadAfreshForEachSend) {
  auto handset = Make();
  Add(*handset, "13911112222");
  // Changed after the logic was made and the number added, so a copy of the account taken earlier
  // would show up as the old 13800000000 in the request.
  THandsetStore(settings_).SaveAccount({"13700000000", "new"});
  ASSERT_TRUE(handset->SendClick());
  ASSERT_TRUE(posts_.RunNext());
  ASSERT_EQ(gateway_.RequestLines().size(), 1u);
  EXPECT_NE(gateway_.RequestLines()[0].find("fee_phone=13700000000&password=new&"), std::string::npos);
}

TEST_F(HandsetTest, ClosingDuringASendStopsItQuietly) {
  gateway_.AnswerSlowly();
  // The timeout is far longer than the 10 s allowed below, so a quick end can only mean that the
  // request was broken off.
  auto handset = Make(60s);
  Add(*handset, "13911112222");
  ASSERT_TRUE(handset->SendClick());
  // Makes sure the request is really in flight before the logic is destroyed.
  ASSERT_TRUE(gateway_.WaitForRequests(1));
  const auto started = std::chrono::steady_clock::now();
  handset.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not held until the timeout";
  // A function posted now would act on a destroyed object. The short wait leaves a late worker
  // time to show itself.
  EXPECT_FALSE(posts_.RunNext(100ms)) << "nothing posted for a logic that is gone";
  EXPECT_TRUE(boxes_.Calls().empty());
}

}  // namespace
}  // namespace arv
