/*
 * Decides what a folder picker does with the chosen or typed path, apart from any window.
 * Selecting and typing both store the text and set whether OK is enabled; OkClick then judges the
 * text anew, asks or warns through message boxes, creates a missing folder and confirms. The two
 * option presets only change the overwrite question, captions, tree root and resizing.
 */
#include "arv/widgets/dir_picker.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "arv/common/text_helpers.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// KelvaroOA 提示
constexpr std::string_view ClientCaption = "KelvaroOA \xCC\xE1\xCA\xBE";
// 选择目录
constexpr std::string_view DialogCaption = "\xD1\xA1\xD4\xF1\xC4\xBF\xC2\xBC";
// 目标文件夹中有同名文件，是否要覆盖?
constexpr std::string_view OverwriteQuestion =
    "\xC4\xBF\xB1\xEA\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xD3\xD0\xCD\xAC\xC3\xFB\xCE\xC4\xBC\xFE\xA3\xAC\xCA\xC7\xB7\xF1"
    "\xD2\xAA\xB8\xB2\xB8\xC7?";
// 所选目录不合法!
constexpr std::string_view InvalidFolder = "\xCB\xF9\xD1\xA1\xC4\xBF\xC2\xBC\xB2\xBB\xBA\xCF\xB7\xA8!";

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A name that is there as anything but a folder would be replaced by the download.
bool FileThere(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as there even if it is broken or points
  // to a folder.
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

TDirPickerOptions TDirPickerOptions::Client() {
  TDirPickerOptions options;
  options.AskOverwrite = true;
  options.WarningCaption = std::string(ClientCaption);
  options.Root = TRoot::Home;
  options.Resizable = false;
  return options;
}

TDirPickerOptions TDirPickerOptions::Controller() {
  TDirPickerOptions options;
  options.AskOverwrite = false;
  options.WarningCaption = std::string(DialogCaption);
  options.Root = TRoot::Computer;
  options.Resizable = true;
  return options;
}

// Looks at the text alone: "/" and "/no/such" pass, "", "tmp" and "~/x" do not.
bool IsAbsoluteFolderText(const std::string& path) { return !path.empty() && path.front() == '/'; }

TDirPicker::TDirPicker(TDirPickerOptions options) : options_(std::move(options)) {}

void TDirPicker::SelectionChanged(const std::string& path) {
  editText_ = path;
  // Set in both directions, so selecting nothing disables OK again.
  okEnabled_ = IsAbsoluteFolderText(path);
}

void TDirPicker::SetEditText(std::string text) {
  editText_ = std::move(text);
  // After "/srv" was selected, typing "x" leaves OK enabled; OkClick must therefore not rely on
  // the button's state.
  if (IsAbsoluteFolderText(editText_) && IsFolder(editText_)) okEnabled_ = true;
}

void TDirPicker::Accept() {
  // The text must not be empty, as back() needs a character; both calls come after the check for a
  // leading "/". "/srv" becomes "/srv/", and "/" stays as it is.
  if (editText_.back() != '/') editText_ += '/';
  confirmed_ = true;
}

TDirOkOutcome TDirPicker::OkClick() {
  if (IsAbsoluteFolderText(editText_) && IsFolder(editText_)) {
    if (options_.AskOverwrite) {
      const fs::path folder(editText_);
      // Asks at most once, at the first name that is taken. Without names there is no question.
      for (const std::string& name : fileNames_) {
        if (!FileThere(folder / name)) continue;
        if (ShowMessageBox(OverwriteQuestion, ClientCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
          return TDirOkOutcome::Declined;
        break;  // Yes covers every name
      }
    }
    Accept();
    return TDirOkOutcome::Accepted;
  }
  std::error_code ec;
  // Relative text is kept away from create_directories, which would make the folder under the
  // process's current one.
  if (IsAbsoluteFolderText(editText_)) fs::create_directories(editText_, ec);
  if (!IsAbsoluteFolderText(editText_) || ec || !IsFolder(editText_)) {
    ShowMessageBox(InvalidFolder, options_.WarningCaption, MB_OK | MB_ICONWARNING);
    return TDirOkOutcome::Invalid;
  }
  Accept();
  return TDirOkOutcome::Accepted;
}

}  // namespace arv
