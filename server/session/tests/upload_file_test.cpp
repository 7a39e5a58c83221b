// Uploads under a marker name until complete, their commit and discard, and the sweep after a
// server that ended without cleaning up.
#include "arv/server/session/upload_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "arv/platform/core/file_io.h"
#include "arv/testsupport/temp_folder.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    names.push_back(IsUploadMarkerName(name) ? "<marker>" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An upload of bytes to name in folder, completed or not.
TUploadFile Uploaded(const fs::path& base, std::vector<std::string> parts, std::string_view bytes, bool complete) {
  TUploadFile upload;
  EXPECT_TRUE(upload.Begin(base, std::move(parts)));
  EXPECT_TRUE(WriteAll(upload.Fd(), bytes));
  if (complete) {
    EXPECT_TRUE(upload.Complete());
  }
  return upload;
}

TEST(UploadFileTest, NameAppearsOnlyWhenCompleteAndNeverReplaces) {
  test::TTempFolder folder;
  TUploadFile upload = Uploaded(folder.Path(), {"file"}, "bytes", false);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"<marker>"});
  ASSERT_TRUE(upload.Complete());
  EXPECT_EQ(test::ReadFileBytes(folder.Path() / "file"), "bytes");
  EXPECT_EQ(upload.TargetPath(), folder.Path() / "file");
  upload.Commit();
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"file"});

  TUploadFile again;
  EXPECT_FALSE(again.Begin(folder.Path(), {"file"})) << "began onto an existing name";
  // A name taken while the upload ran is not replaced either.
  TUploadFile racing = Uploaded(folder.Path(), {"late"}, "mine", false);
  test::WriteFileBytes(folder.Path() / "late", "theirs");
  EXPECT_FALSE(racing.Complete());
  racing.Discard();
  EXPECT_EQ(test::ReadFileBytes(folder.Path() / "late"), "theirs");
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"file", "late"}));
}

TEST(UploadFileTest, DiscardRemovesBothNamesOfItsOwnFileOnly) {
  test::TTempFolder folder;
  TUploadFile done = Uploaded(folder.Path(), {"done"}, "x", true);
  TUploadFile replaced = Uploaded(folder.Path(), {"replaced"}, "y", true);
  // Someone else's file now carries the name: it stays.
  fs::remove(folder.Path() / "replaced");
  test::WriteFileBytes(folder.Path() / "replaced", "other");
  done.Discard();
  replaced.Discard();
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"replaced"});
  EXPECT_EQ(test::ReadFileBytes(folder.Path() / "replaced"), "other");
}

TEST(UploadFileTest, SweepDeletesLeftoversAndWhatTheyStillName) {
  test::TTempFolder folder;
  const fs::path base = folder.Path() / "served";
  fs::create_directories(base / "sub");
  fs::create_directories(folder.Path() / "outside");
  // As a server killed at each point leaves them.
  Uploaded(base, {"cut"}, "half", false);
  Uploaded(base, {"sub", "uncommitted"}, "whole", true);
  TUploadFile committed = Uploaded(base, {"sub", "committed"}, "kept", true);
  committed.Commit();
  test::WriteFileBytes(base / "other", "other");
  // A link out of the tree is not followed, so nothing outside is swept.
  Uploaded(folder.Path() / "outside", {"theirs"}, "theirs", true);
  fs::create_directory_symlink(folder.Path() / "outside", base / "away");

  SweepUploadLeftovers(base);
  EXPECT_EQ(Names(base), (std::vector<std::string>{"away", "other", "sub"}));
  EXPECT_EQ(Names(base / "sub"), std::vector<std::string>{"committed"});
  EXPECT_EQ(test::ReadFileBytes(base / "sub" / "committed"), "kept");
  EXPECT_EQ(Names(folder.Path() / "outside"), (std::vector<std::string>{"<marker>", "theirs"}));
}

TEST(UploadFileTest, BeginRefusesLinkedFoldersAndMarkerNames) {
  test::TTempFolder folder;
  fs::create_directories(folder.Path() / "outside");
  fs::create_directory_symlink(folder.Path() / "outside", folder.Path() / "away");
  TUploadFile upload;
  EXPECT_FALSE(upload.Begin(folder.Path(), {"away", "file"}));
  EXPECT_FALSE(upload.Begin(folder.Path(), {std::string(UploadMarkerPrefix) + "x"}));
  EXPECT_FALSE(upload.Begin(folder.Path(), {"missing", "file"}));
  EXPECT_TRUE(fs::is_empty(folder.Path() / "outside"));
}

}  // namespace
}  // namespace arv
