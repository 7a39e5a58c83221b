// The updater and the client program travel with their signature files behind them, so that the
// protocol's size requests and Begin carry the signature unchanged; other downloads never do.
#include <gtest/gtest.h>

#include "arv/common/update_trailer.h"
#include "arv/protocol/protocol.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

class SessionUpdateOfferTest : public SessionServerTest {
 protected:
  std::string Signature(unsigned seed) { return Pattern(UpdateSignatureSize, seed) + std::string(UpdateTrailerMagic); }
};

TEST_F(SessionUpdateOfferTest, UpdateFilesCarryTheirSignature) {
  const std::string updater = Pattern(3000, 7), client = Pattern(2500, 8);
  const std::string updaterSig = Signature(9), clientSig = Signature(10);
  WriteFileBytes(paths_.UpdaterPath, updater);
  WriteFileBytes(SignatureFileFor(paths_.UpdaterPath), updaterSig);
  WriteFileBytes(paths_.ClientExePath, client);
  WriteFileBytes(SignatureFileFor(paths_.ClientExePath), clientSig);

  TTestClient download = LoggedIn('D');
  ASSERT_TRUE(download.SendRequest(CmdDownUpExe));
  EXPECT_EQ(download.ReadReply(), "*DownFile*FileSize*|3072");
  ASSERT_TRUE(download.SendRequest(CmdDownBegin));
  EXPECT_EQ(download.Read(3072), updater + updaterSig);
  ASSERT_TRUE(download.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(download.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|2572");
  ASSERT_TRUE(download.SendRequest(CmdDownBegin));
  // Nothing follows the trailer: the next reply comes right behind it.
  ASSERT_TRUE(download.SendRequest(BuildDownFileRequest("missing")));
  EXPECT_EQ(download.Read(2572 + 17), client + clientSig + "*DownFile*NoFile*");

  TTestClient statements = LoggedIn('S');
  ASSERT_TRUE(statements.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(statements.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|2572")
      << "the version query announces the same size on a statement connection";
}

TEST_F(SessionUpdateOfferTest, WithoutAWellFormedSignatureTheFileTravelsAlone) {
  const std::string updater = Pattern(3000, 7);
  WriteFileBytes(paths_.UpdaterPath, updater);
  WriteFileBytes(paths_.MailTempDir / "sent", "hello");
  WriteFileBytes(paths_.MailTempDir / "sent.sig", Signature(1));
  const fs::path sig = SignatureFileFor(paths_.UpdaterPath);
  struct Row {
    const char* name;
    std::function<void()> make;
  } rows[] = {
      {"none", [] {}},
      {"one byte short", [&] { WriteFileBytes(sig, Signature(2).substr(1)); }},
      {"one byte long", [&] { WriteFileBytes(sig, Signature(2) + "x"); }},
      {"a folder", [&] { fs::create_directories(sig); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ec;
    fs::remove_all(sig, ec);
    row.make();
    TTestClient client = LoggedIn('D');
    ASSERT_TRUE(client.SendRequest(CmdDownUpExe));
    EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|3000");
    ASSERT_TRUE(client.SendRequest(CmdDownBegin));
    ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("sent")));
    EXPECT_EQ(client.Read(3000 + 21), updater + "*DownFile*FileSize*|5") << "a sent file never gets a trailer";
    ASSERT_TRUE(client.SendRequest(CmdDownBegin));
    EXPECT_EQ(client.Read(5), "hello");
  }

  // An empty program is no offer, signature or not.
  WriteFileBytes(paths_.ClientExePath, "");
  WriteFileBytes(SignatureFileFor(paths_.ClientExePath), Signature(3));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*NoFile*");
  TTestClient statements = LoggedIn('S');
  ASSERT_TRUE(statements.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(statements.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|0");
}

}  // namespace
}  // namespace arv::test
