/*
 * Reads and changes INI text line by line, so that comments, blank lines and lines it can't
 * interpret survive a write. Parse splits the content into classified lines, the find helpers
 * locate entries by line index, and Serialize joins the lines again. Nothing is cached: a read
 * loads and parses the file anew, while a write goes through Modify, which holds an exclusive lock
 * from the read to the replacement. Where a section or key occurs more than once, reads and
 * WriteString use the first one, but deleting removes them all.
 */
#include "arv/platform/core/ini_file.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/locked_file.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// Other takes the lines that fit no rule, such as "[abc" or "=5": lookups pass over them and
// Serialize writes their text back.
enum class TLineKind { Blank, Comment, Section, Key, Other };

// text is the whole line without its line break and the only field Serialize writes; the rest is
// an index for lookups. Lines added by WriteString leave that index unfilled, because the document
// is written out right after and not searched again.
struct TLine {
  std::string text;
  TLineKind kind = TLineKind::Other;
  std::string name;        // section or key name, trimmed
  std::size_t equals = 0;  // position of "=" in a key line
};

// One line ending serves the whole document. The default stays when the content has no line break
// at all, as with a new file.
struct TDocument {
  std::vector<TLine> lines;
  std::string eol = "\r\n";
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so it must not outlive that text. Text made of
// blanks only gives an empty view.
std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The size test comes first and spares two upper-case copies for names of different length.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && GbkUpperAscii(a) == GbkUpperAscii(b);
}

// Sets kind, and name and equals where they apply, from text alone; the order of the tests
// decides. A ";" or "[" at the start wins over a later "=", so ";a=1" is a comment and "[a=1" is
// Other, not a key.
void Classify(TLine& line) {
  std::string_view text = line.text;
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first == text.size()) {
    line.kind = TLineKind::Blank;
    return;
  }
  if (text[first] == ';') {
    line.kind = TLineKind::Comment;
    return;
  }
  if (text[first] == '[') {
    // "]" can be the second byte of a GBK character, so the scan steps over characters.
    std::size_t close = GbkFind(text, "]", first + 1);
    if (close != std::string_view::npos) {
      line.kind = TLineKind::Section;
      // Text behind the "]" is ignored: in "  [ Main ] x" first is 2 and close is 9, which leaves
      // " Main " and, trimmed, "Main".
      line.name = std::string(Trim(text.substr(first + 1, close - first - 1)));
      return;
    }
    line.kind = TLineKind::Other;
    return;
  }
  std::size_t equals = GbkFind(text, "=");
  if (equals != std::string_view::npos) {
    std::string_view key = Trim(text.substr(0, equals));
    if (!key.empty()) {
      line.kind = TLineKind::Key;
      line.name = std::string(key);
      // An index into the untrimmed line, so ValueOf and WriteString can cut text at it directly.
      line.equals = equals;
      return;
    }
  }
  line.kind = TLineKind::Other;
}

// The first line break picks the ending for the whole document, so a file with mixed endings comes
// out uniform on the next write. A break at the very end adds no empty line: "a\r\nb\r\n" and
// "a\r\nb" both give the lines "a" and "b".
TDocument Parse(const std::string& content) {
  TDocument doc;
  std::size_t firstBreak = content.find('\n');
  if (firstBreak != std::string::npos && (firstBreak == 0 || content[firstBreak - 1] != '\r'))
    doc.eol = "\n";
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    TLine line;
    line.text = content.substr(pos, end - pos);
    // The "\r" has to go before Classify and Serialize see the line; otherwise it would end up in
    // values and be doubled on writing.
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    Classify(line);
    doc.lines.push_back(std::move(line));
    pos = next;
  }
  return doc;
}

// Each line gets an ending, the last one too, even if the file had none there.
std::string Serialize(const TDocument& doc) {
  std::string out;
  for (const TLine& line : doc.lines) {
    out += line.text;
    out += doc.eol;
  }
  return out;
}

// Takes off one pair of matching quotes after trimming, which is how a value can keep outer
// blanks: name = " x " reads as " x " with its blanks. The size test keeps a lone quote character,
// which is both front and back, from counting as a pair.
std::string ValueOf(const TLine& line) {
  std::string_view value = Trim(std::string_view(line.text).substr(line.equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// Index of the first section header of that name, or npos.
std::size_t FindSection(const TDocument& doc, std::string_view section, std::size_t from = 0) {
  for (std::size_t i = from; i < doc.lines.size(); ++i)
    if (doc.lines[i].kind == TLineKind::Section && SameName(doc.lines[i].name, section)) return i;
  return std::string::npos;
}

// One past the last line that belongs to the section whose header is at index header.
std::size_t SectionEnd(const TDocument& doc, std::size_t header) {
  std::size_t i = header + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != TLineKind::Section) ++i;
  return i;
}

// Looks only in the first section of that name; a key found only in a later one of the same name
// gives nullptr. The pointer goes into doc.lines and is good only while doc lives and its lines
// are not added to or erased.
const TLine* FindKey(const TDocument& doc, std::string_view section, std::string_view key) {
  std::size_t header = FindSection(doc, section);
  if (header == std::string::npos) return nullptr;
  std::size_t end = SectionEnd(doc, header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (doc.lines[i].kind == TLineKind::Key && SameName(doc.lines[i].name, key)) return &doc.lines[i];
  return nullptr;
}

// A name or value with a line break would come back from the next Parse as two lines, which could
// add a key or section nobody asked for.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool CheckSection(std::string_view section, std::string* error) {
  if (section.empty()) return Fail(error, "empty section name");
  if (HasLineBreak(section)) return Fail(error, "line break in section name");
  // The header's closing "]" must be found where it is written, also behind a stray lead byte.
  std::string header = std::string(section) + "]";
  if (GbkFind(header, "]") != section.size()) return Fail(error, "\"]\" in section name");
  return true;
}

// Expects a trimmed key. Each test refuses a name that Classify would read back differently: "a=b"
// would become key "a", and ";a" a comment.
bool CheckKey(std::string_view key, std::string* error) {
  if (key.empty()) return Fail(error, "empty key name");
  if (HasLineBreak(key)) return Fail(error, "line break in key name");
  if (key.find('=') != std::string_view::npos) return Fail(error, "\"=\" in key name");
  if (key.front() == ';' || key.front() == '[') return Fail(error, "key name starts with \";\" or \"[\"");
  return true;
}

// Takes the whole text or nothing: "12x", "" and numbers beyond int give nullopt, while "-5" and
// "+5" are numbers.
std::optional<int> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // std::from_chars knows no "+", so it is removed above. The digit test then refuses "+-5",
    // which would otherwise read as -5.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

TIniFile::TIniFile(fs::path file, mode_t createMode) : file_(std::move(file)), createMode_(createMode) {}

// A failed lock does not stop the read, and a file that is missing or can't be read counts as
// empty, so callers fall back to their defaults. The lock is held until the content is complete.
std::string TIniFile::ReadContent() const {
  TFileLock lock;
  lock.LockExisting(LockFileFor(file_), TLockMode::Shared);
  std::string content;
  if (ReadWholeFile(file_, content, nullptr) != TReadStatus::Ok) content.clear();
  return content;
}

// change gets the parsed document and returns whether it altered it; false means success without a
// write. As a template on a document type private to this file, it can only be used from here.
template <typename Change>
bool TIniFile::Modify(Change change, std::string* error) {
  fs::path folder = file_.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec))
    return Fail(error, "folder " + folder.string() + " does not exist");
  TFileLock lock;
  // Locked before reading: if two writers read the same content first, the later replacement would
  // drop the other's change.
  if (!lock.Lock(LockFileFor(file_), TLockMode::Exclusive, ModeFor(file_, createMode_), error)) return false;
  std::string content;
  // Only Failed ends the call. Any other status goes on with the content as it is, so a missing
  // file starts as an empty document.
  if (ReadWholeFile(file_, content, error) == TReadStatus::Failed) return false;
  TDocument doc = Parse(content);
  if (!change(doc)) return true;  // nothing to change
  return ReplaceFile(file_, Serialize(doc), createMode_, error);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  TDocument doc = Parse(ReadContent());
  const TLine* line = FindKey(doc, Trim(section), Trim(key));
  // ValueOf returns a string of its own, needed because line points into the local doc.
  return line ? ValueOf(*line) : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  TDocument doc = Parse(ReadContent());
  const TLine* line = FindKey(doc, Trim(section), Trim(key));
  if (!line) return defaultValue;
  // A value that is present but not a number gives the default as well, the same as a missing key.
  return ParseDecimal(ValueOf(*line)).value_or(defaultValue);
}

// Any number but 0 is true. Words such as "yes" are no numbers and give defaultValue.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  TDocument doc = Parse(ReadContent());
  return FindSection(doc, Trim(section)) != std::string::npos;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  TDocument doc = Parse(ReadContent());
  return FindKey(doc, Trim(section), Trim(key)) != nullptr;
}

// Keeps the first of several equal names, so each pair matches what ReadString returns for that
// key. The order is that of the file.
std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  TDocument doc = Parse(ReadContent());
  std::vector<std::pair<std::string, std::string>> values;
  std::size_t header = FindSection(doc, Trim(section));
  if (header == std::string::npos) return values;
  std::size_t end = SectionEnd(doc, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const TLine& line = doc.lines[i];
    if (line.kind != TLineKind::Key) continue;
    bool seen = false;
    for (const auto& [name, value] : values) seen = seen || SameName(name, line.name);
    if (!seen) values.emplace_back(line.name, ValueOf(line));
  }
  return values;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  for (auto& [name, value] : ReadSectionValues(section)) names.push_back(std::move(name));
  return names;
}

// A section name that occurs again, in whatever case, is listed once in its first spelling.
std::vector<std::string> TIniFile::ReadSections() const {
  TDocument doc = Parse(ReadContent());
  std::vector<std::string> names;
  for (const TLine& line : doc.lines) {
    if (line.kind != TLineKind::Section) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || SameName(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Names are trimmed and checked before the file is touched, so a refused call neither locks nor
// writes.
bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value,
                          std::string* error) {
  section = Trim(section);
  key = Trim(key);
  if (!CheckSection(section, error) || !CheckKey(key, error)) return false;
  if (HasLineBreak(value)) return Fail(error, "line break in value");
  return Modify(
      [&](TDocument& doc) {
        std::size_t header = FindSection(doc, section);
        // A new section goes to the end of the document, where its key can't fall into another
        // section.
        if (header == std::string::npos) {
          TLine head;
          head.text = "[" + std::string(section) + "]";
          head.kind = TLineKind::Section;
          doc.lines.push_back(std::move(head));
          TLine entry;
          entry.text = std::string(key) + "=" + std::string(value);
          doc.lines.push_back(std::move(entry));
          return true;
        }
        std::size_t end = SectionEnd(doc, header);
        // Follows the last key seen, so a new entry lands behind the existing keys and ahead of
        // blank lines or comments that close the section. With the header at 0, a key at 1 and a
        // blank line at 2, it is inserted at 2.
        std::size_t insertAt = header + 1;
        for (std::size_t i = header + 1; i < end; ++i) {
          TLine& line = doc.lines[i];
          if (line.kind != TLineKind::Key) continue;
          if (SameName(line.name, key)) {
            // Keep the key's spelling and the spacing around "=".
            std::size_t start = line.equals + 1;
            while (start < line.text.size() && IsBlank(line.text[start])) ++start;
            std::string text = line.text.substr(0, start) + std::string(value);
            // An unchanged line returns false, which makes Modify skip the write.
            if (text == line.text) return false;
            line.text = std::move(text);
            return true;
          }
          insertAt = i + 1;
        }
        TLine entry;
        entry.text = std::string(key) + "=" + std::string(value);
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
        return true;
      },
      error);
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value, std::string* error) {
  return WriteString(section, key, std::to_string(value), error);
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value, std::string* error) {
  return WriteString(section, key, value ? "1" : "0", error);
}

// Goes through all sections of that name and all matching keys in them. Removing just the first
// key would let a duplicate behind it show up in the next read. A key that isn't there is a
// success without a write.
bool TIniFile::DeleteKey(std::string_view section, std::string_view key, std::string* error) {
  section = Trim(section);
  key = Trim(key);
  if (!CheckSection(section, error) || !CheckKey(key, error)) return false;
  return Modify(
      [&](TDocument& doc) {
        bool changed = false;
        for (std::size_t header = FindSection(doc, section); header != std::string::npos;
             header = FindSection(doc, section, header + 1)) {
          std::size_t end = SectionEnd(doc, header);
          // Runs from the last line down to the one after the header, so an erase moves only lines
          // already visited. For an empty section end is header + 1 and the body never runs.
          for (std::size_t i = end; i-- > header + 1;) {
            if (doc.lines[i].kind == TLineKind::Key && SameName(doc.lines[i].name, key)) {
              doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
              changed = true;
            }
          }
        }
        return changed;
      },
      error);
}

bool TIniFile::EraseSection(std::string_view section, std::string* error) {
  section = Trim(section);
  if (!CheckSection(section, error)) return false;
  return Modify(
      [&](TDocument& doc) {
        bool changed = false;
        // The search resumes at header itself, not behind it: after the erase the next section's
        // header sits at that index, and header + 1 would miss it.
        for (std::size_t header = FindSection(doc, section); header != std::string::npos;
             header = FindSection(doc, section, header)) {
          std::size_t end = SectionEnd(doc, header);
          doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                          doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
          changed = true;
        }
        return changed;
      },
      error);
}

}  // namespace arv
