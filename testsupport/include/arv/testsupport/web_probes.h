// Sockets, HTTP and database probes for the web-stack tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mysql.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "arv/platform/core/gbk.h"
#include "arv/testsupport/free_port.h"

namespace arv::webtest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned FreePort() { return arv::test::FreeTcpPort(); }

inline int ConnectTcp(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool PortOpen(unsigned port) {
  const int fd = ConnectTcp(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The whole reply to one HTTP/1.0 request; empty when nothing answers.
inline std::string HttpGet(unsigned port, const std::string& path) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return {};
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return {};
  }
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

struct TMysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using TMysqlPtr = std::unique_ptr<MYSQL, TMysqlCloser>;

inline TMysqlPtr Connect(unsigned port, const std::string& user, const std::string& password, std::string* error) {
  TMysqlPtr m(mysql_init(nullptr));
  unsigned timeout = 5;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (!mysql_real_connect(m.get(), "127.0.0.1", user.c_str(), password.c_str(), nullptr, port, nullptr, 0)) {
    if (error) *error = mysql_error(m.get());
    return nullptr;
  }
  return m;
}

inline std::vector<std::string> Column(MYSQL* m, const std::string& query) {
  std::vector<std::string> out;
  if (mysql_query(m, query.c_str()) != 0) return {"error: " + std::string(mysql_error(m))};
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) return out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) out.emplace_back(row[0] ? row[0] : "NULL");
  mysql_free_result(res);
  return out;
}

inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or("?"); }

}  // namespace arv::webtest
