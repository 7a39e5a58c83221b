/*
 * Checks the input limits of the SMS fields, first FitGbkChange as a plain function from the text
 * before and after an edit to the text kept, then TGbkLimiter and MakeDigitsEdit on live widgets.
 * Limits count GBK bytes, two for a Chinese character, while the cursor counts positions in the
 * QString.
 */
#include "sms_edits.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "arv/testsupport/qt_app.h"

namespace arv::sms_ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(FitGbkChange, WhatComesInIsCutBetweenCharacters) {
  struct Row {
    const char* name;
    QString before, after;
    std::size_t limit;
    bool dropAmp;
    QString text;
    int cursor;
  };
  // In the middle-typing row ab李明 already fills 6 bytes, so 王 is left out and the cursor goes back
  // to 1. In the line break row ab, CR LF and cd make 6, so the second break and ef are cut. The
  // deletion row passes although 李王 has 4 bytes against a limit of 2: a text already too long can
  // still be shortened.
  const Row rows[] = {
      {"fits whole", U("ab"), U("abc"), 6, true, U("abc"), 3},
      {"a paste cut at the limit", U(""), U("李明王五"), 6, true, U("李明王"), 3},
      {"a Chinese character that would pass the limit by one byte stays out", U("abcde"), U("abcde李"), 6, true,
       U("abcde"), 5},
      {"typed in the middle, the rest kept", U("ab李明"), U("a王b李明"), 6, true, U("ab李明"), 1},
      {"& dropped where asked", U("a"), U("a&b"), 6, true, U("ab"), 2},
      {"& kept elsewhere", U("a"), U("a&b"), 6, false, U("a&b"), 3},
      {"what GBK cannot hold is dropped", U(""), U("a😀b"), 6, false, U("ab"), 2},
      {"a line break counts as CR LF", U(""), U("ab\ncd\nef"), 6, false, U("ab\ncd"), 5},
      {"deleting always passes", U("李明王"), U("李王"), 2, false, U("李王"), 1},
  };
  for (const Row& row : rows) {
    const TFitted fitted = FitGbkChange(row.before, row.after, row.limit, row.dropAmp);
    EXPECT_EQ(fitted.Text.toStdString(), row.text.toStdString()) << row.name;
    EXPECT_EQ(fitted.Cursor, row.cursor) << row.name;
  }
}

TEST(SmsEdits, LimitsHoldForTypingAndPasting) {
  // Qt needs its application object before the first widget is made.
  arv::test::EnsureApplication();
  QLineEdit name;
  new TGbkLimiter(&name, 6, true);
  QTest::keyClicks(&name, "a&bc");
  EXPECT_EQ(name.text().toStdString(), "abc");
  // abc holds 3 bytes and 李 makes 5; 明 would make 7 and is cut.
  name.insert(U("李明王"));
  EXPECT_EQ(name.text().toStdString(), U("abc李").toStdString()) << "the paste ends at the last whole character";

  QPlainTextEdit memo;
  new TGbkLimiter(&memo, 108, true);
  memo.insertPlainText(QString(60, QChar(0x674E)));  // 60 × 李, 120 bytes
  // 108 bytes hold 54 characters of two bytes, so the last 6 are cut.
  EXPECT_EQ(memo.toPlainText().size(), 54);

  QLineEdit digits;
  MakeDigitsEdit(&digits, 11);
  // Keys are judged one by one: the 14 digits pass until 11 are in, and the others are skipped.
  QTest::keyClicks(&digits, "13a8-0 0000000000");
  EXPECT_EQ(digits.text().toStdString(), "13800000000");
  digits.clear();
  digits.insert("12x45");
  EXPECT_EQ(digits.text().toStdString(), "") << "a paste with other characters is refused";
}

}  // namespace
}  // namespace arv::sms_ui
