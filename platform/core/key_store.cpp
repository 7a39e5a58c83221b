/*
 * Implements the key store twice, in memory and in files, both on top of TKeyTree, which does the
 * path and name handling. The memory store keeps one tree for each root and forwards to it. The
 * file store keeps no tree between calls: a read parses the file under a shared lock, and a change
 * runs in Modify, which reads, alters and replaces the file under an exclusive lock. Integers are
 * stored as decimal text through the string calls.
 */
#include "arv/platform/core/key_store.h"

#include <charconv>
#include <system_error>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/locked_file.h"
#include "key_tree.h"

namespace arv {

namespace fs = std::filesystem;
using keydetail::TKeyTree;

// A missing value, an empty one and one that is not entirely a number within int all give nullopt.
// There is no trimming and no "+": "-5" is read, " 5" and "+5" are not.
std::optional<int> TKeyStore::ReadInteger(TKeyRoot root, std::string_view path, std::string_view name) const {
  std::optional<std::string> text = ReadString(root, path, name);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  const char* end = text->data() + text->size();
  auto [last, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || last != end) return std::nullopt;
  return value;
}

bool TKeyStore::WriteInteger(TKeyRoot root, std::string_view path, std::string_view name, int value,
                            std::string* error) {
  return WriteString(root, path, name, std::to_string(value), error);
}

// ---- TMemoryKeyStore

TMemoryKeyStore::TMemoryKeyStore()
    : localMachine_(std::make_unique<TKeyTree>()), currentUser_(std::make_unique<TKeyTree>()) {}

// Defined here because deleting the trees needs the complete TKeyTree from key_tree.h.
TMemoryKeyStore::~TMemoryKeyStore() = default;

// Const, yet it hands out a tree that can be changed, so readers and writers share it. No lock is
// taken in this store; threads that share one must take turns when one of them writes.
TKeyTree& TMemoryKeyStore::Tree(TKeyRoot root) const {
  return root == TKeyRoot::LocalMachine ? *localMachine_ : *currentUser_;
}

bool TMemoryKeyStore::KeyExists(TKeyRoot root, std::string_view path) const { return Tree(root).KeyExists(path); }

bool TMemoryKeyStore::CreateKey(TKeyRoot root, std::string_view path, std::string* error) {
  return Tree(root).CreateKey(path, error);
}

bool TMemoryKeyStore::DeleteKey(TKeyRoot root, std::string_view path, std::string* error) {
  return Tree(root).DeleteKey(path, error);
}

bool TMemoryKeyStore::ValueExists(TKeyRoot root, std::string_view path, std::string_view name) const {
  return Tree(root).ValueExists(path, name);
}

std::optional<std::string> TMemoryKeyStore::ReadString(TKeyRoot root, std::string_view path,
                                                      std::string_view name) const {
  return Tree(root).ReadString(path, name);
}

bool TMemoryKeyStore::WriteString(TKeyRoot root, std::string_view path, std::string_view name,
                                 std::string_view value, std::string* error) {
  return Tree(root).WriteString(path, name, value, error);
}

bool TMemoryKeyStore::DeleteValue(TKeyRoot root, std::string_view path, std::string_view name,
                                 std::string* error) {
  return Tree(root).DeleteValue(path, name, error);
}

std::vector<std::string> TMemoryKeyStore::GetValueNames(TKeyRoot root, std::string_view path) const {
  return Tree(root).GetValueNames(path);
}

std::vector<std::string> TMemoryKeyStore::GetKeyNames(TKeyRoot root, std::string_view path) const {
  return Tree(root).GetKeyNames(path);
}

// ---- TFileKeyStore

TFileKeyStore::TFileKeyStore(fs::path folder) : folder_(std::move(folder)) {}

// One file for each root, and so one lock for each: work on one root doesn't wait for the other.
fs::path TFileKeyStore::FileFor(TKeyRoot root) const {
  return folder_ / (root == TKeyRoot::LocalMachine ? "localmachine.keys" : "currentuser.keys");
}

namespace {

// Machine-wide keys can be read by every user, a user's own keys only by that user. Modify uses
// this mode for the lock file and the replacement alike.
mode_t CreateModeFor(TKeyRoot root) { return root == TKeyRoot::LocalMachine ? 0644 : 0600; }

}  // namespace

// The caller gets a private snapshot, as the lock ends with this call. A missing file is an empty
// tree; nullopt means that reading or parsing failed. As in reading an INI file, a lock that can't
// be had doesn't stop the read.
std::optional<TKeyTree> TFileKeyStore::Load(TKeyRoot root, std::string* error) const {
  const fs::path file = FileFor(root);
  TFileLock lock;
  lock.LockExisting(LockFileFor(file), TLockMode::Shared);
  std::string content;
  if (ReadWholeFile(file, content, error) == TReadStatus::Failed) return std::nullopt;
  return TKeyTree::Parse(content, error);
}

// change returns false for a failure, having set the error itself, and nothing is written then.
// The folder must exist already; it isn't created here.
template <typename Change>
bool TFileKeyStore::Modify(TKeyRoot root, Change change, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec))
    return Fail(error, "key store folder " + folder_.string() + " does not exist");
  const fs::path file = FileFor(root);
  TFileLock lock;
  // Taken before the read and held through ReplaceFile, so no other writer that takes this lock
  // can get in between and lose its change.
  if (!lock.Lock(LockFileFor(file), TLockMode::Exclusive, ModeFor(file, CreateModeFor(root)), error)) return false;
  std::string content;
  if (ReadWholeFile(file, content, error) == TReadStatus::Failed) return false;
  // A damaged store is left alone rather than replaced by what could be parsed of it.
  std::optional<TKeyTree> tree = TKeyTree::Parse(content, error);
  if (!tree) return false;
  if (!change(*tree)) return false;
  std::string updated = tree->Serialize();
  // Deleting something that isn't there leaves the text equal and saves the write. With no file
  // yet, content is empty but updated has at least the header and the root's line, so even such a
  // delete creates the file.
  if (updated == content) return true;
  return ReplaceFile(file, updated, CreateModeFor(root), error);
}

// Like the other readers below, it passes no error on: a store that can't be loaded looks the same
// as one without the key.
bool TFileKeyStore::KeyExists(TKeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree && tree->KeyExists(path);
}

bool TFileKeyStore::CreateKey(TKeyRoot root, std::string_view path, std::string* error) {
  // The lambda and Modify share error, so a refusal inside the tree, such as an invalid path,
  // reaches the caller with its own text.
  return Modify(root, [&](TKeyTree& tree) { return tree.CreateKey(path, error); }, error);
}

bool TFileKeyStore::DeleteKey(TKeyRoot root, std::string_view path, std::string* error) {
  return Modify(root, [&](TKeyTree& tree) { return tree.DeleteKey(path, error); }, error);
}

bool TFileKeyStore::ValueExists(TKeyRoot root, std::string_view path, std::string_view name) const {
  auto tree = Load(root, nullptr);
  return tree && tree->ValueExists(path, name);
}

std::optional<std::string> TFileKeyStore::ReadString(TKeyRoot root, std::string_view path,
                                                    std::string_view name) const {
  auto tree = Load(root, nullptr);
  if (!tree) return std::nullopt;
  return tree->ReadString(path, name);
}

bool TFileKeyStore::WriteString(TKeyRoot root, std::string_view path, std::string_view name,
                               std::string_view value, std::string* error) {
  return Modify(root, [&](TKeyTree& tree) { return tree.WriteString(path, name, value, error); }, error);
}

bool TFileKeyStore::DeleteValue(TKeyRoot root, std::string_view path, std::string_view name,
                               std::string* error) {
  return Modify(root, [&](TKeyTree& tree) { return tree.DeleteValue(path, name, error); }, error);
}

std::vector<std::string> TFileKeyStore::GetValueNames(TKeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree ? tree->GetValueNames(path) : std::vector<std::string>{};
}

std::vector<std::string> TFileKeyStore::GetKeyNames(TKeyRoot root, std::string_view path) const {
  auto tree = Load(root, nullptr);
  return tree ? tree->GetKeyNames(path) : std::vector<std::string>{};
}

}  // namespace arv
