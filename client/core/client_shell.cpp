/*
 * Turns an on/off setting into a desktop entry: on writes it for the given program, off removes
 * it. The helper's result and error text go straight back to the caller.
 */
#include "arv/client/core/client_shell.h"

#include "arv/platform/core/gbk.h"
#include "arv/platform/desktop/desktop_entry.h"

namespace arv {
namespace {

// Text that cannot be converted becomes empty instead of raising an error.
std::string Utf8Of(std::string_view gbk) { return GbkToUtf8(gbk).value_or(std::string()); }

}  // namespace

bool SetClientAutostartEntry(bool on, const std::filesystem::path& program, std::string* error) {
  if (!on) return RemoveAutostartEntry(AutostartEntryId, error);
  return WriteAutostartEntry(AutostartEntryId, Utf8Of(RunValueName), program, error);
}

bool SetClientSendFileEntry(bool on, const std::filesystem::path& program, std::string* error) {
  if (!on) return RemoveOpenWithEntry(SendFileEntryId, error);
  return WriteOpenWithEntry(SendFileEntryId, Utf8Of(SendFileVerbText), program, SendFileMimeType, error);
}

}  // namespace arv
