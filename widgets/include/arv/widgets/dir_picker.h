// The folder picker's decisions (TFormDir): which selection enables OK, and what OK does with the
// typed folder: accept an existing one (asking first when files of the given names are there),
// create a missing one, or refuse the text with "所选目录不合法!". Shared by the client and the
// controller; each builds it with its own options.
//
// Paths are local UTF-8 texts. Only absolute paths are folders here: a relative text would name a
// folder under whatever the process's current folder happens to be.
#pragma once

#include <string>
#include <vector>

namespace arv {

struct TDirPickerOptions {
  enum class TRoot {
    Home,      // the user's own folders at the top (the client's tree)
    Computer,  // the file system's root at the top (the controller's tree)
  };
  // The client asks before files of the names given by SetFileNames would be overwritten.
  bool AskOverwrite = true;
  // Caption of the invalid-folder warning, GBK.
  std::string WarningCaption;
  TRoot Root = TRoot::Home;
  bool Resizable = false;

  static TDirPickerOptions Client();
  static TDirPickerOptions Controller();
};

enum class TDirOkOutcome {
  Accepted,  // Confirmed set, the edit text ends in "/"; the dialog closes
  Declined,  // the overwrite question was answered No; nothing changed
  Invalid,   // warned; the edit text is to be focused with all of it selected
};

class TDirPicker {
 public:
  explicit TDirPicker(TDirPickerOptions options);

  const TDirPickerOptions& Options() const { return options_; }

  // Every showing starts unconfirmed.
  void FormShow() { confirmed_ = false; }

  // The local file names (single components, UTF-8) about to be written into the chosen folder.
  // Ignored unless the options ask about overwriting.
  void SetFileNames(std::vector<std::string> names) { fileNames_ = std::move(names); }
  const std::vector<std::string>& FileNames() const { return fileNames_; }

  // The tree's selection changed: the edit shows the path ("" for none) and OK is enabled exactly
  // for an absolute path.
  void SelectionChanged(const std::string& path);
  // Typing changes the text; it enables OK for a folder that exists, and never disables it.
  void SetEditText(std::string text);
  const std::string& EditText() const { return editText_; }
  bool OkEnabled() const { return okEnabled_; }

  TDirOkOutcome OkClick();

  bool Accepted() const { return confirmed_; }
  // The edit text; after an accepted OK it ends in "/".
  const std::string& Directory() const { return editText_; }

 private:
  void Accept();

  TDirPickerOptions options_;
  std::vector<std::string> fileNames_;
  std::string editText_;
  bool okEnabled_ = false;
  bool confirmed_ = false;
};

// The folder picker's rule for the OK button: a path that starts at the root.
bool IsAbsoluteFolderText(const std::string& path);

}  // namespace arv
