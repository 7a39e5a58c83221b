/*
 * Starts the controller and sets up what it and the menu programs need to run as root from a
 * desktop. Effective uid 0 selects the machine-wide way: the controller gets an environment built
 * from scratch, and polkit policy files are written to the actions folder. Under another uid the
 * controller is started through SpawnForDesktopUser and no policy is written. Autostart is
 * switched in both cases. Registering and unregistering build the same file names, so a removal
 * finds its file only when given the same folder.
 */
#include "arv/installer/controller_start.h"

#include <unistd.h>

#include <cstdlib>

#include "arv/common/desktop_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/desktop/one_shot_page_server.h"
#include "arv/product/controller_program.h"

extern char** environ;

namespace arv {

namespace fs = std::filesystem;

namespace {

// An allow list: a variable not named here does not reach the root session. The LC_ prefix lets
// through the whole locale family, such as LC_ALL and LC_TIME.
bool DisplayVariable(std::string_view name) {
  return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XAUTHORITY" || name == "LANG" ||
         name == "LANGUAGE" || name == "TZ" || name == "QT_QPA_PLATFORM" || name.starts_with("LC_");
}

}  // namespace

fs::path PolkitActionsFolder() { return "/usr/share/polkit-1/actions"; }

fs::path ControllerPolicyFile(const fs::path& actionsFolder) {
  return actionsFolder / (std::string(ControllerPolkitAction) + ".policy");
}

// Tests the effective uid, so a run through sudo or pkexec counts as machine-wide too.
bool MachineWideInstall() { return ::geteuid() == 0; }

std::vector<std::string> RootSessionEnvironment(const TDesktopUser& user, const fs::path& systemRoot) {
  std::vector<std::string> env;
  bool haveXauthority = false;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    // For an entry without an equals sign, find gives npos and the whole entry is taken as the
    // name.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (!DisplayVariable(name)) continue;
    haveXauthority = haveXauthority || name == "XAUTHORITY";
    env.emplace_back(entry);
  }
  std::error_code ec;
  // With HOME set to /root, X clients would look for their cookie in /root/.Xauthority, so the
  // desktop user's file is named explicitly. A value already taken over from the environment has
  // precedence.
  if (!haveXauthority && user.other && fs::exists(user.home / ".Xauthority", ec))
    env.push_back("XAUTHORITY=" + (user.home / ".Xauthority").string());
  // The fixed entries from here on cannot duplicate inherited ones, because DisplayVariable lets
  // none of these names pass.
  if (user.other) env.push_back("SUDO_UID=" + std::to_string(user.uid));
  env.push_back("HOME=/root");
  env.push_back("USER=root");
  env.push_back("LOGNAME=root");
  env.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
  if (!systemRoot.empty()) env.push_back("ARVONA_SYSTEM_ROOT=" + systemRoot.string());
  return env;
}

namespace {

struct TPolkitProgram {
  std::string_view action;
  std::string_view title;  // UTF-8
  fs::path program;
};

// Each program as root, with the display kept, after the administrator's password (kept for the
// session).
std::string PolicyText(std::initializer_list<TPolkitProgram> programs) {
  // Titles and paths are escaped for XML, but the action id is inserted as it stands and so must
  // be free of markup characters. pkexec picks the action whose exec.path matches the program it
  // is asked to run, so the path here must be the one really launched. Without allow_gui, pkexec
  // would not pass on DISPLAY and XAUTHORITY, and the program could not open a window.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
      "<policyconfig>\n";
  for (const TPolkitProgram& p : programs) {
    const std::string title = HtmlEscape(p.title);
    text += "  <action id=\"" + std::string(p.action) + "\">\n"
            "    <description>" + title + "</description>\n"
            "    <message>" + title + "</message>\n"
            "    <defaults>\n"
            "      <allow_any>auth_admin</allow_any>\n"
            "      <allow_inactive>auth_admin</allow_inactive>\n"
            "      <allow_active>auth_admin_keep</allow_active>\n"
            "    </defaults>\n"
            "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + HtmlEscape(p.program.string()) + "</annotate>\n"
            "    <annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>\n"
            "  </action>\n";
  }
  return text + "</policyconfig>\n";
}

}  // namespace

std::string ControllerPolicyText(const fs::path& program) {
  return PolicyText({{ControllerPolkitAction, ControllerTitle, program}});
}

std::string MenuProgramsPolicyText(const fs::path& editor, const fs::path& uninstaller) {
  return PolicyText({{EditorPolkitAction, EditorShortcutName, editor}, {UninstallerPolkitAction, UninstallerShortcutName, uninstaller}});
}

pid_t StartController(const fs::path& program, const fs::path& systemRoot, std::string* error) {
  const TDesktopUser user = DesktopUser();
  if (!MachineWideInstall()) return SpawnForDesktopUser(user, program, {}, systemRoot, error);
  TSpawnOptions options;
  options.workingDir = program.parent_path();
  // Without this the caller's full environment would come along beside the one built by
  // RootSessionEnvironment.
  options.inheritEnvironment = false;
  options.environment = RootSessionEnvironment(user, systemRoot);
  return Spawn(program, {}, options, error).pid;
}

bool RegisterController(const fs::path& program, std::string* error, const fs::path& actionsFolder) {
  if (!MachineWideInstall()) return SetControllerAutostart(program, true, error);
  std::error_code ec;
  fs::create_directories(actionsFolder, ec);
  if (ec) return Fail(error, "cannot create " + actionsFolder.string() + ": " + ec.message());
  // The policy is written before autostart is switched on, so a failure here leaves autostart
  // untouched. Mode 0644 lets every user read the file and only its owner change it.
  if (!ReplaceFile(ControllerPolicyFile(actionsFolder), ControllerPolicyText(program), 0644, error,
                   TReplaceMode::Force))
    return false;
  return SetControllerAutostart(program, true, error);
}

bool UnregisterController(std::string* error, const fs::path& actionsFolder) {
  // A failure here does not end the method: the policy file is still removed, and the result is
  // false if either step failed.
  bool ok = SetControllerAutostart("/", false, error);
  if (MachineWideInstall()) {
    std::error_code ec;
    fs::remove(ControllerPolicyFile(actionsFolder), ec);
    if (ec) ok = Fail(error, "cannot remove " + ControllerPolicyFile(actionsFolder).string() + ": " + ec.message());
  }
  return ok;
}

bool RegisterMenuPrograms(const fs::path& editor, const fs::path& uninstaller, std::string* error,
                          const fs::path& actionsFolder) {
  if (!MachineWideInstall()) return true;
  std::error_code ec;
  fs::create_directories(actionsFolder, ec);
  if (ec) return Fail(error, "cannot create " + actionsFolder.string() + ": " + ec.message());
  return ReplaceFile(actionsFolder / MenuProgramsPolicyName, MenuProgramsPolicyText(editor, uninstaller), 0644, error,
                     TReplaceMode::Force);
}

bool UnregisterMenuPrograms(std::string* error, const fs::path& actionsFolder) {
  std::error_code ec;
  // A file that is not there sets no error code, so this also succeeds where nothing was
  // registered or on a repeated call.
  fs::remove(actionsFolder / MenuProgramsPolicyName, ec);
  if (ec) return Fail(error, "cannot remove " + (actionsFolder / MenuProgramsPolicyName).string() + ": " + ec.message());
  return true;
}

}  // namespace arv
