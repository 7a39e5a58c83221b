#include "arv/common/update_signature.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <memory>

#include "arv/common/update_trailer.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

namespace arv {

namespace {

// Changing it invalidates every signature made so far.
constexpr std::string_view SigningDomain = "Arvona client update v1";

struct TKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct TBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;
using TBio = std::unique_ptr<BIO, TBioFree>;

std::string OpenSslError(std::string_view what) {
  std::string text(what);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TKey LoadPrivateKey(const std::filesystem::path& file, std::string* error) {
  std::string pem;
  std::string why;
  if (ReadWholeFile(file, pem, &why) != TReadStatus::Ok) {
    Fail(error, "cannot read the signing key " + file.string() + (why.empty() ? "" : ": " + why));
    return nullptr;
  }
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  TKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    Fail(error, OpenSslError("no private key in " + file.string()));
    return nullptr;
  }
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    Fail(error, file.string() + " holds no Ed25519 key");
    return nullptr;
  }
  return key;
}

}  // namespace

std::string_view UpdateRoleName(TUpdateRole role) { return role == TUpdateRole::Client ? "client" : "updater"; }

std::optional<TUpdateRole> UpdateRoleFromName(std::string_view name) {
  if (name == "client") return TUpdateRole::Client;
  if (name == "updater") return TUpdateRole::Updater;
  return std::nullopt;
}

std::string UpdateSigningMessage(TUpdateRole role, std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  std::string message(SigningDomain);
  message.push_back('\0');
  message += UpdateRoleName(role);
  message.push_back('\0');
  if (EVP_Digest(content.data(), content.size(), digest, &digestSize, EVP_sha512(), nullptr) != 1) return {};
  message.append(reinterpret_cast<const char*>(digest), digestSize);
  return message;
}

TVerifiedUpdate VerifySignedUpdate(const TUpdatePublicKey& key, TUpdateRole role, std::string_view served) {
  TVerifiedUpdate result;
  const auto parts = SplitSignedFile(served);
  if (!parts) return result;
  result.status = TUpdateCheck::BadSignature;
  const std::string message = UpdateSigningMessage(role, parts->content);
  TKey publicKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  TMdCtx ctx(EVP_MD_CTX_new());
  const bool ok = !message.empty() && publicKey && ctx &&
                  EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), Bytes(parts->signature), parts->signature.size(), Bytes(message),
                                   message.size()) == 1;
  ERR_clear_error();
  if (ok) {
    result.status = TUpdateCheck::Ok;
    result.content = parts->content;
  }
  return result;
}

bool GenerateSigningKey(const std::filesystem::path& privateKeyFile, std::string* error) {
  std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Fail(error, OpenSslError("cannot make a key"));
  TKey key(raw);
  TBio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Fail(error, OpenSslError("cannot write the key"));
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  const int fd = ::open(privateKeyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(error, "cannot create " + privateKeyFile.string() + ": " + ErrnoText(errno));
  const bool written = WriteAll(fd, data, static_cast<std::size_t>(size)) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!written) {
    ::unlink(privateKeyFile.c_str());
    return Fail(error, "cannot write " + privateKeyFile.string() + ": " + ErrnoText(err));
  }
  return true;
}

std::optional<TUpdatePublicKey> PublicKeyOf(const std::filesystem::path& privateKeyFile, std::string* error) {
  const TKey key = LoadPrivateKey(privateKeyFile, error);
  if (!key) return std::nullopt;
  TUpdatePublicKey out{};
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != out.size()) {
    Fail(error, OpenSslError("cannot read the public key"));
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> SignUpdate(const std::filesystem::path& privateKeyFile, TUpdateRole role,
                                      std::string_view content, std::string* error) {
  const TKey key = LoadPrivateKey(privateKeyFile, error);
  if (!key) return std::nullopt;
  const std::string message = UpdateSigningMessage(role, content);
  std::string signature(UpdateSignatureSize, '\0');
  std::size_t size = signature.size();
  TMdCtx ctx(EVP_MD_CTX_new());
  if (message.empty() || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, Bytes(message),
                     message.size()) != 1 ||
      size != UpdateSignatureSize) {
    Fail(error, OpenSslError("cannot sign"));
    return std::nullopt;
  }
  return signature;
}

}  // namespace arv
