// The editor's window and its department dialog, offscreen on a database of the private MariaDB:
// the start without an installation or a database, what the window shows, its keys, the fields'
// filter for typing and pasting, the dialog, the popup menu, drops on the tree and the finish.
#include "arv/orgeditor/main2_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "arv/orgeditor/dpt_edit_form.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/qt_app.h"
#include "arv/widgets/arv_base_tree.h"
#include "editor_install.h"

namespace arv::test {
namespace {

// Drives TFormMain2 and its department dialog with Qt events and direct calls, then checks the
// widgets, the rows in the database and what the fake message box and browser recorded. The
// fixture seeds departments and staff first; Open then builds and shows the window, and a case
// selects nodes by name and acts on them. Expected texts come in two encodings: Ui gives the
// QString that widgets show, Gbk the bytes found in tree records, boxes and tables.
QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }

// Text as an input method commits it, the way Chinese text reaches a field.
void Commit(QWidget* field, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(field, &event);
}

// Each case gets a database and an installation of its own, while the Qt application is set up
// once for the suite. Open is left to the case, so that rows can still be changed before the
// window reads them.
class FormMain2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    database_ = SharedMariaDb().CreateDatabase("form", OaSchemaPath());
    install_ = std::make_unique<TEditorInstall>(database_);
    SeedDepartment(database_, "01", "", "总经理室");
    SeedDepartment(database_, "02", "", "技术部");
    SeedDepartment(database_, "0201", "02", "开发组");
    // Both members belong to 02, so its list has LISI in row 0 and WANG in row 1, and the lists of
    // the other departments start empty.
    SeedStaff(database_, "LISI", "02", "李四");
    SeedStaff(database_, "WANG", "02", "王五");
  }
  void TearDown() override {
    // The window goes first: it was given a plain pointer to the store inside install_. The
    // database is dropped last, when the window working on it is gone.
    form_.reset();
    install_.reset();
    SharedMariaDb().DropDatabase(database_);
  }

  // The pointers are borrowed, so install_ and browser_ have to outlive a form built from them.
  // Connect is not set here; the case without a database puts in its own.
  TFormMain2Deps Deps() {
    TFormMain2Deps deps;
    deps.Store = &install_->Store();
    deps.Browser = &browser_;
    return deps;
  }
  void Open() {
    form_ = std::make_unique<TFormMain2>(Deps());
    ASSERT_TRUE(form_->Ready());
    form_->show();
    // Focus and key checks need an active window: QApplication::focusWidget() is null while no
    // window of the application has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  // Compares GBK names in the tree's item order, so the first of equal names wins. The company
  // root is found by its name too, which the drop onto 示例公司 uses. Null when no node has the name.
  TTreeNode* Node(const char* name) {
    for (TTreeNode* n : form_->TreeViewDepart->Nodes().ItemOrder())
      if (n->Rec().Name == Gbk(name)) return n;
    return nullptr;
  }
  void Select(const char* name) { form_->TreeViewDepart->SetCurrentNode(Node(name)); }
  QPoint At(const char* name) {
    // The point is in viewport coordinates, as the mouse and drag events need it. A node below a
    // collapsed parent has no visible row, so its ancestors must be open.
    return form_->TreeViewDepart->visualRect(form_->TreeViewDepart->IndexOf(Node(name))).center();
  }
  std::string One(const std::string& sql) { return QueryOne(database_, sql); }
  // Sends a drag with the given data over the tree at pos and, as the desktop does when the move
  // over was accepted, drops it there; whether the move over and the drop were accepted.
  std::pair<bool, bool> DragOnto(QPoint pos, const QString& format) {
    QMimeData mime;
    // The data stays empty: the editor knows from StartStaffDrag or StartDepartmentDrag what is
    // being dragged, and the format alone marks the drag as the window's own.
    mime.setData(format, QByteArray());
    QWidget* viewport = form_->TreeViewDepart->viewport();
    // The enter has to come first, since Qt passes the move and the drop on to the widget that
    // accepted the enter.
    QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent over(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &over);
    const bool accepted = over.isAccepted();
    if (!accepted) return {false, false};
    QDropEvent drop(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return {accepted, drop.isAccepted()};
  }

  std::string database_;
  std::unique_ptr<TEditorInstall> install_;
  TFakeMessageBox boxes_;
  TFakeUrlOpener browser_;
  std::unique_ptr<TFormMain2> form_;
};

TEST_F(FormMain2Test, StopsWithItsMessageWhenFilesOrDatabaseAreMissing) {
  struct Row {
    const char* what;
    bool damaged;  // else the database does not answer
    const char* box;
    int connects;
  };
  const Row rows[] = {
      {"no installation", true, "程序文件已损坏！", 0},
      {"no database", false, "数据库连接失败！", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    boxes_.Clear();
    TMemoryKeyStore empty;
    TFormMain2Deps deps = Deps();
    if (r.damaged) deps.Store = &empty;
    int connects = 0;
    // Keeps the settings read from system.ini but for the port, then runs the real connect, so
    // that the failure is a genuine one. The counter shows whether the window got as far as
    // connecting.
    deps.Connect = [&](const TDbConfig& config) {
      ++connects;
      TDbConfig nowhere = config;
      nowhere.port = FreeTcpPort();
      return ConnectOrgDatabase(nowhere);
    };
    // Built here and not by Open(), which asserts that the form is ready.
    TFormMain2 form(std::move(deps));
    EXPECT_FALSE(form.Ready());
    EXPECT_EQ(connects, r.connects) << "a damaged installation is not gone on with";
    ASSERT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk(r.box)}));
    EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("错误"));
    EXPECT_EQ(boxes_.Calls()[0].flags, unsigned(MB_OK | MB_ICONERROR | MB_SYSTEMMODAL));
    // A form that is not ready has to return at once; if it were shown, exec() would wait for
    // input that does not come.
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST_F(FormMain2Test, ShowsTheCompanyItsDepartmentsAndTheirStaff) {
  Open();
  EXPECT_EQ(form_->windowTitle(), Ui("初始数据录入"));
  EXPECT_EQ(form_->size(), QSize(686, 527));
  EXPECT_EQ(form_->StatusCompany->text(), Ui("示例公司"));
  EXPECT_EQ(form_->StatusNode->text(), Ui("示例公司"));
  TArvBaseTree* tree = form_->TreeViewDepart;
  const QModelIndex root = tree->model()->index(0, 0);
  EXPECT_EQ(tree->model()->data(root).toString(), Ui("示例公司"));
  // Three departments make two rows here, because 0201 hangs under 02.
  EXPECT_EQ(tree->model()->rowCount(root), 2);
  EXPECT_TRUE(tree->isExpanded(root));
  EXPECT_FALSE(tree->isExpanded(tree->IndexOf(Node("技术部")))) << "only the root is open";
  EXPECT_FALSE(form_->IMG_MOD->isVisible()) << "the company root is neither renamed nor deleted";
  EXPECT_FALSE(form_->IMG_DEL->isVisible());
  EXPECT_TRUE(form_->IMG_ADD->isVisible());
  // The company root lists the staff without a department, and every seeded member has one.
  EXPECT_EQ(form_->DBGridStuff->rowCount(), 0);
  EXPECT_FALSE(form_->BTN_MOD->isVisible());

  Select("技术部");
  EXPECT_EQ(form_->StatusNode->text(), Ui("技术部"));
  EXPECT_TRUE(form_->IMG_MOD->isVisible());
  ASSERT_EQ(form_->DBGridStuff->rowCount(), 2);
  EXPECT_EQ(form_->DBGridStuff->item(1, 1)->text(), Ui("王五"));
  EXPECT_EQ(form_->DBGridStuff->horizontalHeaderItem(0)->text(), Ui("员工代码"));
  EXPECT_EQ(form_->DBGridStuff->columnWidth(0), 119);
  EXPECT_EQ(form_->DBGridStuff->columnWidth(1), 186);
  EXPECT_EQ(form_->Ed_Code->text(), Ui("LISI"));
  EXPECT_EQ(form_->Ed_Name->text(), Ui("李四"));
  EXPECT_TRUE(form_->RB_M->isChecked());
  EXPECT_TRUE(form_->BTN_MOD->isVisible());
  // A click on a cell of the second row makes that row current and loads it into the fields, in
  // place of the first row shown on selection.
  QTest::mouseClick(form_->DBGridStuff->viewport(), Qt::LeftButton, {},
                    form_->DBGridStuff->visualItemRect(form_->DBGridStuff->item(1, 0)).center());
  EXPECT_EQ(form_->Ed_Code->text(), Ui("WANG"));
  EXPECT_EQ(form_->Editor().CurrentRow(), 1);
  // Every control stands inside the window, CJK captions whole.
  for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(form_->rect().contains(child->geometry())) << child->metaObject()->className();
  for (QLabel* label : form_->findChildren<QLabel*>()) {
    // A wrapping label may hold a text longer than one line of it, so its width says nothing about
    // a cut caption.
    if (label->wordWrap() || label->text().isEmpty()) continue;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << label->text().toStdString();
  }
  // sizeHint() covers the indicator or frame as well as the caption, so it is compared in place of
  // the bare text width.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(form_->RB_M), static_cast<QAbstractButton*>(form_->CB_ResetPwd),
                                  static_cast<QAbstractButton*>(form_->BitBtn1)})
    EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
}

TEST_F(FormMain2Test, KeysOfTheWindow) {
  Open();
  Select("开发组");
  form_->DBGridStuff->setFocus();
  // Entered in lower case; the query below finds the member under ZHAO1, the code as stored.
  form_->Ed_Code->setText("zhao1");
  form_->Ed_Name->setText(Ui("赵一"));
  QTest::keyClick(form_->DBGridStuff, Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(One("SELECT COUNT(*) FROM ASTUFF"), "2") << "Alt+Shift+A is no Alt+A";
  QTest::keyClick(form_->DBGridStuff, Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(One("SELECT DEPARTCODE FROM ASTUFF WHERE STUFFID='ZHAO1'"), "0201") << "Alt+A adds wherever the focus is";
  EXPECT_EQ(QApplication::focusWidget(), form_->Ed_Code) << "ready for the next member";
  EXPECT_TRUE(form_->Ed_Code->text().isEmpty());

  // Alt+M with an empty list does nothing.
  Select("总经理室");
  // The fields are filled so that Alt+M would have something to write. 总经理室 has no staff, hence no
  // row to change, and neither a row nor a box may come of it.
  form_->Ed_Code->setText("X1");
  form_->Ed_Name->setText("x");
  QTest::keyClick(form_->Ed_Name, Qt::Key_M, Qt::AltModifier);
  EXPECT_EQ(One("SELECT COUNT(*) FROM ASTUFF WHERE STUFFID='X1'"), "0");
  EXPECT_TRUE(boxes_.Calls().empty());

  // Enter in a field, and Escape anywhere, keep the window.
  for (QWidget* field : {static_cast<QWidget*>(form_->Ed_Code), static_cast<QWidget*>(form_->Ed_Name),
                         static_cast<QWidget*>(form_->DBGridStuff), static_cast<QWidget*>(form_->TreeViewDepart)}) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(form_->isVisible()) << field->metaObject()->className();
  }
  // Enter in a field must not set off the finish button, which would have opened the web address.
  EXPECT_TRUE(browser_.opened.empty());

  // Tab walks tree, list (its rows are no tab stops), the fields, the sex, the reset and the finish.
  Select("技术部");
  // The list needs rows here, to show that Tab leaves it at once and does not step through them.
  form_->TreeViewDepart->setFocus();
  const std::vector<QWidget*> order{form_->DBGridStuff, form_->Ed_Code,    form_->Ed_Name,
                                    form_->RB_M,        form_->CB_ResetPwd, form_->BitBtn1};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
  }
  QTest::keyClick(form_->BitBtn1, Qt::Key_Return);
  EXPECT_FALSE(form_->isVisible()) << "Enter on the focused finish button finishes";
}

TEST_F(FormMain2Test, FieldsFilterTypingAndPastingAlike) {
  Open();
  QTest::keyClicks(form_->Ed_Code, "ab-c_d%e");
  EXPECT_EQ(form_->Ed_Code->text(), Ui("abcde"));
  form_->Ed_Code->clear();
  QApplication::clipboard()->setText(Ui("x_y%z 1234567890123"));
  form_->Ed_Code->paste();
  // Without "_", "%" and the blank, 16 characters are left, cut behind the twelfth. Cutting before
  // filtering would have left just xyz123456.
  EXPECT_EQ(form_->Ed_Code->text(), Ui("xyz123456789")) << "the paste filtered, then cut at 12";
  form_->Ed_Name->clear();
  QApplication::clipboard()->setText(Ui("一二三四五六七八九十"));
  form_->Ed_Name->paste();
  EXPECT_EQ(form_->Ed_Name->text(), Ui("一二三四五六七八")) << "16 GBK bytes";
  // The cursor stands in the middle, so the x would push 八 out if the end of the text were cut
  // instead of what came in.
  form_->Ed_Name->setCursorPosition(3);
  QTest::keyClicks(form_->Ed_Name, "x");
  EXPECT_EQ(form_->Ed_Name->text(), Ui("一二三四五六七八")) << "a full field takes nothing more";
  form_->Ed_Name->clear();
  Commit(form_->Ed_Name, Ui("王😀五"));
  EXPECT_EQ(form_->Ed_Name->text(), Ui("王五")) << "what GBK cannot hold";
}

TEST_F(FormMain2Test, TheDialogAddsAndRenames) {
  Open();
  Select("技术部");
  bool sawDialog = false;
  // Set up before N1Click(), because that call does not return until the dialog is closed; the
  // callback acts on the dialog in the meantime. sawDialog tells a dialog that did not appear from
  // one that passed its checks.
  TOnModal<TFormDptEdit> add([&](TFormDptEdit& dialog) {
    sawDialog = true;
    EXPECT_EQ(dialog.windowTitle(), Ui("增加新部门"));
    EXPECT_EQ(QApplication::focusWidget(), dialog.Ed_Name);
    QTest::keyClick(dialog.Ed_Name, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.Ed_Code) << "the code field takes the focus";
    QTest::keyClicks(dialog.Ed_Code, "T1");
    QTest::keyClick(dialog.Ed_Code, Qt::Key_Return);
    EXPECT_EQ(One("SELECT COUNT(*) FROM ADEPART"), "3") << "Enter in the code field confirms nothing";
    dialog.Ed_Name->setFocus();
    Commit(dialog.Ed_Name, Ui("测试组"));
    QTest::keyClick(dialog.Ed_Name, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "stays for the next department";
    EXPECT_TRUE(dialog.Ed_Name->text().isEmpty());
    // Adding leaves the dialog open, so Escape is what ends it and lets N1Click() return.
    QTest::keyClick(dialog.Ed_Name, Qt::Key_Escape);
  });
  form_->N1Click();
  ASSERT_TRUE(sawDialog);
  // T1 lies under the top department 02, so parent and root code are both 02, although 02 was
  // seeded with an empty ROOTCODE.
  EXPECT_EQ(One("SELECT CONCAT_WS('|', NAME, PARENTCODE, ROOTCODE) FROM ADEPART WHERE CODE='T1'"),
            Gbk("测试组") + "|02|02");
  ASSERT_TRUE(Node("测试组"));
  EXPECT_EQ(Node("测试组")->Parent(), Node("技术部"));
  EXPECT_TRUE(form_->TreeViewDepart->isExpanded(form_->TreeViewDepart->IndexOf(Node("技术部"))));

  Select("测试组");
  TOnModal<TFormDptEdit> rename([&](TFormDptEdit& dialog) {
    EXPECT_EQ(dialog.windowTitle(), Ui("修改部门"));
    EXPECT_EQ(dialog.Ed_Code->text(), Ui("T1"));
    EXPECT_FALSE(dialog.Ed_Code->isEnabled());
    dialog.Ed_Name->setText(Ui("质量组"));
    // A confirmed rename closes the dialog by itself, so no Escape follows as it does after
    // adding.
    dialog.IMG_OK->click();
  });
  form_->N4Click();
  EXPECT_EQ(One("SELECT NAME FROM ADEPART WHERE CODE='T1'"), Gbk("质量组"));
  // The new name has to reach the status line and the tree's row as well as the table.
  EXPECT_EQ(form_->StatusNode->text(), Ui("质量组"));
  EXPECT_EQ(form_->TreeViewDepart->model()->data(form_->TreeViewDepart->IndexOf(Node("质量组"))).toString(),
            Ui("质量组"));
}

TEST_F(FormMain2Test, PopupMenuFollowsTheSelectedNode) {
  Open();
  // Called directly, so that the entries' states can be checked without a menu waiting open on the
  // screen.
  form_->PopupMenu1Popup();
  EXPECT_TRUE(form_->N1->isEnabled());
  EXPECT_FALSE(form_->N4->isEnabled()) << "the company root";
  EXPECT_FALSE(form_->N2->isEnabled());
  Select("总经理室");
  form_->PopupMenu1Popup();
  EXPECT_TRUE(form_->N4->isEnabled());
  EXPECT_TRUE(form_->N2->isEnabled());
  EXPECT_EQ(form_->N1->text(), Ui("添加子部门"));
  EXPECT_EQ(form_->PopupMenu1->actions(), (QList<QAction*>{form_->N1, form_->N4, form_->N2}));
  // The entries have no final geometry until the menu is polished and sized. The first one is then
  // 25 pixels higher than the second.
  form_->PopupMenu1->ensurePolished();
  form_->PopupMenu1->adjustSize();
  EXPECT_EQ(form_->PopupMenu1->actionGeometry(form_->N1).height() -
                form_->PopupMenu1->actionGeometry(form_->N4).height(),
            25);
  // The right button selects the node under the pointer before the menu shows.
  QTest::mousePress(form_->TreeViewDepart->viewport(), Qt::RightButton, {}, At("技术部"));
  QTest::mouseRelease(form_->TreeViewDepart->viewport(), Qt::RightButton, {}, At("技术部"));
  // 总经理室 was selected until now, so it is the right button that moved the selection.
  EXPECT_EQ(form_->Editor().CurrentNode(), Node("技术部"));
}

TEST_F(FormMain2Test, DropsOnTheTree) {
  Open();
  Select("技术部");
  // A staff row onto another department.
  ASSERT_TRUE(form_->Editor().StartStaffDrag(1));
  // Row 1 is WANG. The refusal leaves the drag running, so the next DragOnto goes on with the same
  // member.
  EXPECT_EQ(DragOnto(At("技术部"), TFormMain2::DragFormat).first, false) << "its own department";
  // The answer is set beforehand because the question is asked inside the drop.
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(DragOnto(At("总经理室"), TFormMain2::DragFormat), std::make_pair(true, true));
  EXPECT_EQ(One("SELECT DEPARTCODE FROM ASTUFF WHERE STUFFID='WANG'"), "01");
  EXPECT_EQ(form_->DBGridStuff->rowCount(), 1);
  EXPECT_EQ(form_->Editor().DragKind(), TDragKind::None);
  // A department onto the company root.
  form_->TreeViewDepart->expandAll();
  ASSERT_TRUE(form_->Editor().StartDepartmentDrag(Node("开发组")));
  boxes_.SetNextAnswer(IDYES);
  DragOnto(At("示例公司"), TFormMain2::DragFormat);
  // Directly under the company root a department has no parent code and is its own root, hence
  // "|0201".
  EXPECT_EQ(One("SELECT CONCAT(PARENTCODE, '|', ROOTCODE) FROM ADEPART WHERE CODE='0201'"), "|0201");
  EXPECT_EQ(Node("开发组")->Parent(), Node("示例公司"));
  // Data from elsewhere is never taken, even during a drag of our own.
  ASSERT_TRUE(form_->Editor().StartDepartmentDrag(Node("开发组")));
  const std::size_t asked = boxes_.Calls().size();
  // The format is the point here: "text/plain" is refused before any question, which the unchanged
  // number of boxes confirms.
  EXPECT_EQ(DragOnto(At("总经理室"), Ui("text/plain")), std::make_pair(false, false));
  EXPECT_EQ(boxes_.Calls().size(), asked);
  EXPECT_EQ(BoxTexts(boxes_),
            (std::vector<std::string>{Gbk("您确定把员工“王五”移动到“总经理室”之下吗？"),
                                      Gbk("您确定把“开发组”移动到“示例公司”下吗？")}));
}

TEST_F(FormMain2Test, FinishOpensTheWebOaAndCloses) {
  Open();
  form_->BitBtn1->click();
  ASSERT_EQ(browser_.opened.size(), 1u);
  // The address is put together from the IP and Port values of the product key; the fake browser
  // just records it.
  EXPECT_EQ(browser_.opened[0].toString(), Ui("http://10.0.0.5:8080"));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), QDialog::Accepted);
}

TEST_F(FormMain2Test, StaffPanelFeedsTheOperations) {
  // The seeded password is already the initial one, so a reset would leave no trace. With "x"
  // stored, the scrambled text found below must come from the reset.
  SharedMariaDb().Execute(database_, "UPDATE ASTUFF SET PASSWORD='x' WHERE STUFFID='LISI'");
  Open();
  Select("技术部");
  form_->RB_F->setChecked(true);
  form_->CB_ResetPwd->setChecked(true);
  form_->Ed_Name->setText(Ui("李四四"));
  form_->BTN_MODClick();
  EXPECT_EQ(One("SELECT CONCAT_WS('|', NAME, SEX, PASSWORD) FROM ASTUFF WHERE STUFFID='LISI'"),
            Gbk("李四四") + "|" + Gbk("女") + "|" + ScrambleText("LISI", "LISI"));
  // The tick is taken back after the change, so that it does not apply to the next one.
  EXPECT_FALSE(form_->CB_ResetPwd->isChecked());
  boxes_.SetNextAnswer(IDYES);
  form_->BTN_DELClick();
  EXPECT_EQ(One("SELECT COUNT(*) FROM ASTUFF WHERE STUFFID='LISI'"), "0");
  // The fields are empty after the delete although WANG is still listed.
  EXPECT_TRUE(form_->Ed_Code->text().isEmpty());
  EXPECT_EQ(form_->DBGridStuff->rowCount(), 1);
}

}  // namespace
}  // namespace arv::test
