/*
 * Checks how the install folder is cleaned, how the root path is joined and where the values are
 * stored. The store test runs on a TMemoryKeyStore and moves from an empty store to a filled one,
 * so its steps depend on their order.
 */
#include "arv/product/product_key.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(ProductKey, InstallFolderIsTrimmedAndLosesTrailingSlashes) {
  struct Case {
    const char* name;
    const char* typed;
    const char* stored;
  } cases[] = {
      {"plain", "/opt/arvona", "/opt/arvona"},
      {"blanks around", "  /opt/arvona\t", "/opt/arvona"},
      {"trailing slashes", "/opt/arvona///", "/opt/arvona"},
      {"root stays a folder", "/", "/"},
      {"root with blanks and slashes", " // ", "/"},
      {"only blanks", "   ", ""},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormaliseInstallFolder(c.typed), c.stored);
  }
}

TEST(ProductKey, RootPathJoinsCopyPathAndDocRoot) {
  EXPECT_EQ(FormRootPath("/opt/arvona", "lumOA"), "/opt/arvona/lumOA");
  EXPECT_EQ(FormRootPath("/", "lumOA"), "/lumOA") << "the root folder gets no doubled slash";
}

TEST(ProductKey, ValuesLiveUnderTheProductPathOfLocalMachine) {
  TMemoryKeyStore store;
  EXPECT_EQ(ReadProductValue(store, ProductValue::CopyPath), "") << "missing key reads empty";
  EXPECT_TRUE(ReadRootPath(store).empty()) << "no CopyPath: no installation";

  ASSERT_TRUE(WriteProductValue(store, ProductValue::CopyPath, "/srv/oa"));
  ASSERT_TRUE(WriteProductValue(store, ProductValue::DocRoot, "lumOA"));
  // Reads past the helpers, with the outer backslashes left off and the name in lower case, so it
  // also relies on the store treating these spellings as equal.
  EXPECT_EQ(store.ReadString(TKeyRoot::LocalMachine, "Software\\Arvona\\tallyhive\\lumOA-2.0", "copypath"),
            "/srv/oa");
  EXPECT_FALSE(store.KeyExists(TKeyRoot::CurrentUser, ProductKeyPath));
  EXPECT_EQ(ReadRootPath(store), "/srv/oa/lumOA");
}

}  // namespace
}  // namespace arv
