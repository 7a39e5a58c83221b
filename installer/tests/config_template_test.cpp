/*
 * Runs RewriteServerConfig on a throwaway tree and checks the live files it writes from the
 * templates in the tree's config folder. The fixture lays out the templates and puts the install
 * path and both ports into an in-memory key store, from which the rewrite takes its values. Tests
 * change a key, a template or a live file, rewrite, and read the result back from disk. A second
 * rewrite is expected to start from the templates again and carry over a few settings from the old
 * system.ini.
 */
#include "arv/installer/config_template.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_tree.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Counts matches that do not overlap, since each search resumes behind the last hit. The text
// looked for must not be empty: the search position would then stand still and the loop would not
// end.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class ServerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    CopyTemplates(tree_);
    for (const char* folder : {"mysql", "Apache/Conf", "oa/config"}) fs::create_directories(tree_ / folder);
    SetKey(ProductValue::CopyPath, dir_.Path().string());
    SetKey(ProductValue::DocRoot, "lumOA");
    SetPorts("23306", "8080");
  }
  void SetKey(std::string_view name, const std::string& value) {
    ASSERT_TRUE(WriteProductValue(store_, name, value));
  }
  void SetPorts(const std::string& db, const std::string& web) {
    SetKey(ProductValue::MySQLPort, db);
    SetKey(ProductValue::Port, web);
  }
  std::string Live(const char* file) const { return ReadFileBytes(tree_ / file); }

  // dir_ has to stay above tree_: members are initialised in the order of their declaration, and
  // tree_ is built from dir_'s path.
  TTempFolder dir_;
  fs::path tree_ = dir_.Path() / "lumOA";
  TMemoryKeyStore store_;
};

TEST_F(ServerConfigTest, EveryPlaceholderIsReplacedAndTheTemplatesStayAsTheyWere) {
  std::string error;
  ASSERT_TRUE(RewriteServerConfig(store_, &error)) << error;
  const std::string root = tree_.string();

  const std::string cnf = Live("mysql/mymy.cnf");
  EXPECT_EQ(Count(cnf, "port=23306"), 2u) << "server and client sections\n" << cnf;
  EXPECT_NE(cnf.find("datadir=" + root + "/data"), std::string::npos) << cnf;
  EXPECT_NE(cnf.find("bind-address=127.0.0.1"), std::string::npos) << "loopback only";

  const std::string php = Live("Apache/php.ini");
  EXPECT_NE(php.find("mysql.default_port =23306"), std::string::npos) << php;
  EXPECT_NE(php.find(root + "/bin/ZendOptimizer.dll"), std::string::npos) << php;

  const std::string httpd = Live("Apache/Conf/httpd.conf");
  EXPECT_NE(httpd.find("Define Port 8080"), std::string::npos) << httpd;
  EXPECT_NE(httpd.find("DocumentRoot \"" + root + "/oa\""), std::string::npos) << httpd;

  EXPECT_NE(Live("oa/config/system.ini").find("host=127.0.0.1:23306"), std::string::npos);

  // The checks above look for new values in chosen places. This loop looks for leftovers in each
  // live file, so an occurrence that a replacement passed over is found too.
  for (const TConfigTemplate& t : ConfigTemplates()) {
    SCOPED_TRACE(t.liveFile);
    const std::string live = ReadFileBytes(tree_ / t.liveFile);
    EXPECT_EQ(live.find("C:\\lumOA"), std::string::npos);
    EXPECT_EQ(live.find("2001"), std::string::npos);
    EXPECT_EQ(live.find("Port 2000"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(tree_ / "config" / t.templateName),
              ReadFileBytes(fs::path(ARVONA_TEMPLATES_DIR) / t.templateName))
        << "templates are never changed";
  }
  EXPECT_EQ(ModeOf(tree_ / "oa/config/system.ini"), 0600u) << "it will hold the password";
  EXPECT_EQ(ModeOf(tree_ / "Apache/Conf/httpd.conf"), 0644u);
}

TEST_F(ServerConfigTest, ARewriteWithOtherPortsStartsAgainFromTheTemplates) {
  ASSERT_TRUE(RewriteServerConfig(store_));
  SetPorts("24406", "80");
  std::string error;
  ASSERT_TRUE(RewriteServerConfig(store_, &error)) << error;
  EXPECT_NE(Live("mysql/mymy.cnf").find("port=24406"), std::string::npos);
  EXPECT_EQ(Live("mysql/mymy.cnf").find("23306"), std::string::npos);
  // The line end belongs to the match: without it, "Define Port 80" would also be found in a
  // "Define Port 8080" left from the first rewrite.
  EXPECT_NE(Live("Apache/Conf/httpd.conf").find("Define Port 80\r\n"), std::string::npos);
  EXPECT_NE(Live("oa/config/system.ini").find("host=127.0.0.1:24406\r\n"), std::string::npos);
}

TEST_F(ServerConfigTest, TheInstallationsOwnAccountAndServerPortSurviveARewrite) {
  ASSERT_TRUE(RewriteServerConfig(store_));
  {
    // The account and the socket port must be carried over; workdir is the control that shows the
    // old file is not kept as a whole.
    TIniFile live(tree_ / "oa/config/system.ini");
    ASSERT_TRUE(live.WriteString("system", "user", "arvona"));
    ASSERT_TRUE(live.WriteString("system", "password", "s3cret"));
    ASSERT_TRUE(live.WriteString("serves", "socketport", "9911"));
    ASSERT_TRUE(live.WriteString("backup", "workdir", "/backups"));
  }
  SetPorts("24406", "80");
  std::string error;
  ASSERT_TRUE(RewriteServerConfig(store_, &error)) << error;
  const TIniFile live(tree_ / "oa/config/system.ini");
  EXPECT_EQ(live.ReadString("system", "host", ""), "127.0.0.1:24406");
  EXPECT_EQ(live.ReadString("system", "user", ""), "arvona");
  EXPECT_EQ(live.ReadString("system", "password", ""), "s3cret");
  EXPECT_EQ(live.ReadString("serves", "socketport", ""), "9911");
  EXPECT_EQ(live.ReadString("backup", "workdir", "<none>"), "<none>") << "the rest comes from the template";
  EXPECT_EQ(ModeOf(tree_ / "oa/config/system.ini"), 0600u);
}

TEST_F(ServerConfigTest, TheTreeIsTheFixedFolderNameWhateverDocRootSays) {
  SetKey(ProductValue::DocRoot, "elsewhere");
  ASSERT_TRUE(RewriteServerConfig(store_));
  EXPECT_TRUE(fs::exists(tree_ / "mysql/mymy.cnf"));
}

TEST_F(ServerConfigTest, AnEmptyKeyValueFailsBeforeAnythingIsCopied) {
  for (std::string_view name : {ProductValue::CopyPath, ProductValue::MySQLPort, ProductValue::Port}) {
    SCOPED_TRACE(name);
    // Each round fills a new store with the fixture's values, except that the one under test is
    // stored empty, so the failure can be laid to that value alone.
    TMemoryKeyStore store;
    for (std::string_view other : {ProductValue::CopyPath, ProductValue::MySQLPort, ProductValue::Port})
      ASSERT_TRUE(WriteProductValue(store, other, other == name ? "" : ReadProductValue(store_, other)));
    std::string error;
    EXPECT_FALSE(RewriteServerConfig(store, &error));
    EXPECT_FALSE(error.empty());
    for (const TConfigTemplate& t : ConfigTemplates()) EXPECT_FALSE(fs::exists(tree_ / t.liveFile)) << t.liveFile;
  }
}

TEST_F(ServerConfigTest, APlaceholderMissingFromItsFileFailsAndStopsTheLaterReplacements) {
  const auto replacements = ServerConfigReplacements(tree_, "23306", "8080");
  ASSERT_EQ(replacements.size(), 8u);
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    const TReplacement& r = replacements[i];
    SCOPED_TRACE(r.liveFile + ": " + r.oldText);
    const fs::path templ = tree_ / "config" / fs::path(r.liveFile).filename();
    const std::string original = ReadFileBytes(templ);
    WriteFileBytes(templ, ReplaceText(original, r.oldText, "(gone)"));

    std::string error;
    EXPECT_FALSE(RewriteServerConfig(store_, &error));
    EXPECT_NE(error.find(r.oldText), std::string::npos) << error;
    // Shows that the work stopped: with replacement i broken, the text that i + 1 would replace
    // must still stand in its live file. The last one, i = 7, has no successor, so there the error
    // alone is checked.
    if (i + 1 < replacements.size()) {
      const TReplacement& next = replacements[i + 1];
      EXPECT_NE(ReadFileBytes(tree_ / next.liveFile).find(next.oldText), std::string::npos)
          << "the next replacement was made after a failure";
    }
    // Put back before the next round; otherwise that round would already fail at this earlier
    // placeholder and name the wrong text.
    WriteFileBytes(templ, original);
  }
  EXPECT_TRUE(RewriteServerConfig(store_)) << "restored templates rewrite again";
}

TEST_F(ServerConfigTest, AMissingTemplateFails) {
  fs::remove(tree_ / "config/httpd.conf");
  std::string error;
  EXPECT_FALSE(RewriteServerConfig(store_, &error));
  EXPECT_NE(error.find("httpd.conf"), std::string::npos) << error;
}

// The programs themselves judge the rewritten files.
TEST_F(ServerConfigTest, ApacheAndMariaDbAcceptTheRewrittenFiles) {
  // Comes before the skip, so the rewrite itself is checked even where the servers are not
  // installed.
  ASSERT_TRUE(RewriteServerConfig(store_));
  fs::create_directories(tree_ / "oa");
  fs::create_directories(tree_ / "Apache/logs");
  if (!fs::exists("/usr/sbin/apache2") || !fs::exists("/usr/sbin/mariadbd"))
    GTEST_SKIP() << "apache2-bin or mariadb-server-core missing";
  const std::string q = "'";
  // With -t apache2 checks the configuration and exits without serving. The environment names
  // www-data as user and group when the test runs as root, otherwise the current user and group.
  const std::string apache = "if [ $(id -u) = 0 ]; then u=www-data g=www-data; else u=$(id -un) g=$(id -gn); fi; "
                             "ARV_APACHE_USER=$u ARV_APACHE_GROUP=$g /usr/sbin/apache2 -t -d " + q +
                             (tree_ / "Apache").string() + q + " -f " + q +
                             (tree_ / "Apache/Conf/httpd.conf").string() + q + " > " + q +
                             (dir_.Path() / "apache.out").string() + q + " 2>&1";
  EXPECT_EQ(std::system(apache.c_str()), 0) << ReadFileBytes(dir_.Path() / "apache.out");
  // mariadbd accepts --defaults-file only as its first option. With --verbose --help it reads the
  // file, prints the settings and exits instead of starting a server.
  const std::string mariadb = "/usr/sbin/mariadbd --defaults-file=" + q + (tree_ / "mysql/mymy.cnf").string() + q +
                              " --verbose --help > " + q + (dir_.Path() / "mariadb.out").string() + q + " 2>&1";
  EXPECT_EQ(std::system(mariadb.c_str()), 0) << ReadFileBytes(dir_.Path() / "mariadb.out");
}

}  // namespace
}  // namespace arv::test
