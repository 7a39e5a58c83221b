#include "arv/server/service/save_data.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <linux/fs.h>  // RENAME_EXCHANGE
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "arv/common/file_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

void RemoveTree(const fs::path& path) {
  DeleteTree(path);
  std::error_code ec;
  fs::remove(path, ec);  // a link, or what DeleteTree left
}

}  // namespace

bool CopyFolderTree(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (cancel.load()) return false;
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    switch (status.type()) {
      case fs::file_type::directory:
        if (!fs::create_directory(to, from, ec) && ec) return false;
        if (!CopyFolderTree(from, to, cancel)) return false;
        break;
      case fs::file_type::regular:
        if (!fs::copy_file(from, to, ec)) return false;
        break;
      case fs::file_type::symlink:
        fs::copy_symlink(from, to, ec);
        if (ec) return false;
        break;
      default:
        break;  // FIFOs, sockets and devices are no data to keep
    }
  }
  return !ec;
}

bool ReplaceFolderCopy(const fs::path& source, const fs::path& target, const TFolderCopier& copier,
                       const std::atomic<bool>& cancel, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return true;

  const fs::path parent = target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".new-";
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) RemoveTree(it->path());
  }

  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return Fail(error, "cannot create a folder beside " + target.string() + ": " + ErrnoText(errno));
  const fs::path fresh = pattern;
  fs::permissions(fresh, fs::status(source, ec).permissions(), ec);

  if (!copier(source, fresh, cancel)) {
    RemoveTree(fresh);
    return Fail(error, cancel.load() ? "copy cancelled" : "copy of " + source.string() + " failed");
  }

  if (fs::exists(fs::symlink_status(target, ec))) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const std::string reason = ErrnoText(errno);
      RemoveTree(fresh);
      return Fail(error, "cannot swap in the copy: " + reason);
    }
    RemoveTree(fresh);  // now the previous copy
  } else if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const std::string reason = ErrnoText(errno);
    RemoveTree(fresh);
    return Fail(error, "cannot move the copy in place: " + reason);
  }
  return true;
}

void StampSaveTime(const fs::path& systemIni, std::chrono::system_clock::time_point now) {
  std::error_code ec;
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

TSaveData::~TSaveData() {
  Cancel();
  Wait();
}

void TSaveData::Start() {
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
    return hold_ ? hold_(copy) : copy();
  };
  if (!ReplaceFolderCopy(source_, target_, held, cancel_)) return;
  StampSaveTime(systemIni_, now_());
  succeeded_.store(true);
}

}  // namespace arv
