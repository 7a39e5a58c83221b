/*
 * Runs a small HTTP server on a loopback port for the SMS tests. The constructor binds and
 * listens, then one thread accepts connections and gives each a handler thread, which reads a
 * request header, records its first line, and then either sends the configured page or stays
 * silent until the client hangs up. One mutex guards the page, status, flags and records that the
 * test shares with the handlers, and a condition variable announces new records, a changed hold
 * and the stop. A byte in the wake pipe together with the stopping flag ends the waits, so that
 * the destructor can join the threads.
 */
#include "gateway_double.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <stdexcept>

#include "arv/platform/core/gbk.h"

namespace arv::test {
namespace {

// A proxy named by the environment must not stand between the client and the double.
void BypassProxies() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* old = std::getenv(name);
    if (old && std::string_view(old).find("127.0.0.1") != std::string_view::npos) continue;
    ::setenv(name, old && *old ? (std::string(old) + ",127.0.0.1").c_str() : "127.0.0.1", 1);
  }
}

int BoundLoopbackSocket(unsigned& port) {
  BypassProxies();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the kernel picks a free one
  socklen_t length = sizeof addr;
  // bind does not write the chosen port into addr, so getsockname reads it back; otherwise port
  // would stay 0. No object owns the descriptor yet, so it is closed by hand before the throw.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

std::string Gbk(std::string_view utf8) {
  auto gbk = Utf8ToGbk(utf8);
  if (!gbk) throw std::logic_error("a page GBK cannot hold");
  return *gbk;
}

std::string Page(std::string_view utf8Body) {
  return Gbk("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
             "<title>短信平台</title></head>\r\n<body>\r\n" +
             std::string(utf8Body) + "\r\n</body></html>");
}

// poll on fd and the wake pipe; true when fd is ready, false when woken or on error.
bool WaitReadable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake pipe is looked at first, so a stop wins even when fd is ready too. Its byte is
    // never read, which keeps the pipe readable and lets one write end the waits of all threads.
    if (n < 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

}  // namespace

TGatewayDouble::TGatewayDouble() : page_(SuccessPage()) {
  listener_ = BoundLoopbackSocket(port_);
  if (::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot listen");
  // Started last, because Serve uses the listener and the wake pipe at once.
  server_ = std::thread([this] { Serve(); });
}

TGatewayDouble::~TGatewayDouble() {
  {
    // The flag changes under the lock, so a handler that has just tested the wait condition cannot
    // miss the notification that follows.
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  // Only the server thread appends to handlers_, so once it is joined the vector can be walked
  // without a lock. The descriptors are closed after their last user has ended.
  server_.join();
  for (std::thread& handler : handlers_) handler.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string TGatewayDouble::Host() const { return "127.0.0.1:" + std::to_string(port_); }

void TGatewayDouble::AnswerPage(std::string page, int status) {
  const std::scoped_lock lock(mutex_);
  page_ = std::move(page);
  status_ = status;
  // Ends slow mode but leaves a hold in force.
  slow_ = false;
}

void TGatewayDouble::AnswerSlowly() {
  const std::scoped_lock lock(mutex_);
  slow_ = true;
}

void TGatewayDouble::HoldAnswers(bool hold) {
  {
    const std::scoped_lock lock(mutex_);
    held_ = hold;
  }
  changed_.notify_all();
}

std::vector<std::string> TGatewayDouble::RequestLines() const {
  const std::scoped_lock lock(mutex_);
  return requests_;
}

bool TGatewayDouble::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool TGatewayDouble::WaitForHangUps(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return hangUps_ >= count; });
}

void TGatewayDouble::Serve() {
  while (WaitReadable(listener_, wake_[0])) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    handlers_.emplace_back([this, connection] {
      Handle(connection);
      ::close(connection);
    });
  }
}

void TGatewayDouble::Handle(int connection) {
  std::string request;
  char buffer[4096];
  // The header may come in several pieces; searching the whole text finds the blank line even when
  // it is split between two reads.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(connection, wake_[0])) return;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::string page;
  int status = 0;
  bool slow = false;
  {
    std::unique_lock lock(mutex_);
    // Recorded before the wait below, so WaitForRequests sees a request whose answer is still
    // held.
    requests_.push_back(request.substr(0, request.find("\r\n")));
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_ || stopping_; });
    if (stopping_) return;
    // Copied after the hold, so a held request gets the page set last, and sending needs no lock.
    page = page_;
    status = status_;
    slow = slow_;
  }
  if (slow) {
    // Held until the client gives up (its end of the connection reads as closed).
    while (WaitReadable(connection, wake_[0])) {
      // Further bytes are thrown away; a close or an error counts as a hang-up, while a stop of
      // the double does not.
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) {
        {
          const std::scoped_lock lock(mutex_);
          ++hangUps_;
        }
        changed_.notify_all();
        return;
      }
    }
    return;
  }
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                            "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                            "\r\nConnection: close\r\n\r\n" + page;
  for (std::size_t sent = 0; sent < reply.size();) {
    // send may take only part of the reply. MSG_NOSIGNAL makes a closed peer an error here instead
    // of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string TGatewayDouble::SuccessPage() { return Page("<p>短信处理结果：</p>\r\n<p>您的短信已经提交，发送成功！</p>"); }

std::string TGatewayDouble::FailurePage() {
  return Page("尊敬的用户：<br>短信处理<b>失败</b>，余额不足！请充值后再发送。");
}

std::string TGatewayDouble::NotSuccessPage() { return Page("短信处理  不成功！ 帐号或密码错误。"); }

std::string TGatewayDouble::GarbagePage() {
  return Page("<h1>Service Temporarily Unavailable</h1><script>var ok = '成功！';</script>");
}

TRefusingPort::TRefusingPort() { socket_ = BoundLoopbackSocket(port_); }

TRefusingPort::~TRefusingPort() { ::close(socket_); }

std::string TRefusingPort::Host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace arv::test
