/*
 * Checks the table of connected clients and the file list each record carries, without a server or
 * real sockets: the socket numbers are plain integers. Records are shared pointers, so a session
 * can hold its record after the table has dropped it. The table therefore has to tell records
 * apart by identity as well as by socket number.
 */
#include "arv/server/session/socket_clients.h"

#include <gtest/gtest.h>

#include <thread>

namespace arv {
namespace {

TEST(TSocketClientsTest, AddOfAListedSocketKeepsTheRecordAndGivesNull) {
  TSocketClients clients;
  TClientPtr first = clients.Add(7);
  ASSERT_TRUE(first);
  first->SetUserId("ZHANG");
  EXPECT_EQ(clients.Add(7), nullptr);
  EXPECT_EQ(clients.Find(7), first);
  EXPECT_EQ(clients.Count(), 1u);
  EXPECT_EQ(clients.Find(7)->GetUserId(), "ZHANG");
}

TEST(TSocketClientsTest, ReusedSocketValueStartsWithAFreshRecord) {
  TSocketClients clients;
  TClientPtr old = clients.Add(9);
  old->SetConnType(2);
  old->SetUserId("LI");
  old->AddFile("/tmp/upload-1");
  clients.Remove(old);
  TClientPtr fresh = clients.Add(9);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetConnType(), 0);
  EXPECT_EQ(fresh->GetUserId(), "");
  EXPECT_EQ(fresh->FileCount(), 0u);
  // The old session still holds its own record and cannot take the new one out of the table.
  EXPECT_EQ(old->GetUserId(), "LI");
  // Socket 9 now belongs to fresh. Removing by record must compare the record itself, or a late
  // session would unlist its successor.
  clients.Remove(old);
  EXPECT_TRUE(clients.Contains(fresh));
}

TEST(TSocketClientsTest, MissingRecordsGiveNullAndRemoveIsHarmless) {
  TSocketClients clients;
  clients.Add(3);
  clients.Add(4);
  EXPECT_EQ(clients.Find(5), nullptr);
  clients.Remove(5);
  EXPECT_EQ(clients.Count(), 2u);
  EXPECT_EQ(clients.Items(0)->GetSocket(), 3);
  EXPECT_EQ(clients.Items(1)->GetSocket(), 4);
  EXPECT_EQ(clients.Items(2), nullptr);
  clients.Remove(3);
  EXPECT_EQ(clients.Items(0)->GetSocket(), 4);
}

TEST(TClientTest, FileListOperations) {
  TClient client(1);
  client.AddFile("a");
  client.AddFile("b");
  client.AddFile("a");
  EXPECT_EQ(client.GetFile(1), "b");
  EXPECT_EQ(client.GetFile(3), "") << "outside the list";
  // Takes out the first match only: a, b, a becomes b, a.
  EXPECT_TRUE(client.RemoveFile("a"));
  std::vector<std::string> list{"stale"};
  // The old content of the list is replaced, not added to.
  EXPECT_EQ(client.GetFiles(list), 2u);
  EXPECT_EQ(list, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(client.RemoveFile("c"));
  client.ClearFiles();
  EXPECT_EQ(client.FileCount(), 0u);
}

TEST(TSocketClientsTest, ConcurrentAddsAndRemovesKeepTheTableConsistent) {
  TSocketClients clients;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&clients, t] {
      for (int i = 0; i < 500; ++i) {
        // Each thread has its own range, such as 2000 to 2499 for t = 2, so no Add can meet a
        // listed socket.
        const int socket = t * 1000 + i;
        TClientPtr record = clients.Add(socket);
        ASSERT_TRUE(record);
        record->AddFile("f");
        if (i % 2 == 0) clients.Remove(socket);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread removes its 250 even sockets and leaves the 250 odd ones.
  EXPECT_EQ(clients.Count(), 4u * 250u);
}

}  // namespace
}  // namespace arv
