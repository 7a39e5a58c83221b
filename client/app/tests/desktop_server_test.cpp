// The real client on a real X desktop (Xvfb with openbox), logged in to the listener on the private
// database by its saved password: once on a desktop without a notification area, once with a tray
// host (trayer). Driven as a user would, with xdotool; pictures go to the build folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arv/client/core/client_settings.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/system_root.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "arv/testsupport/temp_folder.h"
#include "tray_organisation.h"

extern char** environ;

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// A child process with its own environment; ended (SIGTERM, then SIGKILL) when dropped.
class TChild {
 public:
  TChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
         const std::filesystem::path& output) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() { Stop(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // Whether it runs; reaps it once it ended.
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  int ExitCode() const { return exitCode_; }
  pid_t Pid() const { return pid_; }
  void Stop() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    if (!Eventually([&] { return !Running(); }, 3s)) {
      ::kill(pid_, SIGKILL);
      Eventually([&] { return !Running(); }, 3s);
    }
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
};

class DesktopTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    AddTrayOrganisation(SuiteDatabase());
  }

 protected:
  DesktopTest() : OaListenerTest("2.3") {}

  void SetUp() override {
    OaListenerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(root_.EnsureFolders());
    // The client's settings: this listener, sound off, and a saved password so that it logs in at once.
    TClientSettings settings(ClientSettingsPath(root_), dir_.Path() / "Tallyhive");
    ASSERT_TRUE(settings.SaveServerSettings("127.0.0.1", std::to_string(listener_->Port())));
    ASSERT_TRUE(settings.SaveSoundSettings(false, false, ""));
    ASSERT_TRUE(settings.SaveUserName("ZHANG"));
    ASSERT_TRUE(TIniFile(ClientSettingsPath(root_)).WriteString("SYSTEM", "USERPASSPASSPASS", ScrambleText("ZHANG", "secret")));
    StartDisplay();
  }
  void TearDown() override {
    client_.reset();
    helpers_.clear();
    display_.reset();
    OaListenerTest::TearDown();
  }

  void StartDisplay() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> env = BaseEnv();
    std::vector<char*> args;
    const std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, "Xvfb", nullptr, nullptr, args.data(), envp.data()), 0);
    xvfb_ = pid;
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    display_ = std::make_unique<std::string>(":" + number);
  }
  ~DesktopTest() override {
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }

  std::vector<std::string> BaseEnv() const {
    std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                    "HOME=" + dir_.Path().string(),
                                    "XDG_RUNTIME_DIR=" + dir_.Path().string(),
                                    "XDG_CONFIG_HOME=" + (dir_.Path() / "config").string(),
                                    "XDG_DATA_HOME=" + (dir_.Path() / "data").string(),
                                    "ARVONA_SYSTEM_ROOT=" + root_.Root().string(),
                                    "QT_QPA_PLATFORM=xcb",
                                    "QT_IM_MODULE=",
                                    "LANG=C.UTF-8"};
    if (display_) env.push_back("DISPLAY=" + *display_);
    return env;
  }

  void StartHelper(const std::vector<std::string>& argv) {
    helpers_.push_back(std::make_unique<TChild>(argv, BaseEnv(), dir_.Path() / "helpers.log"));
    ASSERT_TRUE(helpers_.back()->Started()) << argv[0];
  }
  void StartWindowManager() {
    StartHelper({"openbox"});
    ASSERT_TRUE(Eventually([&] { return Tool("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                            20s, kScreenPoll))
        << "openbox " << (helpers_.back()->Running() ? "runs" : "ended") << "\n" << Log(dir_.Path() / "helpers.log");
  }
  void StartClient() {
    client_ = std::make_unique<TChild>(std::vector<std::string>{TALLYHIVE_PROGRAM}, BaseEnv(), ClientLog());
    ASSERT_TRUE(client_->Started());
  }
  std::filesystem::path ClientLog() const { return dir_.Path() / "tallyhive.log"; }

  // Conditions on the screen start X tools; this often is enough to see a change soon.
  static constexpr std::chrono::milliseconds kScreenPoll{50};

  // An X tool on the display; its output.
  std::string Tool(const std::string& command) const {
    const std::string line = "DISPLAY=" + *display_ + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      std::array<char, 256> buffer{};
      while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
      ::pclose(pipe);
    }
    return out;
  }
  // The first visible window whose caption matches the regular expression; "" for none.
  std::string Window(const std::string& caption) const {
    const std::string out = Tool("xdotool search --onlyvisible --name '" + caption + "'");
    return out.substr(0, out.find('\n'));
  }
  bool WaitForWindow(const std::string& caption, std::chrono::milliseconds limit = 20s) {
    return Eventually([&] { return !Window(caption).empty() || !client_->Running(); }, limit, kScreenPoll) && client_->Running() &&
           !Window(caption).empty();
  }
  void Grab(const std::string& name) const {
    Tool(std::string(SCREENGRAB_PROGRAM) + " " + (std::filesystem::path(SHOT_FOLDER) / name).string());
  }
  std::string Log(const std::filesystem::path& which = {}) const {
    std::string text;
    if (FILE* file = std::fopen((which.empty() ? ClientLog() : which).c_str(), "r")) {
      std::array<char, 256> buffer{};
      while (std::fgets(buffer.data(), buffer.size(), file)) text += buffer.data();
      std::fclose(file);
    }
    return text;
  }
  void AddNotice() {
    Server().Execute(SuiteDatabase(),
                     "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, STATE, KNOWNTYPE) "
                     "VALUES ('LI', LEFT(NOW(),10), RIGHT(NOW(),8), ';ZHANG;', '" +
                         QuoteSqlText(Gbk("通知: 周会\r\n下午三点在三楼会议室开会")) + "', '', 'N', 'INFO')");
  }

  TTempFolder dir_;
  TSystemRoot root_{dir_.Path() / "root"};
  pid_t xvfb_ = -1;
  std::unique_ptr<std::string> display_;
  std::vector<std::unique_ptr<TChild>> helpers_;
  std::unique_ptr<TChild> client_;
};

constexpr const char* BoxCaption = "^KelvaroOA 提示$";
constexpr const char* StandInCaption = "^KelvaroOA 客户端$";
constexpr const char* InboxCaption = "^最新消息$";

// Without a notification area the client keeps a window the user can reach, says why once, and
// can be ended from it.
TEST_F(DesktopTest, WithoutATrayHostAWindowStaysAndEndsTheClient) {
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  ASSERT_NO_FATAL_FAILURE(StartClient());
  ASSERT_TRUE(WaitForWindow(BoxCaption)) << "the client says why it keeps a window\n" << Log();
  Grab("desktop_no_tray_box.png");
  const std::string box = Window(BoxCaption);
  Tool("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
  ASSERT_TRUE(Eventually([&] { return Window(BoxCaption).empty(); }, 10s, kScreenPoll)) << "the box closes";
  ASSERT_TRUE(WaitForWindow(StandInCaption)) << "a window stays on screen after the login\n" << Log();
  Grab("desktop_no_tray.png");
  EXPECT_TRUE(client_->Running());

  // A click on the window opens the tray menu; its last item "退出系统" ends the client.
  const std::string standIn = Window(StandInCaption);
  const auto windowsOf = [&] { return Tool("xdotool search --onlyvisible --pid " + std::to_string(client_->Pid())); };
  const std::string shown = windowsOf();
  Tool("xdotool windowactivate --sync " + standIn + " mousemove --window " + standIn + " 20 20 click 1");
  // The menu opens after the double-click interval, as one more window of the client.
  EXPECT_TRUE(Eventually([&] { return windowsOf().size() > shown.size(); }, 5s, kScreenPoll)) << "the click opens the menu";
  Grab("desktop_no_tray_menu.png");
  Tool("xdotool key Up Return");
  EXPECT_TRUE(Eventually([&] { return !client_->Running(); }, 10s)) << "the menu ends the client\n" << Log();
  EXPECT_EQ(client_->ExitCode(), 0);
}

// With a tray host the window goes into the icon, and a double-click on the icon opens the inbox.
TEST_F(DesktopTest, DoubleClickOnTheTrayIconOpensTheInbox) {
  AddNotice();
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  const std::vector<std::string> trayer = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                           "request", "--height", "32", "--SetDockType", "true", "--expand",
                                           "false", "--transparent", "false"};
  ASSERT_NO_FATAL_FAILURE(StartHelper(trayer));
  // Its panel (mapped only once an icon docks) is made after it took the notification area.
  ASSERT_TRUE(Eventually([&] { return !Tool("xdotool search --name '^panel$'").empty(); }, 20s, kScreenPoll))
      << Log(dir_.Path() / "helpers.log");
  ASSERT_NO_FATAL_FAILURE(StartClient());

  // The icon: the client's one small visible window once the login window has gone.
  std::string icon;
  ASSERT_TRUE(Eventually(
      [&] {
        icon.clear();
        if (!Window("^KelvaroOA 客户端登录$").empty()) return false;
        const std::string windows = Tool("xdotool search --onlyvisible --pid " + std::to_string(client_->Pid()));
        std::size_t start = 0;
        for (std::size_t end; (end = windows.find('\n', start)) != std::string::npos; start = end + 1) {
          const std::string id = windows.substr(start, end - start);
          const std::string shape = Tool("xdotool getwindowgeometry " + id);
          const auto at = shape.find("Geometry: ");
          if (at == std::string::npos) continue;
          const int width = std::atoi(shape.c_str() + at + 10);
          if (width > 0 && width <= 64) icon = id;
        }
        return !icon.empty();
      },
      30s, kScreenPoll))
      << "the tray icon is embedded\n" << Log();
  EXPECT_TRUE(Window(StandInCaption).empty()) << "no stand-in where the desktop has a tray";
  EXPECT_TRUE(Window(BoxCaption).empty()) << "and nothing to explain";

  // The first poll brings the notice; a double-click on the icon then opens the inbox.
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    Tool("xdotool mousemove --window " + icon + " 8 8 click --repeat 2 --delay 60 1");
    opened = Eventually([&] { return !Window(InboxCaption).empty(); }, 2s, kScreenPoll);
    if (!opened) Tool("xdotool key Escape");  // a menu that opened instead
  }
  EXPECT_TRUE(opened) << "a double-click on the tray icon opens the inbox\n" << Log();
  Grab("desktop_tray_inbox.png");
  EXPECT_TRUE(client_->Running());
}

}  // namespace
}  // namespace arv::test
