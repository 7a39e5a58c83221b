// INI files with the semantics of the Windows profile functions.
//
// Reading: section and key names compare ignoring ASCII case (GBK characters byte-wise); the first
// of duplicate sections or keys wins; names and values are trimmed of spaces and tabs; lines whose
// first non-blank byte is ";" are comments; a value wrapped in a matching pair of double or single
// quotes is unwrapped; lines without "=" inside a section are kept but are not keys. Values are GBK
// bytes passed through unchanged. Every read looks at the file as it is now.
//
// Writing: a locked read-modify-write. An exclusive flock on "<file>.lock", the file re-read and
// changed, a temp file in the same folder renamed over it. All other lines stay as they were. A
// replaced key keeps its line; a new key goes behind the last key of its (first) section; a new
// section goes at the end of the file. Line endings follow the file (CRLF or LF, taken from its first
// line break); a new file gets CRLF. An existing file keeps its permission bits; a new one gets the
// creation mode. A write into a missing folder fails; folders are never created.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv {

class TIniFile {
 public:
  // createMode: permission bits of the file (and its lock file) when a write creates it.
  explicit TIniFile(std::filesystem::path file, mode_t createMode = 0600);

  const std::filesystem::path& Path() const { return file_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal with an optional sign; anything else (trailing bytes, overflow, empty) gives defaultValue.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // An integer other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Key names of the first section of that name, in file order, each name once.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names in file order, each name once (spelled as at its first occurrence).
  std::vector<std::string> ReadSections() const;
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  // Names are trimmed like the file's names. Refused: empty names, CR or LF in a name or value, "]" in
  // a section name, "=" in a key name, a key name starting with ";" or "[".
  bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                   std::string* error = nullptr);
  bool WriteInteger(std::string_view section, std::string_view key, int value, std::string* error = nullptr);
  // Written as "1" or "0".
  bool WriteBool(std::string_view section, std::string_view key, bool value, std::string* error = nullptr);
  // Removes every line of that key in every section of that name; nothing to remove is a success.
  bool DeleteKey(std::string_view section, std::string_view key, std::string* error = nullptr);
  // Removes every section of that name with all its lines.
  bool EraseSection(std::string_view section, std::string* error = nullptr);

 private:
  std::string ReadContent() const;
  template <typename Change>
  bool Modify(Change change, std::string* error);

  std::filesystem::path file_;
  mode_t createMode_;
};

}  // namespace arv
