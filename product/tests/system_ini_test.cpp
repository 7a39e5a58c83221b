/*
 * Checks the system.ini key table, the shipped template and reads and writes of a real file. The
 * first test needs only the table, the second reads the template folder named by
 * ARVONA_TEMPLATES_DIR, and the third works in a temporary folder, so the template is not written
 * to.
 */
#include "arv/product/system_ini.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

TEST(SystemIni, EveryKeyHasExactlyOneRow) {
  std::set<int> ids;
  std::set<std::string> names;
  for (const TSystemIniEntry& e : SystemIniEntries()) {
    EXPECT_TRUE(ids.insert(static_cast<int>(e.id)).second) << e.key << " listed twice";
    EXPECT_TRUE(names.insert(std::string(e.section) + "/" + std::string(e.key)).second) << e.key;
    // Compares addresses, not contents: the lookup has to return the table's own row, and a copy
    // would fail.
    EXPECT_EQ(&SystemIniEntry(e.id), &e);
  }
  // Counts on enumerators running from 0 without gaps and on FreeDisk being the last one.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(TSystemIniKey::FreeDisk) + 1) << "an enumerator lacks its row";
}

TEST(SystemIni, TheTemplateHoldsWhatTheServerNeedsButNoSecret) {
  const TIniFile ini(std::filesystem::path(ARVONA_TEMPLATES_DIR) / "system.ini");
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::Host), "localhost");
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::User), "") << "no account is built in";
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::Password), "") << "no password is built in";
  EXPECT_FALSE(ReadSystemIni(ini, TSystemIniKey::Db).empty());
  EXPECT_FALSE(ReadSystemIni(ini, TSystemIniKey::VersionNo).empty());
  // The fallback -1 makes a missing port fail this check too.
  EXPECT_GT(ini.ReadInteger("serves", "socketport", -1), 0);
  EXPECT_FALSE(ini.ValueExists("serves", "savetime")) << "the server stamps it at its first start";
}

TEST(SystemIni, AbsentKeysReadAsTheTableDefaultAndWritesGoToTheirSection) {
  TTempFolder dir;
  TIniFile ini(dir.Path() / "system.ini", SystemIniMode);
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::SocketPort), "-1");
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::FreeDisk), "10");
  ASSERT_TRUE(WriteSystemIni(ini, TSystemIniKey::Password, "secret"));
  EXPECT_EQ(ini.ReadString("system", "password", ""), "secret");
  EXPECT_EQ(ModeOf(ini.Path()), 0600u) << "system.ini holds the database password";
}

}  // namespace
}  // namespace arv::test
