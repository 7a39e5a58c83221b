/*
 * Checks the setting table and the text rules around settings: the host part of a server name, the
 * section name made from a user code, and which link names are accepted or count as equal. The
 * functions are called directly on literal input, and SCOPED_TRACE puts the current key or input
 * into a failure message.
 */
#include "arv/client/core/client_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace arv {
namespace {

TEST(ClientSettingTable, KeysAreUniqueAndBooleansReadable) {
  std::set<std::string_view> keys;
  for (const auto& def : ClientSettingTable()) {
    SCOPED_TRACE(std::string(def.Key));
    EXPECT_TRUE(keys.insert(def.Key).second) << "key listed twice";
    // Addresses are compared, so the lookup must return this very element; two entries sharing an
    // Id would fail here.
    EXPECT_EQ(&ClientSettingDef(def.Id), &def);
    if (def.Kind == TSettingKind::Boolean) {
      EXPECT_TRUE(def.Default == "1" || def.Default == "0");
    }
  }
}

TEST(SocketHostOf, SplitTable) {
  struct Case {
    const char* serverName;
    const char* host;
  };
  // The host ends at the first colon, so "oa.example:80:90" gives "oa.example"; a colon at index 0
  // does not split.
  const Case cases[] = {
      {"192.168.1.5:8080", "192.168.1.5"},
      {"192.168.1.5", "192.168.1.5"},
      {"oa.example:80:90", "oa.example"},
      {"host:", "host"},
      {":8080", ":8080"},
      {":", ":"},
      {"", ""},
      {"a:8080", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverName);
    EXPECT_EQ(SocketHostOf(c.serverName), c.host);
  }
}

TEST(UserSectionName, NeverMeetsTheFixedSections) {
  for (const char* code : {"FASTLINK", "SYSTEM", "fastlink", "A1"}) {
    SCOPED_TRACE(code);
    auto section = UserSectionName(code);
    ASSERT_TRUE(section);
    EXPECT_FALSE(SameFastLinkName(*section, FastLinkSection));
    EXPECT_FALSE(SameFastLinkName(*section, SystemSection));
    EXPECT_EQ(*section, std::string("USER:") + code);
  }
  for (const char* code : {"", "A]B", "A\nB", "A B", "A:B", "\xD5\xC5"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(UserSectionName(code));
  }
}

TEST(CheckFastLinkName, RefusesWhatWouldBreakTheFile) {
  struct Case {
    const char* name;
    bool ok;
  };
  // "=" is refused inside a name, but ";" and "[" only in front, where a line would read as a
  // comment or a section header.
  const Case cases[] = {
      {"Report", true},  {"a;b", true},    {"x[1]", true},  {"\xB1\xA8\xB1\xED", true},
      {"", false},       {"a=b", false},   {";note", false}, {"[SYSTEM]", false},
      {"a\rb", false},   {"a\nb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(CheckFastLinkName(c.name, &error), c.ok);
    EXPECT_EQ(error.empty(), c.ok);
  }
}

TEST(SameFastLinkName, AsciiCaseOnly) {
  EXPECT_TRUE(SameFastLinkName("Report", "REPORT"));
  EXPECT_FALSE(SameFastLinkName("Report", "Reports"));
  // As single bytes 0x61 and 0x41 are "a" and "A", but here each is the second half of a two-byte
  // character, so folding it would merge two different names.
  EXPECT_FALSE(SameFastLinkName("\x81\x61", "\x81\x41")) << "a GBK trail byte is no letter";
}

}  // namespace
}  // namespace arv
