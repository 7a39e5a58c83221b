/*
 * Carries out one start, restart or shutdown of a tree's two servers. RunVigil finds the tree
 * through the product key, takes the lock on its folder, lets TWebStack do the work and notes the
 * steps through TStatusFile. The lock comes before the first look at the servers, so overlapping
 * runs cannot both find a server missing and both start it.
 */
#include "arv/webctl/vigil.h"

#include <cstring>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/locked_file.h"
#include "arv/product/product_key.h"

namespace arv {

namespace {

constexpr std::string_view kSection = "system";

class TStatusFile {
 public:
  explicit TStatusFile(const std::filesystem::path& file) : ini_(file, 0644) {}
  // The texts are the system's own, in GBK; a failed write is dropped.
  void Write(std::string_view key, std::string_view utf8Text) {
    // Text that cannot be converted to GBK is not written at all.
    if (const auto gbk = Utf8ToGbk(utf8Text)) ini_.WriteString(kSection, key, *gbk);
  }

 private:
  TIniFile ini_;
};

}  // namespace

TVigilCommand ParseVigilCommand(int argc, const char* const* argv) {
  // Checks argc before touching argv[1], so a call without arguments means Start.
  if (argc < 2 || argv[1] == nullptr) return TVigilCommand::Start;
  if (std::strcmp(argv[1], "restart") == 0) return TVigilCommand::Restart;
  if (std::strcmp(argv[1], "shutdown") == 0) return TVigilCommand::Shutdown;
  return TVigilCommand::Start;
}

void RunVigil(TVigilCommand command, const TKeyStore& store, const std::filesystem::path& statusFile,
              const TWebStackPrograms& programs) {
  TStatusFile status(statusFile);
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  if (copyPath.empty()) {
    status.Write("readreg", "注册表信息丢失！");
    return;
  }
  const TInstalledTree tree(FormRootPath(copyPath, ReadProductValue(store, ProductValue::DocRoot)));
  // Held for the whole run. Without the tree there is nothing to lock; every step below then fails
  // silently.
  TFileLock lock;
  lock.LockExisting(tree.Root(), TLockMode::Exclusive);
  TWebStack stack(tree, programs);

  switch (command) {
    case TVigilCommand::Restart:
      // Starts a new database only after the old one is gone; two servers must not work on the
      // same data folder. If stopping fails, the old one stays and the web server is still
      // restarted.
      if (stack.StopDatabase()) stack.StartDatabase();
      status.Write("mysql", "执行重启");
      stack.RestartWebServer();
      status.Write("apache", "执行重启");
      break;
    case TVigilCommand::Shutdown:
      stack.StopDatabase();
      status.Write("mysql", "执行kill");
      stack.StopWebServer();
      status.Write("apache", "执行启动");
      break;
    case TVigilCommand::Start:
      // Status is written only for a server that was not running, so a run that finds both up
      // leaves no note.
      if (!stack.RunningDatabase()) {
        stack.StartDatabase();
        status.Write("mysql", "执行启动");
      }
      if (!stack.RunningWebServer()) {
        stack.StartWebServer();
        status.Write("apache", "执行启动");
      }
      break;
  }
}

}  // namespace arv
