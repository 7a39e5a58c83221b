/*
 * Replaces the installed client with a downloaded one after checking its signature. ApplyUpdate
 * resolves both paths, reads the download into memory, verifies it, and writes the verified
 * content over the old program while holding the client's lock. It then deletes the download and
 * asks whether to start the client. Each early exit shows a box and leaves ReplaceFile uncalled,
 * except when the replacement itself fails.
 */
#include "arv/updater/apply_update.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/gbk.h"

namespace arv {

namespace {

namespace fs = std::filesystem;

int Box(const std::string& gbkText, unsigned flags) {
  return ShowMessageBox(gbkText, GbkText(updatertext::Caption), flags);
}

// A path sent as GBK; a relative one lies in folder.
std::optional<fs::path> LocalPath(const std::string& gbk, const fs::path& folder) {
  if (gbk.empty()) return std::nullopt;
  const auto utf8 = GbkToUtf8(gbk);
  if (!utf8) return std::nullopt;
  fs::path path(*utf8);
  // With folder "/opt/a", "new/client" becomes "/opt/a/new/client", while "/tmp/client" stays as
  // it is.
  return path.is_relative() ? folder / path : path;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // An error, such as a path that does not exist, yields false, so a missing download is reported
  // by the read that follows.
  return fs::equivalent(a, b, ec);
}

void StartClient(const std::string& gbkCommandLine, const TApplyUpdateDeps& deps) {
  const auto utf8 = GbkToUtf8(gbkCommandLine);
  const auto command = utf8 ? ParseCommandLine(*utf8) : std::nullopt;
  if (!command) return;
  // A client that the user started meanwhile keeps the lock: a second one would only say so.
  if (!deps.ClientLock->Take()) return;
  // Taking the lock was just a probe; it is released before the start so that the new client can
  // take it.
  deps.ClientLock->Release();
  deps.Start(command->Program, command->Arguments);
}

}  // namespace

TApplyOutcome ApplyUpdate(const TUpdaterTexts& texts, const TApplyUpdateDeps& deps) {
  if (deps.DispatchPending) deps.DispatchPending();
  const auto failed = [] {
    Box(GbkText(updatertext::CopyFailed), MB_OK | MB_ICONWARNING);
    return TApplyOutcome::Failed;
  };
  const auto oldProgram = LocalPath(texts.OldProgram, deps.CurrentFolder);
  const auto downloaded = LocalPath(texts.Downloaded, deps.CurrentFolder);
  // The download is deleted later on, so if both paths named one file, the installed program
  // itself would go.
  if (!oldProgram || !downloaded || SameFile(*oldProgram, *downloaded)) return failed();

  std::string served;
  if (ReadWholeFile(*downloaded, served) != TReadStatus::Ok) return failed();
  // What is checked is what is written: the bytes in memory, not the file again.
  const TVerifiedUpdate verified = VerifySignedUpdate(deps.Key, TUpdateRole::Client, served);
  if (!verified.Ok()) {
    std::error_code ec;
    // A refused download is deleted, and a failure to delete it does not change the outcome.
    fs::remove(*downloaded, ec);
    Box(GbkText(updatertext::Refused), MB_OK | MB_ICONWARNING);
    return TApplyOutcome::Refused;
  }

  // Held across the replacement, so a client that needs this lock cannot start halfway through; it
  // is released whether or not the write succeeded.
  if (!deps.ClientLock->Take()) return failed();
  const bool replaced = ReplaceFile(*oldProgram, verified.content, 0755, nullptr, TReplaceMode::KeepExisting);
  deps.ClientLock->Release();
  if (!replaced) return failed();

  std::error_code ec;
  fs::remove(*downloaded, ec);
  // A download that has already vanished sets no error and so counts as removed.
  const bool removed = !ec;
  std::string question = GbkText(updatertext::Succeeded);
  // The box names the file left behind; if its path has no GBK form, the text as received is shown
  // instead.
  if (!removed)
    question += "\r\n\r\n" + GbkText(updatertext::DownloadKept) + Utf8ToGbk(downloaded->string()).value_or(texts.Downloaded);
  // The answer affects the start alone, as the outcome is already settled by the replacement and
  // the deletion.
  if (Box(question, MB_YESNO | MB_ICONQUESTION) == IDYES) StartClient(texts.CommandLine, deps);
  return removed ? TApplyOutcome::Replaced : TApplyOutcome::ReplacedKeptDownload;
}

}  // namespace arv
