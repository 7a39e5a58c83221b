// The folder picker's decisions: the OK button, the overwrite question, creating a folder and the
// refusal, for the client's and the controller's options.
#include "arv/widgets/dir_picker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Walks one picker through selections and typed text. A selected path enables OK when it starts
// with "/", so "smb:share" and "relative/dir" leave it off. Typed text can switch OK on but not
// off.
TEST(DirPickerTest, OkButtonFollowsTheSelectionAndTypedFolders) {
  TDirPicker picker(TDirPickerOptions::Client());
  EXPECT_FALSE(picker.OkEnabled()) << "nothing selected yet";
  const struct {
    const char* path;
    bool enabled;
  } rows[] = {{"/", true}, {"/home/user", true}, {"", false}, {"relative/dir", false}, {"smb:share", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    picker.SelectionChanged(row.path);
    EXPECT_EQ(picker.EditText(), row.path);
    EXPECT_EQ(picker.OkEnabled(), row.enabled);
  }
  // Selecting "/" turns OK on first, so the check after typing would notice if typing "typed"
  // switched it off.
  picker.SelectionChanged("/");
  picker.SetEditText("typed");
  EXPECT_TRUE(picker.OkEnabled()) << "typing leaves the button as the last selection set it";
  // Selecting nothing turns OK off again. From that state the next two steps show that typing
  // "/typed", which does not exist, changes nothing, while typing an existing folder does.
  picker.SelectionChanged("");
  picker.SetEditText("/typed");
  EXPECT_FALSE(picker.OkEnabled()) << "a folder that is not there yet does not enable it";
  TTempFolder folder;
  picker.SetEditText(folder.Path().string());
  EXPECT_TRUE(picker.OkEnabled()) << "a typed folder that exists enables it, so Enter accepts it";
  picker.SetEditText("relative");
  EXPECT_TRUE(picker.OkEnabled()) << "typing never disables it";
}

// One row per way OK can end, run against the client's and the controller's options.
struct TOkRow {
  const char* name;
  std::string text;                 // edit text; "@" stands for the temporary folder
  std::vector<std::string> names;   // SetFileNames
  std::vector<std::string> present; // files made in the folder first
  std::vector<int> answers;
  TDirOkOutcome clientOutcome;
  int clientQuestions;
  TDirOkOutcome controllerOutcome;
  std::string directory;  // expected Directory() when accepted, "@" for the folder
};

class DirPickerOkTest : public ::testing::TestWithParam<TOkRow> {};

// Replaces the first "@" only, and text without one comes back unchanged. With the folder
// "/tmp/x", "@/New/Sub" becomes "/tmp/x/New/Sub".
std::string Expand(const std::string& text, const std::string& folder) {
  std::string out = text;
  if (const auto at = out.find('@'); at != std::string::npos) out.replace(at, 1, folder);
  return out;
}

// Runs one row twice, once per option set. Both passes share the input and differ in the expected
// outcome, the number of questions and the caption of the warning.
TEST_P(DirPickerOkTest, Decides) {
  const TOkRow& row = GetParam();
  for (bool client : {true, false}) {
    SCOPED_TRACE(client ? "client" : "controller");
    // Each pass needs its own folder: the client pass of MissingFolderCreated leaves New/Sub
    // behind, and the controller pass would then find it already there.
    TTempFolder folder;
    // Present in every row, but it matters to FolderOfTheNameIsNoFile, where a file name matches a
    // folder and must raise no question.
    fs::create_directories(folder.Path() / "blocker");
    for (const auto& name : row.present) WriteFileBytes(folder.Path() / name, "x");
    // A new box for each pass, so the calls counted below come from a single OkClick.
    TFakeMessageBox box;
    for (int answer : row.answers) box.SetNextAnswer(answer);
    TDirPicker picker(client ? TDirPickerOptions::Client() : TDirPickerOptions::Controller());
    // Same order as in the dialog: shown first, then text, then OK. FormShow clears an earlier
    // acceptance, so it has to come before OkClick.
    picker.FormShow();
    picker.SetFileNames(row.names);
    const std::string text = Expand(row.text, folder.Path().string());
    picker.SetEditText(text);
    const TDirOkOutcome outcome = picker.OkClick();
    const TDirOkOutcome expected = client ? row.clientOutcome : row.controllerOutcome;
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(picker.Accepted(), expected == TDirOkOutcome::Accepted);
    const auto calls = box.Calls();
    // Questions and warnings arrive through the same fake box and are told apart by the icon bits
    // of their flags.
    const int questions = static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const auto& c) {
      return (c.flags & MB_ICONMASK) == MB_ICONQUESTION;
    }));
    // The controller never asks, whatever files are present. In SecondNameThereNo the client asks
    // once and declines, while the controller accepts and leaves the queued IDNO unused.
    EXPECT_EQ(questions, client ? row.clientQuestions : 0);
    if (expected == TDirOkOutcome::Accepted) {
      EXPECT_EQ(picker.Directory(), Expand(row.directory, folder.Path().string()));
      // For MissingFolderCreated this is the proof that OK made both levels of New/Sub.
      EXPECT_TRUE(fs::is_directory(picker.Directory()));
      // Every recorded call was a question, so no other box appeared.
      EXPECT_TRUE(calls.size() == static_cast<std::size_t>(questions)) << "no warning on acceptance";
    } else {
      EXPECT_EQ(picker.Directory(), text) << "a refused text stays as typed";
    }
    if (expected == TDirOkOutcome::Invalid) {
      // ASSERT rather than EXPECT, because the lines below index calls[0]. A count of exactly one
      // also shows that an invalid folder leads to no overwrite question.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, Gbk("所选目录不合法!"));
      EXPECT_EQ(calls[0].caption, client ? Gbk("KelvaroOA 提示") : Gbk("选择目录"));
      EXPECT_EQ(calls[0].flags & MB_ICONMASK, static_cast<unsigned>(MB_ICONWARNING));
    }
    for (const auto& call : calls) {
      if ((call.flags & MB_ICONMASK) != MB_ICONQUESTION) continue;
      EXPECT_EQ(call.text, Gbk("目标文件夹中有同名文件，是否要覆盖?"));
      EXPECT_EQ(call.caption, Gbk("KelvaroOA 提示"));
      EXPECT_EQ(call.flags & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO));
    }
  }
}

// File names shared by the rows. YesCoversLaterNames has a.txt and c.txt in place but queues one
// IDYES and expects one question, so the first yes must settle the later names too.
const std::vector<std::string> Three = {"a.txt", "b.txt", "c.txt"};

INSTANTIATE_TEST_SUITE_P(
    Rows, DirPickerOkTest,
    ::testing::Values(
        TOkRow{"ExistingFolder", "@", Three, {}, {}, TDirOkOutcome::Accepted, 0, TDirOkOutcome::Accepted, "@/"},
        TOkRow{"TrailingSlashKept", "@/", {}, {}, {}, TDirOkOutcome::Accepted, 0, TDirOkOutcome::Accepted, "@/"},
        TOkRow{"SecondNameThereYes", "@", Three, {"b.txt"}, {IDYES}, TDirOkOutcome::Accepted, 1,
              TDirOkOutcome::Accepted, "@/"},
        TOkRow{"SecondNameThereNo", "@", Three, {"b.txt"}, {IDNO}, TDirOkOutcome::Declined, 1,
              TDirOkOutcome::Accepted, "@/"},
        TOkRow{"YesCoversLaterNames", "@", Three, {"a.txt", "c.txt"}, {IDYES}, TDirOkOutcome::Accepted, 1,
              TDirOkOutcome::Accepted, "@/"},
        TOkRow{"FolderOfTheNameIsNoFile", "@", {"blocker"}, {}, {}, TDirOkOutcome::Accepted, 0,
              TDirOkOutcome::Accepted, "@/"},
        TOkRow{"MissingFolderCreated", "@/New/Sub", Three, {}, {}, TDirOkOutcome::Accepted, 0,
              TDirOkOutcome::Accepted, "@/New/Sub/"},
        TOkRow{"Empty", "", Three, {}, {}, TDirOkOutcome::Invalid, 0, TDirOkOutcome::Invalid, ""},
        TOkRow{"Relative", "relative/sub", {}, {}, {}, TDirOkOutcome::Invalid, 0, TDirOkOutcome::Invalid, ""},
        TOkRow{"UnderAFile", "@/a.txt/sub", {}, {"a.txt"}, {}, TDirOkOutcome::Invalid, 0, TDirOkOutcome::Invalid,
              ""},
        TOkRow{"AFileItself", "@/a.txt", {}, {"a.txt"}, {}, TDirOkOutcome::Invalid, 0, TDirOkOutcome::Invalid, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// The working directory is moved into the temporary folder, so that a folder wrongly made from the
// relative text "made" would turn up where the test looks for it.
TEST(DirPickerTest, RelativeTextCreatesNothing) {
  TTempFolder folder;
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  TFakeMessageBox box;
  TDirPicker picker(TDirPickerOptions::Client());
  picker.SetEditText("made");
  // EXPECT lets the test run on after a failure. An ASSERT would return before the working
  // directory is restored, and the later tests would run in a removed folder.
  EXPECT_EQ(picker.OkClick(), TDirOkOutcome::Invalid);
  EXPECT_FALSE(fs::exists(folder.Path() / "made"));
  fs::current_path(before);
}

// Accepted() has to be true before FormShow for the reset to prove anything, hence the ASSERT on
// the first OK. Afterwards Directory() simply follows the edit text, with no OK needed.
TEST(DirPickerTest, ShowingStartsUnconfirmedAndCancelLeavesTheText) {
  TTempFolder folder;
  TDirPicker picker(TDirPickerOptions::Client());
  picker.SetEditText(folder.Path().string());
  ASSERT_EQ(picker.OkClick(), TDirOkOutcome::Accepted);
  EXPECT_TRUE(picker.Accepted());
  picker.FormShow();
  EXPECT_FALSE(picker.Accepted());
  picker.SetEditText("/somewhere");
  EXPECT_EQ(picker.Directory(), "/somewhere");
}

}  // namespace
}  // namespace arv::test
