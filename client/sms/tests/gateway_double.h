// A stand-in for the outside SMS gateway: an HTTP server on a free loopback port that records the
// request line of every request and answers with the page it was given, or holds every request
// open until the client gives up. And a loopback port that refuses connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arv::test {

class TGatewayDouble {
 public:
  TGatewayDouble();
  ~TGatewayDouble();
  TGatewayDouble(const TGatewayDouble&) = delete;
  TGatewayDouble& operator=(const TGatewayDouble&) = delete;

  unsigned Port() const { return port_; }
  // "127.0.0.1:port", as the gateway host setting holds it.
  std::string Host() const;

  // Every following request is answered with this status and GBK page.
  void AnswerPage(std::string page, int status = 200);
  // Every following request gets no answer until the client hangs up.
  void AnswerSlowly();
  // While held, requests are recorded but their answers wait.
  void HoldAnswers(bool hold);

  std::vector<std::string> RequestLines() const;
  // Waits until at least count requests came in; false when the limit passed first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until count connections were closed by their client while held.
  bool WaitForHangUps(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The gateway's pages, in GBK.
  static std::string SuccessPage();     // "...发送成功！"
  static std::string FailurePage();     // "...短信处理失败，余额不足！请充值..."
  static std::string NotSuccessPage();  // "短信处理 不成功！ ..." holds "成功！" too
  static std::string GarbagePage();     // neither "短信处理" nor "！"

 private:
  void Serve();
  void Handle(int connection);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  unsigned port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string page_;
  int status_ = 200;
  bool slow_ = false;
  bool held_ = false;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::size_t hangUps_ = 0;
  std::vector<std::thread> handlers_;
  std::thread server_;
};

// A loopback port that is bound but never listens, so every connection to it is refused; the
// port stays taken while the object lives.
class TRefusingPort {
 public:
  TRefusingPort();
  ~TRefusingPort();
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  std::string Host() const;

 private:
  int socket_ = -1;
  unsigned port_ = 0;
};

}  // namespace arv::test
