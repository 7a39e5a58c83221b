// How a signed update file travels. The signing tool writes a detached signature file beside each
// update file ("<file>.sig": the Ed25519 signature followed by a magic); the server sends the update
// file followed by that signature file as one download, so the protocol's commands carry it
// unchanged; the receiver splits the bytes again. Header-only: the server needs the layout but no
// cryptography.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

inline constexpr std::string_view UpdateSignatureSuffix = ".sig";
inline constexpr std::size_t UpdateSignatureSize = 64;  // Ed25519
inline constexpr std::string_view UpdateTrailerMagic = "ARVUPSG1";
inline constexpr std::size_t UpdateTrailerSize = UpdateSignatureSize + 8;
static_assert(UpdateTrailerMagic.size() == 8);

// The detached signature file of an update file.
inline std::filesystem::path SignatureFileFor(const std::filesystem::path& file) {
  std::filesystem::path sig = file;
  sig += std::string(UpdateSignatureSuffix);
  return sig;
}

// The bytes of a signature file for a signature of UpdateSignatureSize bytes.
inline std::string MakeSignatureFile(std::string_view signature) {
  return std::string(signature) + std::string(UpdateTrailerMagic);
}

struct TSignedParts {
  std::string_view content;
  std::string_view signature;
};

// Splits an update file with its trailer; nullopt when there is no trailer or no content before it.
inline std::optional<TSignedParts> SplitSignedFile(std::string_view bytes) {
  if (bytes.size() <= UpdateTrailerSize) return std::nullopt;
  if (bytes.substr(bytes.size() - UpdateTrailerMagic.size()) != UpdateTrailerMagic) return std::nullopt;
  const std::size_t contentSize = bytes.size() - UpdateTrailerSize;
  return TSignedParts{bytes.substr(0, contentSize), bytes.substr(contentSize, UpdateSignatureSize)};
}

}  // namespace arv
