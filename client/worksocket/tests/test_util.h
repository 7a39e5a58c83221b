// The connection tests' fixture: a temporary folder and connected clients of a fake server.
#pragma once

#include "arv/testsupport/pattern_bytes.h"
#include "arv/testsupport/temp_folder.h"

#include "arv/client/worksocket/work_socket.h"
#include "fake_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace arv::test {

using namespace std::chrono_literals;

// The notification captures the fixture, so a client must not outlive its test. The counters need
// no lock because the notification runs on the thread that called the operation.
class ClientTest : public ::testing::Test {
 protected:
  static constexpr std::string_view Code = "abc";
  static constexpr std::string_view Password = "secret";

  std::shared_ptr<TWorkSocket> Open(const TFakeServer& server, char kind = 'S', bool login = true) {
    auto socket = TWorkSocket::Create("127.0.0.1", server.Port(), kind);
    socket->SetRequestPause(0ms);
    // Shorter than the 20 s default, so a test whose reply stays away fails soon; tests of silence
    // lower it further.
    socket->SetReceiveTimeout(3s);
    socket->SetOnError([this] {
      ++lostLinks;
      // Lets a test prove that a loss found by a transfer thread is still reported on the caller's
      // thread.
      notifiedOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(socket->Reconnect());
    if (login) {
      const auto fields = MakeLoginFields(Code, Password);
      EXPECT_EQ(1, socket->Login(fields.userField, fields.passwordField));
    }
    return socket;
  }

  TTempFolder dir;
  int lostLinks = 0;
  std::thread::id notifiedOn;
};

}  // namespace arv::test
