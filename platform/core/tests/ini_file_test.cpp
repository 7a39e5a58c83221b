/*
 * Runs TIniFile against real files in a temporary folder: the tables write exact bytes, make one
 * read or change, and compare the returned value or the whole file afterwards. Reads are checked
 * for name matching, trimming, quoting and double-byte text, writes for leaving the rest of the
 * file alone. Later tests cover refused input, permission bits, leftovers in the folder and two
 * processes writing to one file. A test has its own fixture object and so its own folder, but the
 * cases of one table share a single file, which has to be put back between them wherever a case
 * may change it.
 */
#include "arv/platform/core/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "arv/testsupport/child_jobs.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {


class IniFileTest : public ::testing::Test {
 protected:
  // Only names the path. Nothing exists there until a test writes it, which the tests of a missing
  // or new file rely on.
  std::filesystem::path File() const { return folder_.Path() / "system.ini"; }
  // Replaces the file before the TIniFile is built, so a table case starts from its own bytes and
  // not from those of the case before.
  TIniFile WithContent(const std::string& content) {
    WriteFileBytes(File(), content);
    return TIniFile(File());
  }
  TTempFolder folder_;
};

// The content is the raw file, while section and key are the arguments as a caller passes them, so
// case and padding may differ between the two.
struct TReadCase {
  const char* name;
  std::string content;
  std::string section;
  std::string key;
  std::string expected;  // "<default>" when the key is absent
};

TEST_F(IniFileTest, ReadStringSemantics) {
  // In the GBK cases a lead byte such as 0x81 takes the next byte with it, so a following 0x5D or
  // 0x5B is half a character and no bracket. 0x61 and 0x41 are "a" and "A" in ASCII, but behind
  // 0x81 they form two different characters, so looking up one must not find the other.
  const TReadCase cases[] = {
      {"section and key ignore case", "[Main]\r\nServer=abc\r\n", "MAIN", "sErVeR", "abc"},
      {"first duplicate key wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
      {"first duplicate section wins", "[a]\nk=1\n[b]\n[A]\nk=2\nj=3\n", "a", "k", "1"},
      {"keys of a later duplicate section are not seen", "[a]\nk=1\n[A]\nj=3\n", "a", "j", "<default>"},
      {"names and values trimmed", "  [ a b ]  \n \t k \t=  v v \t\n", "a b", "k", "v v"},
      {"name arguments trimmed", "[a]\nk=v\n", " a\t", " k ", "v"},
      {"comment is no key", "[a]\n;k=1\n", "a", ";k", "<default>"},
      {"indented comment is no key", "[a]\n  ;k=1\n", "a", "k", "<default>"},
      {"double quotes unwrapped", "[a]\nk=\"  x  \"\n", "a", "k", "  x  "},
      {"single quotes unwrapped", "[a]\nk='x'\n", "a", "k", "x"},
      {"unmatched quotes kept", "[a]\nk=\"x'\n", "a", "k", "\"x'"},
      {"lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
      {"value keeps further equal signs", "[a]\nk=a=b\n", "a", "k", "a=b"},
      {"empty value", "[a]\nk=\n", "a", "k", ""},
      {"line without equal sign is no key", "[a]\nk\n", "a", "k", "<default>"},
      {"key before any section belongs to none", "k=1\n[a]\n", "a", "k", "<default>"},
      {"last line without line break", "[a]\r\nk=v", "a", "k", "v"},
      {"GBK value passed through", "[a]\nk=\xD6\xD0\xCE\xC4\n", "a", "k", "\xD6\xD0\xCE\xC4"},
      {"] as GBK trail byte inside a section name", "[\x81\x5D]\nk=v\n", "\x81\x5D", "k", "v"},
      {"[ as GBK trail byte inside a key name", "[a]\n\x81\x5B=v\n", "a", "\x81\x5B", "v"},
      {"GBK trail bytes are not case-folded", "[a]\n\x81\x61=v\n", "a", "\x81\x41", "<default>"},
      {"missing section", "[a]\nk=v\n", "b", "k", "<default>"},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIniFile ini = WithContent(c.content);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    // The default text doubles as the marker for an absent key. A key with an empty value
    // therefore still has to exist: "k=" gives "" above and true here.
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != "<default>");
  }
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  TIniFile ini(File());
  EXPECT_EQ(ini.ReadString("a", "k", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("a", "k", 7), 7);
  EXPECT_TRUE(ini.ReadBool("a", "k", true));
  EXPECT_FALSE(ini.SectionExists("a"));
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_TRUE(ini.ReadSection("a").empty());
  // Comes after all the reads, so a data or lock file made by one of them would be found.
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty()) << "a reader must not create files";
}

TEST_F(IniFileTest, ReadIntegerAcceptsOnlyWholeDecimals) {
  // The default passed below is -1, so -1 here means "not accepted". 99999999999 does not fit a
  // 32-bit int and falls back to the default instead of being clamped, while 2147483647 is the
  // largest that fits. Quotes and outer spaces are gone before the number is parsed: " 42 " gives
  // 42, but "1 2" is refused.
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"12", 12},  {"-5", -5},  {"+7", 7},     {" 42 ", 42},         {"\"5\"", 5},
      {"12abc", -1}, {"abc", -1}, {"", -1},    {"99999999999", -1}, {"0x10", -1},
      {"+-5", -1},   {"--5", -1}, {"1 2", -1}, {"2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TIniFile ini = WithContent(std::string("[a]\nk=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("a", "k", -1), c.expected);
  }
}

TEST_F(IniFileTest, ReadBoolIsIntegerNotZero) {
  // One default alone could not tell a parsed value from a fallback. "yes" follows the default
  // both times, so it was not parsed; "0" gives false both times, so it was.
  struct Case {
    const char* value;
    bool whenDefaultFalse;
    bool whenDefaultTrue;
  } cases[] = {{"1", true, true}, {"0", false, false}, {"2", true, true}, {"-1", true, true},
               {"yes", false, true}, {"", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TIniFile ini = WithContent(std::string("[a]\nk=") + c.value + "\n");
    EXPECT_EQ(ini.ReadBool("a", "k", false), c.whenDefaultFalse);
    EXPECT_EQ(ini.ReadBool("a", "k", true), c.whenDefaultTrue);
  }
}

TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrderOnce) {
  TIniFile ini = WithContent(
      "; head\n[Main]\nb=2\na=\"1\"\nB=3\n; c=4\nnot a key\n[other]\nx=1\n[MAIN]\nz=9\n");
  // Main keeps the spelling of its first header, and the later [MAIN] adds no second entry.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));
  // B repeats b once case is ignored, and z stands in the later duplicate section, so neither is
  // listed. The comment and the line without an equal sign are no keys.
  EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"b", "a"}));
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Values come without their quotes, as ReadString gives them, and b has its first value 2 and
  // not the 3 of its duplicate.
  EXPECT_EQ(ini.ReadSectionValues("MAIN"), (Values{{"b", "2"}, {"a", "1"}}));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("third"));
}

struct TWriteCase {
  const char* name;
  std::string before;  // empty: no file
  // Makes the change under test and passes on whether it succeeded.
  std::function<bool(TIniFile&)> change;
  std::string after;
};

TEST_F(IniFileTest, WritesChangeOnlyWhatTheyMust) {
  // A new key goes directly behind the last key of its section and not in front of the next
  // header: n=2 lands after k=1, so the comment and blank line above [b] stay with [b]. Replacing
  // touches only the value, which is why "k = old" keeps the spaces around its equal sign. Added
  // lines take the line break the file already uses; a new file gets CRLF.
  const TWriteCase cases[] = {
      {"replace in place keeps comments, spacing and other sections",
       "; top\r\n[a]\r\nk = old\r\n; c\r\nj=2\r\n[b]\r\nk=x\r\n",
       [](TIniFile& ini) { return ini.WriteString("A", "K", "new"); },
       "; top\r\n[a]\r\nk = new\r\n; c\r\nj=2\r\n[b]\r\nk=x\r\n"},
      {"only the first duplicate is replaced", "[a]\nk=1\nk=2\n",
       [](TIniFile& ini) { return ini.WriteString("a", "k", "3"); }, "[a]\nk=3\nk=2\n"},
      {"new key behind the last key of its section", "[a]\nk=1\n; about b\n\n[b]\nx=1\n",
       [](TIniFile& ini) { return ini.WriteString("a", "n", "2"); }, "[a]\nk=1\nn=2\n; about b\n\n[b]\nx=1\n"},
      {"new key in an empty section", "[a]\n[b]\n", [](TIniFile& ini) { return ini.WriteString("a", "n", "2"); },
       "[a]\nn=2\n[b]\n"},
      {"new key goes to the first duplicate section", "[a]\nk=1\n[A]\nj=1\n",
       [](TIniFile& ini) { return ini.WriteString("a", "n", "2"); }, "[a]\nk=1\nn=2\n[A]\nj=1\n"},
      {"new section at the end, CRLF kept", "[a]\r\nk=1\r\n",
       [](TIniFile& ini) { return ini.WriteString("c", "n", "v"); }, "[a]\r\nk=1\r\n[c]\r\nn=v\r\n"},
      {"LF file stays LF, last line gets its break", "[a]\nk=1",
       [](TIniFile& ini) { return ini.WriteString("a", "k", "2"); }, "[a]\nk=2\n"},
      {"new file is CRLF", "", [](TIniFile& ini) { return ini.WriteString("s", "k", "v"); }, "[s]\r\nk=v\r\n"},
      {"unknown lines kept", "junk\n[a]\nnot a key\nk=1\n",
       [](TIniFile& ini) { return ini.WriteString("a", "k", "2"); }, "junk\n[a]\nnot a key\nk=2\n"},
      {"GBK value written unchanged", "[a]\nk=1\n",
       [](TIniFile& ini) { return ini.WriteString("a", "k", "\xD6\xD0\x5C\x5D"); }, "[a]\nk=\xD6\xD0\x5C\x5D\n"},
      {"GBK section with ] trail byte found", "[\x81\x5D]\nk=1\n",
       [](TIniFile& ini) { return ini.WriteString("\x81\x5D", "k", "2"); }, "[\x81\x5D]\nk=2\n"},
      {"integer and booleans", "[a]\n",
       [](TIniFile& ini) {
         // The && stops at the first write that fails. Each new key goes behind the one before, so
         // the file lists them in the order of these calls.
         return ini.WriteInteger("a", "i", -42) && ini.WriteBool("a", "t", true) && ini.WriteBool("a", "f", false);
       },
       "[a]\ni=-42\nt=1\nf=0\n"},
      {"delete key removes it from every section of that name", "[a]\nk=1\nj=1\nK=2\n[b]\nk=0\n[A]\nk=3\n",
       [](TIniFile& ini) { return ini.DeleteKey("a", "k"); }, "[a]\nj=1\n[b]\nk=0\n[A]\n"},
      {"erase section removes every section of that name", "; x\n[a]\nk=1\n[b]\nx=1\n[A]\nk=2\n",
       [](TIniFile& ini) { return ini.EraseSection("A"); }, "; x\n[b]\nx=1\n"},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with an empty "before" needs a missing file and would otherwise find the one left
    // by the previous case.
    std::filesystem::remove(File());
    if (!c.before.empty()) WriteFileBytes(File(), c.before);
    TIniFile ini(File());
    EXPECT_TRUE(c.change(ini));
    // Comparing bytes and not parsed values also catches changes to line breaks, spacing and lines
    // that a reader skips.
    EXPECT_EQ(ReadFileBytes(File()), c.after);
  }
}

TEST_F(IniFileTest, WriteReadsBackThroughQuotesAndSpaces) {
  TIniFile ini(File());
  // The value holds an equal sign, a semicolon and the pair B0 5D, whose second byte is "]" in
  // ASCII. None of them may cut it short.
  ASSERT_TRUE(ini.WriteString("db", "password", "p=w;d\xB0\x5D"));
  EXPECT_EQ(ini.ReadString("DB", "PASSWORD", ""), "p=w;d\xB0\x5D");
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
  // Each row would change how the file is parsed. With the section "a\x81" the header would read
  // [a\x81], where 0x81 pairs with the bracket and leaves the header without an end.
  struct Case {
    const char* name;
    std::string section, key, value;
  } cases[] = {
      {"empty section", "", "k", "v"},
      {"blank section", "  ", "k", "v"},
      {"] in section", "a]b", "k", "v"},
      {"stray lead byte would swallow ]", "a\x81", "k", "v"},
      {"line break in section", "a\nb", "k", "v"},
      {"empty key", "s", "", "v"},
      {"= in key", "s", "a=b", "v"},
      {"key starting with ;", "s", ";k", "v"},
      {"key starting with [", "s", "[k", "v"},
      {"CR in key", "s", "a\rb", "v"},
      {"LF in value", "s", "k", "a\nb"},
      {"CR in value", "s", "k", "a\rb"},
  };
  // One file serves all cases without a reset, since no call below may change it.
  WriteFileBytes(File(), "[s]\nk=old\n");
  TIniFile ini(File());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value, &error));
    EXPECT_FALSE(error.empty());
    // The key k already exists in s, so a value that slipped through the check would show up here
    // in place of "old".
    EXPECT_EQ(ReadFileBytes(File()), "[s]\nk=old\n");
  }
  // Deleting checks names too: an empty key and a "]" in a section name are errors here.
  std::string error;
  EXPECT_FALSE(ini.DeleteKey("s", "", &error));
  EXPECT_FALSE(ini.EraseSection("a]", &error));
}

TEST_F(IniFileTest, ExistingFileKeepsItsPermissionBits) {
  WriteFileBytes(File(), "[a]\nk=1\n");
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  // The creation mode differs from the mode of the existing file, so the result tells which of the
  // two was used.
  TIniFile ini(File(), 0600);
  ASSERT_TRUE(ini.WriteString("a", "k", "2"));
  EXPECT_EQ(ModeOf(File()), 0640u);
}

TEST_F(IniFileTest, NewFileGetsTheCreationModeWhateverTheUmask) {
  // With a umask of 0 the system strips no bits, so a file created with too many would show it.
  mode_t old = ::umask(0);
  // Given no mode, the file must end up as 0600, readable by its owner alone.
  TIniFile secret(folder_.Path() / "secret.ini");
  TIniFile shared(folder_.Path() / "shared.ini", 0644);
  // The result is kept and asserted only after the umask is restored. A failing ASSERT_TRUE leaves
  // the test at once, and the umask belongs to the whole process, so later tests would run with 0.
  bool wrote = secret.WriteString("a", "k", "v") && shared.WriteString("a", "k", "v");
  ::umask(old);
  ASSERT_TRUE(wrote);
  EXPECT_EQ(ModeOf(secret.Path()), 0600u);
  EXPECT_EQ(ModeOf(shared.Path()), 0644u);
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsAndCreatesNoFolder) {
  const auto missing = folder_.Path() / "missing";
  TIniFile ini(missing / "x.ini");
  std::string error;
  EXPECT_FALSE(ini.WriteString("a", "k", "v", &error));
  EXPECT_FALSE(error.empty());
  // Looks at the folder and not the file, because creating the parent on the way to a failure
  // would be wrong as well.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(IniFileTest, WriteLeavesOnlyTheFileAndItsLockBehind) {
  TIniFile ini(File());
  ASSERT_TRUE(ini.WriteString("a", "k", "v"));
  // The first write creates the file and this one replaces it, so both ways are checked for
  // leftovers.
  ASSERT_TRUE(ini.WriteString("a", "k", "w"));
  auto entries = FolderEntries(folder_.Path());
  // Makes the comparison independent of the order in which the folder is listed.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"system.ini", "system.ini.lock"})) << "temp files left behind";
}

TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 200;
  // The other section must come through all 400 writes unchanged.
  WriteFileBytes(File(), "; shared\r\n[other]\r\nx=1\r\n");
  auto writer = [this](char prefix) {
    // The prefix is captured by value, since it is a parameter of the outer call, which has
    // returned by the time the job runs.
    return [this, prefix] {
      // Built inside the job, so each process works with its own object, as two separate programs
      // would.
      TIniFile ini(File());
      for (int i = 0; i < kWrites; ++i)
        if (!ini.WriteInteger("s", std::string(1, prefix) + std::to_string(i), i)) return false;
      return true;
    };
  };
  ASSERT_TRUE(RunInChildren({writer('a'), writer('b')}));
  TIniFile ini(File());
  EXPECT_EQ(ini.ReadInteger("other", "x", 0), 1);
  // The children write a0 to a199 and b0 to b199, which never collide, so 400 names must remain.
  // Fewer would mean that one process wrote back a state it had read before the other's change.
  EXPECT_EQ(ini.ReadSection("s").size(), 2u * kWrites);
  for (char prefix : {'a', 'b'})
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(ini.ReadInteger("s", std::string(1, prefix) + std::to_string(i), -1), i) << prefix << i;
}

}  // namespace
}  // namespace arv::test
