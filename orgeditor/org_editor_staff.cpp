// The staff half of TOrgEditor: the list of the selected node, the panel, add, change, delete and
// the move of a member to another department, each recorded in ASYSLOG.
#include "arv/orgeditor/field_rules.h"
#include "arv/orgeditor/org_editor.h"
#include "arv/orgeditor/org_statements.h"
#include "editor_boxes.h"

namespace arv {

using orgboxes::Error;

// Text and key are the same code, so the result fits that code alone and must be made anew when
// the code changes.
std::string InitialPassword(std::string_view storedCode) { return ScrambleText(storedCode, storedCode); }

std::optional<std::string> PasswordAfterChange(std::string_view oldCode, std::string_view newCode,
                                               std::string_view stored, bool reset) {
  if (reset) return InitialPassword(newCode);
  if (oldCode == newCode || stored.empty()) return std::nullopt;
  const std::string plain = UnscrambleText(oldCode, stored);
  // Scrambling the plain text again must give the stored text; if it does not, the stored text is
  // no password under oldCode and is left alone.
  if (ScrambleText(oldCode, plain) != stored) return std::nullopt;
  // With old code A1 and new code B2, a plain a1 counts as the initial password and becomes B2,
  // while xyz stays xyz and is scrambled under B2.
  if (GbkUpperAscii(plain) == oldCode) return InitialPassword(newCode);
  return ScrambleText(newCode, plain);
}

void TOrgEditor::LoadStaff() {
  const std::optional<TOrgRows> rows = db_.OpenQuery(orgsql::SelectStaffOf(currentCode_));
  // Emptied even when the read failed, so the list never goes on showing the staff of the node
  // selected before.
  staff_.clear();
  for (std::size_t i = 0; rows && i < rows->Count(); ++i)
    staff_.push_back(TStaffRow{rows->Field(i, "STUFFID"), rows->Field(i, "NAME"), rows->Field(i, "SEX"),
                               rows->Field(i, "DEPARTCODE")});
  ++listVersion_;
  row_ = -1;
  staffCode_.clear();
  if (staff_.empty()) {
    ClearPanel();
    panel_.RowButtons = false;
    return;
  }
  ShowRow(0);
}

void TOrgEditor::ClearPanel() {
  panel_.Code.clear();
  panel_.Name.clear();
}

void TOrgEditor::ShowRow(int row) {
  // A row outside the list changes nothing; the current row stays.
  if (row < 0 || row >= static_cast<int>(staff_.size())) return;
  row_ = row;
  const TStaffRow& member = staff_[static_cast<std::size_t>(row)];
  staffCode_ = member.Code;
  panel_.Code = member.Code;
  panel_.Name = member.Name;
  panel_.Sex = SexOf(member.Sex);
  panel_.RowButtons = true;
}

void TOrgEditor::LocateStaff(const std::string& code) {
  // The member itself, else the first whose code begins with it, else the first row.
  int found = -1;
  for (std::size_t i = 0; i < staff_.size() && found < 0; ++i)
    if (staff_[i].Code == code) found = static_cast<int>(i);
  for (std::size_t i = 0; i < staff_.size() && found < 0; ++i)
    if (staff_[i].Code.compare(0, code.size(), code) == 0) found = static_cast<int>(i);
  // LoadStaff has already shown row 0, so only a later row needs showing. If A1 is gone and the
  // list holds A0 and A10, the second pass finds A10 in row 1.
  if (found > 0) ShowRow(found);
}

void TOrgEditor::RefreshStaff() {
  // Copied because LoadStaff empties staffCode_ and then sets it to the first row's code.
  const std::string remembered = staffCode_;
  LoadStaff();
  LocateStaff(remembered);
}

std::optional<bool> TOrgEditor::StaffExists(const std::string& code) {
  const std::optional<TOrgRows> rows = db_.OpenQuery(orgsql::SelectStaffCode(code));
  if (!rows) return std::nullopt;
  return rows->Count() > 0;
}

void TOrgEditor::WriteLog(const std::string& text) {
  // A log entry that fails never undoes or stops the operation it records.
  db_.ExecSql(orgsql::InsertLog(text));
}

// The trimmed fields, checked as the statements will store them: the code in upper case, and free
// unless it is ownCode. False with the field to focus.
bool TOrgEditor::CheckPanel(const std::string& ownCode, std::string& code, std::string& name, TFocus& focus) {
  code = TrimText(panel_.Code);
  name = TrimText(panel_.Name);
  focus = TFocus::Code;
  if (code.empty()) {
    Error(orgtexts::StaffCodeEmpty);
    return false;
  }
  if (!FieldHolds(code, StaffCodeField)) {
    Error(orgtexts::Note3);
    return false;
  }
  focus = TFocus::Name;
  if (name.empty()) {
    Error(orgtexts::StaffNameEmpty);
    return false;
  }
  if (!FieldHolds(name, StaffNameField)) {
    Error(orgtexts::Note3);
    return false;
  }
  // Raised to upper case before the lookup, so that the test for a taken code sees the text that
  // will be stored.
  code = GbkUpperAscii(code);
  focus = TFocus::Code;
  const std::optional<bool> exists = StaffExists(code);
  if (!exists) {
    Error(orgtexts::OperationFailed);
    return false;
  }
  // An add passes the empty ownCode, which a checked code never equals, so an existing code is
  // refused; a change may keep its own.
  if (*exists && code != ownCode) {
    Error(orgtexts::StaffCodeTaken);
    return false;
  }
  return true;
}

TFocus TOrgEditor::AddStaff() {
  std::string code, name;
  TFocus focus = TFocus::None;
  if (!CheckPanel({}, code, name, focus)) return focus;
  const orgsql::TStaffValues values{code, currentCode_, name, SexText(panel_.Sex), InitialPassword(code)};
  if (!db_.ExecSql(orgsql::InsertStaff(values))) {
    Error(orgtexts::OperationFailed);
    return TFocus::None;
  }
  WriteLog(orgsql::StaffLogText(code, name, orgsql::TStaffLog::Added));
  // Makes RefreshStaff go to the new member instead of the one shown before.
  staffCode_ = code;
  RefreshStaff();
  // Ready for the next member.
  panel_.RowButtons = false;
  ClearPanel();
  return TFocus::Code;
}

TFocus TOrgEditor::ChangeStaff() {
  if (row_ < 0) return TFocus::None;
  std::string code, name;
  TFocus focus = TFocus::None;
  // Kept as the key of the stored password and of the row to update, since the panel may hold a
  // new code.
  const std::string oldCode = staffCode_;
  if (!CheckPanel(oldCode, code, name, focus)) return focus;
  std::string stored;
  // Only a new code without a reset needs the stored password; in the other cases
  // PasswordAfterChange returns before it looks at it.
  if (!panel_.ResetPassword && code != oldCode) {
    const std::optional<TOrgRows> rows = db_.OpenQuery(orgsql::SelectStaffPassword(oldCode));
    if (!rows) {
      Error(orgtexts::OperationFailed);
      return TFocus::None;
    }
    stored = rows->Field(0, "PASSWORD");
  }
  const std::optional<std::string> password = PasswordAfterChange(oldCode, code, stored, panel_.ResetPassword);
  // The empty text fills the field when no password is to be written; UpdateStaff then leaves the
  // column out.
  const orgsql::TStaffValues values{code, currentCode_, name, SexText(panel_.Sex), password.value_or("")};
  if (!db_.ExecSql(orgsql::UpdateStaff(oldCode, values, password.has_value()))) {
    Error(orgtexts::OperationFailed);
    return TFocus::None;
  }
  WriteLog(orgsql::StaffLogText(code, name, orgsql::TStaffLog::Changed));
  // Cleared only after success, so a failed change still has the request when it is tried again.
  panel_.ResetPassword = false;
  staffCode_ = code;
  RefreshStaff();
  return TFocus::None;
}

void TOrgEditor::DeleteStaff() {
  if (row_ < 0) return;
  if (!orgboxes::Ask(orgtexts::AskDeleteStaff)) return;
  const TStaffRow member = staff_[static_cast<std::size_t>(row_)];
  if (!db_.ExecSql(orgsql::DeleteStaff(member.Code))) {
    Error(orgtexts::OperationFailed);
    return;
  }
  WriteLog(orgsql::StaffLogText(member.Code, TrimText(member.Name), orgsql::TStaffLog::Deleted));
  LoadStaff();
  ClearPanel();
  panel_.Sex = TSex::Male;
}

void TOrgEditor::DropStaff(TTreeNode* target) {
  const TStaffRow member = staff_[static_cast<std::size_t>(row_)];
  if (member.DepartCode == target->Rec().Code) return;
  if (!orgboxes::AskDrop(orgtexts::AskMoveStaff, member.Name, target->Rec().Name)) return;
  if (!db_.ExecSql(orgsql::MoveStaff(member.Code, target->Rec().Code))) {
    orgboxes::DropFailed(orgtexts::MoveStaffFailed, MB_OK | MB_ICONERROR);
    return;
  }
  WriteLog(orgsql::StaffLogText(member.Code, TrimText(member.Name), orgsql::TStaffLog::Changed));
  // The selected node stays the same, so the moved member is no longer listed and LocateStaff
  // falls back to a code that begins alike or to the first row.
  RefreshStaff();
}

}  // namespace arv
