/*
 * Checks what the user typed in the settings dialog, saves it, and keeps the fast links behind the
 * menu. Text fields are trimmed before they are judged, and a check stops at its first failure,
 * returning the message and the field to go to. Paths stay in GBK and become UTF-8 only where a
 * filesystem path is built. Menu rows pass through the row list first; the menu then numbers them
 * and finds a path by that number.
 */
#include "arv/client/app/settings_rules.h"
#include "arv/common/text_helpers.h"

#include <charconv>

#include "arv/client/app/client_texts.h"
#include "arv/platform/core/gbk.h"

namespace arv {

namespace {

// A path that is not valid GBK counts as missing, and the error code keeps a failed lookup from
// throwing.
bool LocalFileExists(std::string_view gbkPath) {
  const auto utf8 = GbkToUtf8(gbkPath);
  if (!utf8) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(*utf8), ec);
}

}  // namespace

std::optional<int> PortFieldValue(std::string_view port) {
  int value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
  // from_chars accepts a minus, so "-0" would get this far; "80x" already failed because parsing
  // stopped before the end.
  if (port.front() < '0' || port.front() > '9') return std::nullopt;  // no sign
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

// Trims the caller's fields in place, even when a check then fails. The sound file is checked with
// sound switched off too; a hidden port or disabled sound field gives None as the field.
TIpCheck CheckIpFields(TIpFields& fields, bool portVisible, bool soundEnabled) {
  fields.Address = TrimText(fields.Address);
  fields.Port = TrimText(fields.Port);
  fields.SoundFile = TrimText(fields.SoundFile);
  TIpCheck check;
  if (fields.Address.empty()) {
    check = {false, TIpPage::Basic, texts::EmptyAddress, TIpField::Address};
  } else if (!PortFieldValue(fields.Port)) {
    check = {false, TIpPage::Basic, texts::EmptyPort, portVisible ? TIpField::Port : TIpField::None};
  } else if (!fields.SoundFile.empty() && !LocalFileExists(fields.SoundFile)) {
    check = {false, TIpPage::Sound, texts::NoSoundFile, soundEnabled ? TIpField::SoundFile : TIpField::None};
  }
  return check;
}

bool ServerChanged(bool closedWithOk, std::string_view addressField, std::string_view portField,
                   std::string_view storedAddress, int storedPort) {
  if (!closedWithOk) return false;
  if (TrimText(addressField) != TrimText(storedAddress)) return true;
  // Compared as numbers, so "09877" equals a stored 9877; an unusable port counts as 0.
  return PortFieldValue(TrimText(portField)).value_or(0) != storedPort;
}

bool TFastLinkRows::AddFastLink(std::string_view name, std::string_view file) {
  const std::string trimmed = TrimText(name);
  if (trimmed.empty() || !CheckFastLinkName(trimmed)) return false;
  for (const TFastLink& row : rows_) {
    if (SameFastLinkName(row.Name, trimmed)) return false;
  }
  rows_.push_back(TFastLink{trimmed, std::string(file), 0});
  return true;
}

bool TFastLinkRows::DeleteFastLinkRow(std::size_t index) {
  if (index >= rows_.size()) return false;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Adding the row comes last because it is the only step that changes the list, so a refused entry
// leaves the rows as they were.
TMenuEntryCheck CheckMenuEntry(std::string& name, std::string& path, TFastLinkRows& rows) {
  name = TrimText(name);
  path = TrimText(path);
  if (name.empty()) return {false, texts::EmptyMenuName, TMenuEntryField::Name, false};
  if (path.empty()) return {false, texts::EmptyMenuPath, TMenuEntryField::Path, false};
  if (!LocalFileExists(path)) return {false, texts::MenuFileMissing, TMenuEntryField::Path, true};
  if (!rows.AddFastLink(name, path)) return {false, texts::MenuNameTaken, TMenuEntryField::Name, false};
  return {};
}

bool SaveIpValues(TClientSettings& settings, const TIpValues& values, std::string* error) {
  bool ok = true;
  // The save is an argument and so has already run when ok is looked at: one failure makes the
  // result false but does not skip the later saves.
  const auto note = [&](bool done) { ok = ok && done; };
  const std::string port = std::to_string(PortFieldValue(values.Fields.Port).value_or(0));
  note(settings.SaveServerSettings(values.Fields.Address, port, error));
  note(settings.SaveSoundSettings(values.PlaySound, values.PlayLoop, values.Fields.SoundFile, error));
  note(settings.SetAutostart(values.AutoStart, error));
  note(settings.SetMenuSendFile(values.MenuSendFile, error));
  note(settings.SaveFastLinks(values.Links, error));
  return ok;
}

// Handles run from 1 in list order and go into both the caller's rows and the copy kept here.
// Later changes to the caller's list need another Build.
void TFastLinkMenu::Build(TTarrFastLinks& links) {
  std::uintptr_t handle = 0;
  for (TFastLink& link : links) link.MenuHandle = ++handle;
  links_ = links;
}

// Handle 0 finds nothing, since numbering starts at 1; a path that cannot be converted also gives
// no value.
std::optional<std::filesystem::path> TFastLinkMenu::PathOf(std::uintptr_t handle) const {
  for (const TFastLink& link : links_) {
    if (link.MenuHandle != handle) continue;
    const auto utf8 = GbkToUtf8(link.Path);
    if (!utf8) return std::nullopt;
    return std::filesystem::path(*utf8);
  }
  return std::nullopt;
}

}  // namespace arv
