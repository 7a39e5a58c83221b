// What the SMS window tests share: a settings file pointing at the gateway double, the fake box,
// and a way to act on the modal window that a click opens.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "arv/client/core/client_settings.h"
#include "arv/client/sms/handset_account.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"
#include "gateway_double.h"

namespace arv::test {

inline QString Ui(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

using arv::test::TOnModal;

class SmsFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  SmsFormTest() {
    std::filesystem::create_directories(file_.parent_path());
    SetSetting("SMSHOST", gateway_.Host());
  }

  void SetSetting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(TIniFile(file_).WriteString("SYSTEM", key, value));
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& call : boxes_.Calls()) texts.push_back(call.text);
    return texts;
  }

  TTempFolder dir_;
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  std::filesystem::path file_ = dir_.Path() / "system32" / std::string(ClientSettingsFileName);
  TClientSettings settings_{file_, "/opt/tallyhive/Tallyhive"};
  TGatewayDouble gateway_;
  TFakeMessageBox boxes_;
};

}  // namespace arv::test
