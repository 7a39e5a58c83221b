/*
 * Makes one copy of the database folder in the background. Start runs Execute on a thread, which
 * hands the copier, wrapped in the write hold, to ReplaceFolderCopy and stamps savetime only after
 * that succeeded. cancel_ carries a Cancel from another thread into the running copy, and
 * succeeded_ carries the result back.
 */
#include "arv/server/service/save_data.h"

#include <sys/resource.h>
#include <unistd.h>

#include "arv/platform/core/ini_file.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;

bool CopyFolderTree(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel) {
  return CopyTreeWithCancel(source, target, cancel) == TCopyOutcome::Done;
}

void StampSaveTime(const fs::path& systemIni, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  // Without this test the write could make a new system.ini holding nothing but savetime.
  if (!fs::is_regular_file(systemIni, ec)) return;
  TIniFile ini(systemIni, SystemIniMode);
  WriteSystemIni(ini, TSystemIniKey::SaveTime, FormatSaveTime(now));
}

TSaveData::TSaveData(fs::path source, fs::path target, fs::path systemIni, TClock now, TFolderCopier copier,
                     TWriteHold hold)
    : source_(std::move(source)),
      target_(std::move(target)),
      systemIni_(std::move(systemIni)),
      now_(std::move(now)),
      copier_(std::move(copier)),
      hold_(std::move(hold)) {}

// The thread works on the members of this object, so it must be joined before they go.
TSaveData::~TSaveData() {
  Cancel();
  Wait();
}

void TSaveData::Start() {
  // A second Start does nothing until Wait has joined the first thread.
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TSaveData::Wait() {
  if (thread_.joinable()) thread_.join();
}

void TSaveData::Execute() {
  // The copy must not slow the sessions down.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  // Only the reading of the database folder needs the hold; the swap afterwards does not.
  const TFolderCopier held = [this](const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel) {
    const auto copy = [&] { return copier_(source, target, cancel); };
    // Without a hold the copier runs directly.
    return hold_ ? hold_(copy) : copy();
  };
  if (!ReplaceFolderCopy(source_, target_, held, cancel_)) return;
  StampSaveTime(systemIni_, now_());
  // Set last, so whoever reads true knows that the stamping is over.
  succeeded_.store(true);
}

}  // namespace arv
