// The key store in place of the registry: keys in a tree under two roots, each key holding string
// values (GBK bytes).
//
// Key paths are "\"-separated ("\Software\Arvona\tallyhive\lumOA-2.0\"); a leading and a trailing
// "\" are ignored, and the scan for "\" steps over two-byte GBK characters. An empty component
// ("a\\b") makes a path invalid. Key paths and value names compare ignoring ASCII case; a key or value
// keeps the spelling it was created with. The empty path is the root itself: it always exists, holds
// values, and cannot be deleted. Names are listed in case-insensitive byte order.
#pragma once


#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

enum class TKeyRoot { LocalMachine, CurrentUser };

class TKeyStore {
 public:
  virtual ~TKeyStore() = default;

  virtual bool KeyExists(TKeyRoot root, std::string_view path) const = 0;
  // Creates the key and its missing parents; an existing key is a success.
  virtual bool CreateKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) = 0;
  // Deletes the key with all its subkeys and values; a missing key is a success.
  virtual bool DeleteKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) = 0;
  virtual bool ValueExists(TKeyRoot root, std::string_view path, std::string_view name) const = 0;
  virtual std::optional<std::string> ReadString(TKeyRoot root, std::string_view path,
                                                std::string_view name) const = 0;
  // Creates the key when missing.
  virtual bool WriteString(TKeyRoot root, std::string_view path, std::string_view name, std::string_view value,
                           std::string* error = nullptr) = 0;
  // A missing value is a success.
  virtual bool DeleteValue(TKeyRoot root, std::string_view path, std::string_view name,
                           std::string* error = nullptr) = 0;
  virtual std::vector<std::string> GetValueNames(TKeyRoot root, std::string_view path) const = 0;
  // Direct subkeys only.
  virtual std::vector<std::string> GetKeyNames(TKeyRoot root, std::string_view path) const = 0;

  // Integers stored as decimal strings; a value that is not one reads as nullopt.
  std::optional<int> ReadInteger(TKeyRoot root, std::string_view path, std::string_view name) const;
  bool WriteInteger(TKeyRoot root, std::string_view path, std::string_view name, int value,
                    std::string* error = nullptr);
};

namespace keydetail {
class TKeyTree;
}

// In-memory fake for tests: the same semantics, nothing stored.
class TMemoryKeyStore final : public TKeyStore {
 public:
  TMemoryKeyStore();
  ~TMemoryKeyStore() override;

  bool KeyExists(TKeyRoot root, std::string_view path) const override;
  bool CreateKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) override;
  bool DeleteKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) override;
  bool ValueExists(TKeyRoot root, std::string_view path, std::string_view name) const override;
  std::optional<std::string> ReadString(TKeyRoot root, std::string_view path,
                                        std::string_view name) const override;
  bool WriteString(TKeyRoot root, std::string_view path, std::string_view name, std::string_view value,
                   std::string* error = nullptr) override;
  bool DeleteValue(TKeyRoot root, std::string_view path, std::string_view name,
                   std::string* error = nullptr) override;
  std::vector<std::string> GetValueNames(TKeyRoot root, std::string_view path) const override;
  std::vector<std::string> GetKeyNames(TKeyRoot root, std::string_view path) const override;

 private:
  keydetail::TKeyTree& Tree(TKeyRoot root) const;
  std::unique_ptr<keydetail::TKeyTree> localMachine_;
  std::unique_ptr<keydetail::TKeyTree> currentUser_;
};

// One file per root in folder ("localmachine.keys", "currentuser.keys"), percent-escaped text that
// holds any bytes in names and values. Every call reads the file as it is now; a change is a locked
// read-modify-write (flock on "<file>.lock", temp file + rename). Reads create nothing and need no
// write rights; a write fails when folder does not exist. New files get mode 0644 for LocalMachine
// (machine-wide, read by every user) and 0600 for CurrentUser; existing files keep their mode.
class TFileKeyStore final : public TKeyStore {
 public:
  explicit TFileKeyStore(std::filesystem::path folder);

  std::filesystem::path FileFor(TKeyRoot root) const;

  bool KeyExists(TKeyRoot root, std::string_view path) const override;
  bool CreateKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) override;
  bool DeleteKey(TKeyRoot root, std::string_view path, std::string* error = nullptr) override;
  bool ValueExists(TKeyRoot root, std::string_view path, std::string_view name) const override;
  std::optional<std::string> ReadString(TKeyRoot root, std::string_view path,
                                        std::string_view name) const override;
  bool WriteString(TKeyRoot root, std::string_view path, std::string_view name, std::string_view value,
                   std::string* error = nullptr) override;
  bool DeleteValue(TKeyRoot root, std::string_view path, std::string_view name,
                   std::string* error = nullptr) override;
  std::vector<std::string> GetValueNames(TKeyRoot root, std::string_view path) const override;
  std::vector<std::string> GetKeyNames(TKeyRoot root, std::string_view path) const override;

 private:
  std::optional<keydetail::TKeyTree> Load(TKeyRoot root, std::string* error) const;
  template <typename Change>
  bool Modify(TKeyRoot root, Change change, std::string* error);

  std::filesystem::path folder_;
};

}  // namespace arv
