/*
 * Holds one root's keys and values as a tree of nodes and turns it into text and back. The maps
 * are indexed by the upper-case form of a name while the node or entry keeps the name as first
 * written, so lookups ignore case but listings show the original spelling. Paths are split by
 * SplitKeyPath before Find or Create walks down from the root. In the text, a "K" line names a key
 * by its full path and the "V" lines after it hold that key's values.
 */
#include "key_tree.h"

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"

namespace arv::keydetail {

namespace {

constexpr std::string_view kHeader = "# arvona key store 1";

// Tabs and line breaks separate fields and lines, so inside a name or value they must be escaped,
// and "%" with them to keep the result unambiguous: a tab becomes "%09" and "100%" becomes
// "100%25". Bytes from 0x80 up pass through, so GBK text stays as it is.
std::string Escape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass as
    // control characters and index outside kHex.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escape, and takes lower-case digits too. An escape cut short ("a%2") or with a wrong
// digit ("%G1") makes the whole text invalid rather than being kept literally.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>((high << 4) | low);
    i += 2;
  }
  return out;
}

// Returns at least one field, even for an empty line, so Parse can look at fields[0] untested.
// Empty fields count: "V\ta\t" gives three, the last being an empty value. The fields are views
// into line.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(pos));
      return fields;
    }
    fields.push_back(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
}

// Values come before subkeys because a "V" line belongs to the last "K" line above it. A key
// without values still gets its "K" line and so survives a reload. For Software\App with Port = 80
// the lines are "K", "K\tSoftware", "K\tSoftware\tApp" and "V\tPort\t80", the first being the
// root.
void SerializeNode(const TKeyNode& node, std::vector<std::string>& path, std::string& out) {
  out += 'K';
  for (const std::string& component : path) {
    out += '\t';
    out += Escape(component);
  }
  out += '\n';
  for (const auto& [upper, entry] : node.values) {
    out += "V\t";
    out += Escape(entry.first);
    out += '\t';
    out += Escape(entry.second);
    out += '\n';
  }
  for (const auto& [upper, child] : node.subkeys) {
    // path is shared by the whole recursion, so each push needs its pop before the next sibling.
    path.push_back(child->name);
    SerializeNode(*child, path, out);
    path.pop_back();
  }
}

}  // namespace

// An empty list is the root and nullopt an invalid path; callers must keep the two apart. One "\"
// at either end is dropped, so "\Software\App\" gives "Software" and "App", while "a\\b", with an
// empty name in the middle, is invalid.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  std::vector<std::string> components;
  std::size_t begin = 0;
  std::size_t end = path.size();
  if (begin < end && path[begin] == '\\') ++begin;
  // A trailing "\" only counts when it is a character of its own, not a GBK trail byte.
  if (end > begin && GbkFindLast(path, '\\') == end - 1) --end;
  path = path.substr(begin, end - begin);
  if (path.empty()) return components;
  std::size_t pos = 0;
  for (;;) {
    std::size_t separator = GbkFind(path, "\\", pos);
    std::string_view piece = path.substr(pos, separator == std::string_view::npos ? std::string_view::npos
                                                                                   : separator - pos);
    if (piece.empty()) return std::nullopt;
    components.emplace_back(piece);
    if (separator == std::string_view::npos) return components;
    pos = separator + 1;
  }
}

TKeyTree::TKeyTree() : root_(std::make_unique<TKeyNode>()) {}

// Returns nullptr at the first missing key and creates nothing. With no components the result is
// the root, which always exists.
const TKeyNode* TKeyTree::Find(const std::vector<std::string>& components) const {
  const TKeyNode* node = root_.get();
  for (const std::string& component : components) {
    auto it = node->subkeys.find(GbkUpperAscii(component));
    if (it == node->subkeys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

TKeyNode* TKeyTree::Find(const std::vector<std::string>& components) {
  // Dropping const is allowed here because this overload runs only on a tree that isn't const
  // itself.
  return const_cast<TKeyNode*>(std::as_const(*this).Find(components));
}

// Creates missing keys along the whole path and leaves existing ones with their values and
// spelling.
TKeyNode& TKeyTree::Create(const std::vector<std::string>& components) {
  TKeyNode* node = root_.get();
  for (const std::string& component : components) {
    // operator[] inserts an empty pointer for a new name, which must be filled at once, since the
    // other methods follow these pointers without a test.
    auto& child = node->subkeys[GbkUpperAscii(component)];
    if (!child) {
      child = std::make_unique<TKeyNode>();
      child->name = component;
    }
    node = child.get();
  }
  return *node;
}

bool TKeyTree::KeyExists(std::string_view path) const {
  auto components = SplitKeyPath(path);
  return components && Find(*components);
}

bool TKeyTree::CreateKey(std::string_view path, std::string* error) {
  auto components = SplitKeyPath(path);
  if (!components) return Fail(error, "invalid key path");
  Create(*components);
  return true;
}

// Takes the key with everything below it, as a node owns its subkeys. A key or parent that isn't
// there counts as deleted.
bool TKeyTree::DeleteKey(std::string_view path, std::string* error) {
  auto components = SplitKeyPath(path);
  if (!components) return Fail(error, "invalid key path");
  if (components->empty()) return Fail(error, "a root key cannot be deleted");
  std::string last = components->back();
  components->pop_back();
  if (TKeyNode* parent = Find(*components)) parent->subkeys.erase(GbkUpperAscii(last));
  return true;
}

bool TKeyTree::ValueExists(std::string_view path, std::string_view name) const {
  return ReadString(path, name).has_value();
}

// nullopt stands for an invalid path, a missing key or a missing value; an existing empty value is
// an empty string, which ValueExists relies on.
std::optional<std::string> TKeyTree::ReadString(std::string_view path, std::string_view name) const {
  auto components = SplitKeyPath(path);
  if (!components) return std::nullopt;
  const TKeyNode* node = Find(*components);
  if (!node) return std::nullopt;
  auto it = node->values.find(GbkUpperAscii(name));
  if (it == node->values.end()) return std::nullopt;
  return it->second.second;
}

bool TKeyTree::WriteString(std::string_view path, std::string_view name, std::string_view value,
                          std::string* error) {
  auto components = SplitKeyPath(path);
  if (!components) return Fail(error, "invalid key path");
  // Writing a value creates its key and any missing parents.
  TKeyNode& node = Create(*components);
  // try_emplace leaves an existing entry alone, so only the value is replaced below: after writing
  // "Port" and then "PORT", the name is still listed as "Port".
  auto [it, inserted] = node.values.try_emplace(GbkUpperAscii(name), std::string(name), std::string(value));
  if (!inserted) it->second.second = std::string(value);
  return true;
}

bool TKeyTree::DeleteValue(std::string_view path, std::string_view name, std::string* error) {
  auto components = SplitKeyPath(path);
  if (!components) return Fail(error, "invalid key path");
  if (TKeyNode* node = Find(*components)) node->values.erase(GbkUpperAscii(name));
  return true;
}

// A missing key and an invalid path give an empty list, just like a key without values.
std::vector<std::string> TKeyTree::GetValueNames(std::string_view path) const {
  std::vector<std::string> names;
  auto components = SplitKeyPath(path);
  const TKeyNode* node = components ? Find(*components) : nullptr;
  if (node)
    for (const auto& [upper, entry] : node->values) names.push_back(entry.first);
  return names;
}

std::vector<std::string> TKeyTree::GetKeyNames(std::string_view path) const {
  std::vector<std::string> names;
  auto components = SplitKeyPath(path);
  const TKeyNode* node = components ? Find(*components) : nullptr;
  if (node)
    for (const auto& [upper, child] : node->subkeys) names.push_back(child->name);
  return names;
}

std::string TKeyTree::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  std::vector<std::string> path;
  SerializeNode(*root_, path, out);
  return out;
}

// Strict, so that a damaged file is reported with its line number and no partial tree is returned.
// Empty text is a new, empty store; otherwise the first line must equal the header exactly.
std::optional<TKeyTree> TKeyTree::Parse(std::string_view text, std::string* error) {
  TKeyTree tree;
  if (text.empty()) return tree;
  std::size_t pos = 0;
  std::size_t lineNumber = 0;
  TKeyNode* current = nullptr;
  auto malformed = [&](const char* what) {
    Fail(error, "key store line " + std::to_string(lineNumber) + ": " + what);
    return std::nullopt;
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A line break at the end takes pos to text.size() and ends the loop. An empty line further up
    // is still read and is refused as unknown.
    pos = end + 1;
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != kHeader) return malformed("not a key store");
      continue;
    }
    std::vector<std::string_view> fields = SplitFields(line);
    if (fields[0] == "K") {
      std::vector<std::string> components;
      for (std::size_t i = 1; i < fields.size(); ++i) {
        auto component = Unescape(fields[i]);
        if (!component || component->empty()) return malformed("bad key name");
        components.push_back(std::move(*component));
      }
      // Create adds missing parents, so "K" lines may come in any order. current stays valid while
      // more keys are added, because each node is allocated on its own and the maps hold only
      // pointers.
      current = &tree.Create(components);
    } else if (fields[0] == "V") {
      if (!current) return malformed("value outside a key");
      if (fields.size() != 3) return malformed("bad value line");
      auto name = Unescape(fields[1]);
      auto value = Unescape(fields[2]);
      if (!name || !value) return malformed("bad escape");
      // Made before name is moved from in the next line. If a value occurs twice in a key, the
      // later line wins, spelling included.
      std::string upper = GbkUpperAscii(*name);
      current->values[upper] = {std::move(*name), std::move(*value)};
    } else {
      return malformed("unknown line");
    }
  }
  return tree;
}

}  // namespace arv::keydetail
