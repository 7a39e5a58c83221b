// The writer against files built independently (seal_oracle.h), and each way a run can fail: what
// is reported, and that the target is never left half written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "arv/platform/core/gbk.h"
#include "arv/sealmaker/seal_writer.h"
#include "arv/testsupport/temp_folder.h"
#include "seal_oracle.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Runs the seal writer on real files in temporary folders and compares the results with files
// built by the oracle. The row-driven test covers the successful files, from an empty picture to
// texts beyond their limits. The fixture's tests cover file modes and the failures: pictures that
// cannot be opened, are too large or end early, and targets that cannot be created or written.
// Several of them use OtherFiles to see that no extra file stays behind. The last tests turn
// outcomes and paths into the GBK text shown to the user.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string Picture(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 256 term shifts the pattern by one in each block of 256, so byte 0 is 0 and byte 256
  // is 1. A block that is repeated or misplaced therefore shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return bytes;
}

const std::string kYin = "\xD3\xA1";  // 印

std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

// Names in the folder other than the ones given: left-over temporary files.
std::vector<std::string> OtherFiles(const fs::path& folder, std::initializer_list<std::string> known) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

// Keeps the typed texts apart from what should be stored, so the oracle never has to do the
// cutting that is being tested.
struct TVectorCase {
  const char* label;
  TSealFields typed;
  std::string storedName;
  std::string storedUser;
  std::string digestOf;  // the prepared digest text; empty: no digest
  std::size_t pictureSize;
};
void PrintTo(const TVectorCase& row, std::ostream* out) { *out << row.label; }

class SealVectorCases : public ::testing::TestWithParam<TVectorCase> {};

// Checks the file in two ways: against the oracle's complete build, and by taking it apart again.
// The checksum covers the bytes from offset 16 on as they stand in the file, that is, after
// masking.
TEST_P(SealVectorCases, FileEqualsTheIndependentBuild) {
  const TVectorCase& c = GetParam();
  TTempFolder dir;
  const std::string picture = Picture(c.pictureSize);
  WriteFileBytes(dir.Path() / "seal.bmp", picture);
  ASSERT_EQ(WriteSealFile(dir.Path() / "seal.bmp", c.typed, dir.Path() / "seal.bmp.esp"), TSealStatus::Created);

  const std::string file = ReadFileBytes(dir.Path() / "seal.bmp.esp");
  // An empty text has to be handled apart, since ExpectedDigest would hash a block of 64 zero
  // bytes and return 32 digits instead of nothing.
  const std::string digest = c.digestOf.empty() ? std::string() : ExpectedDigest(c.digestOf);
  ASSERT_EQ(file.size(), 308 + c.pictureSize);
  EXPECT_TRUE(file == ExpectedSealFile(c.storedName, c.storedUser, digest, picture)) << "bytes differ";

  // What holds for any seal file, read back without the oracle's builder.
  EXPECT_EQ(ReadLe32(file, 12),
            crc32(0, reinterpret_cast<const Bytef*>(file.data() + 16), static_cast<uInt>(file.size() - 16)));
  std::string plain = file.substr(16);
  // Masking is an XOR by position, so applying it a second time gives the plain bytes. Offsets in
  // this string are 16 less than in the file.
  MaskRegion(plain);
  EXPECT_EQ(plain.substr(308 - 16), picture);
  EXPECT_EQ(plain.substr(206 - 16, 102), std::string(102, '\0'));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "seal.bmp"), picture) << "the picture is never changed";
  EXPECT_TRUE(OtherFiles(dir.Path(), {"seal.bmp", "seal.bmp.esp"}).empty());
}

// The digest column is built from the cut texts: 50 two-byte characters come to 100 bytes, and 49
// of them enter both the field and the digest. Passwords of 32 and 33 bytes give the same digest
// as one of 31. Blank names are stored as typed but leave the digest empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, SealVectorCases,
    ::testing::Values(
        TVectorCase{"empty_picture", {"SEAL", "LI", "PASSWD"}, "SEAL", "LI", "SEALLIPASSWD", 0},
        TVectorCase{"small_picture", {"Seal", "li", "passwd"}, "Seal", "li", "SEALLIPASSWD", 1000},
        TVectorCase{"picture_over_one_read", {"SEAL", "LI", "PASSWD"}, "SEAL", "LI", "SEALLIPASSWD", 200001},
        TVectorCase{"ascii_at_limits", {Repeat("N", 99), Repeat("U", 49), "PASSWD"}, Repeat("N", 99), Repeat("U", 49),
                    Repeat("N", 99) + Repeat("U", 49) + "PASSWD", 10},
        TVectorCase{"ascii_over_limits", {Repeat("N", 100), Repeat("U", 50), "PASSWD"}, Repeat("N", 99),
                    Repeat("U", 49), Repeat("N", 99) + Repeat("U", 49) + "PASSWD", 10},
        TVectorCase{"gbk_at_limits", {"N" + Repeat(kYin, 49), "U" + Repeat(kYin, 24), "PASSWD"},
                    "N" + Repeat(kYin, 49), "U" + Repeat(kYin, 24),
                    "N" + Repeat(kYin, 49) + "U" + Repeat(kYin, 24) + "PASSWD", 10},
        TVectorCase{"gbk_over_limits", {Repeat(kYin, 50), Repeat(kYin, 25), "PASSWD"}, Repeat(kYin, 49),
                    Repeat(kYin, 24), Repeat(kYin, 49) + Repeat(kYin, 24) + "PASSWD", 10},
        TVectorCase{"password_0", {"SEAL", "LI", ""}, "SEAL", "LI", "SEALLI", 10},
        TVectorCase{"password_31", {"SEAL", "LI", Repeat("P", 31)}, "SEAL", "LI", "SEALLI" + Repeat("P", 31), 10},
        TVectorCase{"password_32", {"SEAL", "LI", Repeat("P", 32)}, "SEAL", "LI", "SEALLI" + Repeat("P", 31), 10},
        TVectorCase{"password_33", {"SEAL", "LI", Repeat("P", 33)}, "SEAL", "LI", "SEALLI" + Repeat("P", 31), 10},
        TVectorCase{"blank_names_no_digest", {"  ", " ", "PASSWD"}, "  ", " ", "", 10}),
    [](const auto& row) { return std::string(row.param.label); });

// Sets up a 5000-byte picture and a target path that does not exist yet; tests that need an old
// target write it themselves. dir_ comes first because both paths are built from it.
class SealWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(picture_, Picture(5000)); }
  TTempFolder dir_;
  fs::path picture_ = dir_.Path() / "seal.jpg";
  fs::path target_ = dir_.Path() / "seal.jpg.esp";
  TSealFields fields_{"SEAL", "LI", "PASSWD"};
};

TEST_F(SealWriterTest, ReplacesAnExistingTargetAndKeepsItsMode) {
  WriteFileBytes(target_, "old seal");
  // A new file under the common umask 022 would get 0640 from nowhere, its mode being 0644, so a
  // match shows that the old mode was carried over.
  ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  ASSERT_EQ(WriteSealFile(picture_, fields_, target_), TSealStatus::Created);
  EXPECT_EQ(ReadFileBytes(target_).size(), 308u + 5000u);
  EXPECT_EQ(ModeOf(target_), 0640u);
}

TEST_F(SealWriterTest, NewTargetFollowsTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    // The result is kept and checked after the umask is put back, so a failed assertion cannot
    // leave the process with a changed mask.
    const TSealStatus status = WriteSealFile(picture_, fields_, target_);
    ::umask(before);
    ASSERT_EQ(status, TSealStatus::Created);
    // Mask 022 gives 0644 and mask 077 gives 0600.
    EXPECT_EQ(ModeOf(target_), 0666u & ~mask) << "umask " << mask;
    // Without this the second round would replace an existing file and keep its mode instead of
    // following the new mask.
    fs::remove(target_);
  }
}

TEST_F(SealWriterTest, PicturesThatCannotBeOpened) {
  fs::create_directory(dir_.Path() / "folder.bmp");
  // A plain open of a pipe for reading waits until something opens it for writing, and nothing
  // does here, so a writer that did that would hang in this test.
  ASSERT_EQ(::mkfifo((dir_.Path() / "fifo.bmp").c_str(), 0600), 0);
  for (const char* name : {"missing.bmp", "folder.bmp", "fifo.bmp"}) {
    EXPECT_EQ(WriteSealFile(dir_.Path() / name, fields_, target_), TSealStatus::OpenPictureFailed) << name;
    EXPECT_FALSE(fs::exists(target_)) << name;
  }
}

TEST_F(SealWriterTest, PicturesTooLargeForTheFormatAreRefused) {
  // Sparse files: the size is refused before a byte is read.
  for (std::uint64_t size : {kSealMaxPictureSize + 1, (std::uint64_t{1} << 32) + 5}) {
    const fs::path big = dir_.Path() / "big.bmp";
    WriteFileBytes(big, "");
    fs::resize_file(big, size);
    EXPECT_EQ(WriteSealFile(big, fields_, target_), TSealStatus::PictureTooLarge) << size;
    EXPECT_FALSE(fs::exists(target_));
    fs::remove(big);
  }
}

TEST_F(SealWriterTest, ShortPictureIsAReadFailureAndLeavesTheTarget) {
  WriteFileBytes(target_, "old seal");
  // The largest size the format holds is taken on; the picture then ends early.
  for (std::uint64_t promised : {std::uint64_t{10}, std::uint64_t{70000}, kSealMaxPictureSize}) {
    // A pipe stands in for a picture that holds less than its announced size. Its writing end is
    // closed after five bytes, so the reader meets the end of the data instead of waiting for
    // more. The test closes the reading end itself.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "12345", 5), 5);
    ::close(pipeFds[1]);
    EXPECT_EQ(WriteSealFromPicture(pipeFds[0], promised, fields_, target_), TSealStatus::ReadPictureFailed) << promised;
    ::close(pipeFds[0]);
    EXPECT_EQ(ReadFileBytes(target_), "old seal");
    EXPECT_TRUE(OtherFiles(dir_.Path(), {"seal.jpg", "seal.jpg.esp"}).empty()) << "temporary file left";
  }
}

// Three different obstacles give the same status: a parent folder that does not exist, a target
// that is itself a folder, and an empty path.
TEST_F(SealWriterTest, TargetsThatCannotBeCreated) {
  fs::create_directory(dir_.Path() / "folder.esp");
  for (const fs::path& target : {dir_.Path() / "no" / "such.esp", dir_.Path() / "folder.esp", fs::path()}) {
    EXPECT_EQ(WriteSealFile(picture_, fields_, target), TSealStatus::OpenTargetFailed) << target;
  }
  EXPECT_TRUE(OtherFiles(dir_.Path(), {"seal.jpg", "folder.esp"}).empty());
}

TEST_F(SealWriterTest, WriteFailureKeepsTheOldTargetWhole) {
  WriteFileBytes(target_, "old seal");
  // A file-size limit makes the write fail part way, as a full disk would.
  struct sigaction ignore {};
  // Without this the signal would end the test process at the limit; ignored, it lets the write
  // return an error.
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  // The full file would take 5308 bytes, so 2048 is reached before it is complete.
  limit.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Checked after the limit and the signal are restored, since both apply to the whole process.
  const TSealStatus status = WriteSealFile(picture_, fields_, target_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(status, TSealStatus::WriteTargetFailed);
  EXPECT_EQ(ReadFileBytes(target_), "old seal");
  EXPECT_TRUE(OtherFiles(dir_.Path(), {"seal.jpg", "seal.jpg.esp"}).empty()) << "temporary file left";
}

// Success and the two target failures name the target, while the three picture failures name the
// picture. Both paths are passed each time, so the choice is made by ReportFor.
TEST(SealReportTest, EachOutcomeNamesItsFile) {
  const fs::path picture = "/home/li/印章.bmp";
  const fs::path target = "/home/li/印章.bmp.esp";
  struct TRow {
    TSealStatus status;
    std::string utf8;
    bool failed;
  };
  for (const TRow& row : {
           TRow{TSealStatus::Created, "创建印章文件：\n\n/home/li/印章.bmp.esp\n\n成功！", false},
           TRow{TSealStatus::OpenPictureFailed, "打开文件错误。\n\n/home/li/印章.bmp", true},
           TRow{TSealStatus::ReadPictureFailed, "读取文件错误。\n\n/home/li/印章.bmp", true},
           TRow{TSealStatus::PictureTooLarge, "图片文件过大。\n\n/home/li/印章.bmp", true},
           TRow{TSealStatus::OpenTargetFailed, "打开目标文件错误。\n\n/home/li/印章.bmp.esp", true},
           TRow{TSealStatus::WriteTargetFailed, "写入目标文件错误。\n\n/home/li/印章.bmp.esp", true},
       }) {
    const TSealReport report = ReportFor(row.status, picture, target);
    EXPECT_EQ(report.text, Gbk(row.utf8)) << row.utf8;
    EXPECT_EQ(report.failed, row.failed) << row.utf8;
  }
}

TEST(SealReportTest, PathsGbkCannotHoldAreShownWithMarks) {
  EXPECT_EQ(GbkForDisplay("/tmp/印章.esp"), Gbk("/tmp/印章.esp"));
  // The four bytes of one character become a single question mark. The literal is split after 80
  // because the following b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(GbkForDisplay("/tmp/a\xF0\x9F\x98\x80" "b印.esp"), "/tmp/a?b" + Gbk("印") + ".esp");
  EXPECT_EQ(GbkForDisplay("/tmp/\xFF.esp"), "/tmp/?.esp") << "bytes that are not UTF-8";
}

}  // namespace
}  // namespace arv::test
