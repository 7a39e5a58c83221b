// Shows one of the client's windows as a user meets it, filled with a small organisation and
// files, for the screenshot checks under Xvfb: client_window_gallery composer|sendfile|receive|folder
// The program runs until it is ended; the check finds the window by its caption.
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "arv/client/core/all_sys_info.h"
#include "arv/client/receive/down_file_form.h"
#include "arv/client/sendfile/picker_recipient_pages.h"
#include "arv/client/sendfile/send_file_content_form.h"
#include "arv/client/sendword/recipient_pages_widget.h"
#include "arv/client/sendword/send_word_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/platform/qt/window_look.h"
#include "arv/testsupport/directory_rows.h"
#include "arv/widgets/dir_form.h"

namespace {

using namespace arv;

// Opens one client window, chosen by the first argument, on sample data built in memory.
// Organisation() and Login() supply the directory and the user, TBundleLink answers the receive
// window in place of a server, and SampleFile() writes files for the file composer to list. Each
// branch of main builds its window's dependencies, shows the window and stays in the event loop,
// so the window and what it points to live on main's stack until the loop ends.
std::string G(const char* utf8) { return Utf8ToGbk(utf8).value(); }

std::unique_ptr<TAllSysInfo> Organisation() {
  auto dir = std::make_unique<TAllSysInfo>();
  // D31 names D3 as its parent, which gives the tree a second level.
  test::AddDepartRows(*dir, {{"@@@@", G("最近联系人"), ""},
                             {"D1", G("总经理办公室"), ""},
                             {"D2", G("财务部"), ""},
                             {"D3", G("信息技术中心"), ""},
                             {"D31", G("系统运维组"), "D3"}});
  test::AddStaffRows(*dir, {{"ZHANG", G("张三"), "D1"},
                            {"LI", G("李四"), "D2"},
                            {"WANG", G("王五"), "D2"},
                            {"ZHAO", G("赵六"), "D3"},
                            {"QIAN", G("钱七"), "D31"},
                            {"SUN", G("孙八"), "D31"}});
  dir->AddComGroup("G1", G("项目协调组"), ";D3;", ";LI;");
  return dir;
}

TLoginIdentity Login() {
  TLoginIdentity login;
  login.ServerHost = "127.0.0.1";
  // The receive window's link factory ignores host and port, so nothing has to listen here for it.
  login.ServerPort = 1;
  login.UserCode = "ZHANG";
  login.UserName = G("张三");
  login.UserDepartCode = "D1";
  login.MaySendNotices = true;
  return login;
}

// One bundle of three files, answered without a server.
class TBundleLink : public TReceiveLink {
 public:
  bool Reconnect() override { return true; }
  int Login(std::string_view, std::string_view) override { return 1; }
  bool ExecSQL(std::string_view) override { return true; }
  bool OpenSQL(std::string_view) override { return true; }
  int RowCount() const override { return 1; }
  // The same row answers every statement and every index, in line with RowCount() being 1.
  bool GetRow(int, TStringList& row) const override {
    // The server names and the display names are two colon-framed lists of three entries each;
    // QueryFileSize knows the files by the first list.
    row = {G("第三季度财务报表"), G("请在周五前审阅附件中的报表和说明。\r\n如有问题请联系财务部。"), "2026-09-28",
           "10:15:42", ":S1:S2:S3:", G(":三季度报表.xls:说明.doc:会议纪要 0928.pdf:")};
    return true;
  }
  // S1 is 180 KB (184320 bytes) and S2 is 25.5 KB (26112 bytes); any other name, S3 included, gets
  // 1 MB.
  std::int64_t QueryFileSize(std::string_view name) override { return name == "S1" ? 184320 : name == "S2" ? 26112 : 1048576; }
  // There is no content behind the names, so each download reports failure and writes no file.
  bool DownFile(std::string_view, const std::filesystem::path&) override { return false; }
  bool DownNetDisk(std::string_view, const std::filesystem::path&) override { return false; }
  void Abort() override {}
  std::int64_t Progress() const override { return 0; }
  std::int64_t TransferSize() const override { return 0; }
  TTransferCounterSource Counters() const override {
    return [] { return TTransferCounters{}; };
  }
};

// Writes size bytes of 'x', replacing a file of that name. If the file cannot be opened the loop
// and the close are skipped, and the path is returned all the same.
std::filesystem::path SampleFile(const std::filesystem::path& folder, const char* name, std::size_t size) {
  // The names are UTF-8 literals; u8path converts them whatever the locale's encoding is.
  const std::filesystem::path path = folder / std::filesystem::u8path(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  for (std::size_t i = 0; file && i < size; ++i) std::fputc('x', file);
  if (file) std::fclose(file);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallQtChineseTranslation(app);
  QtMessageBoxPresenter boxes;
  // The presenter is registered by address, so boxes is declared ahead of every window and
  // outlives them.
  SetMessageBoxPresenter(&boxes);
  const std::string which = argc > 1 ? argv[1] : "";
  // The windows take this directory as a raw pointer; declared before them, it is destroyed after
  // them.
  const std::unique_ptr<TAllSysInfo> directory = Organisation();

  if (which == "composer") {
    TSendWordDeps deps;
    deps.AddRecentContacts = [](const std::string&) {};
    TFormSendWord form(std::move(deps));
    form.SetLogin(Login(), directory.get());
    form.OpenSendWord();
    return app.exec();
  }
  if (which == "sendfile") {
    // The callback below fills this in, while the form is handed only the raw pointer. Declared
    // before the form, it is still alive when the form is destroyed.
    std::unique_ptr<TPickerRecipientPages> picker;
    TSendFileWindowDeps deps;
    deps.RecipientPages = [&](QWidget* parent) {
      auto* widget = new TRecipientPagesWidget(directory.get(), {}, parent);
      picker = std::make_unique<TPickerRecipientPages>(
          widget->Picker(), [] { return std::string("ZHANG"); }, [widget] { widget->FocusPageList(); });
      return TRecipientPagesPart{widget, picker.get(), [widget] { widget->Reset(); }};
    };
    TFormSendFileContent form(Login(), directory.get(), std::move(deps));
    // An optional second argument names the folder for the sample files; without it they go to the
    // system's temporary folder.
    const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    form.AddFile(SampleFile(folder, "三季度报表.xls", 184320), true);
    form.AddFile(SampleFile(folder, "会议纪要 0928.pdf", 1048576), true);
    OpenSendFile(form);
    return app.exec();
  }
  if (which == "receive") {
    TReceiveWindowDeps deps;
    deps.Identity = Login;
    // Each call makes a new link, so no two requests share one.
    deps.Links = [](const std::string&, int, char) { return std::make_shared<TBundleLink>(); };
    deps.PollNow = [] {};
    deps.DialogFailed = [] {};
    TFormDownFile form(std::move(deps));
    form.OpenReceiveWindow({"7", "42", G("李四"), ""});
    return app.exec();
  }
  if (which == "folder") {
    TFormDir dialog(TDirPickerOptions::Client());
    dialog.SetFileNames({"a.txt"});
    dialog.show();
    return app.exec();
  }
  // Reached when the window's name is missing or unknown; the program then ends with exit code 2
  // and no window.
  std::fprintf(stderr, "usage: client_window_gallery composer|sendfile|receive|folder [FOLDER]\n");
  return 2;
}
