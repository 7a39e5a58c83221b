/*
 * Plays the browser for a login launch: the fake opener records the address it is given, and Fetch
 * then requests the page from the launcher's loopback server. What Fetch returns shows whether a
 * page is still waiting, since an empty answer means that nobody serves it.
 */
#include "arv/platform/qt/web_login_launcher.h"

#include <gtest/gtest.h>

#include "arv/testsupport/http_probe.h"
#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

// A GET for url's path on its loopback port; "" when nobody listens.
std::string Fetch(const QUrl& url) { return HttpGet(url.port(), url.path().toStdString()); }

class WebLoginLauncherTest : public ::testing::Test {
 protected:
  WebLoginLauncherTest() { TestApp(); }
  // Declared before launcher_, which is built from it; members are initialised in this order.
  TFakeUrlOpener opener_;
  TWebLoginLauncher launcher_{opener_};
};

TEST_F(WebLoginLauncherTest, BrowserGetsALoopbackPageThatPostsToTheServer) {
  std::string error;
  ASSERT_TRUE(launcher_.Launch("192.168.1.5:8080", "ZHANG", "pw&1", &error)) << error;
  ASSERT_EQ(opener_.opened.size(), 1u);
  const QUrl url = opener_.opened.front();
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), "127.0.0.1");
  EXPECT_FALSE(url.toString().contains("pw")) << "the password stays out of the address";

  const std::string answer = Fetch(url);
  EXPECT_NE(answer.find("action=\"http://192.168.1.5:8080/index.php\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("name=\"user\" value=\"ZHANG\""), std::string::npos);
  // The ampersand of "pw&1" must be escaped, because the value stands inside an HTML attribute.
  EXPECT_NE(answer.find("name=\"pass\" value=\"pw&amp;1\""), std::string::npos);
  EXPECT_EQ(Fetch(url), "") << "the page is served once";
}

TEST_F(WebLoginLauncherTest, FailedBrowserStartLeavesNoPageBehind) {
  opener_.succeed = false;
  std::string error;
  EXPECT_FALSE(launcher_.Launch("oa", "ZHANG", "pw", &error));
  EXPECT_FALSE(error.empty());
  // The fake records the address even when it reports failure, so the test can check that the page
  // is gone.
  ASSERT_EQ(opener_.opened.size(), 1u);
  EXPECT_EQ(Fetch(opener_.opened.front()), "");
}

TEST_F(WebLoginLauncherTest, NewLaunchReplacesAWaitingPage) {
  ASSERT_TRUE(launcher_.Launch("oa", "ZHANG", "first"));
  ASSERT_TRUE(launcher_.Launch("oa", "ZHANG", "second"));
  ASSERT_EQ(opener_.opened.size(), 2u);
  // The first address must be dead and not serve the second login's page.
  EXPECT_EQ(Fetch(opener_.opened[0]), "");
  EXPECT_NE(Fetch(opener_.opened[1]).find("value=\"second\""), std::string::npos);
}

}  // namespace
}  // namespace arv::test
