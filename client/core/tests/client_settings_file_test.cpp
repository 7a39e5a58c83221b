/*
 * Runs the settings class against a real file in a temporary folder and checks both what it
 * returns and what it leaves on disk. Some tests save through the class and read back, others
 * write the file's bytes by hand to reach contents the class would not produce. The shell entries
 * are checked through the desktop files they create. A second fixture adds a staff directory and
 * follows the recent contacts from file to directory and back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arv/client/core/client_settings.h"
#include "arv/client/core/client_shell.h"
#include "arv/client/core/recent_contacts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// The order of the members matters: each later one is built from dir_ or from the paths before it,
// and destruction runs in reverse, so the folder goes last.
class ClientSettingsTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& content) { WriteFileBytes(file_, content); }
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The mask drops the
  // file-type bits and leaves the permissions.
  mode_t Mode() const {
    struct stat st {};
    EXPECT_EQ(::stat(file_.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  TTempFolder dir_;
  // Points the desktop folders into the temporary one, so that a test run does not touch the
  // autostart and "open with" entries of the user running it.
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
  fs::path file_ = dir_.Path() / "windows" / "system32" / std::string(ClientSettingsFileName);
  // The space in the path makes the tests cover the quoting of the Exec line.
  fs::path program_ = "/opt/tally hive/client";
  TClientSettings settings_{file_, program_};
};

// No test step creates the file, so every value here must come from the table's defaults.
TEST_F(ClientSettingsTest, MissingFileGivesTheDefaults) {
  EXPECT_FALSE(settings_.Exists());
  const TClientConfig c = settings_.ReadSettings();
  // Compared with the table and not with a literal, because the build can set another default
  // host.
  EXPECT_EQ(c.ServerAddress, ClientSettingDef(TClientKey::ServerName).Default);
  EXPECT_FALSE(c.ServerAddress.empty()) << "the built-in host";
  EXPECT_EQ(c.ServerPort, 9877);
  EXPECT_EQ(c.ClientVersion, "2.3");
  EXPECT_EQ(c.SoundFile, "");
  EXPECT_TRUE(c.SoundOn);
  EXPECT_TRUE(c.SoundLoop);
  EXPECT_TRUE(c.Usable);
  EXPECT_FALSE(settings_.ReadMenuSendFile());
  EXPECT_EQ(settings_.ReadUserName(), "");
  EXPECT_EQ(settings_.ReadSavedPassword("A1"), "");
  EXPECT_TRUE(settings_.LoadFastLinks().empty());
  EXPECT_FALSE(settings_.Exists()) << "reading creates nothing";
}

// A value that is missing, empty or not a whole integer counts as absent and reads as the default,
// without making the read fail.
TEST_F(ClientSettingsTest, MissingKeysAndNonIntegersReadAsDefaults) {
  struct Case {
    const char* name;
    const char* content;
    int port;
    bool soundOn;
    bool soundLoop;
  };
  // "1x" is not accepted as 1 but falls back to the default. In the "integers" row 0 reads as off
  // and 2 as on. The last row shows that an empty port does not keep the valid PLAYLOOP=0 beside
  // it from counting.
  const Case cases[] = {
      {"empty section", "[SYSTEM]\r\n", 9877, true, true},
      {"other section only", "[OTHER]\r\nSERVERPORT=1\r\nPLAYSOUND=0\r\n", 9877, true, true},
      {"non-integer values", "[SYSTEM]\r\nSERVERPORT=abc\r\nPLAYSOUND=yes\r\nPLAYLOOP=1x\r\n", 9877, true, true},
      {"integers", "[SYSTEM]\r\nSERVERPORT=9000\r\nPLAYSOUND=0\r\nPLAYLOOP=2\r\n", 9000, false, true},
      {"empty value", "[SYSTEM]\r\nSERVERPORT=\r\nPLAYLOOP=0\r\n", 9877, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.content);
    const TClientConfig config = settings_.ReadSettings();
    EXPECT_EQ(config.ServerPort, c.port);
    EXPECT_EQ(config.SoundOn, c.soundOn);
    EXPECT_EQ(config.SoundLoop, c.soundLoop);
  }
}

TEST_F(ClientSettingsTest, ServerSettingsSavedTrimmedAndSplit) {
  std::string error;
  // The port inside the address stays part of ServerAddress and is cut from ServerHost only;
  // ServerPort comes from the second argument, so it is 9000 and not 8080.
  ASSERT_TRUE(settings_.SaveServerSettings("  192.168.1.5:8080 ", " 9000\t", &error)) << error;
  EXPECT_TRUE(settings_.Exists());
  EXPECT_EQ(Mode(), 0600u) << "the file may hold a saved password";
  const TClientConfig c = settings_.ReadSettings();
  EXPECT_EQ(c.ServerHost, "192.168.1.5");
  EXPECT_EQ(c.ServerAddress, "192.168.1.5:8080");
  EXPECT_EQ(c.ServerPort, 9000);
  EXPECT_TRUE(c.Usable);
}

// Saving accepts these values, as it does not judge them; it is the later read that marks the
// configuration as unusable.
TEST_F(ClientSettingsTest, UnusableServerSettings) {
  struct Case {
    const char* address;
    const char* port;
  };
  // The rows are an empty host, then ports below, above and again below the range 1 to 65535.
  const Case cases[] = {{"", "9877"}, {"host", "0"}, {"host", "70000"}, {"host", "-5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.port);
    ASSERT_TRUE(settings_.SaveServerSettings(c.address, c.port));
    EXPECT_FALSE(settings_.ReadSettings().Usable);
  }
}

// A file that already exists with wider rights, here 0644, must be brought down to 0600 by the
// next save, not only a newly created one.
TEST_F(ClientSettingsTest, ExistingWideFileIsNarrowed) {
  WriteFile("[SYSTEM]\r\nSERVERPORT=1\r\n");
  ::chmod(file_.c_str(), 0644);
  ASSERT_TRUE(settings_.SaveSoundSettings(false, false, " /snd/a.wav "));
  EXPECT_EQ(Mode(), 0600u);
  const TClientConfig c = settings_.ReadSettings();
  EXPECT_EQ(c.SoundFile, "/snd/a.wav");
  EXPECT_FALSE(c.SoundOn);
  EXPECT_FALSE(c.SoundLoop);
  EXPECT_EQ(c.ServerPort, 1) << "other keys stay";
}

// The entry is a consequence of the stored AUTOSTART value, so each step checks the file on disk
// after the setting was read or changed.
TEST_F(ClientSettingsTest, AutostartEntryFollowsTheSetting) {
  const fs::path entry = AutostartEntryPath(AutostartEntryId);
  EXPECT_TRUE(settings_.ApplyAutostart()) << "a missing AUTOSTART reads as on";
  ASSERT_TRUE(fs::exists(entry)) << "the first apply writes the entry";
  const std::string text = ReadFileBytes(entry);
  // The bytes are the UTF-8 form of the GBK RunValueName, which shows that the name was converted
  // on its way into the entry.
  EXPECT_NE(text.find("Name=tallyhive\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"/opt/tally hive/client\"\n"), std::string::npos) << text;
  ASSERT_TRUE(settings_.SetAutostart(false));
  EXPECT_FALSE(fs::exists(entry));
  // Applying a stored "off" must return false and must not bring the removed entry back.
  EXPECT_FALSE(settings_.ApplyAutostart());
  EXPECT_FALSE(fs::exists(entry));
  ASSERT_TRUE(settings_.SetAutostart(true));
  EXPECT_TRUE(fs::exists(entry));
}

TEST_F(ClientSettingsTest, SendFileEntryFollowsTheSetting) {
  const fs::path entry = OpenWithEntryPath(SendFileEntryId);
  ASSERT_TRUE(settings_.SetMenuSendFile(true));
  EXPECT_TRUE(settings_.ReadMenuSendFile());
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = ReadFileBytes(entry);
  // OA发送文件(&S) in UTF-8
  EXPECT_NE(text.find("Name=OA\xE5\x8F\x91\xE9\x80\x81\xE6\x96\x87\xE4\xBB\xB6(&S)\n"), std::string::npos) << text;
  // In a desktop entry %f stands for a single file, which becomes the client's only argument.
  EXPECT_NE(text.find("Exec=\"/opt/tally hive/client\" %f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=application/octet-stream;\n"), std::string::npos) << text;
  ASSERT_TRUE(settings_.SetMenuSendFile(false));
  EXPECT_FALSE(settings_.ReadMenuSendFile());
  EXPECT_FALSE(fs::exists(entry));
}

// The names are not in alphabetical order, so a load that sorted them would fail. The second name
// is GBK, whose bytes must come back unchanged.
TEST_F(ClientSettingsTest, FastLinksRoundTripInOrder) {
  const TTarrFastLinks links = {{"Zeta", "/d/z.doc", 0}, {"\xB1\xA8\xB1\xED", "/d/b.xls", 0}, {"Alpha", "/d/a", 0}};
  std::string error;
  ASSERT_TRUE(settings_.SaveFastLinks(links, &error)) << error;
  const TTarrFastLinks loaded = settings_.LoadFastLinks();
  ASSERT_EQ(loaded.size(), 3u);
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(loaded[i].Name, links[i].Name) << i;
    EXPECT_EQ(loaded[i].Path, links[i].Path) << i;
  }
  ASSERT_TRUE(settings_.SaveFastLinks({{"Only", "/d/o", 0}}, &error)) << error;
  EXPECT_EQ(settings_.LoadFastLinks().size(), 1u) << "saving replaces the whole section";
}

// Names that differ only in ASCII case are one key: the three Report lines give one link, at the
// place and with the path of the first.
TEST_F(ClientSettingsTest, DuplicateFastLinkNamesLoadOnce) {
  WriteFile("[FASTLINK]\r\nReport=/d/first\r\nx=/d/x\r\nREPORT=/d/second\r\nReport=/d/third\r\n");
  const TTarrFastLinks loaded = settings_.LoadFastLinks();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].Name, "Report");
  EXPECT_EQ(loaded[0].Path, "/d/first") << "the value the file returns for that name";
  EXPECT_EQ(loaded[1].Name, "x");
}

TEST_F(ClientSettingsTest, FastLinksThatWouldBreakTheFileAreRefused) {
  // This link is the witness: it must still be the only one after every refused save.
  ASSERT_TRUE(settings_.SaveFastLinks({{"Keep", "/d/k", 0}}));
  // The first five names fail CheckFastLinkName. The sixth has a good name but a line break in its
  // path, which would start a new section line, and the last holds two names that are the same
  // key.
  const TTarrFastLinks bad[] = {
      {{"a=b", "/d/a", 0}},
      {{";c", "/d/a", 0}},
      {{"[SYSTEM]", "/d/a", 0}},
      {{"", "/d/a", 0}},
      {{"line\nbreak", "/d/a", 0}},
      {{"ok", "/d/a\r\n[SYSTEM]", 0}},
      {{"Same", "/d/1", 0}, {"SAME", "/d/2", 0}},
  };
  for (const auto& links : bad) {
    SCOPED_TRACE(links.back().Name);
    std::string error;
    EXPECT_FALSE(settings_.SaveFastLinks(links, &error));
    EXPECT_FALSE(error.empty());
    const TTarrFastLinks loaded = settings_.LoadFastLinks();
    ASSERT_EQ(loaded.size(), 1u) << "a refused save writes nothing";
    EXPECT_EQ(loaded[0].Name, "Keep");
  }
}

// Staff codes equal to the fixed section names are the hard case: only the "USER:" prefix keeps
// their values out of FASTLINK and SYSTEM.
TEST_F(ClientSettingsTest, StaffCodedFastlinkKeepsTheFastLinks) {
  ASSERT_TRUE(settings_.SaveFastLinks({{"Report", "/d/r", 0}}));
  for (const char* code : {"FASTLINK", "SYSTEM"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(settings_.WriteLastLink(code, "A1;"));
    EXPECT_EQ(settings_.ReadLastLink(code), "A1;");
  }
  const TTarrFastLinks loaded = settings_.LoadFastLinks();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].Name, "Report");
  // Still the default port, so the value written for the member coded SYSTEM did not disturb the
  // client's own section.
  EXPECT_EQ(settings_.ReadSettings().ServerPort, 9877);
  EXPECT_NE(ReadFileBytes(file_).find("[USER:FASTLINK]"), std::string::npos);
  EXPECT_FALSE(settings_.WriteLastLink("A]B", "x;")) << "not a staff code";
}

TEST_F(ClientSettingsTest, UserNameAndSavedPassword) {
  ASSERT_TRUE(settings_.SaveUserName("  ab12 "));
  EXPECT_EQ(settings_.ReadUserName(), "AB12");
  // The code given to ScrambleText must be the one passed to ReadSavedPassword below, since the
  // text is unscrambled under that code.
  WriteFile("[SYSTEM]\r\nUSERPASSPASSPASS=" + ScrambleText("AB12", "secret") + "\r\n");
  EXPECT_EQ(settings_.ReadSavedPassword("AB12"), "secret");
}

// Ties the fixture's hand-built path to the real rule: with the root set to the temporary folder,
// both must name the same file.
TEST_F(ClientSettingsTest, FileLiesInTheSystemFolderOfTheRoot) {
  TScopedEnv root("ARVONA_SYSTEM_ROOT", dir_.Path().string());
  EXPECT_EQ(ClientSettingsPath(TSystemRoot::FromEnvironment()), file_);
}

class RecentContactsFileTest : public ClientSettingsTest {
 protected:
  void SetUp() override {
    // Added before anything else so that it stands at index 1, right behind "NODEPART"; Shown
    // relies on that position.
    auto recent = dir.NewDepart(RecentDepartCode);
    recent->SetName(std::string(RecentDepartName));
    dir.AddDepart(recent);
    // Each member's code doubles as the name, and the empty department puts them all in
    // "NODEPART". GONE is left out so that the tests have an unknown code.
    for (const char* code : {"ME", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}) dir.AddMan(code, code, "", "0");
  }
  // Reads the members in stored order; ListMen would sort them and hide the most-recent-first
  // order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> codes;
    for (const auto& man : dir.Departs()[1]->Men()) codes.push_back(man.StuffId);
    return codes;
  }
  TAllSysInfo dir;
};

TEST_F(RecentContactsFileTest, LoadCleansAndWritesBack) {
  // ME is the user, GONE is unknown and the second S2 is a repeat, so all three drop out. S2, S1,
  // S3, S4, S5 and S6 then fill the six places and S7 is not reached.
  ASSERT_TRUE(settings_.WriteLastLink("ME", "S2;ME;GONE;S1;S2;S3;S4;S5;S6;S7;"));
  EXPECT_EQ(LoadRecentContacts(settings_, dir, "ME"), "S2;S1;S3;S4;S5;S6;");
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S2;S1;S3;S4;S5;S6;");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S2", "S1", "S3", "S4", "S5", "S6"}));
  EXPECT_EQ(settings_.ReadLastLink("S1"), "") << "other users' values are apart";
}

TEST_F(RecentContactsFileTest, AddPutsNewCodesInFrontAndKeepsSeven) {
  AddRecentContacts(settings_, dir, "ME", ";S1;S2;");
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S1;S2;");
  AddRecentContacts(settings_, dir, "ME", ";S3;S4;S5;");
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S3;S4;S5;S1;S2;");
  AddRecentContacts(settings_, dir, "ME", ";S2;S6;");
  // S2 was stored already and moves to the front instead of appearing twice; S6 is new, which
  // makes six.
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S2;S6;S3;S4;S5;S1;");
  AddRecentContacts(settings_, dir, "ME", ";S7;S8;");
  // The merge keeps S7, S8, S2, S6, S3, S4 and S5 and leaves out S1; the reload then stops after
  // six, which drops S5.
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S7;S8;S2;S6;S3;S4;") << "seven kept, the reload shows six";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S7", "S8", "S2", "S6", "S3", "S4"}));
  // The seven are counted before the reload drops the own and the unknown code.
  AddRecentContacts(settings_, dir, "ME", ";ME;GONE;");
  // ME and GONE take two of the seven places, so S4 falls off the end; once the reload removes
  // both, five are left.
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S7;S8;S2;S6;S3;") << "own and unknown codes are dropped";
  AddRecentContacts(settings_, dir, "ME", "");
  // Empty codes make the merge return nullopt, and the add ends before it writes or reloads.
  EXPECT_EQ(settings_.ReadLastLink("ME"), "S7;S8;S2;S6;S3;") << "nothing given, nothing changed";
}

}  // namespace
}  // namespace arv::test
