#include "arv/platform/desktop/desktop_entry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

namespace arv {
namespace fs = std::filesystem;
namespace {

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path XdgFolder(const char* variable, const fs::path& fallback) {
  if (const char* value = std::getenv(variable); value && *value) {
    fs::path p(value);
    if (p.is_absolute()) return p;  // relative values are to be ignored
  }
  return HomeFolder() / fallback;
}

bool ValidId(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// A string value: "\" is the escape character of the format.
std::optional<std::string> EscapeValue(std::string_view text) {
  if (HasControl(text)) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool WriteFileAtomically(const fs::path& file, const std::string& content, std::string* error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Fail(error, "cannot create " + file.parent_path().string() + ": " + ec.message());
  return ReplaceFile(file, content, 0644, error, TReplaceMode::Force);
}

bool ValidGroup(std::string_view group) {
  return !group.empty() && group != "." && group != ".." && group.find('/') == std::string_view::npos &&
         !HasControl(group);
}

std::optional<std::string> EntryText(std::string_view name, const fs::path& program, bool withFile,
                                     std::string_view mimeType, std::string* error) {
  if (!program.is_absolute()) {
    Fail(error, "the program path is not absolute: " + program.string());
    return std::nullopt;
  }
  auto quotedProgram = QuoteExecArgument(program.string());
  auto escapedName = EscapeValue(name);
  auto escapedMime = EscapeValue(mimeType);
  if (!quotedProgram || !escapedName || !escapedMime || name.empty()) {
    Fail(error, "the entry's name or program path holds characters a desktop entry cannot hold");
    return std::nullopt;
  }
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
  text += "Name=" + *escapedName + "\n";
  text += "Exec=" + *quotedProgram + (withFile ? " %f" : "") + "\n";
  if (withFile) {
    text += "MimeType=" + *escapedMime + ";\n";
    text += "NoDisplay=true\n";
  }
  text += "Terminal=false\n";
  return text;
}

bool RemoveEntry(const fs::path& file, std::string* error) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return Fail(error, "cannot remove " + file.string() + ": " + ec.message());
  return true;
}

}  // namespace

fs::path AutostartFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config") / "autostart"; }
fs::path ApplicationsFolder() { return XdgFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "applications"; }

fs::path AutostartEntryPath(std::string_view id) { return AutostartFolder() / (std::string(id) + ".desktop"); }
fs::path OpenWithEntryPath(std::string_view id) { return ApplicationsFolder() / (std::string(id) + ".desktop"); }

std::optional<std::string> QuoteExecArgument(std::string_view argument) {
  if (HasControl(argument)) return std::nullopt;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return EscapeValue(quoted);
}

bool WriteAutostartEntry(std::string_view id, std::string_view name, const fs::path& program, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  auto text = EntryText(name, program, false, "", error);
  return text && WriteFileAtomically(AutostartEntryPath(id), *text, error);
}

bool WriteOpenWithEntry(std::string_view id, std::string_view name, const fs::path& program,
                        std::string_view mimeType, std::string* error) {
  if (!ValidId(id) || mimeType.empty() || mimeType.find(';') != std::string_view::npos)
    return Fail(error, "invalid desktop entry id or MIME type");
  auto text = EntryText(name, program, true, mimeType, error);
  return text && WriteFileAtomically(OpenWithEntryPath(id), *text, error);
}

fs::path ApplicationGroupFolder(std::string_view group) {
  if (!ValidGroup(group)) return {};
  return ApplicationsFolder() / std::string(group);
}

bool WriteApplicationEntry(std::string_view group, std::string_view id, std::string_view name,
                           std::string_view comment, const fs::path& program, std::string* error) {
  if (!ValidGroup(group) || !ValidId(id)) return Fail(error, "invalid desktop entry group or id");
  auto text = EntryText(name, program, false, "", error);
  if (!text) return false;
  auto escapedComment = EscapeValue(comment);
  auto folder = EscapeValue(program.parent_path().string());
  if (!escapedComment || !folder) return Fail(error, "the entry's comment or folder holds control characters");
  if (!comment.empty()) *text += "Comment=" + *escapedComment + "\n";
  *text += "Path=" + *folder + "\n";
  return WriteFileAtomically(ApplicationGroupFolder(group) / (std::string(id) + ".desktop"), *text, error);
}

bool RemoveAutostartEntry(std::string_view id, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  return RemoveEntry(AutostartEntryPath(id), error);
}

bool RemoveOpenWithEntry(std::string_view id, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  return RemoveEntry(OpenWithEntryPath(id), error);
}

}  // namespace arv
