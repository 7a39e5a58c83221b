// Shows the rules library's window as staff member ZHANG sees it, against the real listener on a
// private database that holds three documents LI uploaded, for the screenshot check under Xvfb.
// The upload dialog's open dialog answers with two prepared files, the folder picker with a
// folder of its own. When the window closes, the number of the library's documents is printed.
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arv/client/core/all_sys_info.h"
#include "arv/client/netdisk/net_disk_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/statements/sql_values.h"
#include "arv/testsupport/private_mariadb.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_listener.h"

namespace {

namespace fs = std::filesystem;
using arv::GbkText;

// The password "pw" must be the one the staff rows are created with in main, or the listener
// refuses the login.
arv::TLoginIdentity Login(const char* code, int port) {
  const arv::TLoginFields fields = arv::MakeLoginFields(code, "pw");
  arv::TLoginIdentity login;
  login.ServerHost = "127.0.0.1";
  login.ServerPort = port;
  login.UserCode = code;
  login.UserIdText = fields.userField;
  login.PasswordText = fields.passwordField;
  login.UserDepartCode = "D01";
  login.UserLimCode = "1";
  return login;
}

// LI's three documents, uploaded and recorded as the client does it.
bool UploadAsLi(int port, const fs::path& folder) {
  // Uses two connections: 'U' carries the files and 'S' the statement that records them. If either
  // cannot be made, nothing is uploaded.
  const arv::TLoginIdentity login = Login("LI", port);
  auto connect = [&](char kind) {
    auto socket = arv::TWorkSocket::Create(login.ServerHost, static_cast<std::uint16_t>(port), kind);
    socket->SetRequestPause(std::chrono::milliseconds(0));
    // Gives null unless the connection stands and the login answers exactly 1.
    return socket->Reconnect() && socket->Login(login.UserIdText, login.PasswordText) == 1 ? socket : nullptr;
  };
  const auto upload = connect('U');
  const auto statement = connect('S');
  if (!upload || !statement) return false;
  struct TDoc {
    const char* file;
    const char* title;
    const char* text;
  } docs[] = {{"考勤管理办法.doc", "考勤管理办法(2005版)", "全体员工适用"},
              {"请假申请表.xls", "请假申请表", ""},
              {"加班规定.txt", "加班与调休规定", "第三条已修订"}};
  std::vector<arv::TNetDiskDocument> documents;
  int n = 0;
  for (const TDoc& doc : docs) {
    // The counter makes each file different in size and name: for n = 1 it is 3500 bytes, stored
    // as "200503070905011231LI".
    const fs::path local = arv::test::WriteFileBytes(folder / doc.file, std::string(2000 + 1500 * n, 'x'));
    const std::string server = "2005030709050" + std::to_string(n) + "123" + std::to_string(n) + "LI";
    // The path must begin with folder 201's DIRNAME, under which the rows are recorded below.
    if (!upload->UpNetDisk(local, "rules/kq/" + server)) return false;
    const std::string name = GbkText(doc.file);
    // The last dot parts name and extension. Searching the GBK bytes is sound because the second
    // byte of a GBK character is never a dot. Every name in the table has one; without it the
    // whole name would land in the extension.
    const std::size_t dot = name.rfind('.');
    documents.push_back({server, "application/octet-stream", name.substr(0, dot), name.substr(dot + 1),
                         n == 1 ? "Y" : "N", GbkText(doc.title), GbkText(doc.text)});
    ++n;
  }
  // The rows go in first and the files are confirmed after. If the insert fails, the && skips the
  // confirmation and the files stay uncommitted.
  return statement->ExecSQL(arv::NetDiskUploadInsert(2, 21, 201, "LI", documents)) &&
         upload->SaveUpFilesAndClose(std::chrono::seconds(10));
}

}  // namespace

// Ends with 2 if the listener does not start, 3 if LI's upload fails and 0 after the window has
// closed.
int main(int argc, char** argv) {
  // The database first, from the main thread: it dies with the thread that started it.
  arv::test::TPrivateMariaDb& server = arv::test::SharedMariaDb();
  const std::string db = server.CreateDatabase("netdisk", arv::test::OaSchemaPath());
  arv::test::AddStaff(db, {"ZHANG", GbkText("张伟"), "pw", "D01", std::string("1"), {}, {}, {}});
  arv::test::AddStaff(db, {"LI", GbkText("李娜"), "pw", "D01", std::string("1"), {}, {}, {}});
  // Turns the UTF-8 literals of this source into GBK and then into SQL text, as the tables hold
  // them.
  const auto q = [](const char* utf8) { return arv::SqlText(GbkText(utf8)); };
  server.Execute(db, "INSERT INTO FILESUB (SUBID, MAINID, SUBNAME, TABORDER) VALUES (21, '2', " + q("人事制度") +
                         ", 1), (22, '2', " + q("财务制度") + ", 2), (11, '1', " + q("公共文档") + ", 1)");
  // ZHANG may upload into 201, whose list names him, but not into 202 or 203, whose flag is "N".
  // Folder 202 lies inside 201, the others directly under their category. Folder 101 belongs to
  // library '1' and so not to the window opened here.
  server.Execute(
      db,
      "INSERT INTO FILEDIR (DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, UPLOADSTUFF, "
      "STUFFLIM, DEPARTLIST, STUFFLIST, MAINID) VALUES "
      "(201, 0, 0, " +
          q("考勤") +
          ", 21, 'rules/kq', 'LI', 'Y', 'ZHANG;LI;', -1, ';D01;', '', '2'), "
          "(202, 201, 201, " +
          q("加班") +
          ", 21, 'rules/jb', 'LI', 'N', '', 1, '', '', '2'), "
          "(203, 0, 0, " +
          q("报销") +
          ", 22, 'rules/bx', 'LI', 'N', '', -1, ';', '', '2'), "
          "(101, 0, 0, " +
          q("通知") + ", 11, 'disk/tz', 'LI', 'Y', '', -1, ';', '', '1')");
  arv::test::TTestListener listener(db, "2.5");
  if (!listener.Start()) return 2;
  // The folders must exist on the disk before LI's upload writes into the first of them.
  for (const char* folder : {"rules/kq", "rules/jb", "rules/bx", "disk/tz"})
    fs::create_directories(listener.Paths().NetDiskDir / folder);
  arv::test::TTempFolder local;
  arv::test::TTempFolder into;
  if (!UploadAsLi(listener.Port(), local.Path())) return 3;
  const std::vector<fs::path> toUpload = {
      arv::test::WriteFileBytes(local.Path() / "排班表.xls", std::string(7000, 'p')),
      arv::test::WriteFileBytes(local.Path() / "值班说明.txt", "值班")};

  // Qt needs the application object before any widget is made.
  QApplication app(argc, argv);
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);
  arv::TAllSysInfo directory;
  directory.AddMan("ZHANG", GbkText("张伟"), "D01", "1");
  directory.AddMan("LI", GbkText("李娜"), "D01", "1");

  arv::TNetDiskWindowDeps deps;
  const arv::TLoginIdentity login = Login("ZHANG", listener.Port());
  deps.Identity = [login] { return login; };
  // The lambdas refer to locals of main, which must outlive the window; the inner block below sees
  // to that.
  deps.Directory = [&directory]() -> const arv::TAllSysInfo* { return &directory; };
  deps.TTempFolder = local.Path();
  deps.ChooseFiles = [&toUpload](QWidget*) { return toUpload; };
  deps.PickFolder = [&into](const std::vector<std::string>&) -> std::optional<fs::path> { return into.Path(); };
  // Reports success without opening anything, so no other program covers the window.
  deps.ShellOpen = [](const fs::path&) { return true; };
  {
    // The block destroys the window while the message boxes, the directory and the listener it
    // uses are still there.
    arv::TFormNetDisk window(std::move(deps));
    window.SetMainId("2");
    window.OpenWindow();
    app.exec();
  }
  // Cleared before the presenter goes out of scope, so that no pointer to a dead object stays
  // behind.
  arv::SetMessageBoxPresenter(nullptr);
  // Counts LI's three documents and whatever was uploaded into folder 201 from the window, so both
  // prepared files make it 5.
  const auto rows = server.Query(db, "SELECT COUNT(*) FROM FILEFILE WHERE MAINID=2 AND DIRID=201");
  // A "?" is printed if the query gives no row or a NULL.
  std::printf("documents: %s\n", rows.empty() || rows[0].empty() ? "?" : rows[0][0].value_or("?").c_str());
  std::fflush(stdout);
  listener.Stop();
  return 0;
}
