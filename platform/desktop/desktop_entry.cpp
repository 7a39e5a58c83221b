/*
 * Builds the text of desktop entries and writes or removes them as .desktop files in the user's
 * folders or in a given one. Each writer first checks the id or file name, then quotes its
 * arguments, and has EntryText assemble the lines. The file is touched only once the whole text
 * exists, so refused input leaves an earlier entry as it was. Failures return false, with the
 * reason passed through the error pointer.
 */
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

// An empty HOME counts as unset. The password database is then asked for the real user id, and "/"
// is the last resort, so the result is never empty.
fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The fallback is taken below the home folder: XDG_CONFIG_HOME=conf is passed over and gives
// ~/.config.
fs::path XdgFolder(const char* variable, const fs::path& fallback) {
  if (const char* value = std::getenv(variable); value && *value) {
    fs::path p(value);
    if (p.is_absolute()) return p;  // relative values are to be ignored
  }
  return HomeFolder() / fallback;
}

// With no "/" and no leading dot, the id plus ".desktop" names a file directly in the target
// folder. "org.tool-1" passes; "../x" and ".x" do not. The ranges are spelled out so that the
// locale has no say.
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
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without the cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// A string value: "\" is the escape character of the format.
std::optional<std::string> EscapeValue(std::string_view text) {
  // A line break left in the value would end its line and turn the rest into a line of its own.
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
  // A folder that already exists is no error here.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Fail(error, "cannot create " + file.parent_path().string() + ": " + ec.message());
  return ReplaceFile(file, content, 0644, error, TReplaceMode::Force);
}

// Wider than ValidId: spaces and non-ASCII letters are allowed, as in "My Tool", but the name
// still cannot lead out of its folder.
bool ValidFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !HasControl(name);
}

// execTail (already quoted) follows the program on the Exec line; extraLines follow the fixed keys.
std::optional<std::string> EntryText(std::string_view name, const fs::path& program, std::string_view execTail,
                                     std::string_view extraLines, std::string* error) {
  if (!program.is_absolute()) {
    Fail(error, "the program path is not absolute: " + program.string());
    return std::nullopt;
  }
  auto quotedProgram = QuoteExecArgument(program.string());
  auto escapedName = EscapeValue(name);
  // An empty name needs its own test, since EscapeValue turns it into an empty string and not into
  // nullopt.
  if (!quotedProgram || !escapedName || name.empty()) {
    Fail(error, "the entry's name or program path holds characters a desktop entry cannot hold");
    return std::nullopt;
  }
  // 1.4: nothing of 1.5 is used, and Debian 12's validator knows no later version.
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + *escapedName + "\n";
  // Nothing is put between program and tail, so a tail that is not empty must begin with a space.
  // In the same way each of extraLines must end with a newline, or "Terminal=false" would run into
  // it.
  text += "Exec=" + *quotedProgram + std::string(execTail) + "\n";
  text += extraLines;
  text += "Terminal=false\n";
  return text;
}

bool RemoveEntry(const fs::path& file, std::string* error) {
  std::error_code ec;
  // For a missing file this returns false but leaves ec clear, which is why its absence counts as
  // success.
  fs::remove(file, ec);
  if (ec) return Fail(error, "cannot remove " + file.string() + ": " + ec.message());
  return true;
}

}  // namespace

fs::path AutostartFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config") / "autostart"; }
fs::path ApplicationsFolder() { return XdgFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "applications"; }

fs::path ApplicationsFolderOf(const TDesktopUser& user) {
  return user.other ? user.home / ".local" / "share" / "applications" : ApplicationsFolder();
}

fs::path AutostartFolderOf(const TDesktopUser& user) {
  return user.other ? user.home / ".config" / "autostart" : AutostartFolder();
}

fs::path AutostartEntryPath(std::string_view id) { return AutostartFolder() / (std::string(id) + ".desktop"); }
// The id is not checked here; the functions that write or remove the file call ValidId first.
fs::path OpenWithEntryPath(std::string_view id) { return ApplicationsFolder() / (std::string(id) + ".desktop"); }

// Works in two layers, argument quoting inside and string-value escaping outside. For a$b the loop
// gives "a\$b" and EscapeValue then "a\\$b"; a single backslash ends up as four. An empty argument
// becomes a pair of quotes and so keeps its place on the command line.
std::optional<std::string> QuoteExecArgument(std::string_view argument) {
  if (HasControl(argument)) return std::nullopt;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    // A single "%" would start a field code, so 50% is written as 50%%.
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return EscapeValue(quoted);
}

bool WriteAutostartEntry(std::string_view id, std::string_view name, const fs::path& program, std::string* error) {
  return WriteAutostartEntryIn(AutostartFolder(), id, name, program, error);
}

bool WriteAutostartEntryIn(const fs::path& folder, std::string_view id, std::string_view name,
                           const fs::path& program, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  auto text = EntryText(name, program, "", "", error);
  // When text is empty, EntryText has already set the error and the write is skipped.
  return text && WriteFileAtomically(folder / (std::string(id) + ".desktop"), *text, error);
}

bool WriteAutostartEntryWith(const fs::path& folder, std::string_view id, std::string_view name,
                             const fs::path& program, const std::vector<std::string>& arguments, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  std::string tail;
  for (const std::string& argument : arguments) {
    const std::optional<std::string> quoted = QuoteExecArgument(argument);
    if (!quoted) return Fail(error, "an argument holds characters a desktop entry cannot hold");
    // The leading space separates each argument from what stands before it: -m and a b give a tail
    // of "-m" "a b" with a space in front.
    tail += " " + *quoted;
  }
  auto text = EntryText(name, program, tail, "", error);
  return text && WriteFileAtomically(folder / (std::string(id) + ".desktop"), *text, error);
}

bool WriteOpenWithEntry(std::string_view id, std::string_view name, const fs::path& program,
                        std::string_view mimeType, std::string* error) {
  // ";" separates the items of a MimeType list, so a value holding one would register several
  // types.
  if (!ValidId(id) || mimeType.empty() || mimeType.find(';') != std::string_view::npos)
    return Fail(error, "invalid desktop entry id or MIME type");
  auto escapedMime = EscapeValue(mimeType);
  if (!escapedMime) return Fail(error, "invalid MIME type");
  // The tail is passed unquoted on purpose: QuoteExecArgument would double the "%" and the program
  // would get a literal %f instead of the file.
  auto text = EntryText(name, program, " %f", "MimeType=" + *escapedMime + ";\nNoDisplay=true\n", error);
  return text && WriteFileAtomically(OpenWithEntryPath(id), *text, error);
}

bool RemoveAutostartEntry(std::string_view id, std::string* error) {
  return RemoveAutostartEntryIn(AutostartFolder(), id, error);
}

bool RemoveAutostartEntryIn(const fs::path& folder, std::string_view id, std::string* error) {
  // Checked before the path is built, so an id such as "../x" cannot delete a .desktop file
  // outside the folder.
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  return RemoveEntry(folder / (std::string(id) + ".desktop"), error);
}

bool WriteApplicationEntry(const fs::path& folder, const TApplicationEntry& entry, std::string* error) {
  if (!ValidFileName(entry.fileName)) return Fail(error, "invalid desktop entry file name");
  if (!entry.workingDir.empty() && !entry.workingDir.is_absolute())
    return Fail(error, "the working folder is not absolute: " + entry.workingDir.string());
  std::error_code ec;
  // Unlike the other writers, this one does not create a missing folder. With ec passed, a failed
  // lookup also gives false instead of throwing.
  if (!fs::is_directory(folder, ec)) return Fail(error, "no folder " + folder.string());
  std::string exec;
  for (const std::string& argument : entry.arguments) {
    std::optional<std::string> quoted = QuoteExecArgument(argument);
    if (!quoted) return Fail(error, "an argument holds characters a desktop entry cannot hold");
    exec += " " + *quoted;
  }
  // Empty fields escape to empty strings, so only control characters lead to the refusal below;
  // the empty ones are then left out as keys.
  const std::optional<std::string> comment = EscapeValue(entry.description);
  const std::optional<std::string> path = EscapeValue(entry.workingDir.string());
  if (!comment || !path) return Fail(error, "the description or the working folder holds control characters");
  std::string extra;
  if (!entry.description.empty()) extra += "Comment=" + *comment + "\n";
  if (!entry.workingDir.empty()) extra += "Path=" + *path + "\n";
  std::optional<std::string> text = EntryText(entry.name, entry.program, exec, extra, error);
  if (!text) return false;
  return ReplaceFile(folder / (entry.fileName + ".desktop"), *text, 0644, error, TReplaceMode::Force);
}

bool RemoveOpenWithEntry(std::string_view id, std::string* error) {
  if (!ValidId(id)) return Fail(error, "invalid desktop entry id");
  return RemoveEntry(OpenWithEntryPath(id), error);
}

}  // namespace arv
