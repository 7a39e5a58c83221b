// The updater's work once "B" has come: check the downloaded client program's signature, wait until
// the old client has let go of its single-instance lock, put the new program in place of the old
// one (a temporary sibling renamed over it, so the old file is never seen half written; the new file
// keeps the old one's mode), delete the download, and offer to start the client again.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arv/common/update_signature.h"
#include "arv/updater/updater_commands.h"

namespace arv {

namespace updatertext {
inline constexpr std::string_view Caption = "自动升级";
inline constexpr std::string_view CopyFailed = "自动升级程序无法完成程序更新!";
inline constexpr std::string_view Refused = "系统自动升级失败!";
inline constexpr std::string_view Succeeded = "KelvaroOA 客户端升级成功,是否启动 KelvaroOA 客户端？";
inline constexpr std::string_view DownloadKept = "升级文件未能删除: ";
}  // namespace updatertext

// The old client's single-instance lock, as the updater waits for it.
class TClientLockWait {
 public:
  virtual ~TClientLockWait() = default;
  // Waits (bounded) until nobody holds the lock and holds it; false when it stayed taken.
  virtual bool Take() = 0;
  virtual void Release() = 0;
};

struct TApplyUpdateDeps {
  TUpdatePublicKey Key;
  // Where a downloaded file named without a folder lies (the updater's current folder).
  std::filesystem::path CurrentFolder;
  TClientLockWait* ClientLock = nullptr;
  // Handles the window messages that wait.
  std::function<void()> DispatchPending;
  // Starts the program detached, with its arguments; not checked.
  std::function<void(const std::filesystem::path&, const std::vector<std::string>&)> Start;
};

enum class TApplyOutcome {
  Replaced,           // the new program is in place and the download is gone
  ReplacedKeptDownload,  // in place, but the download could not be deleted
  Refused,            // the download is empty, short or not signed: deleted, nothing replaced
  Failed,             // nothing replaced; the download stays
};

// The whole work with its boxes (caption "自动升级"); the answer to the success question decides
// whether the client is started again.
TApplyOutcome ApplyUpdate(const TUpdaterTexts& texts, const TApplyUpdateDeps& deps);

}  // namespace arv
