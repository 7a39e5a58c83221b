// Signed updates: what passes the check and what does not, and the signing key's file.
#include "arv/common/update_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arv/common/update_trailer.h"
#include "arv/testsupport/signed_update.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

using namespace std::string_literals;

const std::string Program = "\x7f" "ELF stand-in program bytes \x00\xff end"s;

TEST(UpdateSignatureTest, WhatPassesTheCheck) {
  TTestSigningKey key;
  TTestSigningKey otherKey;
  const std::string served = SignedBytes(key.File(), TUpdateRole::Client, Program);
  ASSERT_EQ(served.size(), Program.size() + UpdateTrailerSize);
  const std::size_t signatureAt = Program.size();

  struct Row {
    const char* name;
    std::string bytes;
    TUpdateRole role;
    const TUpdatePublicKey* key;
    TUpdateCheck expected;
  } rows[] = {
      {"as signed", served, TUpdateRole::Client, &key.PublicKey(), TUpdateCheck::Ok},
      {"first program byte flipped", FlipByte(served, 0), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::BadSignature},
      {"last program byte flipped", FlipByte(served, signatureAt - 1), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::BadSignature},
      {"signature byte flipped", FlipByte(served, signatureAt + 5), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::BadSignature},
      {"signed as the client, checked as the updater", served, TUpdateRole::Updater, &key.PublicKey(),
       TUpdateCheck::BadSignature},
      {"another key", served, TUpdateRole::Client, &otherKey.PublicKey(), TUpdateCheck::BadSignature},
      {"one program byte more", Program + "x" + served.substr(signatureAt), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::BadSignature},
      {"magic damaged", FlipByte(served, served.size() - 1), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::NoSignature},
      {"no signature at all", Program, TUpdateRole::Client, &key.PublicKey(), TUpdateCheck::NoSignature},
      {"only the trailer", served.substr(signatureAt), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::NoSignature},
      {"shorter than a trailer", served.substr(served.size() - 10), TUpdateRole::Client, &key.PublicKey(),
       TUpdateCheck::NoSignature},
      {"empty", "", TUpdateRole::Client, &key.PublicKey(), TUpdateCheck::NoSignature},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TVerifiedUpdate result = VerifySignedUpdate(*row.key, row.role, row.bytes);
    EXPECT_EQ(result.status, row.expected);
    if (row.expected == TUpdateCheck::Ok) EXPECT_EQ(result.content, Program) << "the trailer is not program";
    else EXPECT_TRUE(result.content.empty());
  }
}

TEST(UpdateSignatureTest, UpdaterRoleSignsApart) {
  TTestSigningKey key;
  const std::string served = SignedBytes(key.File(), TUpdateRole::Updater, Program);
  EXPECT_TRUE(VerifySignedUpdate(key.PublicKey(), TUpdateRole::Updater, served).Ok());
  EXPECT_FALSE(VerifySignedUpdate(key.PublicKey(), TUpdateRole::Client, served).Ok());
  EXPECT_NE(UpdateSigningMessage(TUpdateRole::Client, Program), UpdateSigningMessage(TUpdateRole::Updater, Program));
  EXPECT_NE(UpdateSigningMessage(TUpdateRole::Client, Program), UpdateSigningMessage(TUpdateRole::Client, Program + "x"));
}

TEST(UpdateSignatureTest, KeyFile) {
  TTempFolder dir;
  const auto file = dir.Path() / "key.pem";
  std::string error;
  ASSERT_TRUE(GenerateSigningKey(file, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private key only its owner reads";
  const auto first = PublicKeyOf(file, &error);
  ASSERT_TRUE(first) << error;

  EXPECT_FALSE(GenerateSigningKey(file, &error)) << "an existing key is never replaced";
  EXPECT_EQ(PublicKeyOf(file), first);

  for (const char* bad : {"", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
    SCOPED_TRACE(bad);
    WriteFileBytes(dir.Path() / "bad.pem", bad);
    EXPECT_FALSE(PublicKeyOf(dir.Path() / "bad.pem", &error));
    EXPECT_FALSE(SignUpdate(dir.Path() / "bad.pem", TUpdateRole::Client, Program, &error));
  }
  EXPECT_FALSE(PublicKeyOf(dir.Path() / "missing.pem", &error));
  EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
}

TEST(UpdateSignatureTest, RoleNames) {
  EXPECT_EQ(UpdateRoleFromName("client"), TUpdateRole::Client);
  EXPECT_EQ(UpdateRoleFromName("updater"), TUpdateRole::Updater);
  EXPECT_EQ(UpdateRoleFromName("Client"), std::nullopt);
  EXPECT_EQ(UpdateRoleName(TUpdateRole::Updater), "updater");
}

}  // namespace
}  // namespace arv::test
