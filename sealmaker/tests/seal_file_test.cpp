// The pieces of the seal format: the CRC-32 table, the masking, the password digest and what each
// header field keeps of its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arv/sealmaker/seal_file.h"
#include "seal_oracle.h"

namespace arv::test {
namespace {

// Checks the seal format's building blocks in memory, without touching a file. The checksum table
// comes first, then the masking that uses it, then the password digest and the cutting of field
// texts, and last the 308-byte header that joins these parts. Expected values are constants,
// hand-written rows or results of the oracle's MaskRegion and ExpectedDigest, which do not call
// the functions under test. The row-driven tests share one scheme: a row struct, a printer that
// shows its label, and a lambda that makes the label the test's name.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// GBK characters: 印 (D3 A1) and one whose trail byte is an ASCII lower-case letter (81 61).
const std::string kYin = "\xD3\xA1";
// Upper-casing byte by byte would turn 61 into 41 and so make another character. The digest rows
// use this text to show that a trail byte is left alone.
const std::string kTrailA = "\x81\x61";

TEST(Crc32TableTest, EntriesAreTheRegisterAfterOneByte) {
  const TCrc32Table table = BuildCrc32Table();
  for (std::uint32_t k = 0; k < 256; ++k) {
    std::uint32_t reg = k;
    // Eight steps, lowest bit first. For k = 128 seven plain shifts bring the register to 1, and
    // the eighth shifts that bit out and leaves EDB88320.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    ASSERT_EQ(table[k], reg) << "entry " << k;
  }
  EXPECT_EQ(table[1], 0x77073096u);
  // This runs zlib's crc32, not the table built above: it pins the standard check value for the
  // library the oracle relies on.
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u) << "the table's checksum";
}

// The key is the low byte of the table entry numbered by the bytes still to come, modulo 256. The
// lengths lie on both sides of that wrap: with 257 bytes the first has 256 behind it, so it uses
// entry 0 again and stays plain.
TEST(ScrambleBufferTest, EachByteIsKeyedByTheCountBehindIt) {
  for (std::size_t length : {1u, 2u, 255u, 256u, 257u, 1000u}) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::string masked = bytes;
    ScrambleBuffer(BuildCrc32Table(), reinterpret_cast<unsigned char*>(masked.data()), length);
    std::string expected = bytes;
    MaskRegion(expected);
    EXPECT_EQ(masked, expected) << "length " << length;
    EXPECT_EQ(masked.back(), bytes.back()) << "the last byte is keyed by entry 0 and stays plain";
    if (length > 1) {
      // Masked XOR plain gives back the key; entry 1 is 77073096, so its low byte is 96.
      EXPECT_EQ(static_cast<unsigned char>(masked[length - 2] ^ bytes[length - 2]), 0x96) << "entry 1's low byte";
    }
    ScrambleBuffer(BuildCrc32Table(), reinterpret_cast<unsigned char*>(masked.data()), length);
    EXPECT_EQ(masked, bytes) << "masking twice restores, length " << length;
  }
}

// The last argument of ScrambleBuffer is the number of region bytes that follow the piece. Cuts at
// 292 and 65536 give pieces with 69708, 4464 and 0 bytes behind them; without that count each
// piece would restart its keys at its own end.
TEST(ScrambleBufferTest, PiecesMaskAsTheWholeRegion) {
  const std::size_t length = 70000;
  std::string whole(length, '\0');
  for (std::size_t i = 0; i < length; ++i) whole[i] = static_cast<char>(i ^ (i >> 8));
  std::string expected = whole;
  MaskRegion(expected);
  for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{1}, {255, 256}, {292, 65536}, {69999}}) {
    std::string pieces = whole;
    std::size_t from = 0;
    cuts.push_back(length);
    for (std::size_t to : cuts) {
      ScrambleBuffer(BuildCrc32Table(), reinterpret_cast<unsigned char*>(pieces.data() + from), to - from, length - to);
      from = to;
    }
    EXPECT_EQ(pieces, expected) << "first cut at " << cuts.front();
  }
}

// ExpectedDigest rests on Md5StateOfBlocks, so that function is itself checked against known
// digests here.
TEST(PasswordDigestTest, OracleMatchesRfc1321WithItsOwnCompletion) {
  // The test's block function, fed MD5's own completion by hand, gives the RFC's digests.
  std::string empty(64, '\0');
  empty[0] = '\x80';
  EXPECT_EQ(Md5StateOfBlocks(empty), "D495655882F9D46F63A4F23FEACB0C09");
  std::string abc(64, '\0');
  abc.replace(0, 4, "abc\x80");
  // MD5 ends its last block with the message length in bits, lowest byte first, from offset 56:
  // three bytes are 24 bits.
  abc[56] = 24;
  EXPECT_EQ(Md5StateOfBlocks(abc), "900150983CD24FB0D6963F7D28E17F72");
  // A text of the single byte 80 followed by the writer's zero fill is exactly MD5's completion of
  // the empty message.
  EXPECT_EQ(ComputePasswordDigest("\x80", ""), "D495655882F9D46F63A4F23FEACB0C09");
}

struct TDigestCase {
  const char* label;
  std::string text;
  std::string password;
  std::string prepared;  // what the digest covers; empty: no digest
};
// GoogleTest finds this by argument type and prints the label in place of the raw GBK bytes.
void PrintTo(const TDigestCase& row, std::ostream* out) { *out << row.label; }

class PasswordDigestCases : public ::testing::TestWithParam<TDigestCase> {};

TEST_P(PasswordDigestCases, CoversTheTrimmedUpperCasedTextAndPassword) {
  const TDigestCase& c = GetParam();
  const std::string digest = ComputePasswordDigest(c.text, c.password);
  if (c.prepared.empty()) {
    EXPECT_EQ(digest, "") << "no digest expected";
  } else {
    EXPECT_EQ(digest, ExpectedDigest(c.prepared));
    EXPECT_EQ(digest.size(), 32u);
  }
}

// Block sizes follow from the zero fill: 63 bytes fill up to 64, while 40 + 24 = 64 grow to 128.
// The text alone is limited, to 239 bytes; one more gives an empty digest, as does a text of
// blanks even with a password. Inner blanks and the password's own blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordDigestCases,
    ::testing::Values(
        TDigestCase{"plain", "SEALLI", "PASSWD", "SEALLIPASSWD"},
        TDigestCase{"lower_case_is_upper_cased", "seal li", "passWd", "SEAL LIPASSWD"},
        TDigestCase{"outer_blanks_trimmed", " \t\n\v\f\rSeal  Li \t\r\n", "pw", "SEAL  LIPW"},
        TDigestCase{"password_not_trimmed", "A", "  p w ", "A  P W "},
        TDigestCase{"no_password", "Zhang", "", "ZHANG"},
        TDigestCase{"only_blanks", " \t \r\n", "secret", ""},
        TDigestCase{"nothing", "", "secret", ""},
        TDigestCase{"gbk_trail_bytes_kept", kTrailA + "b" + kYin, "x" + kTrailA, kTrailA + "B" + kYin + "X" + kTrailA},
        TDigestCase{"one_block", Repeat("A", 63), "", Repeat("A", 63)},
        TDigestCase{"whole_block_adds_a_zero_block", Repeat("B", 40), Repeat("C", 24), Repeat("B", 40) + Repeat("C", 24)},
        TDigestCase{"three_blocks", Repeat("D", 148), Repeat("E", 31), Repeat("D", 148) + Repeat("E", 31)},
        TDigestCase{"text_at_239", Repeat("F", 239), "G", Repeat("F", 239) + "G"},
        TDigestCase{"text_over_239", Repeat("F", 240), "G", ""}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(PasswordDigestTest, LetterCaseDoesNotMatter) {
  EXPECT_EQ(ComputePasswordDigest("Seal Zhang", "PassWord"), ComputePasswordDigest("SEAL zhang", "passWORD"));
  EXPECT_NE(ComputePasswordDigest("Seal Zhang", "PassWord"), ComputePasswordDigest("Seal Zhang", "PassWord1"));
}

struct TFieldCase {
  const char* label;
  std::string typed;
  std::size_t limit;
  std::string stored;
};
void PrintTo(const TFieldCase& row, std::ostream* out) { *out << row.label; }

class SealFieldCases : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(SealFieldCases, KeepsWholeCharactersUpToTheLimit) {
  EXPECT_EQ(SealFieldText(GetParam().typed, GetParam().limit), GetParam().stored);
}

// Limits count bytes. Fifty two-byte characters take 100, so a limit of 99 falls inside the last
// one and 49 characters, 98 bytes, are kept. The zero-byte row passes its length, since the
// literal alone would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Rows, SealFieldCases,
    ::testing::Values(
        TFieldCase{"name_ascii_at_limit", Repeat("n", 99), 99, Repeat("n", 99)},
        TFieldCase{"name_ascii_over_limit", Repeat("n", 100), 99, Repeat("n", 99)},
        TFieldCase{"name_gbk_ends_on_limit", "n" + Repeat(kYin, 49), 99, "n" + Repeat(kYin, 49)},
        TFieldCase{"name_gbk_would_split", Repeat(kYin, 50), 99, Repeat(kYin, 49)},
        TFieldCase{"name_gbk_after_ascii_would_split", "nn" + Repeat(kYin, 49), 99, "nn" + Repeat(kYin, 48)},
        TFieldCase{"user_ascii_over_limit", Repeat("u", 50), 49, Repeat("u", 49)},
        TFieldCase{"user_gbk_would_split", Repeat(kYin, 25), 49, Repeat(kYin, 24)},
        TFieldCase{"user_gbk_ends_on_limit", "u" + Repeat(kYin, 24), 49, "u" + Repeat(kYin, 24)},
        TFieldCase{"zero_byte_ends_the_text", std::string("ab\0cd", 5), 99, "ab"},
        TFieldCase{"empty", "", 99, ""}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SealPasswordTextTest, KeepsAtMost31Bytes) {
  for (std::size_t length : {0u, 31u, 32u, 33u}) {
    const std::string typed(length, 'p');
    EXPECT_EQ(SealPasswordText(typed), std::string(std::min<std::size_t>(length, 31), 'p')) << length << " bytes";
  }
  EXPECT_EQ(SealPasswordText(std::string("pw\0xy", 5)), "pw");
}

// Bytes 12 to 15, where a finished file has its checksum, are still zero here, and nothing is
// masked yet. The name and user keep their outer blanks in the fields, but the digest is taken
// over the trimmed join.
TEST(SealHeaderTest, FieldsAtTheirOffsetsAndTheRestZero) {
  const SealFileHeader header = MakeSealHeader({"  " + kYin + "Seal", "li ", "secret"});
  const std::string bytes(header.begin(), header.end());
  const std::string name = "  " + kYin + "Seal";
  std::string expected(308, '\0');
  expected.replace(0, 7, "ZEMKESP");
  expected[8] = 1;
  expected.replace(16, name.size(), name);
  expected.replace(116, 3, "li ");
  expected.replace(166, 32, ExpectedDigest(kYin + "SEALLISECRET"));
  EXPECT_EQ(bytes, expected);
}

// The range is the full 40 bytes, of which a digest would fill 32.
TEST(SealHeaderTest, BlankNamesGiveAnAllZeroDigestField) {
  const SealFileHeader header = MakeSealHeader({"   ", "\t", "secret"});
  EXPECT_EQ(std::string(header.begin() + 166, header.begin() + 206), std::string(40, '\0'));
}

TEST(SealHeaderTest, DigestCoversTheFieldsAsStored) {
  // The cut name and user, not the typed texts, enter the digest.
  const std::string name(120, 'N');
  const std::string user = Repeat(kYin, 30);
  // The three texts shrink to 99, 48 and 31 bytes, so the digest covers 178.
  const SealFileHeader header = MakeSealHeader({name, user, std::string(40, 'p')});
  EXPECT_EQ(std::string(header.begin() + 166, header.begin() + 198),
            ExpectedDigest(std::string(99, 'N') + Repeat(kYin, 24) + std::string(31, 'P')));
}

}  // namespace
}  // namespace arv::test
