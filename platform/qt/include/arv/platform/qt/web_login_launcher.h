// Opens the web OA in the user's browser already logged in: starts a one-shot login page and hands
// its loopback address to the browser through a seam.
#pragma once

#include <QUrl>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/desktop/one_shot_page_server.h"

namespace arv {

class TUrlOpener {
 public:
  virtual ~TUrlOpener() = default;
  virtual bool OpenUrl(const QUrl& url) = 0;
};

// The desktop's browser (QDesktopServices); for a program run as root for a desktop user, the
// user's own browser started as that user.
class TDesktopUrlOpener : public TUrlOpener {
 public:
  bool OpenUrl(const QUrl& url) override;
};

// Records the addresses instead of opening them.
class TFakeUrlOpener : public TUrlOpener {
 public:
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return succeed;
  }
  std::vector<QUrl> opened;
  bool succeed = true;
};

class TWebLoginLauncher {
 public:
  explicit TWebLoginLauncher(TUrlOpener& opener, std::chrono::milliseconds lifetime = std::chrono::seconds(60))
      : opener_(opener), lifetime_(lifetime) {}

  // Replaces a page still waiting from an earlier launch. serverAddress is "host" or "host:port".
  bool Launch(std::string_view serverAddress, std::string_view user, std::string_view password,
              std::string* error = nullptr);
  const TOneShotPageServer& Server() const { return server_; }

 private:
  TUrlOpener& opener_;
  std::chrono::milliseconds lifetime_;
  TOneShotPageServer server_;
};

}  // namespace arv
