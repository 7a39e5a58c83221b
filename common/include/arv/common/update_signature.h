// Signed updates: the client and the updater run a downloaded program only when it carries an
// Ed25519 signature (OpenSSL's libcrypto) by the release key. What is signed is a short message
// naming the file's role and the SHA-512 of its bytes, so a signed updater cannot pass for the
// client program or the other way round.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

enum class TUpdateRole { Client, Updater };
using TUpdatePublicKey = std::array<unsigned char, 32>;

// "client" or "updater", as the signing tool takes them.
std::string_view UpdateRoleName(TUpdateRole role);
std::optional<TUpdateRole> UpdateRoleFromName(std::string_view name);

// The bytes the signature covers.
std::string UpdateSigningMessage(TUpdateRole role, std::string_view content);

enum class TUpdateCheck {
  Ok,
  NoSignature,   // empty, shorter than a signature, or without the trailer
  BadSignature,  // the trailer is there but the signature does not match
};

struct TVerifiedUpdate {
  TUpdateCheck status = TUpdateCheck::NoSignature;
  std::string_view content;  // the program bytes without the trailer; only when Ok
  bool Ok() const { return status == TUpdateCheck::Ok; }
};

// Checks an update file as it was served (the program followed by its signature trailer).
TVerifiedUpdate VerifySignedUpdate(const TUpdatePublicKey& key, TUpdateRole role, std::string_view served);

// The signing side, for the signing tool.
// A new Ed25519 private key as PEM in a file of mode 0600; an existing file is never replaced.
bool GenerateSigningKey(const std::filesystem::path& privateKeyFile, std::string* error = nullptr);
std::optional<TUpdatePublicKey> PublicKeyOf(const std::filesystem::path& privateKeyFile,
                                            std::string* error = nullptr);
// The raw signature (UpdateSignatureSize bytes) of content in its role.
std::optional<std::string> SignUpdate(const std::filesystem::path& privateKeyFile, TUpdateRole role,
                                      std::string_view content, std::string* error = nullptr);

}  // namespace arv
