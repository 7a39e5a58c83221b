// The table of the settings file and the rules for what may stand in it.
#include <stdexcept>

#include "arv/client/core/client_settings.h"
#include "arv/platform/core/gbk.h"

#ifndef ARVONA_DEFAULT_SERVER_HOST
// A build may define this macro with its own host; the guard lets that definition stand.
#define ARVONA_DEFAULT_SERVER_HOST "localhost"
#endif

namespace arv {
namespace {

// Defaults are text whatever the kind, so a Boolean row says "1" or "0" and the port's "9877" must
// parse as an integer. The table has static storage, which keeps the span and references handed
// out below valid for the whole run. A new TClientKey needs a row here, or ClientSettingDef throws
// for it.
constexpr TClientSettingDef kTable[] = {
    {TClientKey::ServerName, TSettingScope::System, "SERVERNAME", TSettingKind::Text, ARVONA_DEFAULT_SERVER_HOST},
    {TClientKey::ServerPort, TSettingScope::System, "SERVERPORT", TSettingKind::Integer, "9877"},
    {TClientKey::SoundFile, TSettingScope::System, "SOUNDFILE", TSettingKind::Text, ""},
    {TClientKey::PlaySound, TSettingScope::System, "PLAYSOUND", TSettingKind::Boolean, "1"},
    {TClientKey::PlayLoop, TSettingScope::System, "PLAYLOOP", TSettingKind::Boolean, "1"},
    {TClientKey::AutoStart, TSettingScope::System, "AUTOSTART", TSettingKind::Boolean, "1"},
    {TClientKey::MenuSendFile, TSettingScope::System, "MENUSENDFILE", TSettingKind::Boolean, "0"},
    {TClientKey::UserName, TSettingScope::System, "USERNAME", TSettingKind::Text, ""},
    {TClientKey::UserPassword, TSettingScope::System, "USERPASSPASSPASS", TSettingKind::Text, ""},
    {TClientKey::LastLink, TSettingScope::User, "LASTLINK", TSettingKind::Text, ""},
    {TClientKey::HandsetName, TSettingScope::System, "HandsetName", TSettingKind::Text, ""},
    {TClientKey::HandsetPass, TSettingScope::System, "HandsetPass", TSettingKind::Text, ""},
    {TClientKey::SmsHost, TSettingScope::System, "SMSHOST", TSettingKind::Text, ""},
    {TClientKey::SmsRegisterPage, TSettingScope::System, "SMSREGPAGE", TSettingKind::Text, ""},
};

// The ranges do not depend on the locale, and bytes from 0x80 up, as in GBK text, match none of
// them whether char is signed or not.
bool IsCodeChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::span<const TClientSettingDef> ClientSettingTable() { return kTable; }

const TClientSettingDef& ClientSettingDef(TClientKey id) {
  for (const auto& def : kTable)
    if (def.Id == id) return def;
  // Reached only for a key without a row, which is an error in the program and not in the settings
  // file.
  throw std::logic_error("setting missing from the table");
}

std::string SocketHostOf(std::string_view serverName) {
  const std::size_t colon = serverName.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::string(serverName);
  return std::string(serverName.substr(0, colon));
}

std::optional<std::string> UserSectionName(std::string_view userId) {
  // An empty code would pass the loop below and yield the bare prefix "USER:".
  if (userId.empty()) return std::nullopt;
  // One foreign character refuses the whole code: "A]B" gives nullopt, so no bracket or line break
  // gets into a section line.
  for (char c : userId)
    if (!IsCodeChar(c)) return std::nullopt;
  return std::string(UserSectionPrefix) + std::string(userId);
}

bool CheckFastLinkName(std::string_view name, std::string* error) {
  const char* problem = nullptr;
  // The empty test has to come first, because front() on an empty view is undefined. The chain
  // stops at the first problem found.
  if (name.empty()) problem = "the name is empty";
  else if (name.find('=') != std::string_view::npos) problem = "the name holds \"=\"";
  else if (name.find_first_of("\r\n") != std::string_view::npos) problem = "the name holds a line break";
  else if (name.front() == ';' || name.front() == '[') problem = "the name starts with \";\" or \"[\"";
  // The caller's text is left untouched when the name passes.
  if (problem && error) *error = problem;
  return problem == nullptr;
}

bool SameFastLinkName(std::string_view a, std::string_view b) { return GbkUpperAscii(a) == GbkUpperAscii(b); }

}  // namespace arv
