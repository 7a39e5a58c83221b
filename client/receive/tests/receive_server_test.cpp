// End to end against the real listener and session threads on the private database: a bundle that
// one client sends (three uploads on an upload connection, the TEMPFILE and MKNOWN rows, the commit)
// is received by another into a folder, byte for byte.
#include "arv/client/receive/down_file_controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "arv/client/worksocket/work_socket.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/sql_values.h"
#include "arv/testsupport/bundle_server_fixture.h"
#include "arv/testsupport/pattern_bytes.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One file of a bundle: the name the recipient sees, the name it is stored under on the server,
// and its content.
struct TSentFile {
  std::string name;  // GBK, as sent
  std::string serverName;
  std::string bytes;
};

// Send leaves the bundle's id in fileId_ and Receiver puts it into its request, so a test calls
// Send first. The controller's callbacks leave their traces in polls_, dialogFailures_, picked_
// and target_, which the tests then compare.
class ReceiveServerTest : public BundleServerTest {
 protected:
  // The sender A's side: uploads, the bundle row, its id, the notice to B, the commit. The KNOWNID
  // of the notice.
  std::string Send(const std::vector<TSentFile>& files, const std::string& tag, const std::string& title) {
    // The upload connection stays open across the SQL below, because the commit at the end goes
    // over this same connection. The SQL has a connection of its own, kind 'S'.
    auto upload = LoggedIn("A", 'U');
    TBundleRow row;
    for (const TSentFile& file : files) {
      const fs::path local = local_.Path() / ("up-" + file.serverName);
      WriteFileBytes(local, file.bytes);
      EXPECT_TRUE(upload->UpFile(local, file.serverName)) << file.serverName;
      // The three lists run in parallel: index i in each of them describes the same file.
      row.ServerNames.push_back(file.serverName);
      row.MimeTypes.push_back("application/octet-stream");
      row.FileNames.push_back(file.name);
    }
    row.UserCode = "A";
    row.AcceptIds = ";B;";
    row.Title = title;
    // CR LF, a quote and a backslash must all survive the SQL text; the first test looks for this
    // string unchanged in the view.
    row.Details = "details\r\nit's \\ here";
    row.Tag = tag;
    auto statements = LoggedIn("A", 'S');
    EXPECT_TRUE(statements->ExecSQL(BuildTempFileInsert(row)));
    // The new row's id is found through its tag, so each bundle needs a tag of its own.
    EXPECT_TRUE(statements->OpenSQL(BuildFileIdQuery(tag)));
    TStringList idRow;
    EXPECT_TRUE(statements->GetRow(0, idRow));
    // A failed EXPECT does not stop the function, so an empty row gives an empty id here instead
    // of an index out of range.
    const std::string fileId = idRow.empty() ? std::string() : idRow[0];
    EXPECT_TRUE(statements->ExecSQL(BuildFileNoticeInsert("A", ";B;", fileId, title, 'Y')));
    // Runs after both rows are written and allows at most five seconds for the commit.
    EXPECT_TRUE(upload->SaveUpFilesAndClose(5s));
    const std::string knownId = DatabaseField("SELECT KNOWNID FROM MKNOWN WHERE KNOWNLINK = " + SqlText(fileId));
    fileId_ = fileId;
    return knownId == "<none>" ? std::string() : knownId;
  }

  // The recipient B's window logic over real connections.
  std::unique_ptr<TDownFileController> Receiver(const std::string& knownId) {
    const TLoginIdentity login = IdentityOf("B", listener_->Port());
    TDownFileDeps deps;
    deps.Identity = [login] { return login; };
    auto real = WorkSocketReceiveLinks({});
    // The factory is captured by copy, since the local variable is gone by the time the controller
    // asks for a link.
    deps.Links = [real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      // The cast down holds because the link comes from WorkSocketReceiveLinks, set a few lines
      // above.
      const auto& socket = static_cast<TWorkSocketReceiveLink&>(*link).Socket();
      // No pause between requests and a five second limit on a receive keep a run short and stop a
      // silent server from hanging it.
      socket->SetRequestPause(0ms);
      socket->SetReceiveTimeout(5s);
      return link;
    };
    deps.PollNow = [this] { ++polls_; };
    deps.DialogFailed = [this] { ++dialogFailures_; };
    // Stands in for the folder dialog: it records the names offered and answers with the target
    // folder at once.
    deps.PickFolder = [this](const std::vector<std::string>& names) -> std::optional<fs::path> {
      picked_ = names;
      return target_.Path();
    };
    deps.Pause = [](std::chrono::milliseconds) {};
    auto controller = std::make_unique<TDownFileController>(deps, view_);
    // The notice's id is part of the receipt text, so the receipt row can be found later by its
    // KNOWNTEXT.
    const std::string receipt = ReceiptStatement("B", "A", "receipt " + knownId);
    controller->SetRequest({fileId_, knownId, "nA", receipt});
    return controller;
  }

  // The first row of a query on the database.
  static TStringList Row(const std::string& sql) {
    // No rows give an empty list, so a comparison fails with a readable message instead of reading
    // past the end.
    const auto rows = DatabaseRows(sql);
    return rows.empty() ? TStringList{} : rows.front();
  }

  TTempFolder local_;
  TTempFolder target_;
  TFakeDownFileView view_;
  TFakeMessageBox box_;
  std::string fileId_;
  std::vector<std::string> picked_;
  int polls_ = 0;
  int dialogFailures_ = 0;
};

TEST_F(ReceiveServerTest, BundleSentByOneClientIsReceivedByAnotherByteForByte) {
  // The lengths all differ, so contents swapped between two files would fail the comparison.
  // Together they make 3000 + 200001 + 4001 = 207002 bytes, the total expected from the view.
  const std::vector<TSentFile> files = {
      {"one.txt", "202401020304050001A", PatternBytes(3000, 1)},
      {Gbk("季度报表.doc"), "202401020304050002A", PatternBytes(200001, 2)},
      {"three", "202401020304050003A", PatternBytes(4001, 3)},
  };
  const std::string title = Gbk("季度报表");
  const std::string knownId = Send(files, "202401020304059999A", title);
  // Stops here on an empty id, which would otherwise leave the later queries with nothing after
  // "KNOWNID =".
  ASSERT_FALSE(knownId.empty());

  auto receiver = Receiver(knownId);
  // The same order as in the window: FormShow while it is being shown, FormActivate afterwards.
  receiver->FormShow();
  receiver->FormActivate();
  ASSERT_EQ(receiver->State(), TDownFileState::Idle) << (box_.Calls().empty() ? "" : box_.Calls()[0].text);
  EXPECT_EQ(polls_, 1);
  EXPECT_NE(view_.message.find(Gbk("标　　题: 季度报表")), std::string::npos);
  EXPECT_NE(view_.message.find("details\r\nit's \\ here"), std::string::npos);
  // An ASSERT, because the loop below indexes the entries.
  ASSERT_EQ(receiver->Entries().size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(receiver->Entries()[i].Caption, files[i].name);
    EXPECT_EQ(receiver->Entries()[i].Bytes, static_cast<std::int64_t>(files[i].bytes.size()));
  }
  EXPECT_EQ(view_.totalBytes, 3000 + 200001 + 4001);

  receiver->DownClick();
  EXPECT_EQ(receiver->State(), TDownFileState::Idle);
  ASSERT_EQ(box_.Calls().size(), 1u);
  EXPECT_EQ(box_.Calls()[0].text, Gbk("文件下载成功!"));
  // Captions stay GBK as sent, but the picker receives the names converted: the expected text here
  // has no Gbk() around it.
  EXPECT_EQ(picked_, (std::vector<std::string>{"one.txt", "季度报表.doc", "three"}));
  EXPECT_EQ(ReadFileBytes(target_.Path() / "one.txt"), files[0].bytes);
  EXPECT_EQ(ReadFileBytes(target_.Path() / "季度报表.doc"), files[1].bytes);
  EXPECT_EQ(ReadFileBytes(target_.Path() / "three"), files[2].bytes);
  // Exactly the three files, so no partial or temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(target_.Path()), {}), 3);
  EXPECT_EQ(dialogFailures_, 0);

  // Marked read once for B, and the receipt went to A.
  EXPECT_EQ(Row("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = " + knownId), TStringList{";B;"});
  EXPECT_EQ(Row("SELECT TARGETS FROM MKNOWN WHERE KNOWNTEXT = 'receipt " + knownId + "'"), TStringList{";A;"});
  // Opening the message again marks nothing twice.
  view_ = {};
  box_.Clear();
  auto again = Receiver(knownId);
  again->FormShow();
  again->FormActivate();
  EXPECT_EQ(Row("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = " + knownId), TStringList{";B;"});
}

// The server copy of the middle file is removed after the commit, so the rows still name it. The
// files before and after it must arrive all the same.
TEST_F(ReceiveServerTest, FileMissingOnTheServerFailsAloneTheOthersArrive) {
  const std::vector<TSentFile> files = {
      {"a.txt", "202401020304060001A", PatternBytes(2500, 4)},
      {"b.txt", "202401020304060002A", PatternBytes(10, 5)},
      {"c.txt", "202401020304060003A", PatternBytes(7000, 6)},
  };
  const std::string knownId = Send(files, "202401020304069999A", "t");
  ASSERT_FALSE(knownId.empty());
  // remove returns false for a path that does not exist, so this also shows that the commit put
  // the file there under its server name.
  ASSERT_TRUE(fs::remove(listener_->Paths().MailTempDir / files[1].serverName));

  // A file of the same name already in the target folder; the failed download must leave it as it
  // is.
  WriteFileBytes(target_.Path() / "b.txt", "the user's own file");
  auto receiver = Receiver(knownId);
  receiver->FormShow();
  receiver->FormActivate();
  ASSERT_EQ(receiver->Entries().size(), 3u);
  // -1 marks a size the server could not give, while the list shows it as "0 KB".
  EXPECT_EQ(receiver->Entries()[1].Bytes, -1);
  EXPECT_EQ(receiver->Entries()[1].SizeText, "0 KB");
  // The missing file raises no box while the list loads; the failure is reported by the download.
  EXPECT_TRUE(box_.Calls().empty());

  receiver->DownClick();
  ASSERT_EQ(box_.Calls().size(), 1u);
  // One box for the whole bundle: a single failed file makes the result a failure although two
  // were stored.
  EXPECT_EQ(box_.Calls()[0].text, Gbk("文件下载失败!"));
  EXPECT_EQ(receiver->State(), TDownFileState::Failed);
  EXPECT_EQ(dialogFailures_, 1);
  EXPECT_EQ(ReadFileBytes(target_.Path() / "a.txt"), files[0].bytes);
  EXPECT_EQ(ReadFileBytes(target_.Path() / "c.txt"), files[2].bytes);
  EXPECT_EQ(ReadFileBytes(target_.Path() / "b.txt"), "the user's own file");
  // a.txt, c.txt and the user's own b.txt make three; the failed download leaves nothing extra.
  EXPECT_EQ(std::distance(fs::directory_iterator(target_.Path()), {}), 3);
}

}  // namespace
}  // namespace arv::test
