// The rules of the settings window (TFormIp) and of the fast-link entry window
// (TFormInputMenuName), apart from their widgets. Field texts are GBK.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arv/client/core/client_settings.h"

namespace arv {

enum class TIpPage { Basic = 0, FastLinks = 1, Sound = 2 };
enum class TIpField { None, Address, Port, SoundFile };

struct TIpFields {
  std::string Address;
  std::string Port;
  std::string SoundFile;
};

struct TIpCheck {
  bool Ok = true;
  TIpPage Page = TIpPage::Basic;
  std::string_view Message;  // UTF-8, one of the texts
  TIpField Focus = TIpField::None;
};

// The port field's number, when it is one in 1..65535.
std::optional<int> PortFieldValue(std::string_view port);

// Trims the three fields in place, then checks address, port and sound file in this order. The
// port gets the focus only when visible, the sound file only when enabled. A port that is no
// number in 1..65535 counts as missing.
TIpCheck CheckIpFields(TIpFields& fields, bool portVisible, bool soundEnabled);

// After the dialog closed: whether the server changed against the values stored at its creation.
bool ServerChanged(bool closedWithOk, std::string_view addressField, std::string_view portField,
                   std::string_view storedAddress, int storedPort);

// The fast-link rows of the settings window.
class TFastLinkRows {
 public:
  void ShowFastLinks(const TTarrFastLinks& links) { rows_ = links; }
  void GetFastLinks(TTarrFastLinks& out) const { out = rows_; }
  // False for an empty trimmed name, a name that is no key of the settings file, or one that is
  // the same key as a listed name (keys ignore ASCII case).
  bool AddFastLink(std::string_view name, std::string_view file);
  bool DeleteFastLinkRow(std::size_t index);
  const TTarrFastLinks& Rows() const { return rows_; }

 private:
  TTarrFastLinks rows_;
};

enum class TMenuEntryField { None, Name, Path };
struct TMenuEntryCheck {
  bool Ok = true;
  std::string_view Message;  // UTF-8
  TMenuEntryField Focus = TMenuEntryField::None;
  bool SelectPath = false;
};
// Trims both fields in place; the name checks, then the path, then the rows' AddFastLink (which
// appends the link when it takes it). The path is a local path in GBK.
TMenuEntryCheck CheckMenuEntry(std::string& name, std::string& path, TFastLinkRows& rows);

// What OK writes, in order; the server values of the running client stay as they are.
struct TIpValues {
  TIpFields Fields;
  bool PlaySound = true;
  bool PlayLoop = true;
  bool AutoStart = true;
  bool MenuSendFile = false;
  TTarrFastLinks Links;
};
// False with *error when a write failed (the later ones are still tried).
bool SaveIpValues(TClientSettings& settings, const TIpValues& values, std::string* error = nullptr);

// The fast-link submenu: item identities and the shell open of a clicked item.
class TFastLinkMenu {
 public:
  // Numbers the links' MenuHandle from 1 on and keeps them.
  void Build(TTarrFastLinks& links);
  bool Visible() const { return !links_.empty(); }
  // The path (a local path) of the link whose item was clicked; nullopt for no such item.
  std::optional<std::filesystem::path> PathOf(std::uintptr_t handle) const;

 private:
  TTarrFastLinks links_;
};

}  // namespace arv
