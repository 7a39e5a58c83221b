/*
 * Table tests for the pure functions on both sides of a gateway call. GatewayBase and
 * GatewayTarget give the two halves of the address, with GatewayEncode escaping the values;
 * PageBodyText and ReadGatewayAnswer turn the returned page into a verdict and a message. Message
 * texts and pages are GBK bytes, so the expected escapes and positions count bytes, not
 * characters.
 */
#include "arv/client/sms/sms_gateway.h"

#include <gtest/gtest.h>

#include "arv/platform/core/gbk.h"

namespace arv {
namespace {

std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

struct TEncodeRow {
  const char* name;
  std::string plain;
  std::string encoded;
};

TEST(GatewayEncode, KeepsOnlyTheUnreservedBytes) {
  // Each GBK byte is escaped by itself: 中 is D6 D0 and becomes %D6%D0. The zero byte row gives its
  // length, because a plain literal would end at the zero and test only "a".
  const TEncodeRow rows[] = {
      {"unreserved", "AZaz09-_.~", "AZaz09-_.~"},
      {"GBK text", Gbk("中文"), "%D6%D0%CE%C4"},
      {"a message with CR LF", Gbk("会议改到三点\r\n李明"),
       "%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7"},
      {"space, plus, percent", " +%", "%20%2B%25"},
      {"the query's own separators", "&=?#,;/", "%26%3D%3F%23%2C%3B%2F"},
      {"every other reserved byte", "!*'()@:$[]", "%21%2A%27%28%29%40%3A%24%5B%5D"},
      {"quote, backslash, control bytes", std::string("\"\\\x01\x7F", 4), "%22%5C%01%7F"},
      {"upper-case hex for high bytes", "\xFF\xAB", "%FF%AB"},
      {"a zero byte", std::string("a\0b", 3), "a%00b"},
      {"empty", "", ""},
  };
  for (const TEncodeRow& row : rows) EXPECT_EQ(GatewayEncode(row.plain), row.encoded) << row.name;
}

TEST(GatewayEncode, EveryByteOutsideTheUnreservedSetIsEscaped) {
  for (int byte = 0; byte < 256; ++byte) {
    // Where char is signed, bytes from 128 up turn negative here and fall outside the kept ranges.
    // The expected escape is therefore formatted from the int; a negative c would print as
    // FFFFFFxx.
    const char c = static_cast<char>(byte);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    const std::string encoded = GatewayEncode(std::string(1, c));
    if (kept) {
      EXPECT_EQ(encoded, std::string(1, c)) << byte;
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", byte);
      EXPECT_EQ(encoded, expected) << byte;
    }
  }
}

TEST(GatewayTarget, KeysInTheirOrderWithTheAccountTwice) {
  // The signature follows the content with nothing put between them: the CR LF before 李明
  // (%C0%EE%C3%F7) is the content's own. The comma that joins the recipients is escaped like any
  // other data, as %2C.
  const TSmsMessage message{"13800000000", "p@ss w+d%", {"13911112222", "13533334444"},
                            Gbk("会议改到三点\r\n"), Gbk("李明")};
  EXPECT_EQ(GatewayTarget(message),
            "/sms_xty/dl/data_control.jsp?fee_phone=13800000000&password=p%40ss%20w%2Bd%25"
            "&receive_phone=13911112222%2C13533334444&send_phone=13800000000"
            "&msg=%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7");
  // An empty message still names all five keys, each with an empty value.
  EXPECT_EQ(GatewayTarget({}),
            "/sms_xty/dl/data_control.jsp?fee_phone=&password=&receive_phone=&send_phone=&msg=");
}

TEST(GatewayBase, HostSettings) {
  struct Row {
    const char* setting;
    std::optional<std::string> base;
  };
  // A setting may give a scheme, a host, a port and one closing slash; the scheme defaults to http
  // and comes out in lower case. Whatever else would end up in the address gives nullopt: a path,
  // a query, a user, a blank or a line break, which would split the request's header lines.
  const Row rows[] = {
      {"sms.example.com", "http://sms.example.com"},
      {"sms.example.com:8080", "http://sms.example.com:8080"},
      {"10.0.0.5:81/", "http://10.0.0.5:81"},
      {"http://sms.example.com", "http://sms.example.com"},
      {"HTTPS://sms.example.com:8443/", "https://sms.example.com:8443"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"", std::nullopt},
      {"http://", std::nullopt},
      {":8080", std::nullopt},
      {"ftp://sms.example.com", std::nullopt},
      {"sms.example.com/other/path", std::nullopt},
      {"sms.example.com?x=1", std::nullopt},
      {"user:pw@sms.example.com", std::nullopt},
      {"sms.example.com #", std::nullopt},
      {"sms.example.com\r\nHost: x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(GatewayBase(row.setting), row.base) << row.setting;
}

TEST(IsWebPageAddress, OnlyHttpAndHttps) {
  EXPECT_TRUE(IsWebPageAddress("http://sms.example.com/register.jsp?a=1"));
  EXPECT_TRUE(IsWebPageAddress("HTTPS://sms.example.com"));
  EXPECT_FALSE(IsWebPageAddress(""));
  EXPECT_FALSE(IsWebPageAddress("https://"));
  EXPECT_FALSE(IsWebPageAddress("file:///bin/sh"));
  EXPECT_FALSE(IsWebPageAddress("/usr/bin/xterm"));
  EXPECT_FALSE(IsWebPageAddress("http://a b"));
}

TEST(PageBodyText, ReadsTheBodyAsABrowserShowsIt) {
  struct Row {
    const char* name;
    std::string html;
    std::string text;
  };
  // Inline tags and comments vanish without a blank, so that a phrase partly in bold can still be
  // found as one run, while block tags, br and white space shrink to a single blank. The script
  // row holds 成功！, which would read as a success if script content were kept.
  const Row rows[] = {
      {"title and head left out", "<html><head><title>T</title></head><BODY bgcolor=white>ok</BODY></html>", "ok"},
      {"inline tags run on", Gbk("<body>短信处理<b>失败</b>！</body>"), Gbk("短信处理失败！")},
      {"block tags and line breaks are one blank", "<body>a<br>b\r\n\r\n  c<p>d</p></body>", "a b c d"},
      {"script and style dropped with their content",
       Gbk("<body><script>x='成功！'</script><style>p{}</style>rest</body>"), "rest"},
      {"comments dropped", "<body>a<!-- hidden -->b</body>", "ab"},
      {"entities", "<body>&lt;a&gt; &amp; &quot;b&quot;&nbsp;c &#65;&#x42;</body>", "<a> & \"b\" c AB"},
      {"a numeric entity of a Chinese character", "<body>&#25104;&#21151;</body>", Gbk("成功")},
      {"no body element: the whole text", "plain text", "plain text"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(PageBodyText(row.html), row.text) << row.name;
}

// A 成功！ without 不 before it means sent, with one fixed message. Otherwise the message starts after
// the first 短信处理, or at the eighth byte if there is none, and runs through the next ！; without a ！
// it is one character. Blanks are left out.
TEST(ReadGatewayAnswer, EveryAnswerKind) {
  struct Row {
    const char* name;
    std::string text;
    bool sent;
    std::string message;
  };
  const std::string success = Gbk("手机短信发送成功！");
  // In 发送不成功！ the eighth byte is the second half of 成, so the message starts at 成 and loses the 不.
  // The split rows place the bytes of ！ (A3 A1) or 成功！ across neighbouring characters, where a
  // plain byte search would match; the search has to step by whole characters.
  const Row rows[] = {
      {"success", Gbk("短信处理结果： 发送成功！"), true, success},
      {"success anywhere, after other text", Gbk("共1条 号码已接收 发送成功！ 谢谢"), true, success},
      {"the reason, without blanks, with its ！", Gbk("尊敬的用户： 短信处理  失败，余额不足！ 请充值"), false,
       Gbk("失败，余额不足！")},
      {"不成功 holds 成功！ and is a failure", Gbk("短信处理 不成功！ 帐号或密码错误"), false, Gbk("不成功！")},
      {"不成功 without the marker", Gbk("发送不成功！"), false, Gbk("成功！")},
      {"the first 短信处理 counts", Gbk("短信处理短信处理失败！"), false, Gbk("短信处理失败！")},
      {"no marker: from the eighth byte on", "Service Temporarily Unavailable!", false, "T"},
      {"no marker, with ！: from the eighth byte to ！", Gbk("1234567  号码错误！其他"), false, Gbk("号码错误！")},
      {"no ！: only the first character", Gbk("短信处理 号码错误"), false, Gbk("号")},
      {"the eighth byte inside a character keeps it whole", Gbk("abcd号码错误！"), false, Gbk("码错误！")},
      {"a ！ split across two characters is none", Gbk("短信处理") + "\xB0\xA3\xA1\xB0z", false, "\xB0\xA3"},
      {"a 成功！ split across characters is none", "\xB0\xB3\xC9\xB9\xA6\xA3\xA1\xB0" + Gbk("短信处理错误！"),
       false, Gbk("错误！")},
      {"empty page", "", false, ""},
  };
  for (const Row& row : rows) {
    const TSmsAnswer answer = ReadGatewayAnswer(row.text);
    EXPECT_EQ(answer.Sent, row.sent) << row.name;
    EXPECT_EQ(answer.Message, row.message) << row.name;
  }
}

}  // namespace
}  // namespace arv
