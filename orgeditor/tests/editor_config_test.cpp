// Where the editor finds its installation and its database, and the staff passwords it writes.
#include "arv/orgeditor/editor_config.h"

#include <gtest/gtest.h>

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/org_editor.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/product/product_key.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Checks how a host text is split into server and port, how a product key in memory and a
// system.ini in a temporary folder become a TEditorConfig, and which password text a change of
// staff code writes. The host and password tests are tables over free functions. The install tests
// share a fixture that fills the key before each case but leaves system.ini to the case, so that
// the missing file can be tested too.
TEST(EditorConfigTest, DatabaseHostWithTheServersParser) {
  struct Row {
    const char* host;
    const char* server;
    int port;
  };
  // A port that is empty, no number or above 65535 discards the server name as well: "name:70000"
  // gives localhost and 3306, not name and 3306. A leading zero stays decimal, so 03307 is 3307.
  const Row rows[] = {
      {"127.0.0.1:3307", "127.0.0.1", 3307},
      {"localhost", "localhost", 3306},
      {"db.example", "db.example", 3306},
      {"127.0.0.1:03307", "127.0.0.1", 3307},
      {"name:abc", "localhost", 3306},
      {"name:", "localhost", 3306},
      {"name:70000", "localhost", 3306},
  };
  for (const Row& r : rows) {
    const TDbHost host = EditorDatabaseHost(r.host);
    EXPECT_EQ(host.host, r.server) << r.host;
    EXPECT_EQ(host.port, r.port) << r.host;
  }
}

class EditorInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteProductValue(store_, ProductValue::CopyPath, dir_.Path().string());
    WriteProductValue(store_, ProductValue::DocRoot, "lumOA");
    WriteProductValue(store_, ProductValue::CompName, Gbk("示例公司"));
    WriteProductValue(store_, ProductValue::IP, "10.0.0.5");
    WriteProductValue(store_, ProductValue::Port, "8080");
  }
  // Has to follow the values written in SetUp: the loader looks below CopyPath, then DocRoot
  // ("lumOA"), then oa/config.
  fs::path SystemIni() const { return dir_.Path() / "lumOA" / "oa" / "config" / "system.ini"; }

  TTempFolder dir_;
  TMemoryKeyStore store_;
};

TEST_F(EditorInstallTest, ReadsTheKeyAndSystemIni) {
  WriteFileBytes(SystemIni(), "[system]\nhost=127.0.0.1:3307\nuser=oa\npassword=p'w\ndb=arvona\n");
  TEditorConfig config;
  ASSERT_TRUE(LoadEditorConfig(store_, config));
  EXPECT_EQ(config.CompName, Gbk("示例公司"));
  EXPECT_EQ(EditorWebAddress(config), "http://10.0.0.5:8080");
  EXPECT_EQ(config.Database.host, "127.0.0.1");
  EXPECT_EQ(config.Database.port, 3307u);
  EXPECT_EQ(config.Database.user, "oa");
  EXPECT_EQ(config.Database.password, "p'w");
  EXPECT_EQ(config.Database.database, "arvona");
}

TEST_F(EditorInstallTest, DamagedInstallations) {
  // The order of the steps matters: the first load needs the tree without its file, the second a
  // whole key. The file then stays in place, so the last two failures come from the key and not
  // from system.ini.
  TEditorConfig config;
  EXPECT_FALSE(LoadEditorConfig(store_, config)) << "no system.ini in the tree";
  WriteFileBytes(SystemIni(), "[system]\ndb=arvona\n");
  EXPECT_TRUE(LoadEditorConfig(store_, config));
  EXPECT_EQ(config.Database.host, "localhost") << "the template's host";
  store_.DeleteValue(TKeyRoot::LocalMachine, ProductKeyPath, ProductValue::CopyPath);
  EXPECT_FALSE(LoadEditorConfig(store_, config)) << "no install folder";
  EXPECT_FALSE(LoadEditorConfig(TMemoryKeyStore(), config)) << "no product key at all";
}

TEST(StaffPasswordTest, InitialPasswordIsTheCodeAsShown) {
  EXPECT_EQ(InitialPassword("ZHANG"), ScrambleText("ZHANG", "ZHANG"));
}

TEST(StaffPasswordTest, AChangeKeepsThePasswordUnlessAskedToReset) {
  const std::string own = ScrambleText("OLD1", "s3cret");
  struct Row {
    const char* what;
    std::string oldCode, newCode, stored;
    bool reset;
    std::optional<std::string> written;
  };
  // An empty written means that the stored password is left alone. The stored text depends on the
  // code, so a new code needs "s3cret" scrambled again under NEW2. The initial password is
  // recognised in either case: "old1" under OLD1 becomes NEW2's initial password.
  const Row rows[] = {
      {"same code: nothing written", "OLD1", "OLD1", own, false, std::nullopt},
      {"same code, reset", "OLD1", "OLD1", own, true, InitialPassword("OLD1")},
      {"new code, own password carried over", "OLD1", "NEW2", own, false, ScrambleText("NEW2", "s3cret")},
      {"new code, reset", "OLD1", "NEW2", own, true, InitialPassword("NEW2")},
      {"new code, still the initial password", "OLD1", "NEW2", InitialPassword("OLD1"), false,
       InitialPassword("NEW2")},
      {"new code, the initial password typed in lower case", "OLD1", "NEW2", ScrambleText("OLD1", "old1"), false,
       InitialPassword("NEW2")},
      {"new code, a stored text that is no scrambled password", "OLD1", "NEW2", "x", false, std::nullopt},
      {"new code, a stored text out of the scrambler's range", "OLD1", "NEW2", "~~~~", false, std::nullopt},
      {"new code, no password", "OLD1", "NEW2", "", false, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PasswordAfterChange(r.oldCode, r.newCode, r.stored, r.reset), r.written) << r.what;
  }
}

}  // namespace
}  // namespace arv::test
