/*
 * Runs TCurlHttpGetter against local doubles and checks how each ending of a request is reported:
 * a page with its status, a refused port, a timeout, a failed TLS start, a foreign scheme and a
 * stop from another thread. Every test makes its own getter and stop flag; Get sees the flag
 * itself and not a copy, so another thread can end a call that is under way. The double serves a
 * page set beforehand or, after AnswerSlowly, keeps the request waiting, which gives the timeout
 * and stop tests something to interrupt.
 */
#include "arv/client/sms/http_get.h"

#include <gtest/gtest.h>

#include <future>

#include "gateway_double.h"

namespace arv {
namespace {

using namespace std::chrono_literals;

// A ceiling for steps that should end far sooner, so that a hang fails the test instead of
// blocking the run.
constexpr auto kPatience = 10s;

TEST(CurlHttpGetter, AnswerWithStatusAndBody) {
  test::TGatewayDouble gateway;
  std::atomic<bool> stop{false};
  TCurlHttpGetter http;

  gateway.AnswerPage(test::TGatewayDouble::FailurePage(), 200);
  THttpReply reply = http.Get("http://" + gateway.Host() + "/sms_xty/dl/data_control.jsp?a=%20b", kPatience, stop);
  EXPECT_EQ(reply.Outcome, THttpOutcome::Answered);
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, test::TGatewayDouble::FailurePage());
  ASSERT_EQ(gateway.RequestLines().size(), 1u);
  // The escape must arrive as it was given; a getter that encoded the address again would send
  // %2520.
  EXPECT_EQ(gateway.RequestLines()[0], "GET /sms_xty/dl/data_control.jsp?a=%20b HTTP/1.1");

  // An error status is still Answered: Outcome says whether a reply came, Status what the server
  // said.
  gateway.AnswerPage("<html>busy</html>", 503);
  reply = http.Get("http://" + gateway.Host() + "/", kPatience, stop);
  EXPECT_EQ(reply.Outcome, THttpOutcome::Answered);
  EXPECT_EQ(reply.Status, 503);
}

// The address holds the account's password; no failure may repeat it.
TEST(CurlHttpGetter, FailuresNameTheirKindWithoutTheAddress) {
  const std::string query = "/sms_xty/dl/data_control.jsp?fee_phone=13800000000&password=Geheim%2B77";
  std::atomic<bool> stop{false};
  TCurlHttpGetter http;

  test::TRefusingPort refusing;
  THttpReply refused = http.Get("http://" + refusing.Host() + query, kPatience, stop);
  EXPECT_EQ(refused.Outcome, THttpOutcome::CannotConnect);

  test::TGatewayDouble slow;
  slow.AnswerSlowly();
  const auto started = std::chrono::steady_clock::now();
  THttpReply late = http.Get("http://" + slow.Host() + query, 300ms, stop);
  EXPECT_EQ(late.Outcome, THttpOutcome::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPatience);
  EXPECT_TRUE(slow.WaitForHangUps(1)) << "the connection is given up, not left open";

  THttpReply tls = http.Get("https://" + slow.Host() + query, 300ms, stop);
  EXPECT_NE(tls.Outcome, THttpOutcome::Answered) << "https speaks TLS, which the plain double does not";

  for (const THttpReply* reply : {&refused, &late, &tls}) {
    EXPECT_FALSE(reply->Error.empty());
    // The query carries Geheim%2B77, so searching for the letters alone finds the password escaped
    // or decoded.
    EXPECT_EQ(reply->Error.find("Geheim"), std::string::npos) << reply->Error;
    EXPECT_EQ(reply->Error.find("127.0.0.1"), std::string::npos) << reply->Error;
  }
}

TEST(CurlHttpGetter, OtherProtocolsAreRefused) {
  std::atomic<bool> stop{false};
  TCurlHttpGetter http;
  // libcurl can read file addresses itself, so without a protocol limit the body would hold the
  // file.
  const THttpReply reply = http.Get("file:///etc/passwd", kPatience, stop);
  EXPECT_NE(reply.Outcome, THttpOutcome::Answered);
  EXPECT_TRUE(reply.Body.empty());
}

TEST(CurlHttpGetter, StopEndsAHeldRequest) {
  test::TGatewayDouble slow;
  slow.AnswerSlowly();
  std::atomic<bool> stop{false};
  TCurlHttpGetter http;
  auto reply = std::async(std::launch::async, [&] { return http.Get("http://" + slow.Host() + "/", 60s, stop); });
  // Waiting for the request makes sure the flag is raised while Get is held, not before it
  // connects.
  ASSERT_TRUE(slow.WaitForRequests(1));
  stop = true;
  // The request's own limit is 60 s, so an end within 10 s comes from the flag.
  ASSERT_EQ(reply.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reply.get().Outcome, THttpOutcome::Aborted);
}

}  // namespace
}  // namespace arv
