// The windows' conversion between the core's GBK texts and QString.
#include "arv/platform/qt/qt_gbk.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <limits>

#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

TEST(QtGbkTest, TextsGoBothWaysByteForByte) {
  struct TRow {
    const char* what;
    std::string gbk;
    const char* utf8;
  } rows[] = {
      {"empty", "", ""},
      {"ASCII", "ZHANG 8820", "ZHANG 8820"},
      {"CJK", "\xC9\xF3\xC5\xFA", "审批"},
      {"a trail byte that is \"\\\"", "\x81\x5C", "乗"},
      {"line breaks stay CR LF", "a\r\nb", "a\r\nb"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const QString shown = FromGbk(row.gbk);
    EXPECT_EQ(shown, QString::fromUtf8(row.utf8));
    EXPECT_EQ(ToGbk(shown), row.gbk);
  }
}

TEST(QtGbkTest, WhatGbkCannotHoldIsRefusedNotReplaced) {
  EXPECT_EQ(ToGbk(QString::fromUtf8("pass\xE2\x82\xA9")), std::nullopt) << "the won sign";
  EXPECT_EQ(ToGbk(QString::fromUtf8("\xF0\x9F\x98\x80")), std::nullopt) << "an emoji";
}

TEST(QtGbkTest, BytesThatAreNoGbkStillShow) {
  const QString shown = FromGbk("bad\xFF.txt");
  EXPECT_TRUE(shown.startsWith(QStringLiteral("bad"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt"))) << shown.toStdString();
}

// Typing and pasting go through the validator: what GBK cannot hold, or what would pass the byte
// limit (a CJK character is two bytes), never reaches the edit.
TEST(QtGbkTest, GbkEditsRefuseWhatGbkCannotHoldAndWhatPassesTheirLimit) {
  struct TRow {
    const char* what;
    std::size_t maxBytes;
    const char* typed;
    bool taken;
  } rows[] = {
      {"CJK within the limit", 4, "审批", true},
      {"a CJK character beyond it", 4, "审批人", false},
      {"ASCII at the limit", 4, "abcd", true},
      {"the won sign", 100, "pass\xE2\x82\xA9", false},
      {"no limit", std::numeric_limits<std::size_t>::max(), "审批人审批人", true},
  };
  TestApp();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    QLineEdit edit;
    MakeGbkEdit(&edit, row.maxBytes);
    edit.insert(QString::fromUtf8(row.typed));
    EXPECT_EQ(edit.text(), row.taken ? QString::fromUtf8(row.typed) : QString());
  }
}

}  // namespace
}  // namespace arv::test
