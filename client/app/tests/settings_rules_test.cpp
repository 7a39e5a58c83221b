// The settings window's and the fast-link entry window's rules.
#include <gtest/gtest.h>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/settings_rules.h"
#include "fakes.h"

namespace arv::test {
namespace {

// Checks the rules behind the settings window and the fast-link entry window without opening
// either. Most tests walk a table of rows through one rule function and compare the message, page
// and focus it answers; the others save values and read them back, or build the fast-link menu.
// Where fields are checked, several may be wrong at once, so the tables fix which fault is
// reported first. The check functions also trim their arguments in place, and an accepted menu
// entry is added to the list it was checked against.
TEST(SettingsWindow, ValidationOrder) {
  TTempFolder dir;
  const std::string sound = WriteFileBytes(dir.Path() / "ding.wav", "RIFF").string();
  const std::string missing = (dir.Path() / "gone.wav").string();
  struct Row {
    const char* name;
    TIpFields fields;
    bool portVisible;
    bool soundEnabled;
    bool ok;
    TIpPage page;
    std::string_view message;
    TIpField focus;
  };
  // The failing rows fix the order of the checks: "address first" also has an empty port and a
  // missing sound file, yet only the address is reported. The port has to be a whole number in
  // range, so 0, 70000 and 98a7 get the same message as an empty one. Focus stays None where the
  // field at fault is hidden or disabled.
  const Row rows[] = {
      {"all good", {" host ", " 9877 ", ""}, false, false, true, TIpPage::Basic, {}, TIpField::None},
      {"sound file present", {"host", "9877", sound}, false, true, true, TIpPage::Basic, {}, TIpField::None},
      {"address first", {"  ", "", missing}, true, true, false, TIpPage::Basic, texts::EmptyAddress,
       TIpField::Address},
      {"port before sound", {"host", " ", missing}, true, true, false, TIpPage::Basic, texts::EmptyPort,
       TIpField::Port},
      {"hidden port takes no focus", {"host", "", ""}, false, true, false, TIpPage::Basic, texts::EmptyPort,
       TIpField::None},
      {"port out of range", {"host", "70000", ""}, true, false, false, TIpPage::Basic, texts::EmptyPort,
       TIpField::Port},
      {"port zero", {"host", "0", ""}, true, false, false, TIpPage::Basic, texts::EmptyPort, TIpField::Port},
      {"pasted text in the port", {"host", "98a7", ""}, true, false, false, TIpPage::Basic, texts::EmptyPort,
       TIpField::Port},
      {"missing sound, enabled", {"host", "9877", missing}, false, true, false, TIpPage::Sound, texts::NoSoundFile,
       TIpField::SoundFile},
      {"missing sound, tested when sound is off", {"host", "9877", missing}, false, false, false, TIpPage::Sound,
       texts::NoSoundFile, TIpField::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // CheckIpFields trims the fields it is given, so each row is checked on a copy.
    TIpFields fields = row.fields;
    const TIpCheck check = CheckIpFields(fields, row.portVisible, row.soundEnabled);
    EXPECT_EQ(check.Ok, row.ok);
    EXPECT_EQ(check.Message, row.message);
    // Page and focus matter only for a refused check, so accepted rows do not compare them.
    if (!row.ok) {
      EXPECT_EQ(check.Page, row.page);
      EXPECT_EQ(check.Focus, row.focus);
    }
  }
  TIpFields trimmed{" host ", " 9877 ", " x "};
  CheckIpFields(trimmed, true, true);
  EXPECT_EQ(trimmed.Address, "host");
  EXPECT_EQ(trimmed.Port, "9877");
  EXPECT_EQ(trimmed.SoundFile, "x") << "the fields are trimmed in place";
}

TEST(SettingsWindow, ServerChanged) {
  struct Row {
    const char* name;
    bool ok;
    const char* address;
    const char* port;
    bool changed;
  };
  // The stored server is host and 9877. A cancelled window reports no change even with other
  // values; otherwise blanks are trimmed before the comparison, while the case of the address
  // counts.
  const Row rows[] = {
      {"cancelled", false, "other", "1", false},   {"same", true, "host", "9877", false},
      {"address", true, "host2", "9877", true},    {"only the port", true, "host", "9878", true},
      {"case counts", true, "HOST", "9877", true}, {"blanks do not", true, " host ", " 9877", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ServerChanged(row.ok, row.address, row.port, "host", 9877), row.changed);
  }
}

TEST(FastLinkRows, AddAndDelete) {
  TFastLinkRows rows;
  // The name is stored trimmed, which is why "Notes" on the next line is already a duplicate.
  EXPECT_TRUE(rows.AddFastLink(" Notes ", "/tmp/a"));
  EXPECT_FALSE(rows.AddFastLink("Notes", "/tmp/b")) << "same name";
  EXPECT_FALSE(rows.AddFastLink("NOTES", "/tmp/b")) << "one key of the settings file";
  EXPECT_FALSE(rows.AddFastLink("   ", "/tmp/b"));
  // In the settings file "=" ends the key, so a name holding one could not be read back.
  EXPECT_FALSE(rows.AddFastLink("a=b", "/tmp/b")) << "no key of the settings file";
  EXPECT_TRUE(rows.AddFastLink("Other", "/tmp/c"));
  ASSERT_EQ(rows.Rows().size(), 2u);
  EXPECT_EQ(rows.Rows()[0].Name, "Notes");
  // With two rows the valid indexes are 0 and 1; 2 is refused and nothing is deleted.
  EXPECT_FALSE(rows.DeleteFastLinkRow(2));
  EXPECT_TRUE(rows.DeleteFastLinkRow(0));
  TTarrFastLinks out;
  rows.GetFastLinks(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Name, "Other");
}

TEST(FastLinkEntry, ValidationOrder) {
  TTempFolder dir;
  const std::string file = WriteFileBytes(dir.Path() / "doc.txt", "x").string();
  struct Row {
    const char* name;
    const char* menuName;
    std::string path;
    std::string_view message;
    TMenuEntryField focus;
    bool selectPath;
  };
  // The checks run in this order: name given, path given, file exists, name free. The last row
  // passes them all, and its blanks test the trimming.
  const Row rows[] = {
      {"empty name first", " ", "", texts::EmptyMenuName, TMenuEntryField::Name, false},
      {"empty path", "New", "  ", texts::EmptyMenuPath, TMenuEntryField::Path, false},
      {"missing file", "New", (dir.Path() / "none").string(), texts::MenuFileMissing, TMenuEntryField::Path, true},
      {"name taken", "Taken", file, texts::MenuNameTaken, TMenuEntryField::Name, false},
      {"taken", " New ", " " + file + " ", {}, TMenuEntryField::None, false},
  };
  TFastLinkRows links;
  ASSERT_TRUE(links.AddFastLink("Taken", file));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = row.menuName;
    std::string path = row.path;
    // An accepted entry joins links at once: the list starts with "Taken" and holds "New" as well
    // after the last row. The refused rows must leave it alone, or the size of 2 below would not
    // hold.
    const TMenuEntryCheck check = CheckMenuEntry(name, path, links);
    EXPECT_EQ(check.Ok, row.message.empty());
    EXPECT_EQ(check.Message, row.message);
    EXPECT_EQ(check.Focus, row.focus);
    EXPECT_EQ(check.SelectPath, row.selectPath);
  }
  ASSERT_EQ(links.Rows().size(), 2u);
  EXPECT_EQ(links.Rows()[1].Name, "New");
  EXPECT_EQ(links.Rows()[1].Path, file) << "both fields trimmed";
}

TEST(SettingsWindow, OkWritesEverything) {
  TSettingsFixture files;
  TIpValues values;
  // The address has a port of its own, but the port field decides: the host is cut before the
  // colon, and "09877" is read as decimal 9877, not 8080.
  values.Fields = {"10.0.0.5:8080", "09877", ""};
  values.PlaySound = false;
  values.PlayLoop = true;
  values.AutoStart = false;
  values.MenuSendFile = true;
  values.Links = {{"Doc", "/tmp/doc", 0}};
  ASSERT_TRUE(SaveIpValues(files.Settings(), values));
  const TClientConfig config = files.Settings().ReadSettings();
  EXPECT_EQ(config.ServerAddress, "10.0.0.5:8080");
  EXPECT_EQ(config.ServerHost, "10.0.0.5");
  EXPECT_EQ(config.ServerPort, 9877);
  EXPECT_FALSE(config.SoundOn);
  EXPECT_TRUE(files.Settings().ReadMenuSendFile());
  EXPECT_FALSE(files.Settings().ApplyAutostart());
  ASSERT_EQ(files.Settings().LoadFastLinks().size(), 1u);
}

TEST(FastLinkMenu, ItemsFindTheirFiles) {
  // The handles start at 0; Build writes a distinct one into each link, which is why the list
  // cannot be const.
  TTarrFastLinks links = {{"A", "/tmp/a", 0}, {"B", Gbk("/tmp/文件"), 0}};
  TFastLinkMenu menu;
  EXPECT_FALSE(menu.Visible());
  menu.Build(links);
  EXPECT_TRUE(menu.Visible());
  EXPECT_NE(links[0].MenuHandle, links[1].MenuHandle);
  EXPECT_EQ(menu.PathOf(links[0].MenuHandle), std::filesystem::path("/tmp/a"));
  EXPECT_EQ(menu.PathOf(links[1].MenuHandle), std::filesystem::path("/tmp/文件")) << "GBK paths become local paths";
  // No item was given handle 99, so the lookup yields nullopt rather than a path.
  EXPECT_EQ(menu.PathOf(99), std::nullopt);
  TTarrFastLinks none;
  // Building again replaces the old items, and an empty list hides the menu.
  menu.Build(none);
  EXPECT_FALSE(menu.Visible());
}

}  // namespace
}  // namespace arv::test
