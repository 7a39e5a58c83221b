// The seal file that the outside document control reads, byte for byte: a 308-byte header (magic,
// format value, CRC-32, seal name, user name, password digest) followed by the picture, everything
// from offset 16 on masked with the low bytes of the CRC-32 table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace arv {

inline constexpr std::size_t kSealHeaderSize = 308;
inline constexpr std::size_t kSealFormatOffset = 8;
inline constexpr std::size_t kSealCrcOffset = 12;
inline constexpr std::size_t kSealMaskedFrom = 16;  // also where the seal name starts
inline constexpr std::size_t kSealNameOffset = 16;
inline constexpr std::size_t kSealNameSize = 100;
inline constexpr std::size_t kSealUserOffset = 116;
inline constexpr std::size_t kSealUserSize = 50;
inline constexpr std::size_t kSealDigestOffset = 166;
inline constexpr std::size_t kSealDigestSize = 40;
inline constexpr std::size_t kSealPasswordSize = 32;  // the password's buffer: 31 bytes and a zero
inline constexpr std::uint32_t kSealFormatValue = 1;
inline constexpr std::string_view kSealMagic{"ZEMKESP\0", 8};
// The reader takes the file's size as 32 bits.
inline constexpr std::uint64_t kSealMaxFileSize = 0xFFFFFFFFu;
inline constexpr std::uint64_t kSealMaxPictureSize = kSealMaxFileSize - kSealHeaderSize;

using SealFileHeader = std::array<unsigned char, kSealHeaderSize>;

// zlib's table of the reflected CRC-32 (entry 1 = 0x77073096); the checksum and the masking share it.
using TCrc32Table = std::span<const std::uint32_t, 256>;
TCrc32Table BuildCrc32Table();

// Zero header with the magic at 0 and the format value 1 at 8.
void InitSealHeader(SealFileHeader& header);

// Masks (and, applied again, unmasks) a piece of a masked region: byte i is XORed with the low byte
// of entry ((following + length - 1 - i) mod 256), where following counts the region's bytes behind
// this piece. The whole region in one piece has following = 0.
void ScrambleBuffer(TCrc32Table table, unsigned char* bytes, std::size_t length, std::uint64_t following = 0);

// The 32 upper-case hex digits of the MD5 state after the blank-trimmed text followed by the
// password, upper-cased, padded with zero bytes to the next multiple of 64 (not an MD5 digest: no
// message completion). Empty when the text is longer than 239 bytes or nothing is left after trimming.
std::string ComputePasswordDigest(std::string_view text, std::string_view password);

// What a field of the header keeps of an edit's GBK text: up to the first zero byte, at most limit
// bytes, cut on a character boundary.
std::string SealFieldText(std::string_view gbk, std::size_t limit);
// The password as it enters the digest: up to the first zero byte, at most 31 bytes.
std::string SealPasswordText(std::string_view gbk);

struct TSealFields {
  std::string sealName;  // GBK bytes as typed
  std::string userName;
  std::string password;
};

// The header before masking: fields stored, digest of name and user as stored, CRC still zero.
SealFileHeader MakeSealHeader(const TSealFields& fields);

}  // namespace arv
