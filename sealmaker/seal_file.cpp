/*
 * Builds the unmasked header of a seal file and supplies the masking that is later run over header
 * and picture. MakeSealHeader zeroes the header, cuts the texts to their fields and derives the
 * digest from the cut texts, so the digest agrees with what the file holds. Nothing here keeps
 * state between calls.
 */
#include "arv/sealmaker/seal_file.h"

// The digest is MD5's block function alone, which OpenSSL keeps only under its low-level API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "arv/platform/core/gbk.h"

namespace arv {

static_assert(std::is_same_v<z_crc_t, std::uint32_t>, "zlib's table entries are 32 bits");

namespace {

constexpr std::size_t kDigestTextLimit = 239;
constexpr std::size_t kMd5Block = 64;

// Bytes 9 to 13 are tab through carriage return. GBK trail bytes start at 0x40, so trimming byte
// by byte cannot split a double-byte character.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string_view TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

void PutLe32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Checks no bounds: text must fit the field, and the zeros behind it come from InitSealHeader.
void CopyField(SealFileHeader& header, std::size_t offset, std::string_view text) {
  std::memcpy(header.data() + offset, text.data(), text.size());
}

}  // namespace

TCrc32Table BuildCrc32Table() { return TCrc32Table(get_crc_table(), 256); }

void InitSealHeader(SealFileHeader& header) {
  header.fill(0);
  std::memcpy(header.data(), kSealMagic.data(), kSealMagic.size());
  PutLe32(header.data() + kSealFormatOffset, kSealFormatValue);
}

void ScrambleBuffer(TCrc32Table table, unsigned char* bytes, std::size_t length, std::uint64_t following) {
  // The key of a byte is the count of the region's bytes behind it, so it falls from the front.
  std::uint64_t behind = following + length;
  // Three bytes with following = 0 use entries 2, 1, 0. Split into two bytes with following = 1
  // and one with 0, they use the same entries, so chunking does not change the result.
  for (std::size_t i = 0; i < length; ++i) {
    --behind;
    bytes[i] ^= static_cast<unsigned char>(table[behind & 0xFF]);
  }
}

std::string ComputePasswordDigest(std::string_view text, std::string_view password) {
  if (text.size() > kDigestTextLimit) return {};
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) return {};
  std::string joined(trimmed);
  joined.append(password);
  joined = GbkUpperAscii(joined);

  // At least one zero byte follows the text, so a text of whole blocks gets a block of zeros.
  std::vector<unsigned char> buffer((joined.size() / kMd5Block + 1) * kMd5Block, 0);
  // 10 joined bytes get a 64-byte buffer, 64 get 128.
  std::memcpy(buffer.data(), joined.data(), joined.size());
  MD5_CTX state;
  MD5_Init(&state);
  for (std::size_t at = 0; at < buffer.size(); at += kMd5Block) MD5_Transform(&state, buffer.data() + at);

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digest;
  // Each word goes out low byte first: 0x67452301 becomes "01234567".
  for (MD5_LONG word : {state.A, state.B, state.C, state.D}) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned char>(word >> (8 * i));
      digest += kHex[byte >> 4];
      digest += kHex[byte & 0xF];
    }
  }
  return digest;
}

std::string SealFieldText(std::string_view gbk, std::size_t limit) {
  return GbkPrefix(UpToZero(gbk), limit);
}

std::string SealPasswordText(std::string_view gbk) {
  const std::string_view text = UpToZero(gbk);
  return std::string(text.substr(0, std::min(text.size(), kSealPasswordSize - 1)));
}

SealFileHeader MakeSealHeader(const TSealFields& fields) {
  SealFileHeader header;
  InitSealHeader(header);
  // Limits of 99 and 49 bytes leave a zero terminator in each field and keep name + user within
  // 148 bytes, below the digest's 239.
  const std::string name = SealFieldText(fields.sealName, kSealNameSize - 1);
  const std::string user = SealFieldText(fields.userName, kSealUserSize - 1);
  CopyField(header, kSealNameOffset, name);
  CopyField(header, kSealUserOffset, user);
  // When name and user together are blank, the digest is empty and its field stays zero.
  CopyField(header, kSealDigestOffset, ComputePasswordDigest(name + user, SealPasswordText(fields.password)));
  return header;
}

}  // namespace arv
