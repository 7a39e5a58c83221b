/*
 * Checks the path from a notice's stored text to the strings shown for it. The table test sends
 * each row through NoticeFullText and feeds its result to NoticeSummary and NoticeFirstLine, whose
 * results in turn go to the two title functions. The second test uses raw bytes, because a GBK
 * trail byte can equal an ASCII character such as "[".
 */
#include "arv/client/notices/notice_text.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace arv::test {
namespace {

// One input and what each step must make of it. An empty expected string is checked like the
// others: a text without a line break, for example, must give an empty first line.
struct TTextRow {
  const char* name;
  std::string knownText;  // UTF-8, converted to GBK
  std::string kind;
  std::string fullText;
  std::string summary;
  std::string firstLine;
  std::string title;      // NoticeTitle
  std::string fileTitle;  // FileNoticeTitle
};

TEST(NoticeText, FullTextSummaryFirstLineAndTitles) {
  // In GBK the prefix "通知: " takes six bytes. Without its blank, 周 fills offsets 5 and 6, so a cut
  // at 6 would land on its second byte; the row expects the whole character to stay in the title.
  const TTextRow rows[] = {
      {"notice with title and body", "通知: 周会\r\n明天 开会", "INFO", "通知: 周会\r\n明天 开会", "通知: 周会 明天 开会",
       "通知: 周会", "周会", ""},
      {"notice without line break", "通知: 周会", "INFO", "通知: 周会", "通知: 周会", "", "", ""},
      {"notice title needs kind INFO", "通知: 周会\r\nx", "", "通知: 周会\r\nx", "通知: 周会 x", "通知: 周会", "", ""},
      {"title cut never splits a character", "通知:周会\r\nx", "INFO", "通知:周会\r\nx", "通知:周会 x", "通知:周会",
       "周会", ""},
      {"LF only becomes CR LF", "a\nb", "INFO", "a\r\nb", "a b", "a", "", ""},
      {"CR only is dropped", "a\rb", "INFO", "ab", "ab", "", "", ""},
      {"CR LF stays", "a\r\n\r\nb", "INFO", "a\r\n\r\nb", "a b", "a", "", ""},
      {"tabs and runs of blanks", "a\tb \t  c", "INFO", "a\tb \t  c", "a b c", "", "", ""},
      {"blanks only", "   ", "INFO", "   ", "", "", "", ""},
      {"blank lines have no word", " \n\t", "INFO", " \r\n\t", "", "", "", ""},
      {"empty", "", "INFO", "", "", "", "", ""},
      {"quoted word keeps its blanks", "\"hello world\"  x", "INFO", "\"hello world\"  x", "\"hello world\" x", "",
       "", ""},
      {"doubled quotes stand for one", "\"say \"\"hi\"\"\"", "INFO", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"", "", "",
       ""},
      {"quote inside a word", "ab\"c", "INFO", "ab\"c", "\"ab\"\"c\"", "", "", ""},
      {"unclosed quote runs to the end", "\"abc def", "INFO", "\"abc def", "\"abc def\"", "", "", ""},
      {"closed quote ends the word", "\"ab\"cd", "INFO", "\"ab\"cd", "ab cd", "", "", ""},
      {"one empty quoted word", "\"\"", "INFO", "\"\"", "\"\"", "", "", ""},
      {"empty quoted word among others", "a \"\" b", "INFO", "a \"\" b", "a  b", "", "", ""},
      {"quoted word with a line break", "\"a\nb\"", "INFO", "\"a\r\nb\"", "\"a\r\nb\"", "\"a", "", ""},
      {"file bundle", "[系统]接收文件 季度报告\r\n请查收", "FILE", "[系统]接收文件 季度报告\r\n请查收",
       "[系统]接收文件 季度报告 请查收", "[系统]接收文件 季度报告", "", "季度报告 请查收"},
      {"file title cut never splits a character", "[系统]接收文件报告", "FILE", "[系统]接收文件报告",
       "[系统]接收文件报告", "", "", "报告"},
      {"file prefix alone", "[系统]接收文件", "FILE", "[系统]接收文件", "[系统]接收文件", "", "", ""},
  };
  for (const TTextRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The later steps get this result and not the raw text, so "a\nb" reaches them as "a\r\nb" and
    // its first line is "a".
    const std::string full = NoticeFullText(Gbk(row.knownText));
    EXPECT_EQ(full, Gbk(row.fullText));
    const std::string summary = NoticeSummary(full);
    EXPECT_EQ(summary, Gbk(row.summary));
    const std::string firstLine = NoticeFirstLine(full);
    EXPECT_EQ(firstLine, Gbk(row.firstLine));
    EXPECT_EQ(NoticeTitle(row.kind, summary, firstLine), Gbk(row.title));
    // The file title takes no kind, so the INFO rows also prove that it stays empty without the
    // file prefix.
    EXPECT_EQ(FileNoticeTitle(summary), Gbk(row.fileTitle));
  }
}

TEST(NoticeText, SeparatorBytesInsideCharactersAreNoSeparators) {
  // "癌" is B0 A9 and "[" can be a trail byte (e.g. 81 5B); neither holds a byte up to 32 or a quote.
  const std::string text = std::string("\x81[\xB0\xA9") + " x";
  EXPECT_EQ(NoticeWords(text), (TStringList{"\x81[\xB0\xA9", "x"}));
  // 81 5B is one character, so offset 1 is its trail byte and the tail starts at offset 0.
  EXPECT_EQ(GbkTailFrom("\x81[ab", 1), "\x81[ab") << "a cut on a trail byte keeps the character";
  EXPECT_EQ(GbkTailFrom("ab", 2), "");
}

}  // namespace
}  // namespace arv::test
