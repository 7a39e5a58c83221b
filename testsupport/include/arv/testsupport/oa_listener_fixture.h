// Base fixture for the client's suites against the real listener and session threads on the OA
// database: a listener started before each test and stopped after it, and logged-in connections to
// it. Header-only: the binaries that use it link the listener and the protocol client already.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/worksocket/work_socket.h"
#include "arv/protocol/protocol.h"
#include "arv/testsupport/oa_database_fixture.h"
#include "arv/testsupport/test_listener.h"

namespace arv::test {

class OaListenerTest : public OaDatabaseTest {
 protected:
  // versionNo: the client version the server announces. catalogue: the statements the server runs.
  explicit OaListenerTest(std::string versionNo, const TStatementCatalogue& catalogue = ClientStatementCatalogue())
      : versionNo_(std::move(versionNo)), catalogue_(catalogue) {}

  // A derived SetUp calls this first and returns on a fatal failure.
  void SetUp() override {
    listener_ = std::make_unique<TTestListener>(SuiteDatabase(), versionNo_, catalogue_);
    ASSERT_TRUE(listener_->Start());
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
  }

  // A connection of the kind to the listener, logged in as the staff member (both steps checked);
  // no pause between requests, and at most receiveTimeout without a byte.
  std::shared_ptr<TWorkSocket> LoggedInSocket(std::string_view code, std::string_view password, char kind = 'S',
                                              std::chrono::milliseconds receiveTimeout = std::chrono::seconds(5)) {
    auto socket = TWorkSocket::Create("127.0.0.1", listener_->Port(), kind);
    socket->SetRequestPause(std::chrono::milliseconds(0));
    socket->SetReceiveTimeout(receiveTimeout);
    EXPECT_TRUE(socket->Reconnect()) << code;
    const TLoginFields fields = MakeLoginFields(code, password);
    EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), 1) << code;
    return socket;
  }

  std::unique_ptr<TTestListener> listener_;

 private:
  std::string versionNo_;
  const TStatementCatalogue& catalogue_;
};

}  // namespace arv::test
