/*
 * Checks the login page's escaping on the returned text, and the page server through real loopback
 * connections. The fixture starts a server with a sample page and splits its URL into port and
 * path, which the tests use to send right and wrong requests. The server can end by being fetched,
 * by timing out or by Stop, and each case is followed by a request that must get no answer.
 */
#include "arv/platform/desktop/one_shot_page_server.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/http_probe.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

struct TTarget {
  int port = 0;
  std::string path;  // "/<token>"
};

TTarget Parse(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  TTarget t;
  if (url.rfind(prefix, 0) != 0) return t;
  std::size_t slash = url.find('/', prefix.size());
  t.port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  t.path = url.substr(slash);
  return t;
}

TEST(WebLoginPageTest, FormPostsEscapedIdentityToTheServersIndex) {
  // The quote sits between two double-byte characters, so the test also shows that escaping leaves
  // the neighbouring GBK bytes whole.
  const std::string password = Gbk("密\"码") + "&<x>'";
  const std::string page = BuildWebLoginPage("oa.example:8080", "ZHANG\"><script>", password);
  const std::string expected[] = {
      "charset=GBK",
      "<form id=\"login\" method=\"post\" accept-charset=\"GBK\"",
      "action=\"http://oa.example:8080/index.php\"",
      "<input type=\"hidden\" name=\"user\" value=\"ZHANG&quot;&gt;&lt;script&gt;\">",
      "<input type=\"hidden\" name=\"pass\" value=\"" + Gbk("密") + "&quot;" + Gbk("码") + "&amp;&lt;x&gt;&#39;\">",
      "onload=\"document.getElementById('login').submit()\"",
  };
  for (const std::string& part : expected) {
    SCOPED_TRACE(part);
    EXPECT_NE(page.find(part), std::string::npos) << page;
  }
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "a value must not break out of its attribute";
}

TEST(WebLoginPageTest, HostileServerAddressStaysInsideTheAction) {
  const std::string page = BuildWebLoginPage("evil\"><img src=x>", "U", "P");
  EXPECT_NE(page.find("action=\"http://evil&quot;&gt;&lt;img src=x&gt;/index.php\""), std::string::npos) << page;
}

class OneShotPageServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only; the calling test's body still goes on.
  void StartServer(std::chrono::milliseconds lifetime = 60s) {
    std::string error;
    ASSERT_TRUE(server_.Start(page_, lifetime, &error)) << error;
    target_ = Parse(server_.Url());
    ASSERT_GT(target_.port, 0) << server_.Url();
  }

  const std::string page_ = BuildWebLoginPage("10.0.0.5:8080", "WANG", "s3cret");
  TOneShotPageServer server_;
  TTarget target_;
};

TEST_F(OneShotPageServerTest, ServesThePageOnceAndOnlyUnderItsPath) {
  StartServer();
  EXPECT_EQ(server_.Url().find("s3cret"), std::string::npos) << "the password never goes into the URL";
  // 33 is the slash plus 32 hex digits, four bits each.
  ASSERT_GE(target_.path.size(), 33u) << "a path of at least 128 random bits";

  // Each request comes close to the right one but breaks one part of the match: the token's start
  // or end, the method or the request line's form.
  const struct {
    const char* name;
    std::string request;
  } misses[] = {
      {"root", GetRequest("/")},
      {"token prefix", GetRequest(target_.path.substr(0, target_.path.size() - 1))},
      {"token with suffix", GetRequest(target_.path + "x")},
      {"token as query", GetRequest("/?" + target_.path.substr(1))},
      {"post to the token", "POST " + target_.path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"not http", target_.path + "\r\n\r\n"},
  };
  for (const auto& miss : misses) {
    SCOPED_TRACE(miss.name);
    // rfind with position 0 looks only at the start of the text, so a result of 0 means the answer
    // begins with this status.
    EXPECT_EQ(HttpExchange(target_.port, miss.request).rfind("HTTP/1.1 404 ", 0), 0u);
    EXPECT_FALSE(server_.Finished()) << "a miss does not use the page up";
  }

  // A browser's speculative connection that never sends must not hold the page back.
  int idle = ConnectLoopback(target_.port);
  ASSERT_GE(idle, 0);
  const std::string answer = HttpExchange(target_.port, GetRequest(target_.path));
  ::close(idle);
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nContent-Type: text/html; charset=GBK\r\n"), std::string::npos);
  EXPECT_NE(answer.find("\r\nCache-Control: no-store\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), page_);
  // The worker sets this flag before it closes the connection, so a client that has read to the
  // end of the stream finds it true.
  EXPECT_TRUE(server_.Served());

  EXPECT_EQ(HttpExchange(target_.port, GetRequest(target_.path)), "") << "a second fetch finds nobody listening";
}

TEST_F(OneShotPageServerTest, GivesUpWhenNobodyFetchesInTime) {
  StartServer(100ms);
  // The 10 s limit keeps a server that never expires from hanging the test run.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server_.Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(server_.Finished());
  EXPECT_FALSE(server_.Served());
  EXPECT_EQ(HttpExchange(target_.port, GetRequest(target_.path)), "");
}

TEST_F(OneShotPageServerTest, StopEndsServing) {
  StartServer();
  server_.Stop();
  // Stop discards the state, and no state counts as finished. target_ still holds the old port for
  // the request below.
  EXPECT_TRUE(server_.Finished());
  EXPECT_EQ(HttpExchange(target_.port, GetRequest(target_.path)), "");
}

}  // namespace
}  // namespace arv::test
