// The file hand-over: record, waiting list, the running client's handler and the sender's tries.
#include <gtest/gtest.h>

#include "arv/client/app/hand_over.h"
#include "arv/client/app/tray_state.h"
#include "fakes.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

TEST(HandOver, RecordIsGbkAndNulEnded) {
  const std::filesystem::path file = "/home/u/报告.doc";
  const auto record = EncodeHandOver(file);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, Gbk("/home/u/报告.doc") + std::string(1, '\0'));
  EXPECT_EQ(DecodeHandOver(*record), file);
  // Decoding ends at the first NUL, so bytes left behind it, here "junk", do not reach the path.
  EXPECT_EQ(DecodeHandOver(Gbk("/a/b") + std::string(1, '\0') + "junk"), std::filesystem::path("/a/b"));
  EXPECT_EQ(EncodeHandOver("/tmp/\xF0\x9F\x98\x80"), std::nullopt) << "GBK cannot hold it";
  // A record that holds just the NUL carries an empty path, which decodes to nullopt rather than
  // to an empty path.
  EXPECT_EQ(DecodeHandOver(std::string(1, '\0')), std::nullopt);
}

TEST(HandOver, QueueRefusesListedUnreadableAndEmptyFiles) {
  TTempFolder dir;
  const auto a = WriteFileBytes(dir.Path() / "a.txt", "a");
  const auto b = WriteFileBytes(dir.Path() / "b.txt", "b");
  const auto empty = WriteFileBytes(dir.Path() / "empty.txt", "");
  THandOverQueue queue;
  EXPECT_TRUE(queue.AddFile(a));
  EXPECT_FALSE(queue.AddFile(a)) << "listed already";
  EXPECT_FALSE(queue.AddFile(empty));
  EXPECT_FALSE(queue.AddFile(dir.Path() / "missing"));
  EXPECT_FALSE(queue.AddFile(dir.Path())) << "a folder is no file";
  // The second argument puts the file in front: b is added after a but comes first in Files(). The
  // four refused calls before it leave the list as it was.
  EXPECT_TRUE(queue.AddFile(b, true));
  EXPECT_EQ(queue.Files(), (std::vector<std::filesystem::path>{b, a}));
  EXPECT_EQ(queue.Take().size(), 2u);
  EXPECT_TRUE(queue.Empty()) << "each file is taken once";
  EXPECT_TRUE(queue.Take().empty());
}

TEST(HandOver, ReceiverByState) {
  TTempFolder dir;
  const auto file = WriteFileBytes(dir.Path() / "f.txt", "data");
  struct Row {
    int state;
    bool sending;
    bool added;
    bool show;
  };
  // While nothing is being sent, the file is queued in each of the listed tray states, but the
  // composer opens just for TrayOnline and TrayNewNotices; in the others the file waits. A running
  // send refuses the file even when online.
  const Row rows[] = {
      {TrayOnline, false, true, true},      {TrayNewNotices, false, true, true},
      {TrayConnecting, false, true, false}, {TrayLinkLost, false, true, false},
      {TrayLoggedOut, false, true, false},  {TrayOnline, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.state) + (row.sending ? " sending" : ""));
    THandOverQueue queue;
    queue.SetSending(row.sending);
    const THandOverResult result = ReceiveHandOver(*EncodeHandOver(file), row.state, queue);
    EXPECT_EQ(result.Added, row.added);
    EXPECT_EQ(result.ShowComposer, row.show);
    EXPECT_EQ(queue.Files().size(), row.added ? 1u : 0u);
    // In the sending row this second call is refused because of the send, as the first was, and
    // not because the file is listed.
    const THandOverResult again = ReceiveHandOver(*EncodeHandOver(file), row.state, queue);
    EXPECT_FALSE(again.Added) << "a listed file is not added twice";
  }
}

TEST(HandOver, SenderTriesAHundredTimes) {
  struct Row {
    int foundAt;  // -1: never
    std::size_t sleeps;
    long long slept;
  };
  // For foundAt 3, looks 0 to 2 fail and look 3 succeeds, with pauses of 0, 1, 2 and 3 ms, so the
  // successful try has its pause too. With -1 all 100 tries run and pause 0 + 1 + ... + 99 = 4950
  // ms.
  const Row rows[] = {{0, 1, 0}, {3, 4, 0 + 1 + 2 + 3}, {-1, 100, 4950}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.foundAt);
    int attempts = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::string> sent;
    THandOverSender sender;
    // The count is compared before it grows, so foundAt is zero-based and -1 matches no try.
    sender.Exists = [&] { return attempts++ == row.foundAt; };
    sender.Send = [&](std::string_view record) {
      sent.emplace_back(record);
      return true;
    };
    sender.Sleep = [&](std::chrono::milliseconds time) { sleeps.push_back(time); };
    EXPECT_EQ(HandOverFile("/tmp/x.txt", sender), row.foundAt >= 0);
    EXPECT_EQ(sleeps.size(), row.sleeps);
    long long total = 0;
    for (auto s : sleeps) total += s.count();
    EXPECT_EQ(total, row.slept);
    EXPECT_EQ(sent.size(), row.foundAt >= 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace arv::test
