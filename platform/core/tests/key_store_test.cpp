/*
 * Checks the behaviour of TKeyStore, a tree of keys with named string values below separate roots,
 * on an in-memory and a file-backed store. The typed tests run once per store type: the fixture
 * builds the store through an overload of MakeStore, and the tests reach it only through the
 * TKeyStore interface, so both must behave alike. FileKeyStoreTest then covers what files add,
 * namely persistence between instances, names and values with arbitrary bytes, a damaged file and
 * two processes writing at once.
 */
#include "arv/platform/core/key_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arv/testsupport/child_jobs.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

using TNames = std::vector<std::string>;

constexpr TKeyRoot kLM = TKeyRoot::LocalMachine;
constexpr TKeyRoot kCU = TKeyRoot::CurrentUser;
// Has a backslash at both ends, so the tests that pass it also depend on outer backslashes being
// ignored.
constexpr const char* kProductKey = "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\";

// The first parameter is never read; its type alone selects the overload. This is needed because
// the stores are constructed differently, one from a folder and one from nothing.
std::unique_ptr<TKeyStore> MakeStore(TMemoryKeyStore*, const std::filesystem::path&) {
  return std::make_unique<TMemoryKeyStore>();
}
std::unique_ptr<TKeyStore> MakeStore(TFileKeyStore*, const std::filesystem::path& folder) {
  return std::make_unique<TFileKeyStore>(folder);
}

template <typename Store>
class KeyStoreTest : public ::testing::Test {
 protected:
  KeyStoreTest() : store_(MakeStore(static_cast<Store*>(nullptr), folder_.Path())) {}
  // The fixture is a dependent base class in a typed test, so the tests must write this->store()
  // for the name to be found.
  TKeyStore& store() { return *store_; }

  // Must stay declared before store_. Members are initialised in this order, and building the
  // store needs the folder's path; destruction runs the other way, so the store goes before its
  // folder.
  TTempFolder folder_;
  std::unique_ptr<TKeyStore> store_;
};

using TStores = ::testing::Types<TMemoryKeyStore, TFileKeyStore>;
TYPED_TEST_SUITE(KeyStoreTest, TStores);

TYPED_TEST(KeyStoreTest, PathsIgnoreCaseAndOuterBackslashes) {
  TKeyStore& s = this->store();
  ASSERT_TRUE(s.CreateKey(kLM, kProductKey));
  // The shorter paths are parents that CreateKey made on the way. The empty path and a lone
  // backslash both name the root itself, which exists without being created.
  for (const char* path : {"\\Software\\Arvona\\tallyhive\\lumOA-2.0\\", "Software\\Arvona\\tallyhive\\lumOA-2.0",
                           "\\SOFTWARE\\arvona\\TallyHive\\LUMoa-2.0", "software\\arvona\\tallyhive\\lumoa-2.0\\",
                           "\\Software\\Arvona", "\\Software", "", "\\"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(s.KeyExists(kLM, path));
  }
  EXPECT_FALSE(s.KeyExists(kLM, "\\Software\\Other"));
  EXPECT_FALSE(s.KeyExists(kLM, "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\x"));
  EXPECT_FALSE(s.KeyExists(kCU, "\\Software")) << "roots are separate";
}

TYPED_TEST(KeyStoreTest, EmptyComponentMakesAPathInvalid) {
  TKeyStore& s = this->store();
  std::string error;
  // The literal stands for a, two backslashes and b, so the component in the middle is empty.
  EXPECT_FALSE(s.CreateKey(kLM, "a\\\\b", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(s.WriteString(kLM, "a\\\\b", "v", "x"));
  // The whole path is checked before anything is created, so not even the valid first component
  // may be left behind.
  EXPECT_FALSE(s.KeyExists(kLM, "a"));
  // A lone backslash names the root, which cannot be deleted.
  EXPECT_FALSE(s.DeleteKey(kLM, "\\"));
  EXPECT_TRUE(s.KeyExists(kLM, ""));
}

TYPED_TEST(KeyStoreTest, NamesKeepTheSpellingTheyWereCreatedWith) {
  TKeyStore& s = this->store();
  ASSERT_TRUE(s.CreateKey(kLM, "\\Software\\Arvona"));
  // Software and Arvona are found despite their different case, and only Sub is new. A store that
  // compared exactly would list each of them twice below.
  ASSERT_TRUE(s.CreateKey(kLM, "\\SOFTWARE\\arvona\\Sub"));
  ASSERT_TRUE(s.WriteString(kLM, "software", "InstallDir", "/opt"));
  // Finds the value written before, so its data becomes /srv while its name stays InstallDir.
  ASSERT_TRUE(s.WriteString(kLM, "software", "INSTALLDIR", "/srv"));
  EXPECT_EQ(s.GetKeyNames(kLM, ""), TNames{"Software"});
  EXPECT_EQ(s.GetKeyNames(kLM, "software"), TNames{"Arvona"});
  EXPECT_EQ(s.GetKeyNames(kLM, "software\\ARVONA"), TNames{"Sub"});
  EXPECT_EQ(s.GetValueNames(kLM, "Software"), TNames{"InstallDir"});
  EXPECT_EQ(s.ReadString(kLM, "Software", "installdir"), "/srv");
}

TYPED_TEST(KeyStoreTest, ListsOnlyDirectChildrenInCaseInsensitiveOrder) {
  TKeyStore& s = this->store();
  // The names are created out of order, so a sorted list cannot come from the order of creation.
  // The path k\A\deep also creates A, while deep lies one level too low to be listed under k.
  for (const char* path : {"k\\b", "k\\A\\deep", "k\\c"}) ASSERT_TRUE(s.CreateKey(kLM, path));
  for (const char* name : {"y", "X", "z"}) ASSERT_TRUE(s.WriteString(kLM, "k", name, "1"));
  EXPECT_EQ(s.GetKeyNames(kLM, "k"), (TNames{"A", "b", "c"}));
  EXPECT_EQ(s.GetValueNames(kLM, "k"), (TNames{"X", "y", "z"}));
  EXPECT_TRUE(s.GetKeyNames(kLM, "missing").empty());
  EXPECT_TRUE(s.GetValueNames(kLM, "missing").empty());
}

TYPED_TEST(KeyStoreTest, ValuesWriteReadAndDelete) {
  TKeyStore& s = this->store();
  // An absent value reads as nullopt, which keeps it apart from one that holds an empty string.
  EXPECT_EQ(s.ReadString(kLM, kProductKey, "Port"), std::nullopt);
  ASSERT_TRUE(s.WriteString(kLM, kProductKey, "Port", "8000")) << "a write creates the key";
  EXPECT_TRUE(s.KeyExists(kLM, kProductKey));
  EXPECT_TRUE(s.ValueExists(kLM, kProductKey, "PORT"));
  EXPECT_FALSE(s.ValueExists(kCU, kProductKey, "Port"));
  EXPECT_EQ(s.ReadString(kLM, kProductKey, "port"), "8000");
  // The empty name is a valid value name of its own and does not touch Port.
  ASSERT_TRUE(s.WriteString(kLM, kProductKey, "", "default value"));
  EXPECT_EQ(s.ReadString(kLM, kProductKey, ""), "default value");
  ASSERT_TRUE(s.DeleteValue(kLM, kProductKey, "pORT"));
  EXPECT_FALSE(s.ValueExists(kLM, kProductKey, "Port"));
  EXPECT_TRUE(s.DeleteValue(kLM, kProductKey, "Port")) << "deleting a missing value succeeds";
  EXPECT_TRUE(s.KeyExists(kLM, kProductKey));
}

TYPED_TEST(KeyStoreTest, DeleteKeyTakesItsSubkeysAlong) {
  TKeyStore& s = this->store();
  ASSERT_TRUE(s.WriteString(kLM, "a\\b\\c", "v", "1"));
  ASSERT_TRUE(s.WriteString(kLM, "a\\b", "v", "2"));
  // The name bb starts with b, so a delete that compared path prefixes without the separator would
  // take this key along.
  ASSERT_TRUE(s.WriteString(kLM, "a\\bb", "v", "3"));
  ASSERT_TRUE(s.DeleteKey(kLM, "\\A\\B\\"));
  EXPECT_FALSE(s.KeyExists(kLM, "a\\b"));
  EXPECT_FALSE(s.KeyExists(kLM, "a\\b\\c"));
  EXPECT_EQ(s.ReadString(kLM, "a\\b\\c", "v"), std::nullopt);
  EXPECT_EQ(s.GetKeyNames(kLM, "a"), TNames{"bb"});
  EXPECT_TRUE(s.DeleteKey(kLM, "a\\b")) << "deleting a missing key succeeds";
  ASSERT_TRUE(s.CreateKey(kLM, "a\\b"));
  EXPECT_TRUE(s.GetValueNames(kLM, "a\\b").empty()) << "a re-created key starts empty";
}

TYPED_TEST(KeyStoreTest, BackslashAsGbkTrailByteIsNoSeparator) {
  TKeyStore& s = this->store();
  const std::string gbkName = "\x81\x5C";  // second byte is "\"
  ASSERT_TRUE(s.CreateKey(kLM, "Soft\\" + gbkName));
  // Read byte by byte, the path would seem to end in an outer backslash, and the name would be cut
  // down to the lone byte 0x81.
  EXPECT_EQ(s.GetKeyNames(kLM, "Soft"), TNames{gbkName});
  // Only the final backslash is an outer one; the byte before it belongs to the pair 81 5C and has
  // to stay.
  EXPECT_TRUE(s.KeyExists(kLM, "\\Soft\\" + gbkName + "\\"));
  ASSERT_TRUE(s.CreateKey(kLM, "Soft\\\x81\x61"));
  EXPECT_FALSE(s.KeyExists(kLM, "Soft\\\x81\x41")) << "trail bytes must not be case-folded";
}

TYPED_TEST(KeyStoreTest, IntegersAsDecimalStrings) {
  TKeyStore& s = this->store();
  ASSERT_TRUE(s.WriteInteger(kCU, "k", "n", -17));
  EXPECT_EQ(s.ReadString(kCU, "k", "n"), "-17");
  EXPECT_EQ(s.ReadInteger(kCU, "k", "n"), -17);
  // None of these is as a whole a decimal number in the range of int, so each gives nullopt
  // although the string itself is stored.
  for (const char* text : {"", "12x", "x", "99999999999"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(s.WriteString(kCU, "k", "t", text));
    EXPECT_EQ(s.ReadInteger(kCU, "k", "t"), std::nullopt);
  }
}

// ---- file-backed store only

class FileKeyStoreTest : public ::testing::Test {
 protected:
  TTempFolder folder_;
};

TEST_F(FileKeyStoreTest, PersistsAcrossInstancesWithOneFilePerRoot) {
  {
    // The inner block destroys this store first, so the values read below must come from the files
    // and not from the memory of the first instance.
    TFileKeyStore store(folder_.Path());
    ASSERT_TRUE(store.WriteString(kLM, kProductKey, "Server", "10.0.0.1"));
    ASSERT_TRUE(store.WriteString(kCU, kProductKey, "User", "li"));
    ASSERT_TRUE(store.CreateKey(kLM, "\\Software\\Empty"));
  }
  TFileKeyStore store(folder_.Path());
  EXPECT_EQ(store.ReadString(kLM, kProductKey, "server"), "10.0.0.1");
  EXPECT_EQ(store.ReadString(kCU, kProductKey, "user"), "li");
  // This name exists under the other root at the same path, so finding it here would mean that the
  // roots are mixed up.
  EXPECT_EQ(store.ReadString(kLM, kProductKey, "user"), std::nullopt);
  EXPECT_TRUE(store.KeyExists(kLM, "software\\empty")) << "empty keys persist too";
  // The machine-wide file may be read by everyone, the file of the current user only by its owner.
  EXPECT_EQ(ModeOf(store.FileFor(kLM)), 0644u);
  EXPECT_EQ(ModeOf(store.FileFor(kCU)), 0600u);
}

TEST_F(FileKeyStoreTest, AnyBytesSurviveInNamesAndValues) {
  std::string every;
  // The counter is an int because an eight-bit one would never reach 256 and the loop would not
  // end. The string includes the zero byte, so names and values cannot be handled as
  // zero-terminated text.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // Combines tabs, line breaks and text that looks like a record with %41, which would come back
  // as "A" if the percent sign itself were not escaped.
  const std::string tricky = "a=b\nK\tV\r\n%41%\\x\x81\x5C";
  const std::string keyName = "key\t%\nx";
  {
    TFileKeyStore store(folder_.Path());
    ASSERT_TRUE(store.WriteString(kLM, "k", "every", every));
    ASSERT_TRUE(store.WriteString(kLM, "k", tricky, tricky));
    // Unlike the value name above, a key name cannot hold a plain backslash, since that would
    // start a new path component. The empty value must come back as "" and not as nullopt.
    ASSERT_TRUE(store.WriteString(kLM, "k\\" + keyName, "v", ""));
  }
  TFileKeyStore store(folder_.Path());
  EXPECT_EQ(store.ReadString(kLM, "k", "every"), every);
  EXPECT_EQ(store.ReadString(kLM, "k", tricky), tricky);
  EXPECT_EQ(store.GetKeyNames(kLM, "k"), TNames{keyName});
  EXPECT_EQ(store.ReadString(kLM, "k\\" + keyName, "v"), "");
}

TEST_F(FileKeyStoreTest, ReadingAMissingStoreCreatesNothing) {
  TFileKeyStore store(folder_.Path());
  EXPECT_FALSE(store.KeyExists(kLM, kProductKey));
  EXPECT_FALSE(store.ValueExists(kCU, kProductKey, "x"));
  EXPECT_EQ(store.ReadString(kLM, kProductKey, "x"), std::nullopt);
  EXPECT_TRUE(store.GetKeyNames(kLM, "").empty());
  EXPECT_TRUE(store.GetValueNames(kCU, "").empty());
  // Checked after every kind of read above, so a file made by one of them would be found.
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty());
}

TEST_F(FileKeyStoreTest, WriteIntoMissingFolderFails) {
  TFileKeyStore store(folder_.Path() / "registry");
  std::string error;
  EXPECT_FALSE(store.WriteString(kLM, "k", "v", "x", &error));
  EXPECT_FALSE(error.empty());
  // The store does not create its own folder, so a wrong path shows up as an error.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "registry"));
}

TEST_F(FileKeyStoreTest, DamagedStoreIsNotOverwritten) {
  TFileKeyStore store(folder_.Path());
  ASSERT_TRUE(store.WriteString(kLM, "k", "v", "1"));
  // The appended record holds %G1, which is no valid escape because G is not a hexadecimal digit.
  std::string damaged = ReadFileBytes(store.FileFor(kLM)) + "V\tbad%G1\tx\n";
  WriteFileBytes(store.FileFor(kLM), damaged);
  std::string error;
  EXPECT_FALSE(store.WriteString(kLM, "k", "w", "2", &error));
  EXPECT_FALSE(error.empty());
  // Writing on from a partly read store would lose the records that could not be read, so the file
  // has to stay byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(store.FileFor(kLM)), damaged);
}

TEST_F(FileKeyStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 200;
  auto writer = [this](const std::string& prefix) {
    return [this, prefix] {
      // Opened inside the job, so each process has a store of its own and the two meet only in the
      // file.
      TFileKeyStore store(folder_.Path());
      for (int i = 0; i < kWrites; ++i)
        if (!store.WriteInteger(kLM, kProductKey, prefix + std::to_string(i), i)) return false;
      return true;
    };
  };
  ASSERT_TRUE(RunInChildren({writer("a"), writer("b")}));
  TFileKeyStore store(folder_.Path());
  // The names a0 to a199 and b0 to b199 do not overlap, so 400 must remain. A missing one would
  // show that a process overwrote the other's change with older data.
  EXPECT_EQ(store.GetValueNames(kLM, kProductKey).size(), 2u * kWrites);
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(store.ReadInteger(kLM, kProductKey, prefix + std::to_string(i)), i) << prefix << i;
}

}  // namespace
}  // namespace arv::test
