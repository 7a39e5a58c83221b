/*
 * Passes a file path from a second start to the running client. The sender encodes the path, polls
 * for the client and sends one record; the receiver decodes it and offers it to a queue. The queue
 * holds accepted files until Take empties it, and its sending flag makes the receiver drop
 * records.
 */
#include "arv/client/app/hand_over.h"

#include <algorithm>
#include <fstream>

#include "arv/client/app/tray_state.h"
#include "arv/platform/core/gbk.h"

namespace arv {

std::optional<std::string> EncodeHandOver(const std::filesystem::path& file) {
  auto gbk = Utf8ToGbk(file.string());
  if (!gbk || gbk->empty()) return std::nullopt;
  gbk->push_back('\0');
  return gbk;
}

std::optional<std::filesystem::path> DecodeHandOver(std::string_view data) {
  const std::size_t end = data.find('\0');
  auto utf8 = GbkToUtf8(data.substr(0, end));
  if (!utf8 || utf8->empty()) return std::nullopt;
  return std::filesystem::path(*utf8);
}

bool THandOverQueue::AddFile(const std::filesystem::path& file, bool atFront) {
  if (std::find(files_.begin(), files_.end(), file) != files_.end()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return false;
  if (!std::ifstream(file, std::ios::binary).is_open()) return false;
  files_.insert(atFront ? files_.begin() : files_.end(), file);
  return true;
}

std::vector<std::filesystem::path> THandOverQueue::Take() {
  std::vector<std::filesystem::path> taken;
  taken.swap(files_);
  return taken;
}

THandOverResult ReceiveHandOver(std::string_view data, int trayState, THandOverQueue& queue) {
  THandOverResult result;
  const auto file = DecodeHandOver(data);
  if (!file || queue.Sending()) return result;
  // ShowComposer does not depend on AddFile: online, a duplicate or empty file still brings the
  // window forward with Added false.
  result.ShowComposer = trayState == TrayOnline || trayState == TrayNewNotices;
  result.Added = queue.AddFile(*file);
  return result;
}

bool HandOverFile(const std::filesystem::path& file, const THandOverSender& sender) {
  const auto record = EncodeHandOver(file);
  if (!record) return false;
  // The pauses run from 0 to 99 ms, 4950 ms in total. Once the client exists, the result of the
  // single Send is final.
  for (int i = 0; i < 100; ++i) {
    sender.Sleep(std::chrono::milliseconds(i));
    if (sender.Exists()) return sender.Send(*record);
  }
  return false;
}

}  // namespace arv
