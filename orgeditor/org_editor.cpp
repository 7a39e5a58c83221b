/*
 * Keeps the department tree and the database in step: delete and move run their statements first
 * and make the change in the tree only once these succeeded. A selection passes through
 * SelectNode, which sets the current node and code and has the staff list read. A drag starts by
 * setting drag_ (and dragged_ for a department), CanDrop judges a target, and Drop asks, acts and
 * clears the state.
 */
#include "arv/orgeditor/org_editor.h"

#include <chrono>
#include <random>

#include "arv/orgeditor/org_statements.h"
#include "editor_boxes.h"

namespace arv {
namespace {

int ClockDigit() {
  std::minstd_rand generator(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The remainder by 9 keeps the digit in 0..8.
  return static_cast<int>(generator() % 9);
}

orgsql::TCodes SubtreeCodes(const TTreeNode* node) {
  // The node's own code comes first, so the list is never empty, as the IN lists built from it
  // need.
  orgsql::TCodes codes{node->Rec().Code};
  for (const TTreeNode* below : TNodeTree::Descendants(node)) codes.push_back(below->Rec().Code);
  return codes;
}

}  // namespace

// Db and Tree must be set and must outlive the editor, which keeps references to them.
TOrgEditor::TOrgEditor(TOrgEditorDeps deps)
    : db_(*deps.Db),
      tree_(*deps.Tree),
      compName_(std::move(deps.CompName)),
      now_(deps.Now ? std::move(deps.Now) : LocalStampNow),
      randomDigit_(deps.RandomDigit ? std::move(deps.RandomDigit) : ClockDigit) {}

void TOrgEditor::LoadTree() {
  const std::optional<TOrgRows> rows = db_.OpenQuery(orgsql::SelectDepartments());
  // Both pointers are dropped before the tree is cleared, so that neither is left pointing at a
  // node of the old tree.
  current_ = nullptr;
  root_ = nullptr;
  tree_.Clear();
  TNodeRecords records;
  // The company root has an empty code, which is how IsDepartment tells it from a department, and
  // it goes in first so that it can be fetched as top node 0.
  records.push_back(TNodeRec{"", "", compName_, {GbkText(orgtexts::RootExtra)}});
  for (std::size_t i = 0; rows && i < rows->Count(); ++i)
    records.push_back(TNodeRec{rows->Field(i, "CODE"), rows->Field(i, "PARENTCODE"), rows->Field(i, "NAME"),
                               {rows->Field(i, "ROOTCODE")}});
  tree_.BuildTree(records);
  root_ = tree_.Child(nullptr, 0);
  // A department whose parent code names no department stays at the top after the build.
  std::vector<TTreeNode*> orphans;
  for (int i = 0; i < tree_.ChildCount(nullptr); ++i) {
    TTreeNode* top = tree_.Child(nullptr, i);
    if (!top->Rec().ParentCode.empty()) orphans.push_back(top);
  }
  // Collected first and deleted afterwards, as deleting inside the loop would shift the child
  // indexes.
  for (TTreeNode* orphan : orphans) tree_.DeleteNode(orphan);
  SelectNode(root_);
}

std::string TOrgEditor::RootCodeFor(const TTreeNode* node) const {
  if (!IsDepartment(node)) return {};
  while (IsDepartment(node->Parent())) node = node->Parent();
  // With 10 under the company root, 11 under 10 and 12 under 11, a call for 12 climbs to 10, whose
  // parent is no department, and returns 10.
  return node->Rec().Code;
}

void TOrgEditor::SelectNode(TTreeNode* node) {
  ++selections_;
  current_ = node;
  // The company root and a null node both give the empty code, which lists the staff without
  // department.
  currentCode_ = node ? node->Rec().Code : std::string();
  LoadStaff();
}

bool TOrgEditor::CanEditDepartments() const {
  if (current_) return true;
  orgboxes::Error(orgtexts::OperationFailed);
  return false;
}

void TOrgEditor::DeleteDepartment() {
  TTreeNode* node = current_;
  if (!node) {
    orgboxes::Error(orgtexts::SelectDepartment);
    return;
  }
  if (!IsDepartment(node)) return;  // the company root is no department
  if (!orgboxes::Ask(orgtexts::AskDeleteDepartment)) return;
  const orgsql::TCodes codes = SubtreeCodes(node);
  if (!db_.ExecSql(orgsql::ClearStaffDepartments(codes))) {
    orgboxes::Error(orgtexts::OperationFailed);
    return;
  }
  if (!db_.ExecSql(orgsql::DeleteDepartments(codes))) {
    orgboxes::Error(orgtexts::OperationFailed);
    RefreshStaff();  // its staff have left it all the same
    return;
  }
  // A view that follows the tree selects the node that takes the deleted one's place while it goes;
  // without one the parent is selected.
  TTreeNode* parent = node->Parent();
  const unsigned before = selections_;
  // Cleared first, so that nothing called during the deletion meets a pointer to the node that is
  // going.
  current_ = nullptr;
  tree_.DeleteNode(node);
  if (selections_ == before) SelectNode(parent);
}

std::optional<std::string> TOrgEditor::FreshCode() {
  return FreshDepartmentCode(now_(), randomDigit_, [this](const std::string& code) { return DepartmentExists(code); });
}

std::optional<bool> TOrgEditor::DepartmentExists(const std::string& code) {
  const std::optional<TOrgRows> rows = db_.OpenQuery(orgsql::SelectDepartmentCode(code));
  if (!rows) return std::nullopt;
  return rows->Count() > 0;
}

// ---- Drag and drop ----

bool TOrgEditor::StartDepartmentDrag(TTreeNode* node) {
  drag_ = IsDepartment(node) ? TDragKind::Department : TDragKind::None;
  dragged_ = drag_ == TDragKind::Department ? node : nullptr;
  return drag_ == TDragKind::Department;
}

bool TOrgEditor::StartStaffDrag(int row) {
  drag_ = TDragKind::None;
  dragged_ = nullptr;
  if (row < 0 || row >= static_cast<int>(staff_.size())) return false;
  ShowRow(row);
  drag_ = TDragKind::Staff;
  return true;
}

bool TOrgEditor::CanDrop(const TTreeNode* target) const {
  if (!target) return false;
  switch (drag_) {
    case TDragKind::Department:
      return target != dragged_->Parent() && TNodeTree::CanMoveNode(dragged_, target);
    case TDragKind::Staff:
      return row_ >= 0 && target != current_;
    case TDragKind::None:
      break;
  }
  return false;
}

void TOrgEditor::Drop(TTreeNode* target) {
  if (target && CanDrop(target)) {
    if (drag_ == TDragKind::Department) DropDepartment(target);
    if (drag_ == TDragKind::Staff) DropStaff(target);
  }
  EndDrag();
}

void TOrgEditor::DropDepartment(TTreeNode* target) {
  if (!orgboxes::AskDrop(orgtexts::AskMoveDepartment, dragged_->Rec().Name, target->Rec().Name)) return;
  // A failed move may have rebuilt the tree, so neither dragged_ nor target may be read after it.
  if (MoveDepartment(dragged_, target) == 2) orgboxes::DropFailed(orgtexts::MoveDepartmentFailed, MB_OK);
}

int TOrgEditor::MoveDepartment(TTreeNode* node, TTreeNode* target) {
  // Checked before anything is written, so that no drop can store a cycle of parents.
  if (!IsDepartment(node) || !TNodeTree::CanMoveNode(node, target)) return 2;
  const orgsql::TCodes codes = SubtreeCodes(node);
  // Under a department the moved nodes take that branch's root code; under the company root the
  // moved department becomes its own. If 20 holds 21, a drop on top department 10 gives both the
  // root code 10, and a drop on the company root gives both 20.
  const std::string rootCode = IsDepartment(target) ? RootCodeFor(target) : node->Rec().Code;
  if (!db_.ExecSql(orgsql::SetParentCode(node->Rec().Code, target->Rec().Code))) return 2;
  if (!db_.ExecSql(orgsql::SetRootCode(rootCode, codes))) {
    // The new parent is stored while the root codes are not: show what the database holds.
    LoadTree();
    return 2;
  }
  tree_.MoveNode(node, target);
  // The moved nodes keep the root code the database now holds, for departments added below them.
  std::vector<TTreeNode*> moved = TNodeTree::Descendants(node);
  moved.insert(moved.begin(), node);
  for (TTreeNode* each : moved) {
    TNodeRec rec = each->Rec();
    rec.Extra = {rootCode};
    tree_.UpdateNode(each, rec);
  }
  return 0;
}

// ---- Helpers of both halves ----

std::string SexText(TSex sex) {
  switch (sex) {
    case TSex::Male:
      return GbkText(orgtexts::Male);
    case TSex::Female:
      return GbkText(orgtexts::Female);
    case TSex::None:
      break;
  }
  return {};
}

// Any other text becomes None, and a change saved with None stores the empty text.
TSex SexOf(std::string_view gbk) {
  if (gbk == GbkText(orgtexts::Male)) return TSex::Male;
  if (gbk == GbkText(orgtexts::Female)) return TSex::Female;
  return TSex::None;
}

}  // namespace arv
