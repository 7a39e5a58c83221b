// The organisation editor's logic behind its window: the department tree (its company root, the
// departments under it, delete and move), the staff of the selected node (add, change, delete,
// move to another department) and the staff panel's state. Every change is written to the
// database at once and then made in the tree, so that tree and tables stay in step without a
// reload. Questions and failures go through ShowMessageBox; the window shows what this holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "arv/common/node_tree.h"
#include "arv/orgeditor/department_code.h"
#include "arv/orgeditor/org_database.h"

namespace arv {

enum class TSex { None, Male, Female };

struct TStaffRow {
  std::string Code;  // GBK, as the list read them
  std::string Name;
  std::string Sex;
  std::string DepartCode;
};

// The staff panel: the fields as the user typed them (GBK) and what the panel shows.
struct TStaffPanel {
  std::string Code;
  std::string Name;
  TSex Sex = TSex::Male;
  bool ResetPassword = false;  // the next change gives the initial password again
  bool RowButtons = false;     // change and delete are offered
};

enum class TFocus { None, Code, Name };
enum class TDragKind { None, Department, Staff };

struct TOrgEditorDeps {
  TOrgDatabase* Db = nullptr;
  TNodeTree* Tree = nullptr;  // the view's tree
  std::string CompName;       // GBK
  std::function<TLocalStamp()> Now = LocalStampNow;
  std::function<int()> RandomDigit;  // 0..8; default: from the clock
};

class TOrgEditor {
 public:
  explicit TOrgEditor(TOrgEditorDeps deps);

  // ---- The tree ----
  // The tree anew from ADEPART under the company root (a failed read leaves the root alone);
  // departments whose parent code names no department are left out with everything below them.
  // Selects the company root.
  void LoadTree();
  TTreeNode* Root() const { return root_; }
  static bool IsDepartment(const TTreeNode* node) { return node && !node->Rec().Code.empty(); }
  // The code of the top department above or at node (the root code its departments get); the
  // empty text for the company root.
  std::string RootCodeFor(const TTreeNode* node) const;

  // The selected node changed: its staff are listed.
  void SelectNode(TTreeNode* node);
  TTreeNode* CurrentNode() const { return current_; }
  const std::string& CurrentCode() const { return currentCode_; }

  // The selected department with everything below it; its staff are left without department
  // first, so that a failure midway never leaves staff of a department that is gone.
  void DeleteDepartment();
  // The dialog's opening test: a node must be selected.
  bool CanEditDepartments() const;

  // ---- The staff list ----
  const std::vector<TStaffRow>& Staff() const { return staff_; }
  bool ListOpen() const { return !staff_.empty(); }
  int CurrentRow() const { return row_; }
  // Counts the list's reads, so that a window redraws it only when it changed.
  unsigned ListVersion() const { return listVersion_; }
  // The list moved to the row: its member fills the panel.
  void ShowRow(int row);
  // The list read again, staying on the current member when it is still there.
  void RefreshStaff();

  TStaffPanel& Panel() { return panel_; }
  const TStaffPanel& Panel() const { return panel_; }
  // From the panel's fields; the field to focus afterwards.
  TFocus AddStaff();
  TFocus ChangeStaff();
  void DeleteStaff();

  // ---- Drag and drop ----
  TDragKind DragKind() const { return drag_; }
  void EndDrag() {
    drag_ = TDragKind::None;
    dragged_ = nullptr;
  }
  // False (the drag is cancelled) for the company root or no node.
  bool StartDepartmentDrag(TTreeNode* node);
  // False (cancelled) without such a row.
  bool StartStaffDrag(int row);
  bool CanDrop(const TTreeNode* target) const;
  // Asks, then moves what is dragged under target; the drag ends.
  void Drop(TTreeNode* target);
  // 0 done, 2 a statement failed (or the move is impossible and nothing was written).
  int MoveDepartment(TTreeNode* node, TTreeNode* target);

  // ---- For the department dialog ----
  TOrgDatabase& Db() { return db_; }
  TNodeTree& Tree() { return tree_; }
  std::optional<std::string> FreshCode();
  // Whether a department of this code exists; nullopt when the read failed.
  std::optional<bool> DepartmentExists(const std::string& code);

 private:
  void LoadStaff();
  void ClearPanel();
  void LocateStaff(const std::string& code);
  std::optional<bool> StaffExists(const std::string& code);
  void WriteLog(const std::string& text);
  bool CheckPanel(const std::string& ownCode, std::string& code, std::string& name, TFocus& focus);
  void DropStaff(TTreeNode* target);
  void DropDepartment(TTreeNode* target);

  TOrgDatabase& db_;
  TNodeTree& tree_;
  std::string compName_;
  std::function<TLocalStamp()> now_;
  std::function<int()> randomDigit_;

  TTreeNode* root_ = nullptr;
  TTreeNode* current_ = nullptr;
  std::string currentCode_;
  unsigned selections_ = 0;

  std::vector<TStaffRow> staff_;
  int row_ = -1;
  std::string staffCode_;  // the current row's STUFFID
  unsigned listVersion_ = 0;
  TStaffPanel panel_;

  TDragKind drag_ = TDragKind::None;
  TTreeNode* dragged_ = nullptr;
};

std::string SexText(TSex sex);  // GBK
TSex SexOf(std::string_view gbk);

// The initial password of a staff code as stored: the code itself, scrambled under it, so that the
// code the list shows is the password that logs in.
std::string InitialPassword(std::string_view storedCode);

// What a change of the member oldCode to newCode writes as password, given the stored one; nullopt
// writes none. A change keeps the member's password unless reset asks for the initial one. The
// password is scrambled under the code, so a new code needs it again under the new key: a
// password of the member's own is carried over, one that is still the initial password (the old
// code, in any letter case) becomes the new code's, and a stored text that is no scrambled
// password stays as it is.
std::optional<std::string> PasswordAfterChange(std::string_view oldCode, std::string_view newCode,
                                               std::string_view stored, bool reset);

}  // namespace arv
