#include "arv/common/system_checks.h"

#include <gtest/gtest.h>

namespace arv::test {
namespace {

TEST(IPv4AddressTest, FourPiecesOfZeroTo255AsTheIntegerConversionReadsThem) {
  struct Row {
    const char* text;
    bool expected;
  } rows[] = {
      {"192.168.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"010.0.0.1", true},        // leading zeros are decimal
      {" 10.0.0.1", true},        // leading blanks
      {"10. 0. 0. 1", true},
      {"+1.-0.2.3", true},        // a sign
      {"$C0.$a8.0.$1", true},     // hexadecimal after "$"
      {"192.168.0", false},       // three pieces
      {"1.2.3.4.", false},        // five, the last one empty
      {"192.168.0.256", false},
      {"1.2.3.-1", false},
      {"1.2.3.$100", false},
      {"1.2.3.ab", false},
      {"1.2.3.0x1", false},       // only "$" marks hexadecimal
      {"1.2.3.$", false},
      {"1.2.3.+", false},
      {"1..2.3", false},
      {"1.2.3.4 ", false},        // trailing blank
      {"1.2.3.4294967297", false},  // 2^32 + 1 must not wrap to 1
      {"", false},
      {"localhost", false},
      {"oa.example.com", false},
      {"\xA3\xB1.\xA3\xB2.\xA3\xB3.\xA3\xB4", false},  // full-width digits (GBK)
  };
  for (const Row& row : rows) EXPECT_EQ(IsIPv4Address(row.text), row.expected) << "\"" << row.text << "\"";
}

}  // namespace
}  // namespace arv::test
