/*
 * Builds the address of a send and turns the gateway's HTML answer into a result with a message.
 * GatewayBase and GatewayTarget make the two halves of the address, which the caller joins. On the
 * way back PageBodyText reduces the page to plain text, and ReadGatewayAnswer searches that text
 * for the gateway's words. The functions keep no state between calls beyond those words, converted
 * to GBK once.
 */
#include "arv/client/sms/sms_gateway.h"

#include <array>
#include <cctype>

#include "arv/client/sms/sms_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv {
namespace {

// Explicit ranges instead of std::isalnum, whose result depends on the locale; bytes from 0x80 up,
// and so GBK lead bytes, are never unreserved.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Tags after which a browser starts a new line; inline tags leave the text as it runs.
bool IsBlockTag(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kBlock = {
      "br", "p", "div", "tr", "td", "th", "li", "ul", "ol", "table", "h1", "h2", "h3", "h4", "h5", "h6", "hr",
      "title", "center", "form", "pre", "blockquote"};
  for (std::string_view block : kBlock)
    if (EqualsNoCase(name, block)) return true;
  return false;
}

// "<", ">", "&" and ";" are ASCII below every GBK trail byte, so byte scans find only real ones.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  // Only positions of "<" are tried, so the needle must itself start with "<".
  for (std::size_t pos = text.find('<', from); pos != std::string_view::npos; pos = text.find('<', pos + 1))
    if (StartsWithNoCase(text.substr(pos), needle)) return pos;
  return std::string_view::npos;
}

void AppendCodePoint(unsigned long cp, std::string& out) {
  // A no-break space becomes a plain blank, so that PageBodyText folds it into the run around it,
  // as it does for "&nbsp;".
  if (cp == 0xA0) cp = ' ';
  // A character GBK cannot hold is left out.
  if (cp <= 0x10FFFF)
    if (auto gbk = CodePointToGbk(static_cast<char32_t>(cp))) out += *gbk;
}

// The entity at text[pos] == '&'; returns the bytes it took, 0 when it is no entity.
std::size_t ReadEntity(std::string_view text, std::size_t pos, std::string& out) {
  const std::size_t semi = text.find(';', pos);
  // The limit also keeps the number below from overflowing: at most 9 bytes stand between "&" and
  // ";", which leaves 8 decimal digits (99999999) or 7 hex digits (0xFFFFFFF), and both fit in 32
  // bits.
  if (semi == std::string_view::npos || semi - pos > 10) return 0;
  const std::string_view name = text.substr(pos + 1, semi - pos - 1);
  struct Named { std::string_view name; char c; };
  static constexpr Named kNamed[] = {{"nbsp", ' '}, {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'},
                                     {"apos", '\''}};
  for (const Named& n : kNamed) {
    if (name == n.name) {
      out += n.c;
      return semi - pos + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  unsigned long cp = 0;
  // For "&#65;" cp goes 0, 6, 65, which is "A", and 5 bytes are taken. A wrong digit returns 0,
  // and the caller then copies the "&" as ordinary text.
  for (char d : digits) {
    const int value = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(d))
                          ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                          : -1;
    if (value < 0) return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(value);
  }
  AppendCodePoint(cp, out);
  return semi - pos + 1;
}

// The text after the first "短信处理", trimmed, up to and with its first "！", trimmed.
std::string FailureReason(std::string_view text) {
  static const std::string marker = SmsGbk(sms_texts::AnswerMarker);
  static const std::string bang = SmsGbk(sms_texts::AnswerEnd);
  // In "短信处理失败！请重试" the marker takes bytes 0 to 7, the rest is "失败！请重试", its "！" is at byte 4 and
  // 2 bytes long, so 6 bytes remain: "失败！".
  const std::size_t at = GbkFind(text, marker);
  // Without the marker the reason starts where it would have after one at the very start.
  std::string reason =
      TrimText(at == std::string_view::npos ? GbkTailFrom(text, marker.size() - 1) : text.substr(at + marker.size()));
  const std::size_t end = GbkFind(reason, bang);
  if (end != std::string::npos) reason.resize(end + bang.size());
  else if (!reason.empty()) reason.resize(GbkCharLength(reason, 0));
  return TrimText(reason);
}

}  // namespace

// A GBK character becomes one group per byte: "中" is D6 D0 and gives "%D6%D0". Three output bytes
// for each input byte is the largest growth, hence the reserve.
std::string GatewayEncode(std::string_view gbk) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(gbk.size() * 3);
  for (unsigned char c : gbk) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string JoinRecipients(const std::vector<std::string>& numbers) { return JoinList(numbers, ","); }

std::string GatewayTarget(const TSmsMessage& message) {
  std::string target(SmsGatewayPath);
  target += "?fee_phone=" + GatewayEncode(message.AccountName);
  target += "&password=" + GatewayEncode(message.AccountPass);
  // The list is joined first and encoded as one value, so its commas travel as "%2C". The account
  // name is sent twice, as the payer above and as the sender below.
  target += "&receive_phone=" + GatewayEncode(JoinRecipients(message.Recipients));
  target += "&send_phone=" + GatewayEncode(message.AccountName);
  target += "&msg=" + GatewayEncode(message.Content + message.Signature);
  return target;
}

std::optional<std::string> GatewayBase(std::string_view hostSetting) {
  std::string scheme = "http://";
  std::string_view host = hostSetting;
  if (StartsWithNoCase(host, "https://")) {
    scheme = "https://";
    host.remove_prefix(8);
  } else if (StartsWithNoCase(host, "http://")) {
    host.remove_prefix(7);
  }
  // GatewayTarget starts with "/", so the slash must not stay here. One is removed; "gw//" keeps
  // its other one and is refused below.
  if (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (host.empty() || host.front() == ':') return std::nullopt;
  for (unsigned char c : host) {
    // The target brings its own path and query, so only a host and port may remain. Bytes from
    // 0x7F up are refused as well, so a host name has to be in ASCII.
    if (c <= 0x20 || c >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return std::nullopt;
  }
  return scheme + std::string(host);
}

bool IsWebPageAddress(std::string_view address) {
  const bool web = StartsWithNoCase(address, "https://") || StartsWithNoCase(address, "http://");
  if (!web || address.size() <= (StartsWithNoCase(address, "https://") ? 8u : 7u)) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string PageBodyText(std::string_view html) {
  std::size_t pos = 0;
  std::size_t end = html.size();
  if (const std::size_t body = FindNoCase(html, "<body", 0); body != std::string_view::npos) {
    // The body tag may carry attributes, so the text starts after its ">". A tag that never closes
    // leaves nothing to read.
    const std::size_t open = html.find('>', body);
    pos = open == std::string_view::npos ? html.size() : open + 1;
    if (const std::size_t close = FindNoCase(html, "</body", pos); close != std::string_view::npos) end = close;
  }
  std::string text;
  bool blank = false;  // a blank is owed before the next visible byte
  // Nothing is owed while the text is empty, and a blank still owed at the end is never written,
  // so the result has none at either end. "<p>A &nbsp; B</p>" gives "A B".
  const auto space = [&] { blank = !text.empty(); };
  while (pos < end) {
    const unsigned char c = static_cast<unsigned char>(html[pos]);
    if (c == '<') {
      // Comments are handled before tags because they may contain ">", where a tag would end.
      if (html.substr(pos, 4) == "<!--") {
        const std::size_t close = html.find("-->", pos + 4);
        pos = close == std::string_view::npos ? end : close + 3;
        continue;
      }
      const bool closing = pos + 1 < end && html[pos + 1] == '/';
      const std::size_t nameStart = pos + (closing ? 2 : 1);
      std::size_t nameEnd = nameStart;
      while (nameEnd < end && std::isalnum(static_cast<unsigned char>(html[nameEnd]))) ++nameEnd;
      const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
      const std::size_t close = html.find('>', nameEnd);
      // A tag without its ">" before the end swallows the rest of the body.
      pos = close == std::string_view::npos || close >= end ? end : close + 1;
      // Script and style text may contain "<", which would otherwise be taken for tags, so the
      // scan jumps past the matching closing tag, or to the end if there is none.
      if (!closing && (EqualsNoCase(name, "script") || EqualsNoCase(name, "style"))) {
        const std::size_t stop = FindNoCase(html, "</" + std::string(name), pos);
        const std::size_t stopEnd = stop == std::string_view::npos ? end : html.find('>', stop);
        pos = stopEnd == std::string_view::npos || stopEnd >= end ? end : stopEnd + 1;
      }
      // "a<br>b" reads "a b", while "a<b>b</b>c" reads "abc".
      if (IsBlockTag(name)) space();
      continue;
    }
    if (IsBlank(c)) {
      space();
      ++pos;
      continue;
    }
    std::string piece;
    std::size_t taken = 0;
    // The text is cut at end, so neither an entity nor a character can reach past the body.
    if (c == '&') taken = ReadEntity(html.substr(0, end), pos, piece);
    if (taken == 0) {
      // An "&" that starts no entity is copied here like any other character. The length must be
      // at least 1, or the loop would stand still.
      taken = GbkCharLength(html.substr(0, end), pos);
      piece.assign(html.substr(pos, taken));
    }
    pos += taken;
    if (piece == " ") {
      space();
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += piece;
  }
  return text;
}

TSmsAnswer ReadGatewayAnswer(std::string_view pageText) {
  static const std::string failed = SmsGbk(sms_texts::AnswerFailed);
  static const std::string success = SmsGbk(sms_texts::AnswerSuccess);
  // Text with neither word also counts as a failure. A success shows the client's own sentence,
  // not the page's.
  if (GbkFind(pageText, failed) == std::string_view::npos && GbkFind(pageText, success) != std::string_view::npos)
    return {true, SmsGbk(sms_texts::SendSucceeded)};
  return {false, FailureReason(pageText)};
}

}  // namespace arv
