// arv_signupdate: the build's signing tool for client updates.
//   arv_signupdate genkey KEY            a new Ed25519 private key (PEM, 0600) unless KEY exists
//   arv_signupdate pubkey KEY OUT.cpp    the source of the built-in public key (rewritten only
//                                        when it changes, so the programs are not rebuilt for nothing)
//   arv_signupdate sign KEY ROLE FILE    FILE.sig beside FILE; ROLE is client or updater
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "arv/common/update_signature.h"
#include "arv/common/update_trailer.h"
#include "arv/platform/core/file_io.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr,
               "usage: arv_signupdate genkey KEY\n"
               "       arv_signupdate pubkey KEY OUT.cpp\n"
               "       arv_signupdate sign KEY client|updater FILE\n");
  return 2;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "arv_signupdate: %s\n", why.c_str());
  return 1;
}

int GenKey(const fs::path& key) {
  std::string error;
  std::error_code ec;
  if (fs::exists(key, ec)) {
    // A key that is there stays: the signatures made with it must keep verifying.
    if (!arv::PublicKeyOf(key, &error)) return Failed(error);
    return 0;
  }
  if (!key.parent_path().empty()) fs::create_directories(key.parent_path(), ec);
  if (!arv::GenerateSigningKey(key, &error)) return Failed(error);
  return 0;
}

std::string KeySource(const arv::TUpdatePublicKey& key) {
  std::string text =
      "// Made by arv_signupdate at build time: the public key client updates are checked against.\n"
      "#include \"arv/updater/key/built_in_key.h\"\n\n"
      "namespace arv {\n\n"
      "const TUpdatePublicKey& BuiltInUpdateKey() {\n"
      "  static const TUpdatePublicKey key{";
  for (std::size_t i = 0; i < key.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%s0x%02x", i == 0 ? "" : ", ", key[i]);
    text += byte;
  }
  text += "};\n  return key;\n}\n\n}  // namespace arv\n";
  return text;
}

int PubKey(const fs::path& key, const fs::path& out) {
  std::string error;
  const auto publicKey = arv::PublicKeyOf(key, &error);
  if (!publicKey) return Failed(error);
  const std::string source = KeySource(*publicKey);
  std::string old;
  if (arv::ReadWholeFile(out, old) == arv::TReadStatus::Ok && old == source) return 0;
  if (!arv::ReplaceFile(out, source, 0644, &error)) return Failed(error);
  return 0;
}

int Sign(const fs::path& key, std::string_view roleName, const fs::path& file) {
  const auto role = arv::UpdateRoleFromName(roleName);
  if (!role) return Usage();
  std::string content;
  std::string error;
  if (arv::ReadWholeFile(file, content, &error) != arv::TReadStatus::Ok)
    return Failed("cannot read " + file.string() + (error.empty() ? "" : ": " + error));
  if (content.empty()) return Failed(file.string() + " is empty");
  const auto signature = arv::SignUpdate(key, *role, content, &error);
  if (!signature) return Failed(error);
  if (!arv::ReplaceFile(arv::SignatureFileFor(file), arv::MakeSignatureFile(*signature), 0644, &error,
                        arv::TReplaceMode::Force))
    return Failed(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "genkey" && argc == 3) return GenKey(argv[2]);
  if (command == "pubkey" && argc == 4) return PubKey(argv[2], argv[3]);
  if (command == "sign" && argc == 5) return Sign(argv[2], argv[3], argv[4]);
  return Usage();
}
