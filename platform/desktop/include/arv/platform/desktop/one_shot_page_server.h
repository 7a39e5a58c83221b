// The web login without a browser control inside the program: a page that posts the user's
// identity to the web OA as soon as it loads, served once on a loopback port under a random path.
// The user's own browser fetches it; the password travels only inside that one HTTP answer, never
// in a URL, a file or a command line.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace arv {

// A GBK page whose form posts user and pass to "http://" + serverAddress + "/index.php" when it
// loads. Values are GBK bytes as the client holds them; the page declares GBK so that the browser
// posts them in GBK.
std::string BuildWebLoginPage(std::string_view serverAddress, std::string_view user, std::string_view password);

// HTML text escaping (& < > " '); byte-wise, which is exact for GBK since no trail byte is below 0x40.
std::string HtmlEscape(std::string_view text);

// Serves one page to the first GET of its random path on 127.0.0.1, then stops listening. Other
// paths get 404 and do not use the page up. Gives up when the lifetime passes unserved.
class TOneShotPageServer {
 public:
  TOneShotPageServer();
  ~TOneShotPageServer();
  TOneShotPageServer(const TOneShotPageServer&) = delete;
  TOneShotPageServer& operator=(const TOneShotPageServer&) = delete;

  bool Start(std::string page, std::chrono::milliseconds lifetime, std::string* error = nullptr);
  // "http://127.0.0.1:<port>/<token>"; empty before Start.
  std::string Url() const;
  // Ends serving now; the page is wiped from memory.
  void Stop();
  // True once the page was served or the server gave up or stopped.
  bool Finished() const;
  bool Served() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace arv
