// Base fixture for the suites of a file bundle through the real listener: staff A sends, staff B
// receives, both with the password "pw".
#pragma once

#include <memory>
#include <string>

#include "arv/client/core/login_identity.h"
#include "arv/testsupport/oa_listener_fixture.h"

namespace arv::test {

class BundleServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    for (const char* code : {"A", "B"}) AddStaff(SuiteDatabase(), code, std::string("n") + code, "pw");
  }

 protected:
  BundleServerTest() : OaListenerTest("2.5.1") {}

  // A connection of the kind, logged in as A or B.
  std::shared_ptr<TWorkSocket> LoggedIn(const char* code, char kind = 'S') { return LoggedInSocket(code, "pw", kind); }

  // The client's login as A or B, at port (the listener's, unless a test wants another).
  static TLoginIdentity IdentityOf(const char* code, int port) {
    const TLoginFields fields = MakeLoginFields(code, "pw");
    TLoginIdentity login;
    login.UserIdText = fields.userField;
    login.PasswordText = fields.passwordField;
    login.ServerHost = "127.0.0.1";
    login.ServerPort = port;
    login.UserCode = code;
    return login;
  }
};

}  // namespace arv::test
