// The key tree behind both key stores, with its file form (private to the platform library).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arv::keydetail {

struct TKeyNode {
  std::string name;  // spelling at creation
  // Upper-cased name -> (spelling at creation, value).
  std::map<std::string, std::pair<std::string, std::string>> values;
  std::map<std::string, std::unique_ptr<TKeyNode>> subkeys;
};

class TKeyTree {
 public:
  TKeyTree();

  bool KeyExists(std::string_view path) const;
  bool CreateKey(std::string_view path, std::string* error);
  bool DeleteKey(std::string_view path, std::string* error);
  bool ValueExists(std::string_view path, std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view path, std::string_view name) const;
  bool WriteString(std::string_view path, std::string_view name, std::string_view value, std::string* error);
  bool DeleteValue(std::string_view path, std::string_view name, std::string* error);
  std::vector<std::string> GetValueNames(std::string_view path) const;
  std::vector<std::string> GetKeyNames(std::string_view path) const;

  // Text form: a header line, then per key a "K" line with its path components and one "V" line per
  // value, fields separated by tabs, control bytes and "%" written as "%XX".
  std::string Serialize() const;
  // An empty text is an empty tree; anything malformed is refused.
  static std::optional<TKeyTree> Parse(std::string_view text, std::string* error);

 private:
  const TKeyNode* Find(const std::vector<std::string>& components) const;
  TKeyNode* Find(const std::vector<std::string>& components);
  TKeyNode& Create(const std::vector<std::string>& components);

  std::unique_ptr<TKeyNode> root_;
};

// Path components without leading and trailing "\"; nullopt for an empty component.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

}  // namespace arv::keydetail
