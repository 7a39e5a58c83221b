// The tree builder's logic: where records land (orders, missing parents, exact codes, cycles), the
// moves it allows and refuses, renames, deletes, and what a listener is told.
#include "arv/common/node_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv::test {
namespace {

// Name, code, parent code; the name is the node's identity in the shapes below.
TNodeRec R(std::string name, std::string code, std::string parentCode, std::vector<std::string> extra = {}) {
  // The record's own order is code, parent code, name, extra; the arguments put the name first to
  // keep the tables readable.
  return TNodeRec{std::move(code), std::move(parentCode), std::move(name), std::move(extra)};
}

// The forest as text, "A(B(C) D) E"; checks on the way that parents and rows agree with the links.
std::string Shape(const TNodeTree& tree, const TTreeNode* parent = nullptr) {
  // A null parent stands for the top level. Children are joined by a space and a node with
  // children opens brackets, so Root over D1 and D3, with D2 under D1, gives "Root(D1(D2) D3)".
  std::string out;
  for (int row = 0; row < tree.ChildCount(parent); ++row) {
    const TTreeNode* node = tree.Child(parent, row);
    // Row, parent link and child list are separate answers of the tree; a move that updates only
    // some of them fails here even if the text comes out right.
    EXPECT_EQ(node->Parent(), parent) << node->Rec().Name;
    EXPECT_EQ(tree.RowOf(node), row) << node->Rec().Name;
    if (!out.empty()) out += ' ';
    out += node->Rec().Name;
    if (node->ChildCount() > 0) out += "(" + Shape(tree, node) + ")";
  }
  return out;
}

// The first match in item order is returned, so names within one test tree must be unique. An
// unknown name gives null, which the tree's methods would take as a missing node.
TTreeNode* Named(const TNodeTree& tree, const std::string& name) {
  for (TTreeNode* node : tree.ItemOrder()) {
    if (node->Rec().Name == name) return node;
  }
  return nullptr;
}

std::string Names(const std::vector<TTreeNode*>& nodes) {
  std::string out;
  for (const TTreeNode* node : nodes) out += (out.empty() ? "" : " ") + node->Rec().Name;
  return out;
}

// One build case. The shape is the whole forest after both builds, so it also covers nodes that
// were there before.
struct TBuildRow {
  const char* name;
  TNodeRecords before;  // built first, as a tree that is already there
  TNodeRecords records;
  const char* shape;
};

class NodeTreeBuildTest : public ::testing::TestWithParam<TBuildRow> {};

TEST_P(NodeTreeBuildTest, RecordsLandUnderTheirParents) {
  const TBuildRow& row = GetParam();
  TNodeTree tree;
  tree.BuildTree(row.before);
  // A second build adds to the tree instead of replacing it, and its records can link with the
  // nodes already there in both directions.
  tree.BuildTree(row.records);
  EXPECT_EQ(Shape(tree), row.shape);
  // Landing under a parent, or staying on top for want of one, must not rewrite the parent code. A
  // node may come from either build, so both lists are searched for its name together with its
  // code.
  for (const TTreeNode* node : tree.ItemOrder()) {
    bool found = false;
    for (const TNodeRecords* list : {&row.before, &row.records}) {
      for (const TNodeRec& rec : *list) {
        found |= rec.Name == node->Rec().Name && rec.ParentCode == node->Rec().ParentCode;
      }
    }
    EXPECT_TRUE(found) << node->Rec().Name << ": the build keeps every parent code as given";
  }
}

// A parent code without a matching code leaves the node on top: F12 names 99, which nobody has.
// Matching is exact, so "A1" misses "a1" and " 01" misses "01". Among equal codes the later record
// wins, whether the child stands before or after it: X ends under K2 in both rows. A node that
// names itself stays on top. In a cycle one link has to stay open, as a node can't go below its
// own descendant: A names c, B names a and C names b give C(A(B)), with C's wish for b unmet.
const TBuildRow kBuildRows[] = {
    {"EmptyArrayOnAnEmptyTree", {}, {}, ""},
    {"EmptyArrayLeavesTheTree", {R("Root", "", ""), R("D1", "01", "")}, {}, "Root(D1)"},
    {"CompanyRootTakesTheEmptyParentCodes",
     {},
     {R("Root", "", ""), R("D1", "01", ""), R("D2", "0101", "01"), R("D3", "02", "")},
     "Root(D1(D2) D3)"},
    {"ChildBeforeItsParent", {}, {R("X", "B", "A"), R("Y", "A", "Z")}, "Y(X)"},
    {"OwnCodeAsParentStaysOnTop", {}, {R("Sub", "SUB1", "SUB1"), R("Folder", "7", "SUB1")}, "Sub(Folder)"},
    {"FoldersWithoutAVisibleParentStandBesideTheCategories",
     {},
     {R("Cat1", "SUB1", "SUB1"), R("Cat2", "SUB2", "SUB2"), R("F10", "10", "SUB1"), R("F11", "11", "10"),
      R("F12", "12", "99"), R("F13", "13", "SUB2"), R("F14", "14", "SUB9")},
     "Cat1(F10(F11)) Cat2(F13) F12 F14"},
    {"CodesMatchByteForByte",
     {},
     {R("Lower", "a1", "-"), R("Upper", "x", "A1"), R("Plain", "01", "-"), R("Blank", "y", " 01"),
      R("Trailing", "z", "01 "), R("Exact", "w", "01")},
     "Lower Upper Plain(Exact) Blank Trailing"},
    {"LastOfSeveralParentsWins", {}, {R("K1", "K", ""), R("K2", "K", ""), R("X", "x", "K")}, "K1 K2(X)"},
    {"ANewParentTakesChildrenFromAnEarlierSameCode",
     {},
     {R("K1", "K", ""), R("X", "x", "K"), R("K2", "K", "")},
     "K1 K2(X)"},
    {"MutualParents", {}, {R("A", "a", "b"), R("B", "b", "a")}, "A(B)"},
    {"ThreeCodeCycle", {}, {R("A", "a", "c"), R("B", "b", "a"), R("C", "c", "b")}, "C(A(B))"},
    {"ChildrenInTheOrderTheyMoved",
     {},
     {R("C2", "c2", "p"), R("C1", "c1", "p"), R("P", "p", ""), R("C3", "c3", "p")},
     "P(C2 C1 C3)"},
    {"ChainInReverse", {}, {R("D3", "3", "2"), R("D2", "2", "1"), R("D1", "1", "0")}, "D1(D2(D3))"},
    {"TreeNodesReceiveNewChildren", {R("P", "p", "")}, {R("C", "c", "p")}, "P(C)"},
    {"TreeNodesMoveUnderNewParents", {R("C", "c", "p")}, {R("P", "p", "")}, "P(C)"},
    {"TreeChildrenComeBeforeNewOnes",
     {R("C1", "c1", "p"), R("Q", "q", ""), R("C2", "c2", "p")},
     {R("P", "p", ""), R("C3", "c3", "p")},
     "Q P(C1 C2 C3)"},
    {"NestedTreeNodesMoveWithTheirSubtree",
     {R("K1", "K", ""), R("X", "x", "K"), R("Y", "y", "x")},
     {R("K2", "K", "")},
     "K1 K2(X(Y))"},
};

// gtest accepts only letters, digits and underscores in these names, and no duplicates, so a new
// row needs a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(Rows, NodeTreeBuildTest, ::testing::ValuesIn(kBuildRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST(NodeTreeTest, NodesKeepCopiesOfTheRecords) {
  TNodeTree tree;
  {
    // The inner block ends the records' life before the tree is read.
    TNodeRecords records{R("Cat", "SUB1", "SUB1", {"", "N", "", ""}),
                         R("Folder", "10", "SUB1", {"/d/10", "Y", "1", ";A;"}), R("Bare", "11", "10")};
    tree.BuildTree(records);
    // Overwriting first makes shared strings show as "changed", which reading freed memory might
    // not reveal.
    for (TNodeRec& rec : records) {
      rec.Name = "changed";
      rec.Extra.assign(1, "changed");
    }
  }  // the caller's records are gone
  const TTreeNode* folder = Named(tree, "Folder");
  ASSERT_NE(folder, nullptr);
  // Empty strings inside the list keep their places, and a record given without extras has an
  // empty list, not one filled up to four.
  EXPECT_EQ(folder->Rec().Extra, (std::vector<std::string>{"/d/10", "Y", "1", ";A;"}));
  EXPECT_EQ(Named(tree, "Cat")->Rec().Extra, (std::vector<std::string>{"", "N", "", ""}));
  EXPECT_TRUE(Named(tree, "Bare")->Rec().Extra.empty());
  EXPECT_EQ(Shape(tree), "Cat(Folder(Bare))");
}

// Root(D1(D2(D3)) D4), and one move on it per row.
TNodeRecords MoveTree() {
  // The root's code is the empty string, so a node moved directly under Root gets an empty parent
  // code, the same text a refused move leaves on D1.
  return {R("Root", "", ""), R("D1", "01", ""), R("D2", "0101", "01"), R("D3", "010101", "0101"),
          R("D4", "02", "")};
}

// One move on the tree of MoveTree. For a refused move, shape and parent code are those from
// before it.
struct TMoveRow {
  const char* name;
  const char* node;    // nullptr: a missing node
  const char* target;  // nullptr: a missing target
  bool moved;
  const char* shape;
  const char* parentCode;  // the node's afterwards
};

class NodeTreeMoveTest : public ::testing::TestWithParam<TMoveRow> {};

TEST_P(NodeTreeMoveTest, MovesUnderTheTargetOrChangesNothing) {
  const TMoveRow& row = GetParam();
  TNodeTree tree;
  tree.BuildTree(MoveTree());
  // The rows' shapes all start from this one, so a wrong start ends the test here instead of
  // blaming the move.
  ASSERT_EQ(Shape(tree), "Root(D1(D2(D3)) D4)");
  TTreeNode* node = row.node ? Named(tree, row.node) : nullptr;
  TTreeNode* target = row.target ? Named(tree, row.target) : nullptr;
  // The question comes before the move because it is about the tree as it stands then. Both calls
  // must agree in every row, including those with a null node or target.
  EXPECT_EQ(TNodeTree::CanMoveNode(node, target), row.moved) << "asked before a drop";
  EXPECT_EQ(tree.MoveNode(node, target), row.moved);
  EXPECT_EQ(Shape(tree), row.shape);
  // The row without a node has no parent code to compare; its empty string is only a filler.
  if (node) {
    EXPECT_EQ(node->Rec().ParentCode, row.parentCode);
  }
}

// A successful move appends the node as the target's last child and gives it the target's code as
// parent code: D4 under D3 gets 010101. Dropping a node on its present parent counts as moved as
// well: D1 goes behind D4, while D2, the only child of D1, stays where it is and the answer is
// still true. A target that is the node itself or lies below it is refused, since the branch would
// lose its link to the top.
const TMoveRow kMoveRows[] = {
    {"UnderAnotherBranch", "D2", "D4", true, "Root(D1 D4(D2(D3)))", "02"},
    {"UnderItsGrandparent", "D2", "Root", true, "Root(D1 D4 D2(D3))", ""},
    {"OntoItsParentBecomesTheLastChild", "D1", "Root", true, "Root(D4 D1(D2(D3)))", ""},
    {"OntoItsParentWhenAlreadyLast", "D2", "D1", true, "Root(D1(D2(D3)) D4)", "01"},
    {"DeepUnderAnotherBranch", "D4", "D3", true, "Root(D1(D2(D3(D4))))", "010101"},
    {"UnderItselfIsRefused", "D1", "D1", false, "Root(D1(D2(D3)) D4)", ""},
    {"UnderItsChildIsRefused", "D1", "D2", false, "Root(D1(D2(D3)) D4)", ""},
    {"UnderItsGrandchildIsRefused", "D1", "D3", false, "Root(D1(D2(D3)) D4)", ""},
    {"TheTopUnderItsDeepestIsRefused", "Root", "D3", false, "Root(D1(D2(D3)) D4)", ""},
    {"MissingTarget", "D2", nullptr, false, "Root(D1(D2(D3)) D4)", "01"},
    {"MissingNode", nullptr, "D4", false, "Root(D1(D2(D3)) D4)", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, NodeTreeMoveTest, ::testing::ValuesIn(kMoveRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST(NodeTreeTest, AddChildNodeAppendsUnderTheParentAndKeepsTheGivenParentCode) {
  TNodeTree tree;
  tree.BuildTree({R("Root", "", ""), R("D1", "01", ""), R("D2", "0101", "01")});
  // The place comes from the parent pointer, not from the code. Unlike a move, adding leaves the
  // record's parent code untouched, even if it names no node.
  TTreeNode* added = tree.AddChildNode(Named(tree, "D1"), R("D5", "0102", "as given", {"01"}));
  ASSERT_NE(added, nullptr);
  // The record names 01, the code of D1, yet it stays on top: only a build links nodes by their
  // codes.
  EXPECT_EQ(tree.AddChildNode(nullptr, R("Top", "9", "01"))->Parent(), nullptr) << "no parent: top level";
  EXPECT_EQ(Shape(tree), "Root(D1(D2 D5)) Top");
  EXPECT_EQ(added->Rec().ParentCode, "as given");
  EXPECT_EQ(added->Rec().Extra, (std::vector<std::string>{"01"}));
}

TEST(NodeTreeTest, UpdateNodeRewritesTheParentCodesOfTheOldCodeWithoutMovingAnything) {
  TNodeTree tree;
  tree.BuildTree({R("Root", "", ""), R("D1", "01", "", {"01"}), R("D2", "0101", "01"), R("D3", "02", "")});
  tree.AddChildNode(Named(tree, "D3"), R("Stray", "0201", "01"));  // names 01, hangs elsewhere
  // D1 changes from 01 to 09. The nodes that name 01 are found by their code, not by their place,
  // so Stray under D3 is rewritten as well as the real child D2.
  tree.UpdateNode(Named(tree, "D1"), R("D1new", "09", "", {}));
  EXPECT_EQ(Shape(tree), "Root(D1new(D2) D3(Stray))");
  EXPECT_EQ(Named(tree, "D1new")->Rec().Code, "09");
  EXPECT_TRUE(Named(tree, "D1new")->Rec().Extra.empty()) << "the new record's list replaces the old";
  EXPECT_EQ(Named(tree, "D2")->Rec().ParentCode, "09");
  EXPECT_EQ(Named(tree, "Stray")->Rec().ParentCode, "09");
  EXPECT_EQ(Named(tree, "D3")->Rec().ParentCode, "") << "the root's code did not change";

  // The node's own new parent code is rewritten too when it names its old code.
  tree.UpdateNode(Named(tree, "D3"), R("D3new", "03", "02", {"x"}));
  // D3 had the code 02 and its new record names 02 as parent, so that becomes 03 along with the
  // code. The node now names itself but still hangs under Root, as an update changes no links.
  EXPECT_EQ(Named(tree, "D3new")->Rec().ParentCode, "03");
  EXPECT_EQ(Named(tree, "D3new")->Rec().Extra, (std::vector<std::string>{"x"}));
  EXPECT_EQ(Shape(tree), "Root(D1new(D2) D3new(Stray))");
}

TEST(NodeTreeTest, DeleteNodeTakesTheWholeSubtree) {
  TNodeTree tree;
  tree.BuildTree({R("Root", "", ""), R("D1", "1", ""), R("D2", "2", "1"), R("D3", "3", "2"), R("D4", "4", "3"),
                  R("D5", "5", "")});
  // D2, D3 and D4 hang in a chain below D1, so the delete has to reach three levels down. D5 is a
  // sibling and stays.
  tree.DeleteNode(Named(tree, "D1"));
  EXPECT_EQ(Shape(tree), "Root(D5)");
  EXPECT_EQ(Names(tree.ItemOrder()), "Root D5");
  // Deleting null changes nothing; Root is still there for the next call, which takes D5 with it
  // and leaves an empty tree.
  tree.DeleteNode(nullptr);
  tree.DeleteNode(Named(tree, "Root"));
  EXPECT_TRUE(tree.Empty());
}

TEST(NodeTreeTest, OrderAndAncestry) {
  TNodeTree tree;
  tree.BuildTree({R("A", "a", ""), R("B", "b", "a"), R("C", "c", "b"), R("D", "d", "a"), R("E", "e", "")});
  // The tree is A(B(C) D) E. The order goes down a branch before its next sibling, so C comes
  // before D; Descendants follows the same order and leaves out the node it starts from.
  EXPECT_EQ(Names(tree.ItemOrder()), "A B C D E");
  EXPECT_EQ(Names(TNodeTree::Descendants(Named(tree, "A"))), "B C D");
  EXPECT_EQ(Names(TNodeTree::Descendants(Named(tree, "E"))), "");
  EXPECT_TRUE(Named(tree, "C")->IsBelow(Named(tree, "A")));
  EXPECT_FALSE(Named(tree, "A")->IsBelow(Named(tree, "A"))) << "a node is not below itself";
  EXPECT_FALSE(Named(tree, "D")->IsBelow(Named(tree, "B")));
  EXPECT_FALSE(Named(tree, "A")->IsBelow(nullptr));
}

TEST(NodeTreeTest, ClearThenBuildAgain) {
  TNodeTree tree;
  tree.BuildTree(MoveTree());
  // The same codes are built again afterwards, so a node or code left over from the first build
  // would show up in the final shape.
  tree.Clear();
  EXPECT_TRUE(tree.Empty());
  EXPECT_TRUE(tree.ItemOrder().empty());
  tree.BuildTree(MoveTree());
  EXPECT_EQ(Shape(tree), "Root(D1(D2(D3)) D4)");
}

// Writes down each report, with what the tree looks like at that moment.
class TRecordingListener : public TNodeTreeListener {
 public:
  // Only a reference is kept, and the tree is read inside the reports, so the tree must outlive
  // the listener's use.
  explicit TRecordingListener(const TNodeTree& tree) : tree_(tree) {}
  std::vector<std::string> calls;

  void NodeInserting(const TTreeNode* parent, int row) override {
    // The count is taken before the node is in: "insert top 1 of 1" means one node stands there
    // and the new one will get row 1.
    calls.push_back("insert " + NameOf(parent) + " " + std::to_string(row) + " of " +
                    std::to_string(tree_.ChildCount(parent)));
  }
  void NodeInserted() override { calls.push_back("inserted"); }
  void NodeMoving(const TTreeNode* node, const TTreeNode* target, int row) override {
    // Parent and row are still the old ones here. The new row is counted with the node still in
    // its old place, so moving the first of two siblings to the end gives row 2, not 1.
    calls.push_back("move " + NameOf(node) + " from " + NameOf(node->Parent()) + " " +
                    std::to_string(tree_.RowOf(node)) + " to " + NameOf(target) + " " + std::to_string(row));
  }
  void NodeMoved(const TTreeNode* node) override {
    // By now the links are changed, so the parent printed is the new one.
    calls.push_back("moved " + NameOf(node) + " under " + NameOf(node->Parent()));
  }
  void NodeRemoving(const TTreeNode* node) override {
    // The node must still be in the tree at this moment, or its row could not be asked for.
    calls.push_back("remove " + NameOf(node) + " at " + std::to_string(tree_.RowOf(node)));
  }
  void NodeRemoved() override { calls.push_back("removed"); }
  void NodeChanged(const TTreeNode* node) override { calls.push_back("change " + NameOf(node)); }
  // The sizes before and after show that the first report comes while the nodes still exist and
  // the second when they are gone.
  void TreeClearing() override { calls.push_back("clearing " + std::to_string(tree_.ItemOrder().size())); }
  void TreeCleared() override { calls.push_back("cleared " + std::to_string(tree_.ItemOrder().size())); }

 private:
  static std::string NameOf(const TTreeNode* node) { return node ? node->Rec().Name : "top"; }
  const TNodeTree& tree_;
};

using TCalls = std::vector<std::string>;

TEST(NodeTreeTest, TheListenerHearsEachChangeBeforeAndAfter) {
  TNodeTree tree;
  TRecordingListener listener(tree);
  tree.SetListener(&listener);
  tree.BuildTree({R("A", "a", ""), R("B", "b", "a")});
  // A build puts records at the top first and then moves them: B is inserted at top row 1 and goes
  // to A as row 0, though its parent came before it.
  EXPECT_EQ(listener.calls, (TCalls{"insert top 0 of 0", "inserted", "insert top 1 of 1", "inserted",
                                    "move B from top 1 to A 0", "moved B under A"}));

  listener.calls.clear();
  tree.AddChildNode(Named(tree, "A"), R("C", "c", "a"));
  tree.MoveNode(Named(tree, "B"), Named(tree, "A"));  // to the end among its own siblings
  // B leaves row 0 for the end behind C. Its parent code stays "a", so no change is reported with
  // the move.
  EXPECT_EQ(listener.calls, (TCalls{"insert A 1 of 1", "inserted", "move B from A 0 to A 2", "moved B under A"}));

  listener.calls.clear();
  tree.MoveNode(Named(tree, "B"), Named(tree, "A"));  // already the last child: nothing to tell
  tree.MoveNode(Named(tree, "A"), Named(tree, "B"));  // refused
  tree.MoveNode(Named(tree, "A"), nullptr);
  // A listener that got a "moving" report without a real move would be left waiting for the end of
  // it, so moves that change nothing stay silent.
  EXPECT_EQ(listener.calls, TCalls{});

  tree.MoveNode(Named(tree, "C"), Named(tree, "B"));
  // C's parent code goes from a to b. That is reported as a change of its own, ahead of the move.
  EXPECT_EQ(listener.calls, (TCalls{"change C", "move C from A 0 to B 0", "moved C under B"}));

  listener.calls.clear();
  tree.UpdateNode(Named(tree, "B"), R("B2", "b2", "a"));
  // The report already prints the new name, so it comes after the record is replaced. C follows
  // because its parent code was rewritten from b to b2.
  EXPECT_EQ(listener.calls, (TCalls{"change B2", "change C"})) << "C named the old code";

  listener.calls.clear();
  tree.DeleteNode(Named(tree, "B2"));
  tree.Clear();
  tree.Clear();
  // C goes with B2 but gets no report of its own: one removal stands for the whole subtree. Only A
  // is left for the first Clear, and clearing an empty tree tells nothing.
  EXPECT_EQ(listener.calls, (TCalls{"remove B2 at 0", "removed", "clearing 1", "cleared 0"}));
}

}  // namespace
}  // namespace arv::test
