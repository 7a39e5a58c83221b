// Program start as a single instance and the hand-over of a file from a second start to the
// running client, whose login window is found by its caption "KelvaroOA 客户端登录".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The record a second start sends: the path in GBK and one NUL byte. nullopt for a path that GBK
// cannot hold (it could not be delivered intact).
std::optional<std::string> EncodeHandOver(const std::filesystem::path& file);
// The path up to the first NUL; nullopt when the bytes are no GBK text.
std::optional<std::filesystem::path> DecodeHandOver(std::string_view data);

// The files waiting for the send-file window, in list order. A file that is listed already,
// cannot be opened or is empty is refused. Each file is taken once.
class THandOverQueue {
 public:
  bool AddFile(const std::filesystem::path& file, bool atFront = false);
  const std::vector<std::filesystem::path>& Files() const { return files_; }
  bool Empty() const { return files_.empty(); }
  std::vector<std::filesystem::path> Take();
  // While the send-file window sends, handed-over files are dropped.
  void SetSending(bool sending) { sending_ = sending; }
  bool Sending() const { return sending_; }

 private:
  std::vector<std::filesystem::path> files_;
  bool sending_ = false;
};

struct THandOverResult {
  bool Added = false;         // listed; undecodable, during a send or refused by the list it is not
  bool ShowComposer = false;  // online: the send-file window comes forward (a send running aside)
};
// The running client's handler of a hand-over record.
THandOverResult ReceiveHandOver(std::string_view data, int trayState, THandOverQueue& queue);

// The second start's side: looks for the running client up to 100 times, waiting i ms before
// attempt i, and sends it the record once found. False when it was never found or the send failed.
struct THandOverSender {
  std::function<bool()> Exists;
  std::function<bool(std::string_view record)> Send;  // returns after the handler returned
  std::function<void(std::chrono::milliseconds)> Sleep;
};
bool HandOverFile(const std::filesystem::path& file, const THandOverSender& sender);

}  // namespace arv
