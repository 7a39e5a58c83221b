// Server file names with an injected clock and random source, the MIME table, bundle names.
#include "arv/client/sendfile/send_file_names.h"

#include "arv/platform/core/gbk.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace arv {
namespace {

// Times are counted in days, so a second is this fraction of 1.
constexpr double Second = 1.0 / 86400.0;
// 2005-03-07 and 2024-12-31 as days since 1899-12-30.
constexpr double Mar7th2005 = 38418;
constexpr double Dec31st2024 = 45657;

// The time is first rounded to the millisecond and then cut to whole seconds. 86399.9996 s
// therefore becomes midnight of the next day, while 3.4 s stays at second 3.
TEST(ServerFileName, DateTimeDigits) {
  struct Row {
    double dateTime;
    const char* digits;
  };
  const Row rows[] = {
      {Mar7th2005 + (9 * 3600 + 5 * 60 + 3) * Second, "20050307090503"},
      {Mar7th2005 + 86399 * Second, "20050307235959"},
      {Mar7th2005 + 86399.9996 * Second, "20050308000000"},  // rounds to the millisecond first
      {Mar7th2005 + 3.4 * Second, "20050307000003"},         // whole seconds
      {36585.5, "20000229120000"},                            // leap day
      {0, "18991230000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.digits);
    EXPECT_EQ(DateTimeDigits(row.dateTime), row.digits);
  }
}

TEST(ServerFileName, EstimatedServerTimeRandomDigitsAndCode) {
  // One number for each of the four rows. They are taken from the front and used up, so a fifth
  // draw would find the queue empty.
  std::deque<int> draws{1, 9999, 42, 537};
  int calls = 0;
  // The clock stands at 23:59:30 on the last day of 2024, so even a small offset crosses a day and
  // a year.
  const TServerFileNamer namer([] { return Dec31st2024 + (23 * 3600 + 59 * 60 + 30) * Second; },
                               [&] {
                                 ++calls;
                                 const int d = draws.front();
                                 draws.pop_front();
                                 return d;
                               });
  struct Row {
    double offsetDays;
    const char* code;
    const char* name;
  };
  // The offset is added to the clock before the digits are made: 23:59:30 plus 45 s is 00:00:15 on
  // January 1st, and minus 30 min 30 s is 23:29:00. The draws follow as four digits, so 537 gives
  // "0537".
  const Row rows[] = {
      {0, "ZHANG", "202412312359300001ZHANG"},
      {45 * Second, "ZHANG", "202501010000159999ZHANG"},   // the offset carries over into the new year
      {-1.0, "A1", "202412302359300042A1"},                // a server a day behind
      {-(30 * 60 + 30) * Second, "B", "202412312329000537B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = namer.MakeServerFileName(row.offsetDays, row.code);
    EXPECT_EQ(name, row.name);
    // Fourteen digits for the time, four random ones and the code: 23 characters for "ZHANG". The
    // predicted length must match the name really made.
    EXPECT_EQ(name.size(), TServerFileNamer::NameLength(row.code));
  }
  EXPECT_EQ(calls, 4) << "every name draws new digits";
}

TEST(ServerFileName, ProductionDigitsStayInRange) {
  const TRandomDigits random = MakeRandomDigits();
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int d = random();
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 9999);
    seen.insert(d);
  }
  // With an even spread, 2000 draws from 9999 values give about 1800 different ones, so chance
  // will not bring the count down to 1000.
  EXPECT_GT(seen.size(), 1000u) << "the digits should vary";
}

TEST(MimeType, ByExtensionWhetherOrNotTheFileExists) {
  struct Row {
    const char* path;
    const char* type;
  };
  // Only the last extension counts, in any case of letters, so "archive.tar.gz" is judged by "gz".
  // A missing or unknown extension, a dot at the end and a name that merely starts with a dot fall
  // back to application/octet-stream; an empty path has no type at all.
  const Row rows[] = {
      {"/nowhere/report.doc", "application/msword"},
      {"/nowhere/REPORT.DOC", "application/msword"},
      {"/nowhere/photo.JpG", "image/jpeg"},
      {"/nowhere/notes.txt", "text/plain"},
      {"/nowhere/archive.tar.gz", "application/x-gzip"},
      {"/nowhere/sheet.xls", "application/vnd.ms-excel"},
      {"/nowhere/paper.pdf", "application/pdf"},
      {"/nowhere/data.unknownext", "application/octet-stream"},
      {"/nowhere/README", "application/octet-stream"},
      {"/nowhere/trailingdot.", "application/octet-stream"},
      {"/nowhere/.profile", "application/octet-stream"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(MimeTypeOf(row.path), row.type);
  }
}

// The result is the bare name in GBK, without its folder. An empty optional tells the caller that
// the file cannot be part of a bundle; a path ending in a slash has no name to give and is refused
// too.
TEST(BundleName, RefusesSeparatorsAndNamesGbkCannotHold) {
  EXPECT_EQ(BundleFileName("/tmp/a/plan.doc"), std::optional<std::string>("plan.doc"));
  EXPECT_EQ(BundleFileName("/tmp/a/计划.doc"), Utf8ToGbk("计划.doc"));
  EXPECT_EQ(BundleFileName("/tmp/a/plan:v2.doc"), std::nullopt) << "':' separates the bundle's lists";
  EXPECT_EQ(BundleFileName("/tmp/a/smile\xF0\x9F\x98\x80.txt"), std::nullopt) << "no GBK form";
  EXPECT_EQ(BundleFileName("/tmp/a/"), std::nullopt);
}

}  // namespace
}  // namespace arv
