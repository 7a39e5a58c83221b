// The client's settings file "ARVONATALLYHIVECLIENT.ini" in the system folder, its shell entries
// (start at logon, the send-file "open with" entry) and the stored fast links.
//
// Sections:
//   SYSTEM       the settings of the table below (scope System)
//   FASTLINK     one key per fast link: name = path, in menu order
//   USER:<code>  per staff member (LASTLINK). Staff codes hold only 0-9, A-Z, a-z, so the ":" keeps
//                every user section apart from SYSTEM and FASTLINK, also for a member coded FASTLINK.
// Values are GBK, as everywhere in the core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::string_view ClientSettingsFileName = "ARVONATALLYHIVECLIENT.ini";
inline constexpr std::string_view ClientVersionText = "2.3";
inline constexpr std::string_view SystemSection = "SYSTEM";
inline constexpr std::string_view FastLinkSection = "FASTLINK";
inline constexpr std::string_view UserSectionPrefix = "USER:";

enum class TSettingKind { Text, Integer, Boolean };
enum class TSettingScope { System, User };
enum class TClientKey {
  ServerName,
  ServerPort,
  SoundFile,
  PlaySound,
  PlayLoop,
  AutoStart,
  MenuSendFile,
  UserName,
  UserPassword,
  LastLink,
  HandsetName,     // the SMS account, scrambled
  HandsetPass,
  SmsHost,         // the SMS gateway: host[:port], or an http:// or https:// address
  SmsRegisterPage, // the SMS provider's registration page
};

struct TClientSettingDef {
  TClientKey Id;
  TSettingScope Scope;
  std::string_view Key;
  TSettingKind Kind;
  std::string_view Default;  // as text: "1"/"0" for booleans
};

// Every key of the file with its default; readers and writers go through it.
std::span<const TClientSettingDef> ClientSettingTable();
const TClientSettingDef& ClientSettingDef(TClientKey id);

// The socket host of a SERVERNAME value: the text before the first ":" when that ":" is not the
// first character, else the whole text.
std::string SocketHostOf(std::string_view serverName);

// The section of a staff member's own values, or nullopt for a code that is empty or holds
// anything but 0-9, A-Z, a-z.
std::optional<std::string> UserSectionName(std::string_view userId);

// Whether a fast link's name can be a key of the file: not empty, no "=", CR or LF, and not
// starting with ";" or "[" (a comment or a section line).
bool CheckFastLinkName(std::string_view name, std::string* error = nullptr);
// Fast-link names are keys, and keys compare ignoring ASCII case.
bool SameFastLinkName(std::string_view a, std::string_view b);

class TSystemRoot;
// The settings file in the system folder of the system root.
std::filesystem::path ClientSettingsPath(const TSystemRoot& root);

struct TFastLink {
  std::string Name;
  std::string Path;
  std::uintptr_t MenuHandle = 0;  // the menu item built for it; set by the menu
};
using TTarrFastLinks = std::vector<TFastLink>;

// The running client's copy of the server and sound settings.
struct TClientConfig {
  std::string ServerHost;     // socket host: SocketHostOf(ServerAddress)
  int ServerPort = 0;
  std::string ServerAddress;  // the whole SERVERNAME, the address of the web login
  std::string ClientVersion;
  std::string SoundFile;
  bool SoundOn = true;
  bool SoundLoop = true;
  bool Usable = false;        // a host and a port in 1..65535
};

// The settings file of one machine. program is the client's own executable, which the shell
// entries start. The file is created readable by its owner only (it may hold a saved password);
// its folder is created when missing.
class TClientSettings {
 public:
  TClientSettings(std::filesystem::path file, std::filesystem::path program);

  const std::filesystem::path& Path() const { return file_; }
  // Without the file the login window runs the first-run configuration.
  bool Exists() const;

  TClientConfig ReadSettings() const;
  // Both texts trimmed and written as they are.
  bool SaveServerSettings(std::string_view address, std::string_view port, std::string* error = nullptr);
  bool SaveSoundSettings(bool play, bool loop, std::string_view soundFile, std::string* error = nullptr);

  // Reads AUTOSTART and makes the autostart entry agree (a failure there is silent); returns it.
  bool ApplyAutostart() const;
  // Writes AUTOSTART, then makes the entry agree. False when the setting could not be written.
  bool SetAutostart(bool flag, std::string* error = nullptr);
  bool ReadMenuSendFile() const;
  // Writes MENUSENDFILE, then writes or removes the send-file entry (silently).
  bool SetMenuSendFile(bool flag, std::string* error = nullptr);

  // The links in file order, each name once.
  TTarrFastLinks LoadFastLinks() const;
  // Replaces the section with the links in list order. Refused, and nothing written, when a name
  // fails CheckFastLinkName, two names are the same key, or a path holds a line break.
  bool SaveFastLinks(const TTarrFastLinks& links, std::string* error = nullptr);

  std::string ReadUserName() const;
  // Written trimmed and in upper case.
  bool SaveUserName(std::string_view userCode, std::string* error = nullptr);
  // USERPASSPASSPASS unscrambled under the user code; empty when none is saved.
  std::string ReadSavedPassword(std::string_view userCode) const;

  // A text setting of the SYSTEM section, for the features that own their keys (SMS); the
  // table's default when missing.
  std::string ReadSystemText(TClientKey id) const;
  // Written as it is (not trimmed).
  bool WriteSystemText(TClientKey id, std::string_view value, std::string* error = nullptr);

  // LASTLINK of a staff member; defaultValue for a missing key or a code that has no section.
  std::string ReadLastLink(std::string_view userId, std::string_view defaultValue = "") const;
  bool WriteLastLink(std::string_view userId, std::string_view value, std::string* error = nullptr);

 private:
  // System keys; user keys take the staff code.
  std::string ReadText(TClientKey id, std::string_view userId = {}) const;
  int ReadInt(TClientKey id) const;
  bool ReadFlag(TClientKey id) const;
  bool WriteText(TClientKey id, std::string_view value, std::string* error, std::string_view userId = {});
  bool WriteFlag(TClientKey id, bool value, std::string* error);
  bool PrepareWrite(std::string* error);

  std::filesystem::path file_;
  std::filesystem::path program_;
};

}  // namespace arv
