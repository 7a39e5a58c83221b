#include "arv/platform/core/key_store.h"

#include <charconv>
#include <system_error>

#include "key_tree.h"
#include "arv/platform/core/locked_file.h"

namespace arv {

namespace fs = std::filesystem;
using keydetail::KeyTree;
using namespace filedetail;

std::optional<int> KeyStore::ReadInteger(KeyRoot root, std::string_view path, std::string_view name) const {
  std::optional<std::string> text = ReadString(root, path, name);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  const char* end = text->data() + text->size();
  auto [last, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || last != end) return std::nullopt;
  return value;
}

bool KeyStore::WriteInteger(KeyRoot root, std::string_view path, std::string_view name, int value,
                            std::string* error) {
  return WriteString(root, path, name, std::to_string(value), error);
}

// ---- MemoryKeyStore

MemoryKeyStore::MemoryKeyStore()
    : localMachine_(std::make_unique<KeyTree>()), currentUser_(std::make_unique<KeyTree>()) {}

MemoryKeyStore::~MemoryKeyStore() = default;

KeyTree& MemoryKeyStore::Tree(KeyRoot root) const {
  return root == KeyRoot::LocalMachine ? *localMachine_ : *currentUser_;
}

bool MemoryKeyStore::KeyExists(KeyRoot root, std::string_view path) const { return Tree(root).KeyExists(path); }

bool MemoryKeyStore::CreateKey(KeyRoot root, std::string_view path, std::string* error) {
  return Tree(root).CreateKey(path, error);
}

bool MemoryKeyStore::DeleteKey(KeyRoot root, std::string_view path, std::string* error) {
  return Tree(root).DeleteKey(path, error);
}

bool MemoryKeyStore::ValueExists(KeyRoot root, std::string_view path, std::string_view name) const {
  return Tree(root).ValueExists(path, name);
}

std::optional<std::string> MemoryKeyStore::ReadString(KeyRoot root, std::string_view path,
                                                      std::string_view name) const {
  return Tree(root).ReadString(path, name);
}

bool MemoryKeyStore::WriteString(KeyRoot root, std::string_view path, std::string_view name,
                                 std::string_view value, std::string* error) {
  return Tree(root).WriteString(path, name, value, error);
}

bool MemoryKeyStore::DeleteValue(KeyRoot root, std::string_view path, std::string_view name,
                                 std::string* error) {
  return Tree(root).DeleteValue(path, name, error);
}

std::vector<std::string> MemoryKeyStore::GetValueNames(KeyRoot root, std::string_view path) const {
  return Tree(root).GetValueNames(path);
}

std::vector<std::string> MemoryKeyStore::GetKeyNames(KeyRoot root, std::string_view path) const {
  return Tree(root).GetKeyNames(path);
}

// ---- FileKeyStore

FileKeyStore::FileKeyStore(fs::path folder) : folder_(std::move(folder)) {}

fs::path FileKeyStore::FileFor(KeyRoot root) const {
  return folder_ / (root == KeyRoot::LocalMachine ? "localmachine.keys" : "currentuser.keys");
}

namespace {

mode_t CreateModeFor(KeyRoot root) { return root == KeyRoot::LocalMachine ? 0644 : 0600; }

}  // namespace

std::optional<KeyTree> FileKeyStore::Load(KeyRoot root, std::string* error) const {
  const fs::path file = FileFor(root);
  FileLock lock;
  lock.LockSharedIfExists(LockFileFor(file));
  std::string content;
  if (ReadWholeFile(file, content, error) == ReadStatus::Failed) return std::nullopt;
  return KeyTree::Parse(content, error);
}

template <typename Change>
bool FileKeyStore::Modify(KeyRoot root, Change change, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    if (error) *error = "key store folder " + folder_.string() + " does not exist";
    return false;
  }
  const fs::path file = FileFor(root);
  FileLock lock;
  if (!lock.LockExclusive(LockFileFor(file), ModeFor(file, CreateModeFor(root)), error)) return false;
  std::string content;
  if (ReadWholeFile(file, content, error) == ReadStatus::Failed) return false;
  // A damaged store is left alone rather than replaced by what could be parsed of it.
  std::optional<KeyTree> tree = KeyTree::Parse(content, error);
  if (!tree) return false;
  if (!change(*tree)) return false;
  std::string updated = tree->Serialize();
  if (updated == content) return true;
  return ReplaceFile(file, updated, CreateModeFor(root), error);
}

bool FileKeyStore::KeyExists(KeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree && tree->KeyExists(path);
}

bool FileKeyStore::CreateKey(KeyRoot root, std::string_view path, std::string* error) {
  return Modify(root, [&](KeyTree& tree) { return tree.CreateKey(path, error); }, error);
}

bool FileKeyStore::DeleteKey(KeyRoot root, std::string_view path, std::string* error) {
  return Modify(root, [&](KeyTree& tree) { return tree.DeleteKey(path, error); }, error);
}

bool FileKeyStore::ValueExists(KeyRoot root, std::string_view path, std::string_view name) const {
  auto tree = Load(root, nullptr);
  return tree && tree->ValueExists(path, name);
}

std::optional<std::string> FileKeyStore::ReadString(KeyRoot root, std::string_view path,
                                                    std::string_view name) const {
  auto tree = Load(root, nullptr);
  if (!tree) return std::nullopt;
  return tree->ReadString(path, name);
}

bool FileKeyStore::WriteString(KeyRoot root, std::string_view path, std::string_view name,
                               std::string_view value, std::string* error) {
  return Modify(root, [&](KeyTree& tree) { return tree.WriteString(path, name, value, error); }, error);
}

bool FileKeyStore::DeleteValue(KeyRoot root, std::string_view path, std::string_view name,
                               std::string* error) {
  return Modify(root, [&](KeyTree& tree) { return tree.DeleteValue(path, name, error); }, error);
}

std::vector<std::string> FileKeyStore::GetValueNames(KeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree ? tree->GetValueNames(path) : std::vector<std::string>{};
}

std::vector<std::string> FileKeyStore::GetKeyNames(KeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree ? tree->GetKeyNames(path) : std::vector<std::string>{};
}

}  // namespace arv
