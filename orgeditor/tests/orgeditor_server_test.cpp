// The editor's window on the OA database that the real listener serves: a session of data entry as
// the installer's user does it, the rows and log entries it leaves, and a login of a member it
// entered, with the initial password, through the desktop client's connection.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "arv/orgeditor/dpt_edit_form.h"
#include "arv/orgeditor/main2_form.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "arv/testsupport/qt_app.h"
#include "arv/widgets/arv_base_tree.h"
#include "editor_install.h"

namespace arv::test {
namespace {

QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }

class EditorServerTest : public OaListenerTest {
 protected:
  EditorServerTest() : OaListenerTest("2.3") {}
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    EnsureApplication();
  }

  TTreeNode* Node(const char* name) {
    for (TTreeNode* n : form_->TreeViewDepart->Nodes().ItemOrder())
      if (n->Rec().Name == Gbk(name)) return n;
    return nullptr;
  }
  void Select(const char* name) { form_->TreeViewDepart->SetCurrentNode(Node(name)); }
  void AddDepartmentBelow(const char* parent, const char* name) {
    Select(parent);
    TOnModal<TFormDptEdit> dialog([&](TFormDptEdit& d) {
      QInputMethodEvent typed;
      typed.setCommitString(Ui(name));
      QApplication::sendEvent(d.Ed_Name, &typed);
      QTest::keyClick(d.Ed_Name, Qt::Key_Return);
      d.IMG_CANCEL->click();
    });
    form_->N1Click();
    ASSERT_TRUE(dialog.Done());
    ASSERT_TRUE(Node(name)) << name;
  }
  void AddStaff(const char* code, const char* name) {
    // Back from the dialogs: the keys go to the window again.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->Ed_Code->setText(Ui(code));
    form_->Ed_Name->setText(Ui(name));
    QTest::keyClick(form_->Ed_Name, Qt::Key_A, Qt::AltModifier);
  }
  void DropOn(const char* name) {
    QMimeData mime;
    mime.setData(TFormMain2::DragFormat, QByteArray());
    QApplication::processEvents();  // the view lays out the nodes added since
    const QPoint at = form_->TreeViewDepart->visualRect(form_->TreeViewDepart->IndexOf(Node(name))).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->TreeViewDepart->viewport(), &enter);
    QDragMoveEvent over(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->TreeViewDepart->viewport(), &over);
    ASSERT_TRUE(over.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->TreeViewDepart->viewport(), &drop);
  }
  std::vector<std::string> Rows(const std::string& sql) { return QueryRows(SuiteDatabase(), sql); }
  std::string Code(const char* name) {
    const auto rows = Rows("SELECT CODE FROM ADEPART WHERE NAME=" + QuoteSqlLiteral(Gbk(name)));
    return rows.empty() ? "<none>" : rows[0];
  }
  int Login(std::string_view code, std::string_view password) {
    auto socket = TWorkSocket::Create("127.0.0.1", listener_->Port(), 'S');
    socket->SetRequestPause(std::chrono::milliseconds(0));
    socket->SetReceiveTimeout(std::chrono::seconds(5));
    if (!socket->Reconnect()) return 0;
    const TLoginFields fields = MakeLoginFields(code, password);
    return socket->Login(fields.userField, fields.passwordField);
  }

  TFakeMessageBox boxes_;
  TFakeUrlOpener browser_;
  std::unique_ptr<TFormMain2> form_;
};

TEST_F(EditorServerTest, DataEntryAndTheFirstLogin) {
  TEditorInstall install(SuiteDatabase(), "东方贸易公司");
  TFormMain2Deps deps;
  deps.Store = &install.Store();
  deps.Browser = &browser_;
  form_ = std::make_unique<TFormMain2>(std::move(deps));
  ASSERT_TRUE(form_->Ready());
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  // A department under the company, one under it, two staff in the lower one.
  AddDepartmentBelow("东方贸易公司", "销售部");
  AddDepartmentBelow("销售部", "华东区");
  const std::string sales = Code("销售部");
  const std::string east = Code("华东区");
  ASSERT_EQ(sales.size(), 8u);
  ASSERT_EQ(east.size(), 8u);
  ASSERT_NE(sales, east);
  Select("华东区");
  AddStaff("wang1", "王一");
  AddStaff("ZHAO2", "赵二");
  ASSERT_EQ(form_->DBGridStuff->rowCount(), 2);

  // ZHAO2 dragged onto 销售部.
  ASSERT_TRUE(form_->Editor().StartStaffDrag(1));
  boxes_.SetNextAnswer(IDYES);
  DropOn("销售部");
  ASSERT_EQ(form_->DBGridStuff->rowCount(), 1);

  // 华东区 renamed.
  Select("华东区");
  TOnModal<TFormDptEdit> rename([](TFormDptEdit& d) {
    d.Ed_Name->setText(Ui("华东大区"));
    QTest::keyClick(d.Ed_Name, Qt::Key_Return);
  });
  form_->N4Click();
  ASSERT_TRUE(rename.Done());

  EXPECT_EQ(Rows("SELECT CODE, NAME, PARENTCODE, ROOTCODE FROM ADEPART ORDER BY PARENTCODE"),
            (std::vector<std::string>{sales + "|" + Gbk("销售部") + "||" + sales,
                                      east + "|" + Gbk("华东大区") + "|" + sales + "|" + sales}));
  EXPECT_EQ(Rows("SELECT STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, GROUPLIST, LIMCODE FROM ASTUFF ORDER BY STUFFID"),
            (std::vector<std::string>{
                "WANG1|" + east + "|" + Gbk("王一") + "|" + Gbk("男") + "|" + ScrambleText("WANG1", "WANG1") +
                    "|;DEFAULT;|-1",
                "ZHAO2|" + sales + "|" + Gbk("赵二") + "|" + Gbk("男") + "|" + ScrambleText("ZHAO2", "ZHAO2") +
                    "|;DEFAULT;|-1"}));

  // The new member logs in with the code as shown, as the window's notes say; the code may be
  // typed in lower case, the password is the code.
  EXPECT_EQ(Login("WANG1", "WANG1"), 1);
  EXPECT_EQ(Login("wang1", "WANG1"), 1);
  EXPECT_EQ(Login("WANG1", "wrong"), -2);

  // 销售部 deleted with 华东区 below it: both members are left without department.
  Select("销售部");
  boxes_.SetNextAnswer(IDYES);
  form_->N2Click();
  EXPECT_TRUE(Rows("SELECT CODE FROM ADEPART").empty());
  EXPECT_EQ(Rows("SELECT CONCAT(STUFFID, '|', DEPARTCODE) FROM ASTUFF ORDER BY STUFFID"),
            (std::vector<std::string>{"WANG1|", "ZHAO2|"}));
  EXPECT_EQ(form_->Editor().CurrentNode(), form_->Editor().Root());
  EXPECT_EQ(form_->DBGridStuff->rowCount(), 2) << "both are listed under the company";

  // Only the staff operations are logged, each by the editor's own name.
  EXPECT_EQ(Rows("SELECT THISOP FROM ASYSLOG"),
            (std::vector<std::string>{"[WANG1]" + Gbk("王一 添加用户！"), "[ZHAO2]" + Gbk("赵二 添加用户！"),
                                      "[ZHAO2]" + Gbk("赵二 修改用户！")}));
  EXPECT_EQ(Rows("SELECT DISTINCT CONCAT_WS('|', STUFFID, IPADDR, HOSTNAME, OPTYPE, LENGTH(LOGDATE), "
                 "LENGTH(LOGTIME)) FROM ASYSLOG"),
            (std::vector<std::string>{Gbk("初始数据录入") + "|127.0.0.1||0|10|8"}));
  EXPECT_EQ(boxes_.Calls().size(), 2u) << "the move's and the delete's questions, nothing else";

  form_->BitBtn1->click();
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_EQ(browser_.opened[0].toString(), Ui("http://10.0.0.5:8080"));
}

}  // namespace
}  // namespace arv::test
