// How an inbox row reads a delivery row's text: the full text, the summary, the first line and the
// titles of notices and file bundles. Texts are GBK bytes.
//
// The separators (bytes up to 32, the double quote, CR, LF) all lie below the GBK trail-byte range
// 0x40..0xFE, so byte scanning finds exactly them. Only the titles cut a text at a fixed byte count,
// and there the cut is moved so that it never splits a two-byte character.
#pragma once

#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"  // GbkTailFrom, which the titles use

namespace arv {

namespace noticetext {
// 通知:
inline constexpr std::string_view NoticePrefix = "\xCD\xA8\xD6\xAA:";
// [系统]接收文件
inline constexpr std::string_view FilePrefix = "[\xCF\xB5\xCD\xB3]\xBD\xD3\xCA\xD5\xCE\xC4\xBC\xFE";
inline constexpr std::string_view KindInfo = "INFO";
inline constexpr std::string_view KindFile = "FILE";
inline constexpr std::string_view ReceiptWanted = "Y";
}  // namespace noticetext

// KNOWNTEXT with every CR removed, then every LF made CR LF.
std::string NoticeFullText(std::string_view knownText);

// The words of a text: split at runs of bytes up to 32; a word that begins with a double quote runs
// to its closing quote (two quotes in a row stand for one) and may hold blanks.
TStringList NoticeWords(std::string_view text);
// The words joined by single blanks, each word that holds a byte up to 32 or a quote written quoted
// with its quotes doubled; one empty word gives two quotes, no words the empty text.
std::string NoticeSummary(std::string_view fullText);

// The full text up to its first CR LF; empty when there is none or the text has no word.
std::string NoticeFirstLine(std::string_view fullText);

// The title of a notice: for kind INFO whose summary begins with "通知:", the first line after
// "通知: "; otherwise empty.
std::string NoticeTitle(std::string_view kind, std::string_view summary, std::string_view firstLine);
// The title of a file bundle: the summary after "[系统]接收文件 "; empty when the summary does not
// begin with "[系统]接收文件" or holds nothing more.
std::string FileNoticeTitle(std::string_view summary);

}  // namespace arv
