/*
 * Pins the byte layout of a text protocol by comparing its builders with literal bytes, then feeds
 * the parsers well-formed and broken text and checks what they accept, refuse or report. Two
 * concerns run through the tests. Lengths are fixed-width decimal fields, so they limit what a
 * message can carry. GBK text has to be walked by whole characters, because a trail byte can look
 * like a separator, a backslash or half of a terminator. The frame reader keeps state between
 * calls and is fed in pieces of different sizes; the last test sends seeded random text through
 * the parsers.
 */
#include "arv/protocol/protocol.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace arv {
namespace {

using namespace std::string_literals;

// Two characters that hold the terminator byte pairs across their boundary.
const std::string kAiJu = "\xB0\xA9\xAA\x40"s;   // 癌狜: B0A9 AA40, holds A9 AA
const std::string kAiYuan = "\xB0\xA8\x88\x40"s; // 皑園: B0A8 8840, holds A8 88

// The scrambled form of "12" under the key "AB", worked out by hand from the scrambler's rule:
// reversed "21"; '2'(32) with 'A'(41): 2+4+48 '6', 3+1+48 '4'; '1'(31) with 'B'(42): '5', '5'.
const std::string kScrambled12UnderAB = "6455";

// Later tests rely on these constants holding a terminator pair across a character boundary, so a
// real conversion confirms them first. A failed conversion becomes an empty string and shows up as
// a mismatch.
TEST(ProtocolTexts, GbkTestCharactersAreWhatTheyClaim) {
  EXPECT_EQ(Utf8ToGbk("癌狜").value_or(""), kAiJu);
  EXPECT_EQ(Utf8ToGbk("皑園").value_or(""), kAiYuan);
  EXPECT_EQ(Utf8ToGbk("┆").value_or(""), std::string(FieldTerminator));
  EXPECT_EQ(Utf8ToGbk("▓").value_or(""), std::string(RowTerminator));
}

// Every message and reply, byte for byte.
TEST(ProtocolTexts, EveryMessageByteForByte) {
  struct Case {
    const char* what;
    std::string built;
    std::string expected;
  };
  // The blanks show that both inputs are trimmed. The password is scrambled under the upper-cased
  // code: " ab " gives the key "AB", and "12" becomes the four characters "6455", hence the length
  // 04 in the login message below.
  const TLoginFields fields = MakeLoginFields(" ab ", " 12 ");
  // A refused build turns into "-", which no expected text equals, so it fails its own row instead
  // of stopping the table. Lengths can be checked by hand: the plain frame holds 7+2+1+2+2 = 14
  // bytes, and the one-row result holds 1+2+2+1+2+2 = 10, counting two bytes for each terminator.
  const Case cases[] = {
      {"login user field", fields.userField, "AB"},
      {"login password field", fields.passwordField, kScrambled12UnderAB},
      {"login S", BuildLoginMessage(fields.userField, fields.passwordField, 'S').value_or("-"),
       "*Login*02AB046455|S"},
      {"login U", BuildLoginMessage("X", "", 'U').value_or("-"), "*Login*01X00|U"},
      {"login D", BuildLoginMessage("A''B", "", ConnectionKindLetter(TConnectionKind::ckDownload)).value_or("-"),
       "*Login*04A''B00|D"},
      {"open sql", BuildOpenSqlRequest("SELECT 1"), "*OpenSQL*99*SELECT 1"},
      {"open sql 7 columns", BuildOpenSqlRequest("S", 7), "*OpenSQL*07*S"},
      {"open sql clamped", BuildOpenSqlRequest("S", 150), "*OpenSQL*99*S"},
      {"exec sql", BuildExecSqlRequest("UPDATE T SET A=1"), "*ExecSQL*UPDATE T SET A=1"},
      {"version query", BuildVersionQuery("2.1.0"), "*DownFile*UpDate|2.1.0|"},
      {"commit", std::string(CmdUpFileSave), "*UpFile*Save*"},
      {"up file", BuildUpFileRequest("200503070905031234ZS", 4001), "*UpFile*|200503070905031234ZS|4001|"},
      {"up net disk", BuildUpNetDiskRequest("docs/200503070905031234ZS", 2147483647),
       "*UpNetDisk*|docs/200503070905031234ZS|2147483647|"},
      {"down file", BuildDownFileRequest("N1"), "*DownFile*FileName|N1|"},
      {"down net disk", BuildDownNetDiskRequest("docs/N1"), "*DownNetDisk*FileName|docs/N1|"},
      {"down updater", std::string(CmdDownUpExe), "*DownFile*UpExe|"},
      {"down begin", std::string(CmdDownBegin), "*DownFile*Begin*"},
      {"login true", std::string(ReplyLoginTrue), "*Login*TRUE*"},
      {"login user", std::string(ReplyLoginFalseUser), "*Login*FALSE*User"},
      {"login pass", std::string(ReplyLoginFalsePass), "*Login*FALSE*Pass"},
      {"exec true", std::string(ReplyExecSqlTrue), "*ExecSQL*TRUE"},
      {"exec false", std::string(ReplyExecSqlFalse), "*ExecSQL*FALSE"},
      {"up ready", std::string(ReplyUpFileReady), "*UpFile*Ready"},
      {"up finish", std::string(ReplyUpFileFinish), "*UpFile*Finish"},
      {"up error", std::string(ReplyUpFileError), "*UpFile*Error"},
      {"net ready", std::string(ReplyUpNetDiskReady), "*UpNetDisk*Ready"},
      {"net finish", std::string(ReplyUpNetDiskFinish), "*UpNetDisk*Finish"},
      {"net error", std::string(ReplyUpNetDiskError), "*UpNetDisk*Error"},
      {"no file", std::string(ReplyNoFile), "*DownFile*NoFile*"},
      {"size reply", BuildFileSizeReply(5000), "*DownFile*FileSize*|5000"},
      {"version reply", BuildVersionReply("3.02", 123456), "*DownFile*FileSize*|3.02|123456"},
      {"version reply missing", BuildVersionReply("3.02", -1), "*DownFile*FileSize*|3.02|-1"},
      {"empty result", BuildOpenSqlReply("").value_or("-"), "*OpenSQL*000000000000*"},
      {"result header", MakeResultHeader(123456789012ULL).value_or("-"), "*OpenSQL*123456789012*"},
      {"one row", BuildOpenSqlReply("a\xA9\xAA\xA9\xAA" "b\xA9\xAA\xA8\x88").value_or("-"),
       "*OpenSQL*000000000010*a\xA9\xAA\xA9\xAA" "b\xA9\xAA\xA8\x88"},
      {"frame 12 under AB", EncodeRequestFrame("AB", "12").value_or("-"), "0004" + kScrambled12UnderAB},
      {"plain frame", EncodeFrame("*Login*01X00|U").value_or("-"), "0014*Login*01X00|U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.built, c.expected);
  }
  // Nine bytes of "*OpenSQL*", twelve digits and the closing "*" make 22.
  EXPECT_EQ(ResultHeaderSize, 22u);
  EXPECT_EQ(TransferBlockSize, 2000u);
  // Scrambling doubles a request and the frame header has four digits: 2*4999 = 9998 fits, while
  // 2*5000 = 10000 does not.
  EXPECT_EQ(MaxRequestMessage, 4999u);
}

// The letters are case-sensitive, and an unknown letter maps to ckNone instead of to a default
// kind. The numeric value of ckDownload is pinned as well, so reordering the enumerators would
// fail here.
TEST(ConnectionKinds, LettersBothWays) {
  EXPECT_EQ(ConnectionKindFromLetter('S'), TConnectionKind::ckSql);
  EXPECT_EQ(ConnectionKindFromLetter('U'), TConnectionKind::ckUpload);
  EXPECT_EQ(ConnectionKindFromLetter('D'), TConnectionKind::ckDownload);
  EXPECT_EQ(ConnectionKindFromLetter('s'), TConnectionKind::ckNone);
  EXPECT_EQ(ConnectionKindFromLetter('X'), TConnectionKind::ckNone);
  EXPECT_EQ(static_cast<int>(TConnectionKind::ckDownload), 3);
  for (TConnectionKind k : {TConnectionKind::ckSql, TConnectionKind::ckUpload, TConnectionKind::ckDownload})
    EXPECT_EQ(ConnectionKindFromLetter(ConnectionKindLetter(k)), k);
}

TEST(Login, FieldsUpperCaseQuoteAndKeepTrailBytes) {
  // "x\" quoted doubles the backslash; a GBK character with a lower-case-looking trail byte (0x81 0x61)
  // is not upper-cased.
  const TLoginFields f = MakeLoginFields("o'x\\\x81\x61", "");
  // Upper-casing byte by byte would turn the trail byte 0x61 into 0x41 and so produce a different
  // character.
  EXPECT_EQ(f.userField, "O''X\\\\\x81\x61");
  // An empty password stays empty after scrambling, which is why a login message may carry the
  // password length 00.
  EXPECT_EQ(f.passwordField, "");
  // The key of the password is the code before quoting.
  EXPECT_EQ(MakeLoginFields("o'x", "pw").passwordField, ScrambleText("O'X", "pw"));
}

// Field lengths are written with two digits, so 99 bytes is the most a field can hold. The limit
// applies to the user field and the password field separately, and the error pointer may be
// omitted.
TEST(Login, OverlongFieldBuildsNothing) {
  std::string error;
  EXPECT_TRUE(BuildLoginMessage(std::string(99, 'A'), std::string(99, 'P'), 'S'));
  EXPECT_FALSE(BuildLoginMessage(std::string(100, 'A'), "", 'S', &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(BuildLoginMessage("A", std::string(100, 'P'), 'S'));
}

TEST(Login, ParseTable) {
  // The last four members are compared only when status is ok; the refused rows fill them with
  // empty values.
  struct Case {
    const char* what;
    std::string message;
    TLoginParseStatus status;
    std::string user;
    std::string password;
    char letter;
    TConnectionKind kind;
  };
  // Fields are cut by their announced length and not by searching for "|". With "03" the parser
  // takes "A|B" whole, and with "99" it refuses "AB02PW|S" because only 8 bytes follow. An unknown
  // kind letter still parses as ok with kind ckNone, so a caller has to check the kind in addition
  // to the status.
  const Case cases[] = {
      {"statement", "*Login*02AB046455|S", TLoginParseStatus::ok, "AB", "6455", 'S', TConnectionKind::ckSql},
      {"upload", "*Login*01X00|U", TLoginParseStatus::ok, "X", "", 'U', TConnectionKind::ckUpload},
      {"download", "*Login*0001P|D", TLoginParseStatus::ok, "", "P", 'D', TConnectionKind::ckDownload},
      {"kind X", "*Login*02AB02PW|X", TLoginParseStatus::ok, "AB", "PW", 'X', TConnectionKind::ckNone},
      {"separator not looked at", "*Login*02AB02PW#S", TLoginParseStatus::ok, "AB", "PW", 'S', TConnectionKind::ckSql},
      {"bytes behind the kind ignored", "*Login*02AB02PW|Sxyz", TLoginParseStatus::ok, "AB", "PW", 'S',
       TConnectionKind::ckSql},
      {"field holds a bar", "*Login*03A|B02PW|S", TLoginParseStatus::ok, "A|B", "PW", 'S', TConnectionKind::ckSql},
      // "99" takes 99 bytes; the 100th is then read as part of the password length and refused.
      {"100-byte user field", "*Login*99" + std::string(100, 'A') + "00|S", TLoginParseStatus::malformed, "", "",
       '\0', TConnectionKind::ckNone},
      {"not login", "*OpenSQL*99*SELECT 1", TLoginParseStatus::notLogin, "", "", '\0', TConnectionKind::ckNone},
      {"lower case", "*login*02AB02PW|S", TLoginParseStatus::notLogin, "", "", '\0', TConnectionKind::ckNone},
      {"empty", "", TLoginParseStatus::notLogin, "", "", '\0', TConnectionKind::ckNone},
      {"prefix only", "*Login*", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"one length digit", "*Login*2", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"non-digit length", "*Login*0AAB02PW|S", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"space in length", "*Login* 2AB02PW|S", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"truncated user", "*Login*05AB", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"user too long for message", "*Login*99AB02PW|S", TLoginParseStatus::malformed, "", "", '\0',
       TConnectionKind::ckNone},
      {"no password length", "*Login*02AB", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"non-digit password length", "*Login*02ABx2PW|S", TLoginParseStatus::malformed, "", "", '\0',
       TConnectionKind::ckNone},
      {"truncated password", "*Login*02AB09PW|S", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"no separator", "*Login*02AB02PW", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
      {"missing kind byte", "*Login*02AB02PW|", TLoginParseStatus::malformed, "", "", '\0', TConnectionKind::ckNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy with exactly its bytes, so that a read past the end shows under sanitizers.
    const std::string exact(c.message);
    const TLoginParseResult r = ParseLoginMessage(std::string_view(exact.data(), exact.size()));
    // A wrong status ends the whole test, since comparing the fields after it would say nothing.
    // The parser's error text is printed to explain the failure.
    ASSERT_EQ(r.status, c.status) << r.error;
    if (r.status != TLoginParseStatus::ok) {
      // A refusal needs a reason, for notLogin as well as for malformed.
      EXPECT_FALSE(r.error.empty());
      continue;
    }
    EXPECT_EQ(r.login.userField, c.user);
    EXPECT_EQ(r.login.passwordField, c.password);
    EXPECT_EQ(r.login.kindLetter, c.letter);
    EXPECT_EQ(r.login.kind, c.kind);
  }
}

TEST(Login, BuildThenParseRoundTrip) {
  const TLoginFields f = MakeLoginFields("zs01", "secret");
  const auto message = BuildLoginMessage(f.userField, f.passwordField, 'U');
  ASSERT_TRUE(message);
  const TLoginParseResult r = ParseLoginMessage(*message);
  ASSERT_EQ(r.status, TLoginParseStatus::ok);
  EXPECT_EQ(r.login.userField, "ZS01");
  // Parsing hands the password back still scrambled; it does not undo ScrambleText.
  EXPECT_EQ(r.login.passwordField, f.passwordField);
  EXPECT_EQ(r.login.kind, TConnectionKind::ckUpload);
}

TEST(Login, ScrambledPasswordIsNeverChangedByQuoting) {
  // Every byte value in the text and in the key: the scrambled form never holds ' or \.
  std::string all;
  // The counter is an int because a char could not count up to 256, so the loop would not end.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string scrambled = ScrambleText(all, all);
  EXPECT_EQ(QuoteSqlText(scrambled), scrambled);
}

TEST(Login, UnquoteUndoesQuoting) {
  // In "\x95\\A" the backslash is the trail byte of a two-byte character. Neither direction may
  // treat it as a backslash of its own, or the round trip would damage the character.
  const std::string samples[] = {"", "ZS01", "O'RE\\ILLY", "''", "\\\\\\", "\x95\\A", "a'b\\'c"};
  for (const std::string& s : samples) {
    SCOPED_TRACE(s);
    EXPECT_EQ(UnquoteSqlText(QuoteSqlText(s)), s);
  }
  EXPECT_EQ(UnquoteSqlText("O''Re\\\\illy"), "O'Re\\illy");
  EXPECT_EQ(UnquoteSqlText("a'b"), "a'b");  // a lone quote stays
  // Pairs are taken from the left: the first two quotes collapse into one and the third has no
  // partner, so two remain.
  EXPECT_EQ(UnquoteSqlText("'''"), "''");
}

// The reply has to match in full. A missing or extra "*", or lower case, gives 0, which is
// distinct from 1 for success, -1 for a refused user and -2 for a refused password.
TEST(Login, ClientReadsReplies) {
  struct Case {
    std::string reply;
    int result;
  };
  const Case cases[] = {{"*Login*TRUE*", 1},     {"*Login*FALSE*User", -1}, {"*Login*FALSE*Pass", -2},
                        {"", 0},                 {"*Login*TRUE", 0},        {"*Login*TRUE**", 0},
                        {"*Login*FALSE*", 0},    {"*login*true*", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ReadLoginReply(c.reply), c.result);
  }
}

TEST(Frames, HeaderLimits) {
  EXPECT_EQ(MakeLengthHeader(1).value_or(""), "0001");
  EXPECT_EQ(MakeLengthHeader(9999).value_or(""), "9999");
  EXPECT_FALSE(MakeLengthHeader(0));
  EXPECT_FALSE(MakeLengthHeader(10000));
  // Zero is not a valid length, so it can stand for a failed parse here.
  EXPECT_EQ(ParseLengthHeader("0042").value_or(0), 42u);
  // The header is exactly four digits. A general number conversion such as strtol would accept the
  // blank and the signs in this list, so the parser has to check each byte itself.
  for (const char* bad : {"0000", "12a4", "123", "12345", "", " 123", "-123", "+123"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseLengthHeader(bad));
  }
}

TEST(Frames, RequestLengthLimits) {
  const std::string key = "ZS01";
  // The longest request that fits: 4999 bytes scramble to 9998, which the four-digit header can
  // still express.
  const auto at4999 = EncodeRequestFrame(key, std::string(4999, 'x'));
  ASSERT_TRUE(at4999);
  EXPECT_EQ(at4999->substr(0, 4), "9998");
  EXPECT_EQ(at4999->size(), 4u + 9998u);
  std::string error;
  EXPECT_FALSE(EncodeRequestFrame(key, std::string(5000, 'x'), &error));
  EXPECT_FALSE(error.empty());
  // An empty message would need the header "0000", which the header rules refuse.
  EXPECT_FALSE(EncodeRequestFrame(key, ""));
  // A plain frame (the login) may carry up to 9999 bytes.
  EXPECT_TRUE(EncodeFrame(std::string(9999, 'x')));
  EXPECT_FALSE(EncodeFrame(std::string(10000, 'x')));
  EXPECT_FALSE(EncodeFrame(""));
}

TEST(Frames, ScrambleRoundTripThroughReaderWithGbk) {
  const std::string key = "O''X";
  // The message mixes ASCII with two-byte characters to show that scrambling works on plain bytes
  // and gives back the high ones unchanged.
  const std::string message = "*OpenSQL*99*SELECT '" + kAiJu + kAiYuan + "'";
  const auto frame = EncodeRequestFrame(key, message);
  ASSERT_TRUE(frame);
  TFrameReader reader;
  reader.Feed(*frame);
  std::string payload;
  ASSERT_EQ(reader.Next(&payload), TFrameReader::Status::frame);
  EXPECT_EQ(DecodeRequestPayload(key, payload), message);
  // Two payload bytes stand for one message byte, so an odd count cannot be decoded, and the
  // result is empty instead of a shortened message.
  EXPECT_EQ(DecodeRequestPayload(key, payload.substr(1)), "") << "odd payload length";
}

// Shares one reader between the helper and the test body. GoogleTest builds a new fixture for each
// test, but a test that runs several cases has to replace the reader itself, because buffered
// bytes and a failed state carry over.
class FrameReaderTest : public ::testing::Test {
 protected:
  // Feeds the stream in pieces of the given size and collects the frames.
  std::vector<std::string> FeedInPieces(const std::string& stream, std::size_t piece,
                                        TFrameReader::Status* last) {
    std::vector<std::string> frames;
    *last = TFrameReader::Status::needMore;
    // The piece size must be at least 1, or the position would not advance. substr shortens the
    // last piece when fewer bytes remain.
    for (std::size_t pos = 0; pos < stream.size(); pos += piece) {
      reader.Feed(std::string_view(stream).substr(pos, piece));
      // One piece may complete several frames, so the reader is drained before more is fed.
      // Otherwise the frames still buffered after the last piece would be missed.
      std::string payload;
      while ((*last = reader.Next(&payload)) == TFrameReader::Status::frame) frames.push_back(payload);
      // Feeding stops at a bad header, since the reader can deliver nothing more. The frames
      // collected before it are still returned.
      if (*last == TFrameReader::Status::badHeader) break;
    }
    return frames;
  }
  TFrameReader reader;
};

TEST_F(FrameReaderTest, ByteByByteAndInOnePieceGiveTheSameFrames) {
  // The last frame announces 4+4+2 = 10 bytes, counting GBK characters as two bytes each. Pieces
  // of 3 cut through headers, payloads and characters alike.
  const std::string stream = "0003abc" "0001z" "0010" + kAiJu + kAiYuan + "xy";
  const std::vector<std::string> expected = {"abc", "z", kAiJu + kAiYuan + "xy"};
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    SCOPED_TRACE(piece);
    // Starts from an empty reader, so a failure with one piece size cannot spill into the next.
    reader = TFrameReader();
    TFrameReader::Status last;
    EXPECT_EQ(FeedInPieces(stream, piece, &last), expected);
    EXPECT_EQ(last, TFrameReader::Status::needMore);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

// A caller that reads no more than BytesWanted leaves the bytes after the frame on the connection.
// The count runs down through the header first (4, then 2 after "00") and then through the
// payload: "0005" with "ab" present leaves 5-2 = 3. Zero means that a whole frame is waiting for
// Next.
TEST_F(FrameReaderTest, BytesWantedNeverReachesIntoTheNextFrame) {
  EXPECT_EQ(reader.BytesWanted(), 4u);
  reader.Feed("00");
  EXPECT_EQ(reader.BytesWanted(), 2u);
  reader.Feed("05ab");
  EXPECT_EQ(reader.BytesWanted(), 3u);
  reader.Feed("cde");
  EXPECT_EQ(reader.BytesWanted(), 0u);
  std::string payload;
  ASSERT_EQ(reader.Next(&payload), TFrameReader::Status::frame);
  EXPECT_EQ(payload, "abcde");
  EXPECT_EQ(reader.BytesWanted(), 4u);
}

// Raw data may directly follow a frame in the same read. "RAWBYTES" is not a valid header, so the
// caller has to take it out with TakeBuffered before calling Next again; taking it empties the
// buffer.
TEST_F(FrameReaderTest, BytesBehindAFrameCanBeTaken) {
  reader.Feed("0002ok" "RAWBYTES");
  std::string payload;
  ASSERT_EQ(reader.Next(&payload), TFrameReader::Status::frame);
  EXPECT_EQ(reader.Buffered(), 8u);
  EXPECT_EQ(reader.TakeBuffered(), "RAWBYTES");
  EXPECT_EQ(reader.Buffered(), 0u);
}

TEST_F(FrameReaderTest, BadHeadersEndTheStream) {
  struct Case {
    const char* what;
    std::string stream;
    std::size_t framesBefore;
    TFrameReader::Status last;
  };
  // A short header or payload is not an error, because the rest may still arrive. In "0001a-001b"
  // the first frame is delivered, and only then does "-001" fail as a header.
  const Case cases[] = {
      {"zero length", "0000", 0, TFrameReader::Status::badHeader},
      {"letter in header", "12a4xxxx", 0, TFrameReader::Status::badHeader},
      {"bad header after a good frame", "0001a" "-001b", 1, TFrameReader::Status::badHeader},
      {"short header", "12", 0, TFrameReader::Status::needMore},
      {"short payload", "0005abc", 0, TFrameReader::Status::needMore},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, c.stream.size()}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      reader = TFrameReader();
      TFrameReader::Status last;
      EXPECT_EQ(FeedInPieces(c.stream, piece, &last).size(), c.framesBefore);
      EXPECT_EQ(last, c.last);
      if (c.last == TFrameReader::Status::badHeader) {
        EXPECT_TRUE(reader.Failed());
        // This is a well-formed frame, yet it must not revive the reader. Once a header is
        // unreadable, the place where the next frame starts is unknown.
        reader.Feed("0001a");
        std::string payload;
        EXPECT_EQ(reader.Next(&payload), TFrameReader::Status::badHeader) << "a failed stream stays failed";
      }
    }
  }
}

// The same text can mean different things by connection kind: "*UpFile*Save*" is a commit on
// ckUpload and unknown on ckSql, while a version query is accepted on ckSql and on ckDownload. The
// commit also begins with the general "*UpFile*" prefix, so it has to be tested first, or it would
// be taken for an upload announcement.
TEST(Commands, ClassifyInTheOrderOfEachKind) {
  using K = TConnectionKind;
  using C = TCommandId;
  struct Case {
    K kind;
    std::string message;
    C id;
  };
  const Case cases[] = {
      {K::ckSql, "*OpenSQL*99*SELECT 1", C::openSql},
      {K::ckSql, "*ExecSQL*UPDATE X", C::execSql},
      {K::ckSql, "*DownFile*UpDate|1.0|", C::versionQuery},
      {K::ckSql, "*UpFile*Save*", C::unknown},
      {K::ckSql, "*DownFile*FileName|a|", C::unknown},
      {K::ckSql, "*OpenSQL", C::unknown},
      {K::ckSql, "", C::unknown},
      {K::ckUpload, "*UpFile*Save*", C::upFileSave},
      {K::ckUpload, "*UpFile*Save*|x|1|", C::upFileSave},
      {K::ckUpload, "*UpFile*|a|1|", C::upFile},
      {K::ckUpload, "*UpFile*Sav", C::upFile},  // only the whole commit text is the commit
      {K::ckUpload, "*UpNetDisk*|d/a|1|", C::upNetDisk},
      {K::ckUpload, "*OpenSQL*99*SELECT 1", C::unknown},
      {K::ckDownload, "*DownFile*FileName|a|", C::downFileName},
      {K::ckDownload, "*DownNetDisk*FileName|d/a|", C::downNetDisk},
      {K::ckDownload, "*DownFile*UpExe|", C::downUpExe},
      {K::ckDownload, "*DownFile*UpDate|1.0|", C::versionQuery},
      {K::ckDownload, "*DownFile*Begin*", C::downBegin},
      {K::ckDownload, "*DownFile*Begin", C::unknown},
      {K::ckDownload, "*UpFile*|a|1|", C::unknown},
      {K::ckNone, "*OpenSQL*99*SELECT 1", C::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " on kind " + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(ClassifyCommand(c.kind, c.message), c.id);
  }
}

TEST(Commands, SqlTextsByPosition) {
  // Blanks around the statement are kept; nothing is trimmed on the way.
  EXPECT_EQ(OpenSqlText(BuildOpenSqlRequest(" SELECT NOW() ")), " SELECT NOW() ");
  // The statement starts after a fixed 9+2+1 = 12 bytes. With one digit too few, the "S" falls
  // inside those 12 and is lost.
  EXPECT_EQ(OpenSqlText("*OpenSQL*7*SELECT"), "ELECT") << "the digits are not looked at";
  EXPECT_EQ(OpenSqlText("*OpenSQL*99*"), "");
  // A text that ends before the statement's position gives an empty statement and must not be read
  // past its end.
  EXPECT_EQ(OpenSqlText("*OpenSQL*"), "");
  EXPECT_EQ(ExecSqlText(BuildExecSqlRequest("DELETE")), "DELETE");
  EXPECT_EQ(ExecSqlText("*ExecSQL*"), "");
}

TEST(Commands, ParamsSplitOnlyAtCharacterBoundaries) {
  // 0x81 0x7C is one character whose trail byte is "|".
  const std::string name = "a\x81\x7C" "b";
  const std::vector<std::string> pieces = SplitRequestParams(BuildDownFileRequest(name));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], name);
  // Empty pieces are dropped, so doubled or trailing bars add no parameters. A parameter's index
  // therefore counts only the non-empty pieces before it.
  EXPECT_EQ(SplitRequestParams("*UpFile*||a||12|"), (std::vector<std::string>{"*UpFile*", "a", "12"}));
}

TEST(Commands, TransferSizeTable) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> size;
  };
  // Valid sizes run from 1 to 2147483647 and consist of digits only, though leading zeros are
  // allowed. The 23-digit row would overflow even 64 bits, so the range has to be checked without
  // trusting a wrapped value.
  const Case cases[] = {
      {"1", 1},       {"4001", 4001}, {"2147483647", 2147483647}, {"0005", 5},
      {"0", {}},      {"000", {}},    {"2147483648", {}},         {"99999999999999999999999", {}},
      {"-1", {}},     {"+5", {}},     {" 5", {}},                 {"5 ", {}},
      {"5x", {}},     {"", {}},       {"0x10", {}},               {"1e3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTransferSize(c.text), c.size);
  }
  EXPECT_TRUE(IsValidTransferSize(2147483647));
  // The argument has to be wider than 32 bits, or the value just above the limit could not be
  // passed in to be refused.
  EXPECT_FALSE(IsValidTransferSize(2147483648LL));
  EXPECT_FALSE(IsValidTransferSize(0));
}

TEST(Commands, NameTable) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  // Backslashes become "/" only where they are characters of their own, so the walk over the name
  // must follow GBK character boundaries. ".." is refused only as a whole path component, which is
  // why "..." and "a..b" pass. The row with "\0" needs the s suffix, because a plain literal would
  // end at the zero byte.
  const Case cases[] = {
      {"200503070905031234ZS", "200503070905031234ZS"},
      {"docs/sub/f1", "docs/sub/f1"},
      {"docs\\sub\\f1", "docs/sub/f1"},
      {"a\x95\\b", "a\x95\\b"},          // the "\" is the trail byte of 0x95 0x5C and stays
      {"a\x95\\\\b", "a\x95\\/b"},       // the second "\" is a character of its own
      {"...", "..."},
      {"a..b", "a..b"},
      {"", {}},
      {"..", {}},
      {"../x", {}},
      {"..\\x", {}},
      {"a/../x", {}},
      {"a/..", {}},
      {"a\\..\\..\\x", {}},
      {"/etc/passwd", {}},
      {"\\x", {}},
      {"C:x", {}},
      {"c:\\x", {}},
      {"a:b", {}},
      {"a\nb", {}},
      {"a\tb", {}},
      {"a\x7F" "b", {}},
      {"a\0b"s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto path = SanitizeRelativePath(c.name, &error);
    // Compares the optionals themselves, so a refusal matches only an expected empty path and not
    // an empty string.
    EXPECT_EQ(path, c.path);
    if (!c.path) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Commands, UploadAndDownloadRequests) {
  // The announced name goes through the same path rules as NameTable, so the backslash arrives as
  // "/".
  const auto up = ParseUploadRequest(BuildUpNetDiskRequest("docs\\N1", 4001));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->relativePath, "docs/N1");
  EXPECT_EQ(up->size, 4001);
  struct Refused {
    const char* what;
    std::string message;
  };
  // These messages are built or written by hand without complaint from the builders: the size
  // limits and the path rules are enforced when the request is parsed.
  const Refused refused[] = {
      {"size 0", BuildUpFileRequest("N1", 0)},
      {"size too big", BuildUpFileRequest("N1", 2147483648LL)},
      {"step up", BuildUpFileRequest("../N1", 10)},
      {"no size", "*UpFile*|N1|"},
      {"no name", "*UpFile*||10|"},
      {"nothing", "*UpFile*"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    std::string error;
    EXPECT_FALSE(ParseUploadRequest(r.message, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(ParseDownloadRequestPath(BuildDownFileRequest("N1")).value_or("-"), "N1");
  EXPECT_EQ(ParseDownloadRequestPath(BuildDownNetDiskRequest("d\\N1")).value_or("-"), "d/N1");
  EXPECT_FALSE(ParseDownloadRequestPath("*DownFile*FileName|"));
  EXPECT_FALSE(ParseDownloadRequestPath("*DownFile*FileName|..|"));
  EXPECT_EQ(UploadRepliesFor(TCommandId::upNetDisk).finish, ReplyUpNetDiskFinish);
  EXPECT_EQ(UploadRepliesFor(TCommandId::upFile).ready, ReplyUpFileReady);
  // A command that is not an upload gets empty reply texts instead of those of another command.
  EXPECT_TRUE(UploadRepliesFor(TCommandId::downBegin).error.empty());
}

// A plain byte search would find A9 AA in the middle of kAiJu (B0 A9 AA 40) and A8 88 in kAiYuan,
// and would split both fields. NULL is written as nothing before its terminator, so after reading
// it cannot be told from an empty field.
TEST(ResultSet, RoundTripWithNullAndTerminatorBytesInsideCharacters) {
  TResultSetWriter writer;
  writer.AddField("a");
  writer.AddNull();
  writer.AddField("b");
  writer.EndRow();
  writer.AddField(kAiJu);
  writer.AddField(kAiYuan);
  writer.AddField("");
  writer.EndRow();
  EXPECT_EQ(writer.RowCount(), 2u);
  const std::string text = writer.TakeText();
  EXPECT_EQ(text.substr(0, 10), "a\xA9\xAA\xA9\xAA" "b\xA9\xAA\xA8\x88") << "NULL between two terminators";
  const auto reply = BuildOpenSqlReply(text);
  ASSERT_TRUE(reply);
  const auto rows = ParseOpenSqlReply(*reply);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (TResultRows{{"a", "", "b"}, {kAiJu, kAiYuan, ""}}));
  // TakeText leaves the writer empty.
  EXPECT_TRUE(writer.Text().empty());
}

TEST(ResultSet, HalfCharacterAtFieldEndKeepsTheRowApart) {
  // "\xD5\xC5\xB0" is one character and a lead byte whose trail was cut off by a byte-limited column.
  TResultSetWriter writer;
  // If the lone 0xB0 were written, a reader walking by characters would pair it with the 0xA9 of
  // the following terminator, and the two fields would run together. The writer drops it, so only
  // the whole character comes back.
  writer.AddField("\xD5\xC5\xB0");
  writer.AddField("next");
  writer.EndRow();
  EXPECT_EQ(ParseResultSetText(writer.Text()), (TResultRows{{"\xD5\xC5", "next"}}));
}

TEST(ResultSet, ReaderTable) {
  const std::string F(FieldTerminator), R(RowTerminator);
  struct Case {
    const char* what;
    std::string text;
    TResultRows rows;
  };
  // A row with no fields is dropped, but empty fields inside a row are kept, since their position
  // is the column. In the last row the leading "x" moves A9 AA to offset 2, where a scan in fixed
  // steps of two bytes would mistake it for a terminator.
  const Case cases[] = {
      {"empty", "", {}},
      {"empty rows dropped", R + "a" + F + R + R, {{"a"}}},
      {"empty fields kept", F + "a" + F + F + R, {{"", "a", ""}}},
      {"row without terminator behind", "a" + F + "b", {{"a", "b"}}},
      {"pairs across characters", kAiJu + F + kAiYuan + F + R, {{kAiJu, kAiYuan}}},
      {"pair after a one-byte character", "x" + kAiJu + F + R, {{"x" + kAiJu}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseResultSetText(c.text), c.rows);
  }
}

TEST(ResultSet, QueryReplyReading) {
  const auto empty = ParseOpenSqlReply("*OpenSQL*000000000000*");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(ParseOpenSqlReply("*OpenSQL*00000000000x*"));
  EXPECT_FALSE(ParseOpenSqlReply("*OpenSQL*000000000005*ab")) << "announced bytes missing";
  EXPECT_FALSE(ParseOpenSqlReply("*OpenSQL*0000"));
  EXPECT_FALSE(ParseOpenSqlReply("*ExecSQL*TRUE"));
  // The announced 4 bytes cover "a", one field terminator and "b" (1+2+1). The reader stops there
  // and still returns the unterminated last field and row.
  const auto capped = ParseOpenSqlReply("*OpenSQL*000000000004*a\xA9\xAA" "b\xA9\xAA\xA8\x88");
  ASSERT_TRUE(capped);
  EXPECT_EQ(*capped, (TResultRows{{"a", "b"}})) << "bytes beyond the announced length are ignored";
  // The nine prefix bytes and twelve digits are enough to learn the length; the closing "*" may
  // still be on its way. With eleven digits there is no answer yet.
  EXPECT_EQ(AnnouncedResultLength("*OpenSQL*000000001234").value_or(0), 1234u);
  EXPECT_FALSE(AnnouncedResultLength("*OpenSQL*00000000123"));
}

TEST(ResultSet, TemporalFields) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A fraction is cut only behind a full date and time or a two-digit hour time. "3.25" must keep
  // its decimals, and the signed three-digit hour does not have that shape, so it passes
  // unchanged.
  const Case cases[] = {
      {"2005-03-07 09:05:03", "2005-03-07 09:05:03"},
      {"2005-03-07 09:05:03.123456", "2005-03-07 09:05:03"},
      {"2005-03-07", "2005-03-07"},
      {"09:05:03.5", "09:05:03"},
      {"09:05:03", "09:05:03"},
      {"3.25", "3.25"},
      {"-838:59:59.000000", "-838:59:59.000000"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FormatTemporalField(c.in), c.out);
  }
}

TEST(Replies, ExecSqlSuccess) {
  EXPECT_TRUE(IsExecSqlSuccess("*ExecSQL*TRUE"));
  // Only the beginning is compared, unlike the login reply, which has to match in full.
  EXPECT_TRUE(IsExecSqlSuccess("*ExecSQL*TRUEx"));
  EXPECT_FALSE(IsExecSqlSuccess("*ExecSQL*FALSE"));
  EXPECT_FALSE(IsExecSqlSuccess("*ExecSQL*TRU"));
  EXPECT_FALSE(IsExecSqlSuccess(""));
}

TEST(Replies, SizeTable) {
  struct Case {
    std::string reply;
    std::optional<std::int64_t> size;
  };
  // The number starts after the 19-byte prefix and one separator byte. A reply that ends earlier,
  // a non-digit or a value too large for 64 bits gives an empty optional, so a missing size cannot
  // be confused with a size of 0.
  const Case cases[] = {
      {"*DownFile*FileSize*|5000", 5000},
      {"*DownFile*FileSize*|2147483647", 2147483647},
      {"*DownFile*FileSize*#7", 7},  // byte 20 is not looked at
      {"*DownFile*NoFile*", {}},
      {"*DownFile*FileSize*|", {}},
      {"*DownFile*FileSize*", {}},
      {"*DownFile*FileSize*|12x", {}},
      {"*DownFile*FileSize*|99999999999999999999", {}},
      {"*DownFile*FileSiz", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ParseFileSizeReply(c.reply), c.size);
  }
  EXPECT_EQ(ParseFileSizeReply(BuildFileSizeReply(5000)), 5000);
}

TEST(Replies, VersionTable) {
  struct Case {
    std::string reply;
    bool ok;
    std::string version;
    std::int64_t size;
  };
  // Both bars are required, but the version between them may be empty. Unlike the plain size
  // reply, -1 is accepted here as a size and handed on, so callers have to expect a negative
  // value.
  const Case cases[] = {
      {"*DownFile*FileSize*|3.02|123456", true, "3.02", 123456},
      {"*DownFile*FileSize*|3.02|-1", true, "3.02", -1},
      {"*DownFile*FileSize*||0", true, "", 0},
      {"*DownFile*FileSize*|3.02", false, "", 0},
      {"*DownFile*FileSize*|3.02|", false, "", 0},
      {"*DownFile*NoFile*", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto r = ParseVersionReply(c.reply);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->version, c.version);
    EXPECT_EQ(r->size, c.size);
  }
}

TEST(Replies, CompletenessTable) {
  using S = TReplyState;
  struct Case {
    const char* what;
    TCommandId sent;
    std::string received;
    S state;
    std::uint64_t expected;
  };
  // Replies other than a query result carry no length, so the first byte already counts as
  // complete. A query reply is incomplete while it can still grow into "*OpenSQL*" and its digits;
  // "*Exec" no longer can and is therefore complete. Once the twelve digits are there, the
  // expected length is 22 plus their value, such as 22+3 = 25, even before the closing "*".
  const Case cases[] = {
      {"nothing yet", TCommandId::execSql, "", S::incomplete, 0},
      {"first byte of another reply", TCommandId::execSql, "*", S::complete, 0},
      {"upload ready", TCommandId::upFile, "*UpFile*Ready", S::complete, 0},
      {"query: nothing", TCommandId::openSql, "", S::incomplete, 0},
      {"query: start of header", TCommandId::openSql, "*Open", S::incomplete, 0},
      {"query: other text", TCommandId::openSql, "*Exec", S::complete, 0},
      {"query: prefix only", TCommandId::openSql, "*OpenSQL*", S::incomplete, 0},
      {"query: digits half there", TCommandId::openSql, "*OpenSQL*000000", S::incomplete, 0},
      {"query: 21 bytes", TCommandId::openSql, "*OpenSQL*000000000003", S::incomplete, 25},
      {"query: empty result", TCommandId::openSql, "*OpenSQL*000000000000*", S::complete, 22},
      {"query: part of result", TCommandId::openSql, "*OpenSQL*000000000003*ab", S::incomplete, 25},
      {"query: whole result", TCommandId::openSql, "*OpenSQL*000000000003*abc", S::complete, 25},
      {"query: bad digits", TCommandId::openSql, "*OpenSQL*0000000000x3*abc", S::malformed, 0},
      {"query: largest length", TCommandId::openSql, "*OpenSQL*999999999999*", S::incomplete,
       22 + 999999999999ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TReplyProgress p = CheckReplyProgress(c.sent, c.received);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.expectedLength, c.expected);
  }
}

// Hostile input: random texts built from the bytes the codec looks at, behind the real prefixes.
// Each parser must stay inside its input (checked under the sanitizer build) and keep its promises.
TEST(HostileInput, ParsersKeepTheirPromises) {
  // The zero byte is appended separately, so that zeros also turn up inside the generated texts.
  const std::string alphabet = "*|0123456789/\\.:AS\xA9\xAA\xA8\x88\xB0\x81\x7C\x95"s + '\0';
  // The last prefix holds eleven digits, so a single random digit completes the length. With a
  // small value such as 3, the random tail is often long enough to form a whole reply.
  const std::string prefixes[] = {"", "*Login*", "*Login*0", "*UpFile*|", "*DownFile*FileSize*|",
                                  "*OpenSQL*", "*OpenSQL*00000000000"};
  // The fixed seed makes a failing round repeatable. The generator's sequence is set by the C++
  // standard, and taking remainders avoids the library distributions, whose results may differ
  // between implementations.
  std::mt19937 random(20050307);
  for (int round = 0; round < 20000; ++round) {
    std::string text = prefixes[random() % std::size(prefixes)];
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(text);
    const std::string exact(text);
    const std::string_view in(exact.data(), exact.size());

    const TLoginParseResult login = ParseLoginMessage(in);
    if (login.status == TLoginParseStatus::ok) {
      // A parsed login has fields of at most 99 bytes, so it must be possible to build it again.
      const auto rebuilt = BuildLoginMessage(login.login.userField, login.login.passwordField, login.login.kindLetter);
      ASSERT_TRUE(rebuilt);
      // This has to hold before the input is indexed with the rebuilt size below. The input may be
      // longer, because bytes behind the kind letter are ignored.
      ASSERT_LE(rebuilt->size(), in.size());
      // The last two bytes are the separator and the kind letter. The parser accepts any
      // separator, so that byte is left out and the letter is compared by itself.
      EXPECT_EQ(rebuilt->substr(0, rebuilt->size() - 2), in.substr(0, rebuilt->size() - 2));
      EXPECT_EQ(rebuilt->back(), in[rebuilt->size() - 1]);
    }

    if (const auto path = SanitizeRelativePath(in)) {
      EXPECT_FALSE(path->empty());
      EXPECT_NE(path->front(), '/');
      EXPECT_EQ(path->find(':'), std::string::npos);
      EXPECT_EQ(path->find('\0'), std::string::npos);
      // With a slash added at both ends, one search finds ".." at the start, in the middle or at
      // the end: "a/.." becomes "/a/../", while "a..b" does not match.
      EXPECT_EQ(("/" + *path + "/").find("/../"), std::string::npos);
    }

    if (const auto upload = ParseUploadRequest(in)) {
      EXPECT_TRUE(IsValidTransferSize(upload->size));
    }

    TFrameReader reader;
    reader.Feed(in);
    std::string payload;
    // Counts the four header bytes and the payload of each delivered frame. Together with what is
    // still buffered this must equal the input, so the reader neither loses nor invents bytes.
    std::size_t taken = 0;
    TFrameReader::Status status;
    while ((status = reader.Next(&payload)) == TFrameReader::Status::frame) taken += 4 + payload.size();
    if (status == TFrameReader::Status::needMore) {
      EXPECT_EQ(taken + reader.Buffered(), in.size());
    }

    const TReplyProgress progress = CheckReplyProgress(TCommandId::openSql, in);
    const auto rows = ParseOpenSqlReply(in);
    if (rows) {
      // Whatever can be parsed must also be reported as complete, or a client would go on waiting
      // for bytes that do not come. The reverse does not hold: a refusal text is complete and
      // yields no rows.
      EXPECT_EQ(progress.state, TReplyState::complete);
    }
    (void)ParseVersionReply(in);
    (void)ParseFileSizeReply(in);
    (void)ParseResultSetText(in);
  }
}

}  // namespace
}  // namespace arv
