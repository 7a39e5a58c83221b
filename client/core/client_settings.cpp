/*
 * Reads and writes the client's settings in one ini file. A key's definition gives its section,
 * its name in the file and its default; reads fall back on that default, and writes pass through
 * PrepareWrite before the file is touched. Each call that needs the ini opens its own TIniFile, so
 * no setting is kept in memory between calls. Methods that can fail return false and fill the
 * error text if the caller passed one. Two flags also have an entry outside the file, which their
 * setters update together with it.
 */
#include "arv/client/core/client_settings.h"

#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

#include "arv/client/core/client_shell.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/system_root.h"

namespace arv {
namespace fs = std::filesystem;
namespace {

// Read and write for the owner, nothing for group or others. TIniFile gets it at each opening, and
// PrepareWrite uses it on an existing file.
constexpr mode_t kOwnerOnly = 0600;

// Strips spaces and tabs only, so a line break at either end stays. The result is a view into the
// caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The section a key of the table lives in; user keys need a staff code that can name a section.
std::optional<std::string> SectionFor(const TClientSettingDef& def, std::string_view userId) {
  if (def.Scope == TSettingScope::System) return std::string(SystemSection);
  return UserSectionName(userId);
}

}  // namespace

fs::path ClientSettingsPath(const TSystemRoot& root) { return root.SystemFolder() / std::string(ClientSettingsFileName); }

TClientSettings::TClientSettings(fs::path file, fs::path program)
    : file_(std::move(file)), program_(std::move(program)) {}

// The error_code form makes a missing or unreachable path count as false instead of throwing.
bool TClientSettings::Exists() const {
  std::error_code ec;
  return fs::is_regular_file(file_, ec);
}

// A user id that cannot name a section gives the default, just as a missing key does; the caller
// cannot tell the two apart.
std::string TClientSettings::ReadText(TClientKey id, std::string_view userId) const {
  const auto& def = ClientSettingDef(id);
  const auto section = SectionFor(def, userId);
  if (!section) return std::string(def.Default);
  return TIniFile(file_, kOwnerOnly).ReadString(*section, def.Key, def.Default);
}

// Looks only in the system section, so it is not for user keys. The default is converted before
// the file is read, and std::stoi throws if it is not a number, even when the file holds a good
// value.
int TClientSettings::ReadInt(TClientKey id) const {
  const auto& def = ClientSettingDef(id);
  const int fallback = std::stoi(std::string(def.Default));
  return TIniFile(file_, kOwnerOnly).ReadInteger(SystemSection, def.Key, fallback);
}

// The default counts as on only when it is exactly "1".
bool TClientSettings::ReadFlag(TClientKey id) const {
  const auto& def = ClientSettingDef(id);
  return TIniFile(file_, kOwnerOnly).ReadBool(SystemSection, def.Key, def.Default == "1");
}

// The folder is made when missing, and a file that an older version left readable by others is
// narrowed before anything is written into it.
bool TClientSettings::PrepareWrite(std::string* error) {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) {
    if (error) *error = "cannot create " + file_.parent_path().string() + ": " + ec.message();
    return false;
  }
  struct stat st {};
  // 077 picks the rights of group and others: 0644 leaves 044 and is narrowed, 0600 leaves 0 and
  // is left alone. When the file does not exist yet, stat fails and there is nothing to narrow.
  if (::stat(file_.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(file_.c_str(), kOwnerOnly) != 0) {
    if (error) *error = "cannot restrict the rights of " + file_.string();
    return false;
  }
  return true;
}

// Unlike ReadText, a user id without a section is an error here, and it is found before the folder
// or the file is touched.
bool TClientSettings::WriteText(TClientKey id, std::string_view value, std::string* error, std::string_view userId) {
  const auto& def = ClientSettingDef(id);
  const auto section = SectionFor(def, userId);
  if (!section) {
    if (error) *error = "not a staff code: " + std::string(userId);
    return false;
  }
  return PrepareWrite(error) && TIniFile(file_, kOwnerOnly).WriteString(*section, def.Key, value, error);
}

bool TClientSettings::WriteFlag(TClientKey id, bool value, std::string* error) {
  const auto& def = ClientSettingDef(id);
  return PrepareWrite(error) && TIniFile(file_, kOwnerOnly).WriteBool(SystemSection, def.Key, value, error);
}

TClientConfig TClientSettings::ReadSettings() const {
  TClientConfig config;
  config.ServerAddress = ReadText(TClientKey::ServerName);
  config.ServerHost = SocketHostOf(config.ServerAddress);
  config.ServerPort = ReadInt(TClientKey::ServerPort);
  config.ClientVersion = std::string(ClientVersionText);
  config.SoundFile = ReadText(TClientKey::SoundFile);
  config.SoundOn = ReadFlag(TClientKey::PlaySound);
  config.SoundLoop = ReadFlag(TClientKey::PlayLoop);
  // Port 0 and anything above 65535 make the settings unusable, as does an address from which no
  // host can be taken. The values are still handed over as read.
  config.Usable = !config.ServerHost.empty() && config.ServerPort > 0 && config.ServerPort <= 65535;
  return config;
}

// The port is stored as typed, without a range check; ReadSettings judges it later through Usable.
// The address goes first, and if that write fails the port is not tried. If only the port fails,
// the new address stays in the file.
bool TClientSettings::SaveServerSettings(std::string_view address, std::string_view port, std::string* error) {
  return WriteText(TClientKey::ServerName, Trim(address), error) && WriteText(TClientKey::ServerPort, Trim(port), error);
}

// Three separate writes that stop at the first failure, so false can mean that some of the values
// are already saved.
bool TClientSettings::SaveSoundSettings(bool play, bool loop, std::string_view soundFile, std::string* error) {
  return WriteText(TClientKey::SoundFile, Trim(soundFile), error) && WriteFlag(TClientKey::PlayLoop, loop, error) &&
         WriteFlag(TClientKey::PlaySound, play, error);
}

// Brings the autostart entry in line with the saved flag without writing the ini file, and returns
// the flag it used.
bool TClientSettings::ApplyAutostart() const {
  const bool flag = ReadFlag(TClientKey::AutoStart);
  SetClientAutostartEntry(flag, program_);
  return flag;
}

// The entry is set even when the ini write fails; the result speaks only of the ini write.
bool TClientSettings::SetAutostart(bool flag, std::string* error) {
  const bool written = WriteFlag(TClientKey::AutoStart, flag, error);
  SetClientAutostartEntry(flag, program_);
  return written;
}

bool TClientSettings::ReadMenuSendFile() const { return ReadFlag(TClientKey::MenuSendFile); }

// Follows the same pattern as SetAutostart, with the result again telling only of the ini file.
bool TClientSettings::SetMenuSendFile(bool flag, std::string* error) {
  const bool written = WriteFlag(TClientKey::MenuSendFile, flag, error);
  SetClientSendFileEntry(flag, program_);
  return written;
}

// Names that SameFastLinkName treats as equal are taken once, at the place of the first. Handles
// start at 0 because the file does not store them.
TTarrFastLinks TClientSettings::LoadFastLinks() const {
  TIniFile ini(file_, kOwnerOnly);
  TTarrFastLinks links;
  for (const auto& name : ini.ReadSection(FastLinkSection)) {
    bool present = false;
    for (const auto& link : links) present = present || SameFastLinkName(link.Name, name);
    if (!present) links.push_back({name, ini.ReadString(FastLinkSection, name, ""), 0});
  }
  return links;
}

// All links are checked before anything is written, since saving erases the whole section first: a
// bad name, path or duplicate must leave the old links in place.
bool TClientSettings::SaveFastLinks(const TTarrFastLinks& links, std::string* error) {
  for (std::size_t i = 0; i < links.size(); ++i) {
    std::string problem;
    if (!CheckFastLinkName(links[i].Name, &problem)) {
      if (error) *error = "fast link \"" + links[i].Name + "\": " + problem;
      return false;
    }
    // An ini value ends with its line, so a path with a line break would spill over into a line of
    // its own.
    if (links[i].Path.find_first_of("\r\n") != std::string::npos) {
      if (error) *error = "fast link \"" + links[i].Name + "\": the path holds a line break";
      return false;
    }
    // Comparing with the earlier links only is enough to meet each pair once. Without this check,
    // the second link would share a key with the first.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFastLinkName(links[i].Name, links[j].Name)) {
        if (error) *error = "fast link \"" + links[i].Name + "\" is named twice";
        return false;
      }
    }
  }
  if (!PrepareWrite(error)) return false;
  TIniFile ini(file_, kOwnerOnly);
  // Erasing first is what removes links that are no longer in the list; writing alone would leave
  // their keys behind.
  if (!ini.EraseSection(FastLinkSection, error)) return false;
  for (const auto& link : links)
    if (!ini.WriteString(FastLinkSection, link.Name, link.Path, error)) return false;
  return true;
}

std::string TClientSettings::ReadUserName() const { return ReadText(TClientKey::UserName); }

// The code is stored trimmed and put through GbkUpperAscii, so it can differ from what the user
// typed.
bool TClientSettings::SaveUserName(std::string_view userCode, std::string* error) {
  return WriteText(TClientKey::UserName, GbkUpperAscii(Trim(userCode)), error);
}

std::string TClientSettings::ReadSavedPassword(std::string_view userCode) const {
  return UnscrambleText(userCode, ReadText(TClientKey::UserPassword));
}

// Asking for a user key here is a programming error and throws, because without a user id there is
// no section to look in.
std::string TClientSettings::ReadSystemText(TClientKey id) const {
  if (ClientSettingDef(id).Scope != TSettingScope::System) throw std::logic_error("not a SYSTEM setting");
  return ReadText(id);
}

bool TClientSettings::WriteSystemText(TClientKey id, std::string_view value, std::string* error) {
  if (ClientSettingDef(id).Scope != TSettingScope::System) throw std::logic_error("not a SYSTEM setting");
  return WriteText(id, value, error);
}

// Does not go through ReadText, because the fallback is the caller's value and not the default
// from the definition. It is returned both for a missing key and for a user id that names no
// section.
std::string TClientSettings::ReadLastLink(std::string_view userId, std::string_view defaultValue) const {
  const auto& def = ClientSettingDef(TClientKey::LastLink);
  const auto section = SectionFor(def, userId);
  if (!section) return std::string(defaultValue);
  return TIniFile(file_, kOwnerOnly).ReadString(*section, def.Key, defaultValue);
}

bool TClientSettings::WriteLastLink(std::string_view userId, std::string_view value, std::string* error) {
  return WriteText(TClientKey::LastLink, value, error, userId);
}

}  // namespace arv
