/*
 * Tests how the handset account and the gateway settings are kept in the client's INI file. Each
 * test has its own temporary folder, builds short-lived stores over one settings object, and
 * checks results by loading them again or by reading and writing the raw values through a separate
 * INI object.
 */
#include "arv/client/sms/handset_account.h"

#include <gtest/gtest.h>

#include "arv/client/core/client_settings.h"
#include "arv/client/core/client_shell.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

class HandsetStoreTest : public ::testing::Test {
 protected:
  // The fallback text tells an absent key from one stored empty.
  std::string Stored(std::string_view key) const { return TIniFile(file_).ReadString("SYSTEM", key, "<missing>"); }

  test::TTempFolder dir_;
  // The members build on each other in this order: the folder first, then the paths inside it,
  // then the settings. The changed XDG_CONFIG_HOME keeps the autostart lookups inside the
  // temporary folder.
  test::TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  fs::path file_ = dir_.Path() / "system32" / std::string(ClientSettingsFileName);
  TClientSettings settings_{file_, "/opt/tallyhive/Tallyhive"};
};

TEST_F(HandsetStoreTest, MissingAccountReadsEmpty) {
  const THandsetAccount account = THandsetStore(settings_).LoadAccount();
  EXPECT_EQ(account.Name, "");
  EXPECT_EQ(account.Pass, "");
  EXPECT_FALSE(account.Complete());
  EXPECT_FALSE(fs::exists(file_)) << "reading creates nothing";
}

TEST_F(HandsetStoreTest, AccountIsStoredScrambledUnderTheKeyAndReadBackAsTyped) {
  const std::string pass = " p\xC3\xDC \xC2\xEB ";  // GBK, with blanks at both ends
  ASSERT_TRUE(THandsetStore(settings_, "Zq").SaveAccount({"13800000000", pass}));
  EXPECT_EQ(Stored("HandsetName"), ScrambleText("Zq", "13800000000"));
  EXPECT_EQ(Stored("HandsetPass"), ScrambleText("Zq", pass));
  const THandsetAccount back = THandsetStore(settings_, "Zq").LoadAccount();
  EXPECT_EQ(back.Name, "13800000000");
  EXPECT_EQ(back.Pass, pass) << "not trimmed";
  EXPECT_NE(THandsetStore(settings_, "Yq").LoadAccount().Pass, pass) << "the key matters";
  // The stored text was scrambled with "Zq", so the default key need not give the typed password
  // back. The expected value is therefore computed from the same stored text with the default key.
  EXPECT_EQ(THandsetStore(settings_, "").LoadAccount().Pass,
            UnscrambleText(DefaultHandsetKey(), ScrambleText("Zq", pass)))
      << "an empty key is the default key";
}

TEST_F(HandsetStoreTest, TheDefaultKeyHasTwoCharacters) { EXPECT_EQ(DefaultHandsetKey().size(), 2u); }

TEST_F(HandsetStoreTest, FileIsTheOwnersAloneAndAutostartIsLeftAlone) {
  ASSERT_TRUE(settings_.SetAutostart(false));
  // Makes sure the entry is absent before saving, so that the check after it can blame only the
  // save.
  ASSERT_FALSE(fs::exists(AutostartEntryPath(AutostartEntryId)));
  ASSERT_TRUE(THandsetStore(settings_).SaveAccount({"13800000000", "secret"}));
  EXPECT_EQ(test::ModeOf(file_), 0600u);
  EXPECT_FALSE(fs::exists(AutostartEntryPath(AutostartEntryId))) << "saving the account starts nothing at logon";
  EXPECT_EQ(TIniFile(file_).ReadString("SYSTEM", "AUTOSTART", ""), "0");
}

TEST_F(HandsetStoreTest, SaveFailsWhenTheFileCannotBeWritten) {
  fs::create_directories(file_.parent_path());
  // A folder in the file's place makes the write fail even for root, whom permission bits would
  // not stop.
  fs::create_directories(file_);  // a folder where the file should be
  std::string error;
  EXPECT_FALSE(THandsetStore(settings_).SaveAccount({"13800000000", "secret"}, &error));
  EXPECT_FALSE(error.empty());
  // The error text may be shown or logged, so it must not carry the password.
  EXPECT_EQ(error.find("secret"), std::string::npos);
}

TEST_F(HandsetStoreTest, GatewaySettingsAreReadAsWritten) {
  THandsetStore store(settings_);
  EXPECT_EQ(store.GatewayHost(), "") << "no host is built in";
  EXPECT_EQ(store.RegisterPage(), "");
  TIniFile ini(file_);
  fs::create_directories(file_.parent_path());
  ASSERT_TRUE(ini.WriteString("SYSTEM", "SMSHOST", "https://sms.example.com:8443"));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "SMSREGPAGE", "https://sms.example.com/reg.jsp"));
  // The same store object read empty values above, so this also shows that it does not hold on to
  // what it read first.
  EXPECT_EQ(store.GatewayHost(), "https://sms.example.com:8443");
  EXPECT_EQ(store.RegisterPage(), "https://sms.example.com/reg.jsp");
}

}  // namespace
}  // namespace arv
