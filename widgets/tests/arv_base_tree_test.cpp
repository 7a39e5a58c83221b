// The tree view of coded records, driven offscreen: the view follows every change row by row (Qt's
// model tester watches), keeps its selection through moves and rebuilds without holding on to old
// nodes, answers the pointer, and shows GBK captions whole with their pictures.
#include "arv/widgets/arv_base_tree.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

// Takes the caption first and in UTF-8; the record holds it as GBK.
TNodeRec R(std::string_view name, std::string code, std::string parentCode, std::vector<std::string> extra = {}) {
  return TNodeRec{std::move(code), std::move(parentCode), Gbk(name), std::move(extra)};
}

// The view's rows as text, "A(B(C) D) E", from the model alone.
std::string ModelShape(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
  std::string out;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    // Each index must lead back to the parent it was asked from, so every shape comparison also
    // checks the model's parent().
    EXPECT_EQ(model.parent(index), parent);
    if (!out.empty()) out += ' ';
    out += model.data(index).toString().toStdString();
    if (model.rowCount(index) > 0) out += "(" + ModelShape(model, index) + ")";
  }
  return out;
}

TTreeNode* Named(const TNodeTree& tree, std::string_view name) {
  // Gives the first node with that caption, or nullptr. The captions within one tree therefore
  // have to differ for a lookup to be clear.
  for (TTreeNode* node : tree.ItemOrder()) {
    if (node->Rec().Name == Gbk(name)) return node;
  }
  return nullptr;
}

// Warnings Qt writes while it lives: the model tester's failures and Qt's own model complaints.
class TQtWarnings {
 public:
  TQtWarnings() {
    // Qt's message handler is a plain function without an object, so the living instance is
    // reached through this static pointer. Only one may exist at a time.
    current_ = this;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~TQtWarnings() {
    // The earlier handler goes back in before the pointer is cleared, so later messages no longer
    // come here.
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  std::vector<std::string> messages;

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug and info messages are dropped; warnings and anything graver are kept and fail the test
    // in TearDown.
    if (type != QtDebugMsg && type != QtInfoMsg && current_) current_->messages.push_back(text.toStdString());
  }
  static inline TQtWarnings* current_ = nullptr;
  QtMessageHandler previous_ = nullptr;
};

// Gives each test a fresh tree with a model tester on it and records every change of the current
// node in changes_. Members are built in the order written and destroyed in reverse, so warnings_
// outlives the tree and the tester, and the tester goes before the model it watches.
class ArvBaseTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  ArvBaseTreeTest() {
    // A fixed size keeps the geometry the same from run to run; with five rows it leaves free
    // space below the last one.
    tree_.resize(240, 320);
    QObject::connect(&tree_, &TArvBaseTree::CurrentNodeChanged, [this](TTreeNode* node) { changes_.push_back(node); });
  }
  // Root(研发部(测试组(自动化)) 财务部)
  static TNodeRecords Records() {
    // The first record has an empty code, and the records with an empty parent code hang under it.
    // The others name their parent by its code, as 0101 names 01.
    return {R("总公司", "", ""), R("研发部", "01", ""), R("测试组", "0101", "01"),
            R("自动化", "010101", "0101"), R("财务部", "02", "")};
  }
  TTreeNode* N(std::string_view name) const { return Named(tree_.Nodes(), name); }
  bool Expanded(std::string_view name) const { return tree_.isExpanded(tree_.IndexOf(N(name))); }

  TQtWarnings warnings_;  // made first: it sees the tester's reports to the end
  TArvBaseTree tree_;
  // Warning mode reports a broken model rule as a Qt message instead of aborting, so warnings_ can
  // collect it.
  QAbstractItemModelTester tester_{tree_.model(), QAbstractItemModelTester::FailureReportingMode::Warning};
  std::vector<TTreeNode*> changes_;

  void TearDown() override {
    for (const std::string& message : warnings_.messages) ADD_FAILURE() << "Qt: " << message;
  }
};

TEST_F(ArvBaseTreeTest, TheViewFollowsEveryChange) {
  tree_.show();
  tree_.Nodes().BuildTree(Records());
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部(测试组(自动化)) 财务部)");
  EXPECT_TRUE(Expanded("总公司") && Expanded("测试组")) << "a node that received children by a move is expanded";

  // Everything is closed first, so that the expansions checked below can only come from the
  // changes that follow.
  tree_.collapseAll();
  TTreeNode* added = tree_.Nodes().AddChildNode(N("财务部"), R("会计科", "0201", "02"));
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部(测试组(自动化)) 财务部(会计科))");
  EXPECT_TRUE(Expanded("财务部")) << "the new child shows";
  EXPECT_EQ(tree_.NodeOf(tree_.IndexOf(added)), added);

  // The node takes its child 自动化 along, its parent code becomes that of 会计科, and the target, a
  // leaf until now, opens.
  EXPECT_TRUE(tree_.Nodes().MoveNode(N("测试组"), N("会计科")));
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部 财务部(会计科(测试组(自动化))))");
  EXPECT_TRUE(Expanded("会计科"));
  EXPECT_EQ(N("测试组")->Rec().ParentCode, "0201");

  // 自动化 now lies three levels below 财务部, so this move would make a ring. It has to be refused with
  // both the shape and the parent code left as they were.
  EXPECT_FALSE(tree_.Nodes().MoveNode(N("财务部"), N("自动化"))) << "under its own descendant";
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部 财务部(会计科(测试组(自动化))))");
  EXPECT_EQ(N("财务部")->Rec().ParentCode, "");

  // The code 01 stays and only the caption changes, so the node is looked up by its new name
  // afterwards.
  tree_.Nodes().UpdateNode(N("研发部"), R("产品部", "01", ""));
  EXPECT_EQ(tree_.model()->data(tree_.IndexOf(N("产品部"))).toString(), QStringLiteral("产品部"));

  tree_.Nodes().DeleteNode(N("会计科"));
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(产品部 财务部)");
  // Six nodes less 会计科, 测试组 and 自动化, since a deletion takes the whole branch.
  EXPECT_EQ(tree_.Nodes().ItemOrder().size(), 3u);
}

TEST_F(ArvBaseTreeTest, MovesAndBuildsLeaveTheCurrentNodeAlone) {
  tree_.show();
  tree_.Nodes().BuildTree(Records());
  tree_.SetCurrentNode(N("测试组"));
  // Setting the current node raises exactly one change. The list is then emptied so that the moves
  // are judged alone.
  ASSERT_EQ(changes_, (std::vector<TTreeNode*>{N("测试组")}));
  changes_.clear();

  EXPECT_TRUE(tree_.Nodes().MoveNode(N("测试组"), N("财务部")));  // the current node itself
  EXPECT_TRUE(tree_.Nodes().MoveNode(N("财务部"), N("研发部")));  // its parent
  // BuildTree adds to the nodes already there. The move before gave 财务部 the parent code 01, so it
  // goes under the newest node with that code and takes its branch along, while the older 研发部 is
  // left without children.
  tree_.Nodes().BuildTree({R("新部门", "01", "")});  // a second 01: its children move under it
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部 新部门(财务部(测试组(自动化))))");
  EXPECT_EQ(tree_.CurrentNode(), N("测试组"));
  EXPECT_TRUE(tree_.selectionModel()->isSelected(tree_.IndexOf(N("测试组"))));
  EXPECT_TRUE(changes_.empty()) << "moves raise no change of the current node";
}

// The node that takes the current node's place, for each way it can go.
TEST_F(ArvBaseTreeTest, DeletingTheCurrentNodeHandsTheSelectionOn) {
  // The rows show the order of choice: the next sibling of the deleted node, else the one before
  // it, else its parent. What counts is the deleted node, not the current one: with 自动化 current
  // and 研发部 deleted, the selection goes to 财务部.
  const struct {
    const char* current;
    const char* deleted;
    const char* next;  // nullptr: none is left
  } rows[] = {
      {"测试组", "测试组", "研发部"},   // alone under its parent
      {"研发部", "研发部", "财务部"},   // the first of two
      {"财务部", "财务部", "研发部"},   // the last of two
      {"自动化", "研发部", "财务部"},   // deep below the deleted node
      {"自动化", "测试组", "研发部"},
      {"财务部", "总公司", nullptr},
  };
  tree_.show();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.current) + " / " + row.deleted);
    // Needed on every round, because BuildTree would add to what the last deletion left.
    tree_.Nodes().Clear();
    tree_.Nodes().BuildTree(Records());
    tree_.SetCurrentNode(N(row.current));
    changes_.clear();
    tree_.Nodes().DeleteNode(N(row.deleted));
    // One change and no more, even if the current node goes as part of a larger branch; passing
    // through nodes that are about to be deleted would show up here.
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], row.next ? N(row.next) : nullptr);
    EXPECT_EQ(tree_.CurrentNode(), changes_[0]);
  }
  // The last row deleted the root, so this part begins with an empty tree.
  tree_.SetCurrentNode(nullptr);
  tree_.Nodes().BuildTree(Records());
  tree_.SetCurrentNode(N("财务部"));
  changes_.clear();
  tree_.Nodes().DeleteNode(N("研发部"));
  EXPECT_TRUE(changes_.empty()) << "another node went";
  EXPECT_EQ(tree_.CurrentNode(), N("财务部"));
}

TEST_F(ArvBaseTreeTest, RebuildWhileItemsAndRecordsAreHeld) {
  tree_.show();
  {
    const TNodeRecords records = Records();
    tree_.Nodes().BuildTree(records);
  }  // the caller's records are gone; the nodes hold their own
  tree_.SetCurrentNode(N("自动化"));
  // Persistent indexes are followed by the model through its changes, so they show whether
  // clearing really gives up the old nodes or leaves indexes pointing at them.
  const QPersistentModelIndex heldDeep(tree_.IndexOf(N("自动化")));
  const QPersistentModelIndex heldTop(tree_.IndexOf(N("总公司")));
  // A copy, not a reference: it has to stay readable after its node is gone.
  const TNodeRec heldRecord = N("自动化")->Rec();
  EXPECT_FALSE(tree_.grab().isNull());  // painted with those items
  changes_.clear();

  tree_.Nodes().Clear();
  EXPECT_FALSE(heldDeep.isValid());
  EXPECT_FALSE(heldTop.isValid());
  EXPECT_EQ(tree_.CurrentNode(), nullptr);
  // Unlike the deletion of the current node, which reports its successor or nullptr, clearing is
  // silent. A listener has to ask CurrentNode() after it.
  EXPECT_TRUE(changes_.empty()) << "clearing raises no change";
  EXPECT_EQ(tree_.model()->rowCount(), 0);

  {
    TNodeRecords again = Records();
    again.push_back(R("人事部", "03", ""));
    tree_.Nodes().BuildTree(again);
    // Emptied right after the build, so that the painting below would show nodes that still lean
    // on the caller's records.
    again.clear();
  }
  EXPECT_FALSE(tree_.grab().isNull());
  EXPECT_EQ(ModelShape(*tree_.model()), "总公司(研发部(测试组(自动化)) 财务部 人事部)");
  EXPECT_EQ(heldRecord.Name, Gbk("自动化"));
  EXPECT_EQ(heldRecord.ParentCode, "0101");
  EXPECT_FALSE(heldDeep.isValid()) << "an index of an old node never comes back";

  tree_.SetCurrentNode(N("人事部"));
  EXPECT_EQ(changes_, (std::vector<TTreeNode*>{N("人事部")}));
}

TEST_F(ArvBaseTreeTest, APressSelectsTheNodeUnderThePointer) {
  tree_.show();
  tree_.Nodes().BuildTree(Records());
  // The click needs a window that is really on screen and laid out, hence the wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
  const QRect rect = tree_.visualRect(tree_.IndexOf(N("财务部")));
  ASSERT_TRUE(rect.isValid());
  EXPECT_EQ(tree_.NodeAt(rect.center()), N("财务部"));
  // The same x as the hit above, two pixels above the lower edge of the viewport, so only the
  // height differs.
  EXPECT_EQ(tree_.NodeAt(QPoint(rect.center().x(), tree_.viewport()->height() - 2)), nullptr)
      << "below the last row";
  QTest::mouseClick(tree_.viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(tree_.CurrentNode(), N("财务部"));
  ASSERT_FALSE(changes_.empty());
  // Only the last change is compared; earlier ones during the click would not fail the test.
  EXPECT_EQ(changes_.back(), N("财务部"));
}

QPixmap Square(const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return pixmap;
}

int CountColour(const QImage& image, const QRect& rect, QRgb colour) {
  int count = 0;
  // right() and bottom() of a QRect are the last pixels inside it, so both loops include them. The
  // rectangle has to lie within the image.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    // The comparison is exact and adds 1 for each match, so a blended edge pixel does not count.
    for (int x = rect.left(); x <= rect.right(); ++x) count += image.pixel(x, y) == colour;
  }
  return count;
}

// Every character of the text has a glyph in the font it is drawn with (or its fallback).
bool AllGlyphsPresent(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  bool any = false;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 glyph : run.glyphIndexes()) {
      // Glyph 0 is the one a font draws for a character it lacks, usually an empty box.
      if (glyph == 0) return false;
      any = true;
    }
  }
  // Without a single glyph the answer is false, so empty text does not pass as complete.
  return any;
}

// Long Chinese captions with the pictures of the net disk. Too narrow a tree scrolls and keeps every
// caption whole; a wide one is saved in <build>/widgets/tests/shots for a look.
TEST_F(ArvBaseTreeTest, CjkCaptionsShowWholeWithTheirPictures) {
  // Strong colours that differ from each other, so that counting pixels tells which picture was
  // drawn.
  const QRgb category = qRgb(200, 0, 0), folder = qRgb(255, 0, 255), folderSelected = qRgb(0, 255, 0);
  QIcon categoryIcon(Square(QColor(category)));
  QIcon folderIcon(Square(QColor(folder)));
  // A second pixmap for the selected state lets the test see whether the view passes that state on
  // to the icon.
  folderIcon.addPixmap(Square(QColor(folderSelected)), QIcon::Selected);
  tree_.SetNodeIcons([&](const TNodeRec& rec) {
    return rec.Code.find("SUB") != std::string::npos ? categoryIcon : folderIcon;
  });
  // The two categories have SUB in their codes and name themselves as parent; the three folders
  // have plain numbers. The icon choice above and isFolder below rest on that difference.
  tree_.Nodes().BuildTree({R("规章制度", "SUB1", "SUB1"), R("人事管理规定汇编（二〇〇五年修订）", "10", "SUB1"),
                           R("财务报销流程与票据要求", "11", "10"), R("网络硬盘", "SUB2", "SUB2"),
                           R("部门共享文档", "12", "SUB2")});
  // The deepest caption is made current, so one folder has to show its selected picture and the
  // other two the normal one.
  tree_.SetCurrentNode(N("财务报销流程与票据要求"));
  tree_.resize(150, 200);
  tree_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
  QApplication::processEvents();

  const auto captionRect = [this](const TTreeNode* node) { return tree_.visualRect(tree_.IndexOf(node)); };
  EXPECT_GT(tree_.horizontalScrollBar()->maximum(), 0) << "the narrow tree scrolls";
  for (TTreeNode* node : tree_.Nodes().ItemOrder()) {
    const QModelIndex index = tree_.IndexOf(node);
    SCOPED_TRACE(index.data().toString().toStdString());
    // The delegate is asked for its size with an option filled in by hand. Caption and picture
    // both have to be switched on in features, or the hint would leave out their width and the
    // comparison would prove little.
    QStyleOptionViewItem option;
    option.initFrom(&tree_);
    option.font = tree_.font();
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.decorationSize = tree_.iconSize().isValid() ? tree_.iconSize() : QSize(16, 16);
    // A row at least as wide as the hint has room for the whole caption, so nothing is shortened.
    EXPECT_GE(captionRect(node).width(), tree_.itemDelegate()->sizeHint(option, index).width()) << "no ellipsis";
    EXPECT_TRUE(AllGlyphsPresent(index.data().toString(), tree_.font())) << "a CJK font is there";
  }

  tree_.resize(320, 140);
  QApplication::processEvents();
  // In RGB32 each pixel reads back with full alpha, as qRgb makes it, so the colours can be
  // compared directly.
  const QImage shot = tree_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  QDir().mkpath(QStringLiteral(ARV_SHOT_DIR));
  EXPECT_TRUE(shot.save(QStringLiteral(ARV_SHOT_DIR "/arv_base_tree.png")));
  const qreal ratio = shot.devicePixelRatio();
  for (TTreeNode* node : tree_.Nodes().ItemOrder()) {
    SCOPED_TRACE(tree_.IndexOf(node).data().toString().toStdString());
    const QRect rect = captionRect(node);
    ASSERT_LE(rect.right(), tree_.viewport()->width()) << "the whole caption in the picture";
    // visualRect counts in logical units and the image in device pixels. At a ratio of 2, a row at
    // (10, 20) of 100 by 18 becomes one at (20, 40) of 200 by 36.
    const QRect pixels(rect.topLeft() * ratio, rect.size() * ratio);
    const bool isFolder = node->Rec().Code.find("SUB") == std::string::npos;
    const bool selected = node == tree_.CurrentNode();
    // A 16 by 16 picture has 256 pixels at ratio 1; asking for more than 100 leaves room for a
    // smaller drawing but not for a stray match.
    EXPECT_GT(CountColour(shot, pixels, isFolder ? (selected ? folderSelected : folder) : category), 100)
        << "the node's picture";
    if (isFolder) {
      // The picture of the other state must be missing altogether, so a folder that drew both
      // would fail.
      EXPECT_EQ(CountColour(shot, pixels, selected ? folder : folderSelected), 0);
    }
  }
}

}  // namespace
}  // namespace arv::test
