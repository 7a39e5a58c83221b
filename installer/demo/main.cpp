// arvona_demo: the run command's program.
//   arvona_demo start FOLDER   lays out the demo installation when FOLDER holds none, starts it
//   arvona_demo stop FOLDER    stops it
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arv/installer/demo/demo_install.h"
#include "arv/platform/core/spawn.h"
#include "arv/product/server_service.h"

namespace {

namespace fs = std::filesystem;

// Within single quotes the shell takes every character as it is except the quote itself. That one
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// As root the web server's workers run as another account, which must be able to reach the tree.
void NoteUnreachableTree(const fs::path& tree) {
  if (::geteuid() != 0) return;
  // Each folder on the way down needs the search permission for others, so one closed parent is
  // enough to block the tree. The walk goes upwards and ends before the root directory.
  for (fs::path p = tree; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    // A folder that cannot be examined is passed over. The first closed one is named and ends the
    // walk, so at most one note is printed.
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      std::printf(
          "\nNote: %s is closed to other accounts, so the web server's workers (www-data) cannot read the\n"
          "web OA and it answers 403. The desktop client is not affected. Choose a folder outside it, for\n"
          "example tools/run /srv/arvona-demo, to use the web OA too.\n",
          p.c_str());
      return;
    }
  }
}

// The desktop client, when it was built and there is a display to show it on.
void StartClient(const arv::TDemoState& state) {
#ifdef ARVONA_DEMO_CLIENT
  // Used only when the build defines ARVONA_DEMO_CLIENT. Trouble from here on is printed and
  // nothing more: the service runs already, and the exit code stays 0.
  const fs::path client = ARVONA_DEMO_CLIENT;
  std::error_code ec;
  if (!fs::exists(client, ec)) return;
  std::string error;
  // Written before the display is checked, so that a client started later by hand finds the
  // settings too.
  if (!arv::WriteDemoClientSettings(state, client, &error)) {
    std::printf("\nThe client's settings could not be written: %s\n", error.c_str());
    return;
  }
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either display is enough, and a variable that is set but empty counts as none.
  if ((!x || !*x) && (!wayland || !*wayland)) {
    std::printf("\nNo display: the desktop client %s is not started. Its settings point at the service;\n"
                "start it on a desktop with the export line above.\n",
                client.c_str());
    return;
  }
  if (arv::SpawnDetached(client, {}, {}, &error) < 0) {
    std::printf("\nThe desktop client did not start: %s\n", error.c_str());
    return;
  }
  std::printf("\nThe desktop client Tallyhive is started; log in there with a sample user.\n");
#else
  (void)state;
#endif
}

void PrintState(const arv::TDemoState& s, const char* command) {
  // laidOut is tested first, because wasRunning is false both after a fresh installation and after
  // the start of a stopped one.
  std::printf("\n%s\n", s.laidOut      ? "The demo installation is made and its service runs."
                        : s.wasRunning ? "The demo installation runs already."
                                       : "The demo installation is started again.");
  std::printf("  installed tree   %s\n", s.tree.c_str());
  std::printf("  system root      %s\n", s.systemRoot.c_str());
  std::printf("                   (to use it from a shell: export ARVONA_SYSTEM_ROOT=%s)\n",
              ShellQuoted(s.systemRoot.string()).c_str());
  // %s needs a terminating zero, which a string_view does not promise, so a std::string copy is
  // printed.
  std::printf("  service          %s (\"%s\")\n", std::string(arv::ServerServiceName).c_str(),
              std::string(arv::ServerServiceDisplayName).c_str());
  std::printf("  ports            server protocol %u, web OA %u, database 127.0.0.1:%u\n", s.serverPort, s.webPort,
              s.databasePort);
  std::printf("\nSample staff (user name, password, name, department):\n");
  for (const arv::TDemoStaff& staff : arv::DemoStaff()) {
    std::string depart;
    for (const arv::TDemoDepartment& d : arv::DemoDepartments())
      if (d.code == staff.departCode) depart = d.name;
    // Only the two ASCII columns are padded: printf counts bytes, and a Chinese character takes
    // three of them in UTF-8.
    std::printf("  %-10s %-10s %s  %s\n", std::string(staff.code).c_str(), arv::DemoPassword(staff.code).c_str(),
                std::string(staff.name).c_str(), depart.c_str());
  }
  std::printf("\nLog in:\n");
  std::printf("  web OA            http://127.0.0.1:%u/\n", s.webPort);
  std::printf("  desktop client    server 127.0.0.1, port %u\n", s.serverPort);
  std::printf("Enter departments and staff: %s (with the export line above)\n",
              (s.tree / "bin" / "Seedfill").c_str());
  // Comes after the listing, since its message refers to the export line above.
  StartClient(s);
  NoteUnreachableTree(s.tree / "oa");
  // The tree lies directly in the demo folder, so its parent is the FOLDER that a stop needs.
  std::printf("\nStop everything:   %s --stop %s\n", command, ShellQuoted(s.tree.parent_path().string()).c_str());
}

}  // namespace

// Exit codes: 0 when done, 1 when the start or stop failed, 2 for wrong arguments.
int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: %s start|stop FOLDER\n", argv[0]);
    return 2;
  }
  arv::TDemoOptions options;
  std::error_code ec;
  // Made absolute because StartDemo refuses a relative folder.
  options.folder = fs::absolute(argv[2], ec).lexically_normal();
  // "/srv/demo/" keeps its last slash when normalised and so has no file name; its parent path is
  // "/srv/demo".
  if (options.folder.has_filename() == false) options.folder = options.folder.parent_path();
  options.media = ARVONA_DEMO_MEDIA;
  const char* command = std::getenv("ARVONA_RUN_COMMAND");
  // Only shown in the closing hint on how to stop; the caller can set it to the command the user
  // typed.
  if (!command || !*command) command = "tools/run";
  std::string error;

  if (std::strcmp(argv[1], "stop") == 0) {
    if (!arv::StopDemo(options, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("The demo installation in %s is stopped: service, web server and database.\n",
                options.folder.c_str());
    return 0;
  }

  std::printf("Starting the demo installation in %s ...\n", options.folder.c_str());
  // Without the flush a buffered stdout would hold this line back until the long start is over.
  std::fflush(stdout);
  arv::TDemoState state;
  if (!arv::StartDemo(options, &state, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  PrintState(state, command);
  return 0;
}
