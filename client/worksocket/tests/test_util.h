// Small helpers of the connection tests: a temporary folder, file contents, a connected client.
#pragma once

#include "arv/testsupport/temp_folder.h"

#include "arv/client/worksocket/work_socket.h"
#include "fake_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace arv::test {

using namespace std::chrono_literals;

using TTempDir = TempFolder;

// n bytes that differ from piece to piece, so that a lost or repeated piece shows.
inline std::string Pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 2000) % 251);
  return out;
}

inline std::filesystem::path WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClientTest : public ::testing::Test {
 protected:
  static constexpr std::string_view Code = "abc";
  static constexpr std::string_view Password = "secret";

  std::shared_ptr<TWorkSocket> Open(const TFakeServer& server, char kind = 'S', bool login = true) {
    auto socket = TWorkSocket::Create("127.0.0.1", server.Port(), kind);
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(3s);
    socket->SetOnError([this] {
      ++lostLinks;
      notifiedOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(socket->Reconnect());
    if (login) {
      const auto fields = MakeLoginFields(Code, Password);
      EXPECT_EQ(1, socket->Login(fields.userField, fields.passwordField));
    }
    return socket;
  }

  TTempDir dir;
  int lostLinks = 0;
  std::thread::id notifiedOn;
};

}  // namespace arv::test
