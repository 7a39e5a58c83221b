/*
 * Reads and writes the installation's values under one fixed key and forms the root path from two
 * of them. ReadRootPath fetches both parts through ReadProductValue on each call, so a changed
 * value counts from the next call on.
 */
#include "arv/product/product_key.h"

namespace arv {

std::string ReadProductValue(const TKeyStore& store, std::string_view name) {
  return store.ReadString(TKeyRoot::LocalMachine, ProductKeyPath, name).value_or(std::string());
}

bool WriteProductValue(TKeyStore& store, std::string_view name, std::string_view value, std::string* error) {
  return store.WriteString(TKeyRoot::LocalMachine, ProductKeyPath, name, value, error);
}

std::string NormaliseInstallFolder(std::string_view folder) {
  const std::size_t first = folder.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = folder.find_last_not_of(" \t");
  // Blanks go before slashes: " /a b/ " becomes "/a b/", then "/a b".
  std::string out(folder.substr(first, last - first + 1));
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::filesystem::path FormRootPath(std::string_view copyPath, std::string_view docRoot) {
  std::string root(copyPath);
  if (root.empty() || root.back() != '/') root += '/';
  return root + std::string(docRoot);
}

std::filesystem::path ReadRootPath(const TKeyStore& store) {
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  // Without this check an empty CopyPath would give "/" plus DocRoot, which looks like an
  // installation.
  if (copyPath.empty()) return {};
  return FormRootPath(copyPath, ReadProductValue(store, ProductValue::DocRoot));
}

}  // namespace arv
