// Seal files as the tests expect them, built here from zlib and OpenSSL directly (never through the
// writer's own functions), so that the writer is checked against an outside computation.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace arv::test {

inline std::uint32_t LowByteKey(std::uint64_t behind) { return get_crc_table()[behind % 256] & 0xFF; }

// MD5's block function over bytes that are already whole 64-byte blocks, as 32 upper-case hex digits
// of the state words A, B, C, D, each lowest byte first.
inline std::string Md5StateOfBlocks(std::string_view blocks) {
  MD5_CTX state;
  MD5_Init(&state);
  for (std::size_t at = 0; at + 64 <= blocks.size(); at += 64)
    MD5_Transform(&state, reinterpret_cast<const unsigned char*>(blocks.data() + at));
  std::string hex;
  char two[3];
  for (MD5_LONG word : {state.A, state.B, state.C, state.D})
    for (int i = 0; i < 4; ++i) {
      std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
      hex += two;
    }
  return hex;
}

// The digest of text that is already trimmed, joined and upper-cased: the text and zero bytes up to
// the next multiple of 64, at least one of them.
inline std::string ExpectedDigest(std::string_view prepared) {
  std::string blocks(prepared);
  blocks.resize((prepared.size() / 64 + 1) * 64, '\0');
  return Md5StateOfBlocks(blocks);
}

inline void MaskRegion(std::string& region) {
  const std::size_t length = region.size();
  for (std::size_t i = 0; i < length; ++i)
    region[i] = static_cast<char>(static_cast<unsigned char>(region[i]) ^ LowByteKey(length - 1 - i));
}

inline std::uint32_t ReadLe32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The whole file from the stored field texts (already cut to their limits) and the digest text.
inline std::string ExpectedSealFile(std::string_view name, std::string_view user, std::string_view digest,
                                    std::string_view picture) {
  std::string header(308, '\0');
  std::memcpy(header.data(), "ZEMKESP", 7);
  header[8] = 1;
  std::memcpy(header.data() + 16, name.data(), name.size());
  std::memcpy(header.data() + 116, user.data(), user.size());
  std::memcpy(header.data() + 166, digest.data(), digest.size());
  std::string region = header.substr(16);
  region.append(picture);
  MaskRegion(region);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(region.data()), static_cast<uInt>(region.size()));
  for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return header.substr(0, 16) + region;
}

}  // namespace arv::test
