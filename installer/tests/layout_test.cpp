/*
 * Lays out installations from a throwaway media folder and checks what they leave on disk, in an
 * in-memory key store and in the written ini files. The fixture builds the media and one valid set
 * of options, and both tests start from that set. The first test runs three layouts whose order
 * matters: the second needs the tree of the first, and the third takes its database folder from
 * it. The second test spoils one option at a time and expects a message and no product key.
 */
#include "arv/installer/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "arv/platform/core/ini_file.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_tree.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    CopyTemplates(media_);
    fs::create_directories(media_ / "oa");
    WriteFileBytes(media_ / "oa/index.php", "<?php echo 'OA';\n");
    fs::create_directories(media_ / "serv");
    WriteFileBytes(media_ / "serv/Tallyhive_Server", "program");
  }
  // The folder goes in with a trailing slash, while the test expects the stored CopyPath without
  // one. The user name is left at its default, which the UserName checks below rely on.
  TLayoutOptions Options(const fs::path& folder) const {
    TLayoutOptions o;
    o.media = media_;
    o.copyPath = folder.string() + "/";
    o.webHost = "192.0.2.7";
    o.webPort = 8081;
    o.mysqlPort = 23307;
    o.serverPort = 8899;
    o.projectName = "OA";
    o.compName = "Company";
    o.schemaFile = ARVONA_OA_SCHEMA;
    return o;
  }

  // Must stay above media_: members are initialised in the order they are declared, and media_
  // takes its path from this folder.
  TTempFolder dir_;
  fs::path media_ = dir_.Path() / "media" / "lumOA";
  TMemoryKeyStore store_;
};

TEST_F(LayoutTest, LaysOutTreeKeyConfigurationAndDatabase) {
  const fs::path folder = dir_.Path() / "inst";
  std::string error;
  ASSERT_TRUE(LayOutInstallation(Options(folder), store_, &error)) << error;
  const TInstalledTree tree(folder / "lumOA");

  struct Value {
    std::string_view name;
    std::string expected;
  } values[] = {
      {ProductValue::CopyPath, folder.string()}, {ProductValue::DocRoot, "lumOA"},
      {ProductValue::ProjectName, "OA"},        {ProductValue::CompName, "Company"},
      {ProductValue::UserName, ""},             {ProductValue::ApacheMySQL, "Vigil_oa"},
      {ProductValue::DocSize, "40000000"},      {ProductValue::Version, "0"},
      {ProductValue::MyODBCName, "ArvMyODBC"},  {ProductValue::UninstallKeyName, "ARVOA"},
      {ProductValue::IP, "192.0.2.7"},          {ProductValue::Port, "8081"},
      {ProductValue::MySQLPort, "23307"},
  };
  for (const Value& v : values) EXPECT_EQ(ReadProductValue(store_, v.name), v.expected) << v.name;
  // The table above expects an empty string for UserName, which an absent value gives as well, so
  // only this check tells "not written" from "written empty".
  EXPECT_FALSE(store_.ValueExists(TKeyRoot::LocalMachine, ProductKeyPath, ProductValue::UserName))
      << "an empty user name is not written";
  EXPECT_EQ(ReadRootPath(store_), tree.Root());

  for (std::string_view f : InstalledTreeFolders()) EXPECT_TRUE(fs::is_directory(tree.Root() / f)) << f;
  EXPECT_EQ(ReadFileBytes(tree.ServDir() / "Tallyhive_Server"), "program");
  EXPECT_TRUE(fs::exists(tree.IndexPhp()));
  EXPECT_TRUE(fs::is_directory(tree.DataDir() / "mysql")) << "system tables made";
  // MyISAM keeps the rows of a table in a .MYD file, so this one file shows both that the schema
  // was loaded and which engine made the table.
  EXPECT_TRUE(fs::exists(tree.DatabaseDir("arvona") / "ADEPART.MYD")) << "schema loaded as MyISAM";
  EXPECT_NE(ReadFileBytes(tree.MymyCnf()).find("port=23307"), std::string::npos);

  const TIniFile ini(tree.SystemIni());
  // The file holds the database password in plain text, so only its owner may read or write it.
  EXPECT_EQ(ModeOf(tree.SystemIni()), 0600u);
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::Host), "127.0.0.1:23307");
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::User), "arvona");
  const std::string password = ReadSystemIni(ini, TSystemIniKey::Password);
  EXPECT_EQ(password.size(), 24u);
  // The search finds no character outside the set, so the 24 characters are letters and digits,
  // with nothing that would need quoting in an ini file.
  EXPECT_EQ(password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(ReadSystemIni(ini, TSystemIniKey::SocketPort), "8899");

  // Into a tree that exists already: refused before anything is written.
  TMemoryKeyStore other;
  // The options are the same but the store is a fresh one. Its CopyPath can then be empty only
  // because the refusal came before the key was written.
  EXPECT_FALSE(LayOutInstallation(Options(folder), other, &error));
  EXPECT_NE(error.find("not empty"), std::string::npos) << error;
  EXPECT_EQ(ReadProductValue(other, ProductValue::CopyPath), "");

  // Media that carries a database folder: it is used as it is, with a new password of its own.
  fs::copy(tree.DataDir(), media_ / "data", fs::copy_options::recursive);
  // Only the media's copy of the database has this file. Finding it in the second tree shows that
  // the folder was copied rather than made anew from the schema.
  WriteFileBytes(media_ / "data/arvona/media-marker", "x");
  const fs::path second = dir_.Path() / "second";
  ASSERT_TRUE(LayOutInstallation(Options(second), other, &error)) << error;
  EXPECT_TRUE(fs::exists(second / "lumOA/data/arvona/media-marker"));
  const std::string secondPassword = TIniFile(second / "lumOA/oa/config/system.ini").ReadString("system", "password", "");
  EXPECT_EQ(secondPassword.size(), 24u);
  EXPECT_NE(secondPassword, password) << "every installation gets its own password";
}

TEST_F(LayoutTest, RefusesBadOptionsWithAMessage) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to a plain function pointer, so each row can carry its own
    // change to the options.
    void (*change)(TLayoutOptions&);
  } cases[] = {
      {"relative folder", [](TLayoutOptions& o) { o.copyPath = "relative/folder"; }},
      {"empty folder", [](TLayoutOptions& o) { o.copyPath = "  "; }},
      {"no database port", [](TLayoutOptions& o) { o.mysqlPort = 0; }},
      {"web port too big", [](TLayoutOptions& o) { o.webPort = 70000; }},
      {"no media", [](TLayoutOptions& o) { o.media = "/nonexistent/lumOA"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutOptions o = Options(dir_.Path() / "bad");
    // Options, store and message are new for each row, so a refusal can only come from the one
    // changed value, for example 70000, which is above the highest TCP port, 65535. The row with
    // two blanks shows that a blank folder counts as an empty one.
    c.change(o);
    TMemoryKeyStore store;
    std::string error;
    EXPECT_FALSE(LayOutInstallation(o, store, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(store.KeyExists(TKeyRoot::LocalMachine, ProductKeyPath)) << "nothing written";
  }
}

}  // namespace
}  // namespace arv::test
