/*
 * Checks the registry helpers against a key store kept in files: reading, writing and deleting
 * strings, and the narrower calls for uninstall entries and RunServices values. The tests write
 * through the helpers and then ask the store directly which keys and values exist, so a helper's
 * answer is compared with what it really left behind. Much of the weight lies on names that could
 * reach a wrong key, and on which missing things count as a failure.
 */
#include "arv/common/registry_helpers.h"

#include <gtest/gtest.h>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

constexpr TKeyRoot LM = TKeyRoot::LocalMachine;

// On the file-backed store, as the installer and the uninstaller use it.
class RegistryHelpersTest : public ::testing::Test {
 protected:
  TTempFolder dir_;
  // The store works inside dir_, so dir_ must be declared first: it is then built before the store
  // and removed after it.
  TFileKeyStore store_{dir_.Path()};
};

TEST_F(RegistryHelpersTest, AMissingKeyReadsEmptyAndIsNotCreated) {
  EXPECT_EQ(ReadRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", "CopyPath"), "");
  // Not even the upper part of the path may appear through a read.
  EXPECT_FALSE(store_.KeyExists(LM, "\\Software\\Arvona"));
  ASSERT_TRUE(WriteRegString(store_, LM, "\\Software\\Arvona\\", "Other", "x"));
  EXPECT_EQ(ReadRegString(store_, LM, "\\Software\\Arvona\\", "Missing"), "") << "a missing value of a key that exists";
}

TEST_F(RegistryHelpersTest, AWriteCreatesTheParentsAndPathsIgnoreCaseAndTheLeadingBackslash) {
  std::string error;
  ASSERT_TRUE(WriteRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", "CopyPath", "/opt/Arvona", &error))
      << error;
  // The parents were never written by name. They are asked for with and without the leading
  // backslash, which must make no difference.
  for (const char* parent : {"Software", "\\Software\\Arvona", "Software\\Arvona\\tallyhive"})
    EXPECT_TRUE(store_.KeyExists(LM, parent)) << parent;
  // The value's name ignores case as the key path does, and the closing backslash may be left out.
  EXPECT_EQ(ReadRegString(store_, LM, "software\\ARVONA\\Tallyhive\\LUMOA-2.0", "copypath"), "/opt/Arvona");
  EXPECT_EQ(ReadRegString(store_, TKeyRoot::CurrentUser, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", "CopyPath"),
            "")
      << "the other root";
}

TEST_F(RegistryHelpersTest, DeletingAKeyTakesItsWholeTreeAndAMissingKeyIsNoFailure) {
  ASSERT_TRUE(WriteRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", "CopyPath", "/opt"));
  ASSERT_TRUE(WriteRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\Sub\\Deeper", "v", "1"));
  // This key differs from the deleted one only in its last character, so a delete that matched by
  // a shared beginning would take it too.
  ASSERT_TRUE(WriteRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.1\\", "keep", "me"));
  std::string error;
  ASSERT_TRUE(DeleteRegKey(store_, LM, "\\SOFTWARE\\arvona\\tallyhive\\lumOA-2.0\\", &error)) << error;
  EXPECT_FALSE(store_.KeyExists(LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\Sub\\Deeper"));
  EXPECT_FALSE(store_.KeyExists(LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0"));
  EXPECT_EQ(ReadRegString(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.1\\", "keep"), "me") << "a sibling";
  // The key is already gone, and the answer is still true: the caller wanted it absent and it is.
  EXPECT_TRUE(DeleteRegKey(store_, LM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", &error)) << error;
}

TEST_F(RegistryHelpersTest, TheUninstallEntryIsOneKeyBelowUninstall) {
  std::string error;
  // The display name is GBK bytes, not UTF-8, and must come back byte for byte.
  ASSERT_TRUE(WriteUninstallEntry(store_, "ARVOA", "OA\xD7\xD4\xB6\xAF", "/var/lib/arvona/windows/ArvUninstall", &error))
      << error;
  EXPECT_EQ(ReadRegString(store_, LM, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ARVOA\\",
                          "DisplayName"),
            "OA\xD7\xD4\xB6\xAF");
  EXPECT_EQ(ReadRegString(store_, LM, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ARVOA\\",
                          "UninstallString"),
            "/var/lib/arvona/windows/ArvUninstall");
  // A GBK name whose second byte is "\" is one name.
  ASSERT_TRUE(WriteUninstallEntry(store_, "A\x81\x5C", "x", "y", &error)) << error;
  // The two names are ARVOA and the GBK one. Byte 5C is the second half of a character here, so it
  // must not split the path.
  EXPECT_EQ(store_.GetKeyNames(LM, std::string(UninstallKeyPath)).size(), 2u);
  for (const char* bad : {"", "ARVOA\\..", "\\"}) {
    // An empty name would put the values on the Uninstall key itself, which the next check looks
    // for; a name with a separator could lead to another key.
    EXPECT_FALSE(WriteUninstallEntry(store_, bad, "x", "y", &error)) << bad;
    EXPECT_FALSE(store_.ValueExists(LM, std::string(UninstallKeyPath), "DisplayName")) << bad;
  }

  // The removal takes away only the one key it names.
  for (const char* bad : {"ARVOA\\", "\\", "ARVOA\\.."}) {
    // Even a closing backslash is refused, although ordinary key paths allow it: the name must be
    // a single key name.
    EXPECT_FALSE(DeleteUninstallEntry(store_, bad, &error)) << bad;
    EXPECT_EQ(store_.GetKeyNames(LM, std::string(UninstallKeyPath)).size(), 2u) << bad;
  }
  // Removing with an empty name succeeds without touching anything, while writing with one fails.
  EXPECT_TRUE(DeleteUninstallEntry(store_, "", &error)) << "an empty name: nothing to do";
  EXPECT_EQ(store_.GetKeyNames(LM, std::string(UninstallKeyPath)).size(), 2u);
  // The entry was written as ARVOA, so the removal ignores case; the remaining name shows that the
  // GBK bytes were kept whole.
  ASSERT_TRUE(DeleteUninstallEntry(store_, "arvoa", &error)) << error;
  EXPECT_EQ(store_.GetKeyNames(LM, std::string(UninstallKeyPath)), std::vector<std::string>{"A\x81\x5C"});
}

TEST_F(RegistryHelpersTest, ARunServicesValueGoesByItsName) {
  ASSERT_TRUE(WriteRegString(store_, LM, std::string(RunServicesKeyPath), "OAServer", "x"));
  ASSERT_TRUE(WriteRegString(store_, LM, std::string(RunServicesKeyPath), "Other", "y"));
  // Unlike the deletion of a key, an empty or missing value name is answered with false here, so
  // the caller can tell that nothing was removed.
  EXPECT_FALSE(DeleteRunServicesValue(store_, "")) << "an empty name deletes nothing";
  EXPECT_FALSE(DeleteRunServicesValue(store_, "Missing"));
  EXPECT_TRUE(DeleteRunServicesValue(store_, "OAServer"));
  EXPECT_EQ(store_.GetValueNames(LM, std::string(RunServicesKeyPath)), std::vector<std::string>{"Other"});
}

}  // namespace
}  // namespace arv::test
