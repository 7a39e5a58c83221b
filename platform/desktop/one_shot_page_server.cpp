/*
 * Serves one page held in memory over HTTP on the loopback, under a random path, until it is
 * fetched, its lifetime runs out or it is stopped. Start sets everything up on the caller's thread
 * and then launches Run on a worker. From then until the join, the worker alone handles the
 * sockets and the page, while the caller reads the URL and two atomic flags. Destroying State
 * wakes the worker through stopFd and joins it. BuildWebLoginPage needs no server: it makes a
 * login form that submits itself when loaded.
 */
#include "arv/platform/desktop/one_shot_page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = 16 * 1024;
// At this count Run polls the listening socket for no events, so further connections wait in the
// kernel's queue until a client leaves.
constexpr std::size_t kMaxConnections = 16;
// A browser may open a connection speculatively and never use it; such a one is dropped after this.
constexpr std::chrono::seconds kIdleLimit{10};

// Turns 16 random bytes into 32 hex digits, high half first: 0xA7 becomes "a7". getrandom may
// return fewer bytes than asked or be interrupted, hence the loop.
bool RandomToken(std::string& token, std::string* error) {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error, "getrandom: " + ErrnoText(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  token.clear();
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0xF]);
  }
  return true;
}

void Wipe(std::string& secret) {
  // A plain memset before clear could be optimised away; explicit_bzero is not. It must come
  // first, because clear sets the size to 0.
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void SendAll(int fd, std::string_view data) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (!data.empty() && Clock::now() < deadline) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which by default ends
    // the process. MSG_DONTWAIT keeps the five-second deadline in force.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 200);
  }
}

std::string Response(std::string_view status, std::string_view type, std::string_view body) {
  std::string r = "HTTP/1.1 ";
  r.append(status);
  r.append("\r\nContent-Type: ");
  r.append(type);
  r.append("\r\nContent-Length: " + std::to_string(body.size()));
  r.append(
      "\r\nCache-Control: no-store\r\nPragma: no-cache\r\nReferrer-Policy: no-referrer\r\n"
      "Connection: close\r\n\r\n");
  r.append(body);
  return r;
}

}  // namespace

// Works byte by byte even on GBK text: the second byte of a GBK character is at least 0x40, above
// all five characters replaced here.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The page declares GBK and the values are inserted without conversion, so user and password must
// already be GBK bytes.
std::string BuildWebLoginPage(std::string_view serverAddress, std::string_view user, std::string_view password) {
  std::string page =
      "<!DOCTYPE html>\n<html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">"
      "<meta name=\"referrer\" content=\"no-referrer\"></head>\n"
      "<body onload=\"document.getElementById('login').submit()\">\n"
      "<form id=\"login\" method=\"post\" accept-charset=\"GBK\" "
      "enctype=\"application/x-www-form-urlencoded\" action=\"";
  page += HtmlEscape("http://" + std::string(serverAddress) + "/index.php");
  page += "\">\n<input type=\"hidden\" name=\"user\" value=\"";
  page += HtmlEscape(user);
  page += "\">\n<input type=\"hidden\" name=\"pass\" value=\"";
  page += HtmlEscape(password);
  page += "\">\n</form>\n</body></html>\n";
  return page;
}

struct TOneShotPageServer::State {
  struct Client {
    int fd;
    std::string request;
    // Set at accept and not renewed by later data, so a client that sends slowly is dropped as
    // well.
    Clock::time_point since;
  };

  std::string page;
  std::string token;
  std::string url;
  int listenFd = -1;
  int stopFd = -1;
  Clock::time_point deadline;
  std::thread thread;
  std::atomic<bool> finished{false};
  std::atomic<bool> served{false};

  // Signal, join, then close: the worker may still be polling these descriptors until the join
  // returns. After a Start that failed early, the steps with nothing to undo are skipped.
  ~State() {
    if (stopFd >= 0) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(stopFd, &one, sizeof one);
      (void)ignored;
    }
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) ::close(listenFd);
    if (stopFd >= 0) ::close(stopFd);
    Wipe(page);
  }

  // Answers a complete request; true when it was the page's (the server is then done).
  bool Answer(Client& c) {
    std::string_view req = c.request;
    std::string_view line = req.substr(0, req.find("\r\n"));
    // The trailing space marks the end of the token, so "/<token>x" and "/<token>?a" both miss.
    const std::string wanted = "GET /" + token + " ";
    bool hit = line.starts_with(wanted) && line.substr(wanted.size()).starts_with("HTTP/");
    if (!hit) {
      SendAll(c.fd, Response("404 Not Found", "text/plain", "Not Found\n"));
      return false;
    }
    // Stop listening before answering, so nobody can fetch the page after this answer.
    ::close(listenFd);
    listenFd = -1;
    std::string response = Response("200 OK", "text/html; charset=GBK", page);
    // The response holds its own copy, so the original can go before a send that may take seconds.
    Wipe(page);
    SendAll(c.fd, response);
    Wipe(response);
    // SendAll reports no result, so this means the page was answered, not that it arrived whole.
    served = true;
    return true;
  }

  void Run() {
    std::vector<Client> clients;
    bool done = false;
    while (!done) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      for (auto it = clients.begin(); it != clients.end();) {
        if (now - it->since > kIdleLimit) {
          ::close(it->fd);
          it = clients.erase(it);
        } else {
          ++it;
        }
      }
      std::vector<pollfd> fds;
      // Slot 0 is the stop event, slot 1 the listener, and client i sits in slot i + 2. Clients
      // must therefore be neither added nor removed until the read loop below is over.
      fds.push_back({stopFd, POLLIN, 0});
      fds.push_back({listenFd, static_cast<short>(clients.size() < kMaxConnections ? POLLIN : 0), 0});
      for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      // Waking at least once a second lets the idle check run: with 2500 ms left it waits 1000,
      // with 300 left it waits 300.
      int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait, 1000)));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[0].revents & POLLIN)) break;
      for (std::size_t i = 0; i < clients.size() && !done; ++i) {
        if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Client& c = clients[i];
        char buffer[2048];
        ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
          ::close(c.fd);
          c.fd = -1;
          continue;
        }
        c.request.append(buffer, static_cast<std::size_t>(n));
        // Exceeding kMaxRequest also triggers an answer, based on the request line received so
        // far.
        if (c.request.find("\r\n\r\n") != std::string::npos || c.request.size() > kMaxRequest) {
          done = Answer(c);
          ::close(c.fd);
          c.fd = -1;
        }
      }
      std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
      // After a hit Answer has closed the listener, so there is nothing left to accept from.
      if (!done && (fds[1].revents & POLLIN)) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) clients.push_back({fd, {}, Clock::now()});
      }
    }
    for (Client& c : clients) ::close(c.fd);
    if (listenFd >= 0) {
      ::close(listenFd);
      listenFd = -1;
    }
    Wipe(page);
    // Set last, so whoever sees it finds the port closed, the page wiped and served final.
    finished = true;
  }
};

TOneShotPageServer::TOneShotPageServer() = default;

TOneShotPageServer::~TOneShotPageServer() { Stop(); }

// Ends any earlier run first. On failure the local state cleans up after itself and state_ stays
// empty, so Url is empty and Finished is true.
bool TOneShotPageServer::Start(std::string page, std::chrono::milliseconds lifetime, std::string* error) {
  Stop();
  auto state = std::make_unique<State>();
  state->page = std::move(page);
  if (!RandomToken(state->token, error)) return false;
  state->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->listenFd < 0) return Fail(error, "socket: " + ErrnoText(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back for the URL.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(state->listenFd, 16) != 0 ||
      ::getsockname(state->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Fail(error, "cannot listen on the loopback: " + ErrnoText(errno));
  }
  state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stopFd < 0) return Fail(error, "eventfd: " + ErrnoText(errno));
  state->url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/" + state->token;
  state->deadline = Clock::now() + lifetime;
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->Run(); });
  state_ = std::move(state);
  return true;
}

std::string TOneShotPageServer::Url() const { return state_ ? state_->url : std::string(); }

// Blocks until the worker has ended, including any SendAll in progress. Served is false
// afterwards, even if the page went out.
void TOneShotPageServer::Stop() { state_.reset(); }

bool TOneShotPageServer::Finished() const { return !state_ || state_->finished; }

bool TOneShotPageServer::Served() const { return state_ && state_->served; }

}  // namespace arv
