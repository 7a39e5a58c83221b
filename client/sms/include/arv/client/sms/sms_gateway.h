// The outside SMS gateway's HTTP interface: the request a send makes and how its answer page reads.
// Texts are GBK, as everywhere in the core.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::string_view SmsGatewayPath = "/sms_xty/dl/data_control.jsp";
inline constexpr std::size_t HandsetNumberLength = 11;
inline constexpr std::size_t SmsContentLimit = 108;  // bytes: 54 Chinese characters
inline constexpr std::size_t SmsSignatureLimit = 6;

// Every byte but A-Z a-z 0-9 - _ . ~ as "%" and two upper-case hex digits.
std::string GatewayEncode(std::string_view gbk);

struct TSmsMessage {
  std::string AccountName;  // the account's phone number
  std::string AccountPass;
  std::vector<std::string> Recipients;  // in list order
  std::string Content;    // the memo's lines, each ended by CR LF
  std::string Signature;
};

// The path and query of the GET: fee_phone, password, receive_phone (the numbers joined with
// ","), send_phone, msg (content, then signature), in this order, each value encoded.
std::string GatewayTarget(const TSmsMessage& message);

// The address the target goes to, from the host setting: "host", "host:port", or that behind
// "http://" or "https://" (a final "/" allowed). nullopt for an empty or malformed setting (a
// path, a query, user data, blanks or control bytes in it).
std::optional<std::string> GatewayBase(std::string_view hostSetting);

// Whether a setting may be opened as a web page: an http:// or https:// address without blanks or
// control bytes.
bool IsWebPageAddress(std::string_view address);

// The plain text of an HTML page's body, as a browser shows it: tags dropped (script and style with
// their content), the common entities read, every run of blanks and line breaks one blank. A page
// without a body element is read whole.
std::string PageBodyText(std::string_view html);

struct TSmsAnswer {
  bool Sent = false;
  std::string Message;  // the box to show
};

// The answer page's text. A text holding one of the gateway's failure words is a failure, also
// when it holds "成功！" too ("不成功！"); otherwise "成功！" anywhere is a success. A failure shows
// the reason: the text after the first "短信处理" (from the eighth byte when that is missing),
// trimmed, cut after its first "！" (to its first character when there is none), trimmed again.
// Every cut falls between characters.
TSmsAnswer ReadGatewayAnswer(std::string_view pageText);

// The numbers joined with "," in list order; the empty text for an empty list.
std::string JoinRecipients(const std::vector<std::string>& numbers);

}  // namespace arv
