// Signed update files for tests: a signing key of the test's own, or the build's (whose public key
// the programs carry), and update files signed with it, whole or with a detached signature as the
// install media holds them. Header-only; the binaries that use it link arvona_common_signature.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "arv/common/update_signature.h"
#include "arv/common/update_trailer.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// A fresh key pair in a temporary folder.
class TTestSigningKey {
 public:
  TTestSigningKey() {
    std::string error;
    if (!GenerateSigningKey(File(), &error)) ADD_FAILURE() << error;
    if (const auto key = PublicKeyOf(File(), &error)) publicKey_ = *key;
    else ADD_FAILURE() << error;
  }
  std::filesystem::path File() const { return folder_.Path() / "key.pem"; }
  const TUpdatePublicKey& PublicKey() const { return publicKey_; }

 private:
  TTempFolder folder_;
  TUpdatePublicKey publicKey_{};
};

// The bytes as the server serves them: content followed by its signature file.
inline std::string SignedBytes(const std::filesystem::path& keyFile, TUpdateRole role, std::string_view content) {
  std::string error;
  const auto signature = SignUpdate(keyFile, role, content, &error);
  if (!signature) {
    ADD_FAILURE() << error;
    return std::string(content);
  }
  return std::string(content) + MakeSignatureFile(*signature);
}

// The file and its detached signature beside it, as the signing tool leaves them.
inline void WriteSignedFile(const std::filesystem::path& keyFile, TUpdateRole role, const std::filesystem::path& file,
                            std::string_view content) {
  const std::string served = SignedBytes(keyFile, role, content);
  WriteFileBytes(file, content);
  WriteFileBytes(SignatureFileFor(file), std::string_view(served).substr(content.size()));
}

// The bytes with the one at index flipped.
inline std::string FlipByte(std::string bytes, std::size_t index) {
  bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
  return bytes;
}

}  // namespace arv::test
