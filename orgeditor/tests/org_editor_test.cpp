// The editor's operations on a fresh OA database of the private MariaDB, without a window: the tree
// as loaded, moves and deletes of departments (by exact code lists: codes hold "_" and "%"), the
// staff list, the duplicate tests on the stored code, the byte limits before a statement, and what
// is left when a statement fails midway.
#include "arv/orgeditor/org_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/dpt_editor.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/private_mariadb.h"
#include "editor_install.h"

namespace arv::test {
namespace {

// The real connection, with statements that fail on request and a record of what was sent.
class TFlakyDb final : public TOrgDatabase {
 public:
  // Takes ownership of the real connection and passes on to it what is not made to fail.
  explicit TFlakyDb(std::unique_ptr<TOrgDatabase> real) : real_(std::move(real)) {}
  // The statement is recorded before the failure is decided, so sent holds the refused ones too.
  // nullopt stands for a failed read, which differs from a result without rows.
  std::optional<TOrgRows> OpenQuery(std::string_view sql) override {
    sent.emplace_back(sql);
    if (Fails(sql)) return std::nullopt;
    return real_->OpenQuery(sql);
  }
  bool ExecSql(std::string_view sql) override {
    sent.emplace_back(sql);
    // A statement chosen to fail does not reach the database, so the table keeps the state from
    // before it, as the tests for half-done work need.
    return !Fails(sql) && real_->ExecSql(sql);
  }
  // An exact, case-sensitive beginning, so it depends on the wording of the editor's statements.
  // "UPDATE ADEPART SET PARENTCODE" fails the parent update and lets the one of ROOTCODE through.
  std::string failStart;  // statements that begin so fail
  std::vector<std::string> sent;

 private:
  // The empty text is ruled out first: a beginning of length 0 would match every statement.
  bool Fails(std::string_view sql) const { return !failStart.empty() && sql.substr(0, failStart.size()) == failStart; }
  std::unique_ptr<TOrgDatabase> real_;
};

// Runs the editor with a bare tree and a panel filled by hand. Seeds and queries use connections
// of their own and not db_, so they are neither recorded nor made to fail. Rows seeded in a test
// show up in the tree once LoadTree() has run.
class OrgEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TPrivateMariaDb& server = SharedMariaDb();
    database_ = server.CreateDatabase("org", OaSchemaPath());
    TDbConfig config;
    config.port = server.Port();
    config.user = server.User();
    config.password = server.Password();
    config.database = database_;
    auto real = ConnectOrgDatabase(config);
    ASSERT_TRUE(real);
    db_ = std::make_unique<TFlakyDb>(std::move(real));
    TOrgEditorDeps deps;
    // Db and Tree are plain pointers to fixture members, which is why TearDown releases the editor
    // before anything else.
    deps.Db = db_.get();
    deps.Tree = &tree_;
    deps.CompName = Gbk("示例公司");
    // With the clock and the random digit fixed, generated department codes are the same on each
    // run: 41666667 for 15:42:00.
    deps.Now = [] { return TLocalStamp{2005, 3, 7, 15, 42, 0, 0}; };
    deps.RandomDigit = [] { return 4; };
    editor_ = std::make_unique<TOrgEditor>(std::move(deps));
  }
  void TearDown() override {
    editor_.reset();
    // gtest runs TearDown even when SetUp stopped at a failed ASSERT, so there may be no database
    // to drop.
    if (!database_.empty()) SharedMariaDb().DropDatabase(database_);
  }

  void Seed(std::string_view statement) { SharedMariaDb().Execute(database_, statement); }
  // Each triple is code, parent code and name; an empty parent puts the department under the
  // company root.
  void Departments(std::initializer_list<std::array<const char*, 3>> rows) {
    for (const auto& r : rows) SeedDepartment(database_, r[0], r[1], r[2]);
  }
  // Each member seeded here is named "n", the name that turns up in questions and log lines. The
  // default password "x" is no scrambled text; tests about passwords pass one of their own.
  void Staff(std::string_view code, std::string_view depart, std::string password = "x") {
    SeedStaff(database_, code, depart, "n", std::move(password));
  }
  std::vector<std::string> Rows(const std::string& sql) { return QueryRows(database_, sql); }
  std::string One(const std::string& sql) { return QueryOne(database_, sql); }

  // The company root has an empty code and is left out by its pointer, so Node("") is null and not
  // the root. Null also for a code that the tree does not show.
  TTreeNode* Node(std::string_view code) {
    for (TTreeNode* n : tree_.ItemOrder())
      if (n->Rec().Code == code && n != editor_->Root()) return n;
    return nullptr;
  }
  // The tree as "name(child child) name", codes for departments.
  std::string Shape(const TTreeNode* parent = nullptr) {
    // A null parent stands for the top level, where the company root is. Siblings are parted by
    // blanks and children bracketed: 0201 under 02 beside 01 reads root(01 02(0201)).
    std::string out;
    for (int i = 0; i < tree_.ChildCount(parent); ++i) {
      const TTreeNode* n = tree_.Child(parent, i);
      if (!out.empty()) out += ' ';
      out += n->Rec().Code.empty() ? std::string("root") : n->Rec().Code;
      if (n->ChildCount()) out += "(" + Shape(n) + ")";
    }
    return out;
  }
  // An empty code selects the company root, which Node() does not return.
  void Select(std::string_view code) { editor_->SelectNode(code.empty() ? editor_->Root() : Node(code)); }
  // Sets code and name alone; the sex and the reset mark stay as the panel has them.
  void Type(std::string_view code, std::string_view name) {
    editor_->Panel().Code = std::string(code);
    editor_->Panel().Name = Gbk(name);
  }

  std::string database_;
  std::unique_ptr<TFlakyDb> db_;
  TNodeTree tree_;
  std::unique_ptr<TOrgEditor> editor_;
  TFakeMessageBox boxes_;
};

// ---- The tree ----------------------------------------------------------------------------------

TEST_F(OrgEditorTest, TreeUnderTheCompanyRootWithoutOrphans) {
  // Seeded out of order, yet expected by code. 77 names a parent that does not exist, and 7701
  // disappears with it although its own parent has a row.
  Departments({{"02", "", "技术部"}, {"0201", "02", "开发组"}, {"01", "", "总经理室"},
               {"77", "GONE", "无主"}, {"7701", "77", "无主下"}, {"03", "", "财务部"}});
  Staff("NODEPT", "");
  Staff("DEV", "0201");
  editor_->LoadTree();
  EXPECT_EQ(Shape(), "root(01 02(0201) 03)") << "a parent code that names no department hides the subtree";
  const TTreeNode* root = editor_->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Rec().Name, Gbk("示例公司"));
  EXPECT_EQ(root->Rec().Extra, (std::vector<std::string>{Gbk("根")}));
  EXPECT_EQ(editor_->CurrentNode(), root);
  ASSERT_EQ(editor_->Staff().size(), 1u) << "the root lists the staff without department";
  EXPECT_EQ(editor_->Staff()[0].Code, "NODEPT");
  EXPECT_EQ(editor_->Panel().Code, "NODEPT") << "the first row fills the panel";
  EXPECT_TRUE(editor_->Panel().RowButtons);
  EXPECT_EQ(One("SELECT COUNT(*) FROM ADEPART"), "6") << "hidden rows stay in the table";
}

TEST_F(OrgEditorTest, FailedReadsShowTheRootAloneAndAnEmptyList) {
  Departments({{"01", "", "总经理室"}});
  Staff("A1", "01");
  // Fails the reading of the departments. The second LoadTree() below, with the failure taken
  // away, brings them back.
  db_->failStart = "SELECT CODE, NAME";
  editor_->LoadTree();
  EXPECT_EQ(Shape(), "root");
  db_->failStart.clear();
  editor_->LoadTree();
  Select("01");
  ASSERT_TRUE(editor_->ListOpen());
  // Fails the list's query while a list is open, so the rows shown before have to go and not stay
  // as if they were current.
  db_->failStart = "SELECT STUFFID, NAME";
  editor_->RefreshStaff();
  EXPECT_FALSE(editor_->ListOpen());
  EXPECT_EQ(editor_->CurrentRow(), -1);
  EXPECT_TRUE(editor_->Panel().Code.empty());
  EXPECT_FALSE(editor_->Panel().RowButtons);
  EXPECT_TRUE(boxes_.Calls().empty()) << "reads fail silently";
}

// ---- Moving departments: the descendant update by exact codes ---------------------------------

TEST_F(OrgEditorTest, MoveUpdatesExactlyTheSubtree) {
  // "A_" and "A%" would match AB and AX1 in a LIKE; the root codes as loaded are all empty.
  struct Row {
    const char* what;
    const char* moved;
    const char* target;  // "" the company root
    const char* shape;
    std::vector<std::string> roots;  // CODE|PARENTCODE|ROOTCODE of every row, by CODE
  };
  // The root code is the topmost department above a node. A_ under T1 gets T1 as parent and root,
  // and A_1 keeps its parent A_ but takes the root T1. A% under AB1 gets the root AB, not AB1. At
  // the company root, A_1 becomes its own root.
  const Row rows[] = {
      {"a subtree under another top department", "A_", "T1", "root(A% AB(AB1) T1(A_(A_1)))",
       {"A%||", "AB||", "AB1|AB|", "A_|T1|T1", "A_1|A_|T1", "T1||"}},
      {"under a department below a top one", "A%", "AB1", "root(AB(AB1(A%)) A_(A_1) T1)",
       {"A%|AB1|AB", "AB||", "AB1|AB|", "A_||", "A_1|A_|", "T1||"}},
      {"to the company root: its own root", "A_1", "", "root(A% AB(AB1) A_ T1 A_1)",
       {"A%||", "AB||", "AB1|AB|", "A_||", "A_1||A_1", "T1||"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from the same six departments. Their ROOTCODE is empty, so a root code in
    // the expected lists was written by the move.
    Seed("DELETE FROM ADEPART");
    Departments({{"A%", "", "p"}, {"AB", "", "b"}, {"AB1", "AB", "b1"}, {"A_", "", "u"}, {"A_1", "A_", "u1"},
                 {"T1", "", "t"}});
    editor_->LoadTree();
    TTreeNode* target = *r.target ? Node(r.target) : editor_->Root();
    ASSERT_TRUE(editor_->StartDepartmentDrag(Node(r.moved)));
    ASSERT_TRUE(editor_->CanDrop(target));
    boxes_.SetNextAnswer(IDYES);
    editor_->Drop(target);
    // A moved node goes to the end of its new siblings: A_1 stands behind T1, although a fresh
    // load would sort it before.
    EXPECT_EQ(Shape(), r.shape);
    EXPECT_EQ(Rows("SELECT CODE, PARENTCODE, ROOTCODE FROM ADEPART ORDER BY CODE"), r.roots);
    EXPECT_EQ(editor_->DragKind(), TDragKind::None);
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("初始数据录入"));
    EXPECT_EQ(boxes_.Calls()[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    // Emptied for the next row, since the count above expects exactly one question for each move.
    boxes_.Clear();
    // The moved nodes carry the root code the table now holds, for departments added below them.
    EXPECT_EQ(Node(r.moved)->Rec().Extra, (std::vector<std::string>{Rows(
                  "SELECT ROOTCODE FROM ADEPART WHERE CODE=" + QuoteSqlLiteral(r.moved))[0]}));
  }
}

TEST_F(OrgEditorTest, RefusedDropsWriteNothing) {
  Departments({{"01", "", "a"}, {"0101", "01", "b"}, {"010101", "0101", "c"}, {"02", "", "d"}});
  editor_->LoadTree();
  EXPECT_FALSE(editor_->StartDepartmentDrag(editor_->Root())) << "the company root is no department";
  ASSERT_TRUE(editor_->StartDepartmentDrag(Node("0101")));
  EXPECT_FALSE(editor_->CanDrop(Node("0101"))) << "itself";
  EXPECT_FALSE(editor_->CanDrop(Node("01"))) << "its parent";
  EXPECT_FALSE(editor_->CanDrop(Node("010101"))) << "below itself";
  EXPECT_FALSE(editor_->CanDrop(nullptr));
  EXPECT_TRUE(editor_->CanDrop(Node("02")));
  EXPECT_TRUE(editor_->CanDrop(editor_->Root()));
  // Drop() is called straight on a target that CanDrop() refuses: it has to check for itself, ask
  // nothing and write nothing.
  editor_->Drop(Node("010101"));
  // Goes past the drag altogether, with 01 sent below its own grandchild, so the move has to find
  // the cycle by itself.
  EXPECT_EQ(editor_->MoveDepartment(Node("01"), Node("010101")), 2) << "a cycle is never written";
  EXPECT_EQ(Shape(), "root(01(0101(010101)) 02)");
  // The parents in the order of the codes 01, 0101, 010101 and 02: empty, 01, 0101 and empty
  // again.
  EXPECT_EQ(One("SELECT GROUP_CONCAT(PARENTCODE ORDER BY CODE) FROM ADEPART"), ",01,0101,");
  EXPECT_TRUE(boxes_.Calls().empty());
  // No answers Yes: nothing moves.
  ASSERT_TRUE(editor_->StartDepartmentDrag(Node("0101")));
  // The target is a valid one this time, so it is the answer alone that stops the move.
  boxes_.SetNextAnswer(IDNO);
  editor_->Drop(Node("02"));
  EXPECT_EQ(Shape(), "root(01(0101(010101)) 02)");
  EXPECT_EQ(One("SELECT PARENTCODE FROM ADEPART WHERE CODE='0101'"), "01");
}

TEST_F(OrgEditorTest, MoveFailures) {
  Departments({{"01", "", "a"}, {"0101", "01", "b"}, {"02", "", "d"}});
  // The parent update fails: nothing changed.
  editor_->LoadTree();
  // The first of the two updates. While it fails, 0101 keeps its place in the table and in the
  // tree.
  db_->failStart = "UPDATE ADEPART SET PARENTCODE";
  ASSERT_TRUE(editor_->StartDepartmentDrag(Node("0101")));
  boxes_.SetNextAnswer(IDYES);
  editor_->Drop(Node("02"));
  EXPECT_EQ(Shape(), "root(01(0101) 02)");
  EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("移动部门数据失败。"));
  EXPECT_EQ(boxes_.Calls().back().flags, unsigned(MB_OK));
  // The root codes fail after the parent was stored: the tree shows what the table holds.
  db_->failStart = "UPDATE ADEPART SET ROOTCODE";
  // The drag is started anew; the failed drop before was the end of the first one.
  ASSERT_TRUE(editor_->StartDepartmentDrag(Node("0101")));
  boxes_.SetNextAnswer(IDYES);
  editor_->Drop(Node("02"));
  EXPECT_EQ(One("SELECT PARENTCODE FROM ADEPART WHERE CODE='0101'"), "02");
  // The parent is already stored, so the tree has to show 0101 under 02 although the move as a
  // whole failed.
  EXPECT_EQ(Shape(), "root(01 02(0101))");
  EXPECT_EQ(editor_->CurrentNode(), editor_->Root());
}

// ---- Deleting departments ---------------------------------------------------------------------

TEST_F(OrgEditorTest, DeleteTakesTheSubtreeAndFreesItsStaff) {
  // As a LIKE pattern, A_ would match AB too. AB and AB1 have to survive, and S3 and S4 have to
  // keep their departments.
  Departments({{"A_", "", "u"}, {"A_1", "A_", "u1"}, {"AB", "", "b"}, {"AB1", "AB", "b1"}});
  Staff("S1", "A_");
  Staff("S2", "A_1");
  Staff("S3", "AB");
  Staff("S4", "AB1");
  editor_->LoadTree();
  Select("A_");
  boxes_.SetNextAnswer(IDYES);
  editor_->DeleteDepartment();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("确定要删除本部门及其所有子部门吗？")}));
  EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("询问"));
  EXPECT_EQ(Rows("SELECT CODE FROM ADEPART ORDER BY CODE"), (std::vector<std::string>{"AB", "AB1"}));
  // The staff of the deleted departments stay in the table with an empty department code.
  EXPECT_EQ(Rows("SELECT CONCAT(STUFFID, '|', DEPARTCODE) FROM ASTUFF ORDER BY STUFFID"),
            (std::vector<std::string>{"S1|", "S2|", "S3|AB", "S4|AB1"}));
  EXPECT_EQ(Shape(), "root(AB(AB1))");
  EXPECT_EQ(editor_->CurrentNode(), editor_->Root()) << "without a view the parent is selected";
  EXPECT_EQ(editor_->Staff().size(), 2u) << "the freed staff are listed under the root";
}

TEST_F(OrgEditorTest, DeleteFailuresNeverLeaveStaffOfAGoneDepartment) {
  Departments({{"01", "", "a"}, {"0101", "01", "b"}});
  Staff("S1", "01");
  Staff("S2", "0101");
  editor_->LoadTree();
  // Counts members whose code names no department. An empty code is allowed: it means that the
  // member stands under the company root.
  const std::string orphans =
      "SELECT COUNT(*) FROM ASTUFF WHERE DEPARTCODE<>'' AND DEPARTCODE NOT IN (SELECT CODE FROM ADEPART)";
  struct Row {
    const char* what;
    const char* fails;
    std::vector<std::string> staff;
  };
  // The rows run on the same data in this order. The first changes nothing, so the second still
  // finds both members in place. The staff leave before the departments are deleted, so a failure
  // between the two steps leaves members without a department but none with a code that has gone.
  const Row rows[] = {
      {"the staff update fails: nothing changes", "UPDATE ASTUFF", {"S1|01", "S2|0101"}},
      {"the delete fails: the staff have left, the departments stay", "DELETE FROM ADEPART", {"S1|", "S2|"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Select("01");
    db_->failStart = r.fails;
    boxes_.Clear();
    boxes_.SetNextAnswer(IDYES);
    editor_->DeleteDepartment();
    EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("数据操作失败！"));
    EXPECT_EQ(Rows("SELECT CONCAT(STUFFID, '|', DEPARTCODE) FROM ASTUFF ORDER BY STUFFID"), r.staff);
    EXPECT_EQ(One(orphans), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM ADEPART"), "2");
    EXPECT_EQ(Shape(), "root(01(0101))");
  }
  EXPECT_FALSE(editor_->ListOpen()) << "the list shows the staff have left";
  db_->failStart.clear();
  // No statement is made to fail any more, so the departments stay because of the answer.
  boxes_.SetNextAnswer(IDNO);
  editor_->DeleteDepartment();
  EXPECT_EQ(One("SELECT COUNT(*) FROM ADEPART"), "2") << "No keeps it";
  Select("");
  boxes_.Clear();
  editor_->DeleteDepartment();
  EXPECT_TRUE(boxes_.Calls().empty()) << "the company root cannot be deleted";
}

// ---- The department dialog ------------------------------------------------------------------

TEST_F(OrgEditorTest, DialogAddsDepartmentsWithTheirRootCodes) {
  Departments({{"01", "", "a"}, {"0101", "01", "b"}});
  editor_->LoadTree();
  // Two below a sub-department in one run: its parent, the top department as root, fresh codes.
  Select("0101");
  // The dialog's logic without its window. The node handed over is the parent for what it adds, so
  // two departments can be confirmed in a row.
  TDptEditor below(*editor_, TDptMode::Add, editor_->CurrentNode());
  // CodeField stays empty, which makes Confirm() generate the code.
  below.NameField = Gbk("一组");
  EXPECT_FALSE(below.Confirm().close);
  EXPECT_TRUE(below.NameField.empty() && below.CodeField.empty()) << "ready for the next";
  below.NameField = Gbk("二组");
  below.Confirm();
  // The parent is 0101 but the root is 01, the top department, although the seeds left ROOTCODE
  // empty.
  const auto added = Rows("SELECT CODE, PARENTCODE, ROOTCODE FROM ADEPART WHERE PARENTCODE='0101' ORDER BY CODE");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0], "41666667|0101|01") << "the code of 15:42:00";
  EXPECT_EQ(added[1], "41666782|0101|01") << "the first code was taken: the next millisecond's";
  // Under the company root each is its own root; a typed code is used as typed, and tested.
  Select("");
  TDptEditor top(*editor_, TDptMode::Add, editor_->CurrentNode());
  // The blanks around the code are cut off before it is stored: the query below finds X_1.
  top.CodeField = " X_1 ";
  top.NameField = Gbk("顶");
  top.Confirm();
  EXPECT_EQ(One("SELECT CONCAT(PARENTCODE, '|', ROOTCODE) FROM ADEPART WHERE CODE='X_1'"), "|X_1");
  // A code typed by hand that is taken is refused and the focus goes to it, whereas a generated
  // one that was taken gave way to the next.
  top.CodeField = "01";
  top.NameField = Gbk("重");
  EXPECT_EQ(top.Confirm().focus, TFocus::Code);
  EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("部门编号不能重复！"));
  EXPECT_EQ(Shape(), "root(01(0101(41666667 41666782)) X_1)");
  const TTreeNode* node = Node("X_1");
  EXPECT_EQ(node->Rec().ParentCode, "");
  EXPECT_EQ(node->Rec().Extra, (std::vector<std::string>{"X_1"}));
}

TEST_F(OrgEditorTest, DialogChecksBeforeItWrites) {
  Departments({{"01", "", "a"}});
  editor_->LoadTree();
  TDptEditor dialog(*editor_, TDptMode::Add, editor_->Root());
  // Forgets the statements of LoadTree(), so that an empty record below means that Confirm() sent
  // nothing.
  db_->sent.clear();
  dialog.CodeField = "D1";
  // The fields are checked before the code is tested against the table, so these refusals cost no
  // query.
  EXPECT_EQ(dialog.Confirm().focus, TFocus::Name);
  EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("部门名称不能为空！"));
  dialog.NameField = Gbk("一二三四五六七八九");
  EXPECT_EQ(dialog.Confirm().focus, TFocus::Name) << "17 bytes";
  dialog.CodeField = Gbk("部门部门x");
  dialog.NameField = Gbk("名");
  EXPECT_EQ(dialog.Confirm().focus, TFocus::Code) << "9 bytes";
  EXPECT_TRUE(db_->sent.empty()) << "nothing was sent";
  // A failed insert keeps the dialog's texts; a generated code stays for the next try.
  dialog.CodeField.clear();
  // The code is empty and the name valid, so Confirm() gets as far as the insert with a generated
  // code.
  db_->failStart = "INSERT INTO ADEPART";
  EXPECT_FALSE(dialog.Confirm().close);
  EXPECT_EQ(dialog.CodeField, "41666667");
  EXPECT_EQ(dialog.NameField, Gbk("名"));
  EXPECT_EQ(Shape(), "root(01)");

  db_->failStart.clear();
  TDptEditor rename(*editor_, TDptMode::Rename, Node("01"));
  EXPECT_EQ(rename.CodeField, "01");
  EXPECT_FALSE(rename.CodeEditable());
  rename.NameField = Gbk("新名");
  // A rename is done with one confirmation and closes, whereas adding keeps the dialog open.
  EXPECT_TRUE(rename.Confirm().close);
  EXPECT_EQ(One("SELECT CONCAT(CODE, '|', NAME) FROM ADEPART"), "01|" + Gbk("新名"));
  EXPECT_EQ(Node("01")->Rec().Name, Gbk("新名"));
}

// ---- Staff ------------------------------------------------------------------------------------

TEST_F(OrgEditorTest, AddStoresTheUpperCaseCodeAndTheInitialPassword) {
  Departments({{"01", "", "a"}});
  editor_->LoadTree();
  Select("01");
  // Blanks around both texts are cut off and the code is turned into capitals, as the expected row
  // shows with ZHANG3.
  Type(" zhang3 ", " 张三 ");
  editor_->Panel().Sex = TSex::Female;
  // The focus returned is where the next entry starts, so after a successful add it is the code
  // field again.
  EXPECT_EQ(editor_->AddStaff(), TFocus::Code);
  // The panel does not offer the last six columns, so a new member gets the fixed values N, -1,
  // ;DEFAULT;, N, N and N.
  EXPECT_EQ(One("SELECT CONCAT_WS('|', STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, ISMANAGER, LIMCODE, GROUPLIST, "
                "ISLEAVE, FORBIDFLAG, ACCESSFLAG) FROM ASTUFF"),
            "ZHANG3|01|" + Gbk("张三") + "|" + Gbk("女") + "|" + ScrambleText("ZHANG3", "ZHANG3") +
                "|N|-1|;DEFAULT;|N|N|N");
  // The log's STUFFID holds the caption 初始数据录入 and not a staff code; the member's code stands in
  // brackets at the start of THISOP.
  EXPECT_EQ(One("SELECT CONCAT_WS('|', STUFFID, OPTYPE, IPADDR, HOSTNAME, THISOP) FROM ASYSLOG"),
            Gbk("初始数据录入") + "|0|127.0.0.1||[ZHANG3]" + Gbk("张三 添加用户！"));
  // Ten characters of date and eight of time, joined into the text "108".
  EXPECT_EQ(One("SELECT CONCAT(LENGTH(LOGDATE), LENGTH(LOGTIME)) FROM ASYSLOG"), "108");
  ASSERT_EQ(editor_->Staff().size(), 1u);
  EXPECT_EQ(editor_->CurrentRow(), 0) << "the new member is the current row";
  EXPECT_TRUE(editor_->Panel().Code.empty() && editor_->Panel().Name.empty()) << "ready for the next";
  EXPECT_FALSE(editor_->Panel().RowButtons);
}

TEST_F(OrgEditorTest, DuplicateTestsUseTheCodeAsStored) {
  Departments({{"01", "", "a"}});
  Staff("WANG", "01");
  Staff("LI", "01");
  editor_->LoadTree();
  Select("01");
  struct Row {
    const char* what;
    bool change;  // of LI, else an add
    const char* typed;
    const char* box;  // empty: accepted
  };
  // The codes are compared as they would be stored: "wang" counts as WANG. LI changed to "li" is
  // its own code and no duplicate.
  const Row rows[] = {
      {"an add of an existing code typed in lower case", false, "wang", "员工代码不能重复！"},
      {"a change to another member's code", true, "Wang", "员工代码不能重复！"},
      {"an empty code", false, "   ", "员工代码不能为空！"},
      {"a code with a LIKE wildcard", false, "WA_G", "1、员工代码为 1-12个字符,员工姓名为 1-8个汉字。"},
      {"a change that keeps its own code", true, "li", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    boxes_.Clear();
    if (r.change) {
      // Puts the panel and the current row on LI before the new texts are typed over them.
      editor_->ShowRow(0);  // LI sorts first
      ASSERT_EQ(editor_->Staff()[0].Code, "LI");
    }
    Type(r.typed, "n");
    r.change ? editor_->ChangeStaff() : editor_->AddStaff();
    if (*r.box) {
      EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk(r.box)}));
    } else {
      EXPECT_TRUE(boxes_.Calls().empty());
    }
    // The same two codes after each row, the accepted change included, since "li" is stored as LI.
    EXPECT_EQ(Rows("SELECT STUFFID FROM ASTUFF ORDER BY STUFFID"), (std::vector<std::string>{"LI", "WANG"}));
  }
  // A duplicate test that cannot read stops the insert instead of letting it go ahead.
  db_->failStart = "SELECT STUFFID FROM ASTUFF";
  Type("NEW", "n");
  boxes_.Clear();
  editor_->AddStaff();
  // The box names a failed operation and not a duplicate, and the count below shows that NEW was
  // not inserted.
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("数据操作失败！")}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM ASTUFF"), "2");
}

TEST_F(OrgEditorTest, LimitsAreCheckedBeforeAnyStatement) {
  editor_->LoadTree();
  // LoadTree() has sent its queries by now; clearing them lets the check below speak for the three
  // refused adds alone.
  db_->sent.clear();
  Type("ABCDEFGHIJ123", "n");
  EXPECT_EQ(editor_->AddStaff(), TFocus::Code);
  Type("A1", "一二三四五六七八九");
  EXPECT_EQ(editor_->AddStaff(), TFocus::Name);
  // A name of blanks alone counts as empty.
  Type("A1", "   ");
  EXPECT_EQ(editor_->AddStaff(), TFocus::Name);
  EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("姓名不能为空！"));
  EXPECT_TRUE(db_->sent.empty());
  Type("ABCDEFGHIJ12", "一二三四五六七八");
  editor_->AddStaff();
  // Code and name length joined: ABCDEFGHIJ12, then 16 for the bytes of eight Chinese characters.
  EXPECT_EQ(One("SELECT CONCAT(STUFFID, LENGTH(NAME)) FROM ASTUFF"), "ABCDEFGHIJ1216") << "the longest fit";
}

TEST_F(OrgEditorTest, ChangeKeepsThePasswordUnlessAReset) {
  Departments({{"01", "", "a"}});
  Staff("OWN", "01", ScrambleText("OWN", "mine"));
  editor_->LoadTree();
  Select("01");
  auto password = [&](const char* code) {
    return One(std::string("SELECT PASSWORD FROM ASTUFF WHERE STUFFID='") + code + "'");
  };
  // The changes build on each other: the member goes from OWN to OWN2 to OWN3, and each step
  // starts from the password the one before left.
  Type("OWN", "新名");
  editor_->ChangeStaff();
  EXPECT_EQ(password("OWN"), ScrambleText("OWN", "mine")) << "a name change";
  Type("own2", "新名");
  editor_->ChangeStaff();
  EXPECT_EQ(password("OWN2"), ScrambleText("OWN2", "mine")) << "a new code: the same password under it";
  // The changed member stays the current row under its new code, which the next change relies on.
  EXPECT_EQ(editor_->Staff()[static_cast<std::size_t>(editor_->CurrentRow())].Code, "OWN2");
  Type("OWN2", "新名");
  editor_->Panel().ResetPassword = true;
  editor_->ChangeStaff();
  EXPECT_EQ(password("OWN2"), InitialPassword("OWN2"));
  EXPECT_FALSE(editor_->Panel().ResetPassword) << "a reset is asked for each time";
  // No reset is asked for here. The stored text is OWN2's initial password since the reset before,
  // and so it becomes that of OWN3 and is not carried over as a password of the member's own.
  Type("OWN3", "新名");
  editor_->ChangeStaff();
  EXPECT_EQ(password("OWN3"), InitialPassword("OWN3")) << "the initial password follows the code";
  // Each line carries the code after the change: going from OWN to OWN2 is logged as [OWN2].
  EXPECT_EQ(Rows("SELECT THISOP FROM ASYSLOG"),
            (std::vector<std::string>{"[OWN]" + Gbk("新名 修改用户！"), "[OWN2]" + Gbk("新名 修改用户！"),
                                      "[OWN2]" + Gbk("新名 修改用户！"), "[OWN3]" + Gbk("新名 修改用户！")}));
}

TEST_F(OrgEditorTest, DeleteAndMoveStaff) {
  Departments({{"01", "", "a"}, {"02", "", "b"}});
  Staff("A1", "01");
  Staff("A2", "01");
  editor_->LoadTree();
  Select("01");
  // The drop: not on the department listed; asked with the member's and the target's names.
  ASSERT_TRUE(editor_->StartStaffDrag(1));
  EXPECT_EQ(editor_->Panel().Code, "A2") << "the dragged row becomes current";
  EXPECT_FALSE(editor_->CanDrop(Node("01")));
  EXPECT_TRUE(editor_->CanDrop(Node("02")));
  EXPECT_TRUE(editor_->CanDrop(editor_->Root()));
  boxes_.SetNextAnswer(IDYES);
  editor_->Drop(Node("02"));
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("您确定把员工“n”移动到“b”之下吗？")}));
  EXPECT_EQ(One("SELECT DEPARTCODE FROM ASTUFF WHERE STUFFID='A2'"), "02");
  EXPECT_EQ(editor_->Staff().size(), 1u) << "the member has left the list";
  // A failed move says so and changes nothing.
  db_->failStart = "UPDATE ASTUFF";
  // Row 0 is A1 now, the one member left after A2 went to 02.
  ASSERT_TRUE(editor_->StartStaffDrag(0));
  boxes_.SetNextAnswer(IDYES);
  editor_->Drop(editor_->Root());
  EXPECT_EQ(BoxTexts(boxes_).back(), Gbk("移动员工失败！"));
  EXPECT_EQ(boxes_.Calls().back().flags, unsigned(MB_OK | MB_ICONERROR));
  db_->failStart.clear();
  ASSERT_TRUE(editor_->StartStaffDrag(0));
  boxes_.SetNextAnswer(IDYES);
  editor_->Drop(editor_->Root());
  EXPECT_EQ(One("SELECT DEPARTCODE FROM ASTUFF WHERE STUFFID='A1'"), "") << "onto the root: no department";
  // Delete the last member of a department: the list empties, the buttons go.
  Select("02");
  // The name is overtyped but not saved, to show which name the log takes.
  Type("A2", "edited");
  boxes_.SetNextAnswer(IDYES);
  editor_->DeleteStaff();
  EXPECT_EQ(One("SELECT COUNT(*) FROM ASTUFF WHERE STUFFID='A2'"), "0");
  EXPECT_FALSE(editor_->ListOpen());
  EXPECT_FALSE(editor_->Panel().RowButtons);
  // With no row left, the panel falls back to its default sex.
  EXPECT_EQ(editor_->Panel().Sex, TSex::Male);
  // The failed move of A1 left no line; its one entry comes from the second try. A move is logged
  // with the same words as a change.
  EXPECT_EQ(Rows("SELECT THISOP FROM ASYSLOG"),
            (std::vector<std::string>{"[A2]n" + Gbk(" 修改用户！"), "[A1]n" + Gbk(" 修改用户！"),
                                      "[A2]n" + Gbk(" 删除员工成功！")}))
      << "the deleted member's own name, not the field's";
  boxes_.Clear();
  editor_->DeleteStaff();
  EXPECT_TRUE(boxes_.Calls().empty()) << "no row: nothing asked";
}

}  // namespace
}  // namespace arv::test
