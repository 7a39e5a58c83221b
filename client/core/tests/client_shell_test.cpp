/*
 * Writes desktop entries into a temporary folder and reads them back from disk. The fixture points
 * both XDG variables into that folder before each test. Exec lines are judged by ParseExec, a
 * strict second reader that undoes both layers of escaping, so the tests compare the argument list
 * a launcher would get and not one particular spelling of the quotes.
 */
#include "arv/platform/desktop/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// The value of key in an entry file, or nullopt.
std::optional<std::string> EntryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  // The "=" belongs to the prefix, so asking for "Name" does not match a longer key that starts
  // the same. The first match wins, whatever section it stands in.
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::nullopt;
}

// Reads an Exec value back as a launcher does: string escapes first, then quoting; "%f" outside
// quotes stands for the file and comes back as the token "<file>".
std::optional<std::vector<std::string>> ParseExec(const std::string& value) {
  // First layer. One backslash in a path stands as four in the file: this pass turns four into
  // two, and the quoting pass below turns two into one.
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      s.push_back(value[i]);
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': s.push_back('\\'); break;
      case 's': s.push_back(' '); break;
      default: return std::nullopt;  // nothing else may follow "\" in our entries
    }
  }
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (s[i] == '"') {
      // Starts behind the opening quote and stops on the closing one, which the step after the
      // loop passes over. Running out of text first means the quote was never closed.
      for (++i;; ++i) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') break;
        if (s[i] == '\\') {
          if (++i >= s.size()) return std::nullopt;
          // Inside quotes a backslash may only precede a double quote, a backtick, a dollar sign
          // or another backslash.
          if (std::string("\"`$\\").find(s[i]) == std::string::npos) return std::nullopt;
        } else if (s[i] == '%') {
          // "%%" stands for one percent sign, so the path "/opt/100%f/client" has to be stored
          // with "100%%f"; a single "%" makes the whole value unreadable.
          if (++i >= s.size() || s[i] != '%') return std::nullopt;  // no field codes inside quotes
        } else if (std::string("`$").find(s[i]) != std::string::npos) {
          return std::nullopt;  // must have been escaped
        }
        arg.push_back(s[i]);
      }
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ') arg.push_back(s[i++]);
      // Only a bare %f becomes the token. A quoted "%%f" comes back as the plain text "%f", so a
      // literal name is not mistaken for the file argument.
      if (arg == "%f") arg = "<file>";
      else if (arg.find_first_of("\"'\\`$%") != std::string::npos) return std::nullopt;
    }
    args.push_back(arg);
  }
  return args;
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in order of declaration, and the two below
  // call dir_.Path().
  TTempFolder dir_;
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
};

TEST_F(DesktopEntryTest, FoldersFollowXdgVariables) {
  EXPECT_EQ(AutostartFolder(), dir_.Path() / "config" / "autostart");
  EXPECT_EQ(ApplicationsFolder(), dir_.Path() / "data" / "applications");
}

TEST_F(DesktopEntryTest, FoldersFallBackToHome) {
  TScopedEnv home("HOME", dir_.Path().string());
  TScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  // A relative value must count as if the variable were not set, so this folder comes from HOME as
  // well.
  TScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(AutostartFolder(), dir_.Path() / ".config" / "autostart");
  EXPECT_EQ(ApplicationsFolder(), dir_.Path() / ".local" / "share" / "applications");
}

TEST_F(DesktopEntryTest, ExecKeepsAwkwardProgramPathsWhole) {
  // Each path must come back as exactly one argument. Without escaping, the quotes in the ninth
  // one would close the argument early and make "--evil/client" a second one.
  const char* paths[] = {
      "/opt/my app/client",       "/opt/a\"b/client",         "/opt/$(touch x)/client", "/opt/`id`/client",
      "/opt/back\\slash/client",  "/opt/100%f/client",        "/opt/it's; rm -rf ~",    "/opt/\xE5\xAE\xA2/client",
      "/opt/a\" \"--evil/client", "/opt/end\\\"/client",
  };
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    std::string error;
    // The entry name is the same in every round, so each path replaces the entry of the one
    // before.
    ASSERT_TRUE(WriteOpenWithEntry("arv-verb", "Send", p, "application/octet-stream", &error)) << error;
    auto exec = EntryValue(ReadFileBytes(OpenWithEntryPath("arv-verb")), "Exec");
    ASSERT_TRUE(exec);
    auto args = ParseExec(*exec);
    ASSERT_TRUE(args) << "unparsable Exec: " << *exec;
    EXPECT_EQ(*args, (std::vector<std::string>{p, "<file>"})) << *exec;
  }
}

TEST_F(DesktopEntryTest, ControlCharactersAndRelativePathsAreRefused) {
  EXPECT_FALSE(QuoteExecArgument("/opt/a\nb"));
  std::string error;
  // Written as it is, this path would put a second Exec line into the entry; the line break in the
  // display name below would split its line in the same way.
  EXPECT_FALSE(WriteAutostartEntry("arv", "x", "/opt/a\nExec=/bin/evil", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteAutostartEntry("arv", "x", "relative/client", &error));
  EXPECT_FALSE(WriteAutostartEntry("arv", "line\nbreak", "/opt/client", &error));
  EXPECT_FALSE(WriteAutostartEntry("../escape", "x", "/opt/client", &error));
  // A refused write must leave no "arv" entry behind, not even a partial one.
  EXPECT_FALSE(fs::exists(AutostartFolder() / "arv.desktop"));
}

TEST_F(DesktopEntryTest, AutostartWrittenAndRemoved) {
  std::string error;
  ASSERT_TRUE(WriteAutostartEntry("arv-client", "tallyhive\xE5\xAE\xA2", "/opt/app/client", &error)) << error;
  const fs::path file = AutostartFolder() / "arv-client.desktop";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = ReadFileBytes(file);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(EntryValue(text, "Type"), "Application");
  EXPECT_EQ(EntryValue(text, "Name"), "tallyhive\xE5\xAE\xA2");
  // An autostart entry runs the program alone: no file token in Exec and, below, no MimeType.
  EXPECT_EQ(ParseExec(*EntryValue(text, "Exec")), (std::vector<std::string>{"/opt/app/client"}));
  EXPECT_FALSE(EntryValue(text, "MimeType"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may write, everybody may
  // read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A second write replaces the entry.
  ASSERT_TRUE(WriteAutostartEntry("arv-client", "other", "/opt/app/client", &error)) << error;
  EXPECT_EQ(EntryValue(ReadFileBytes(file), "Name"), "other");
  EXPECT_TRUE(RemoveAutostartEntry("arv-client", &error)) << error;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(RemoveAutostartEntry("arv-client", &error)) << "removing a missing entry is no failure";
  // The distance to the end iterator counts every name left in the folder, hidden ones included.
  EXPECT_EQ(std::distance(fs::directory_iterator(AutostartFolder()), fs::directory_iterator()), 0)
      << "no temporary files are left behind";
}

TEST_F(DesktopEntryTest, OpenWithEntryWrittenAndRemoved) {
  std::string error;
  ASSERT_TRUE(WriteOpenWithEntry("arv-send", "Send (&S)", "/opt/app/client", "application/octet-stream", &error))
      << error;
  const fs::path file = ApplicationsFolder() / "arv-send.desktop";
  const std::string text = ReadFileBytes(file);
  // The value is a list in which each type ends with ";", so the single type passed in gains one.
  EXPECT_EQ(EntryValue(text, "MimeType"), "application/octet-stream;");
  EXPECT_EQ(EntryValue(text, "NoDisplay"), "true");
  EXPECT_EQ(EntryValue(text, "Name"), "Send (&S)");
  EXPECT_TRUE(RemoveOpenWithEntry("arv-send", &error)) << error;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace arv::test
