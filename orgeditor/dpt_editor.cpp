/*
 * Carries out a confirmation of the department dialog: it checks the trimmed fields, runs the
 * statement and then brings the tree in line. Confirm() makes the checks both modes share and
 * passes on to Add() or Rename(), whose result tells the dialog whether to close and where to put
 * the focus. The tree changes only after the statement has succeeded, so a failure leaves it as it
 * was.
 */
#include "arv/orgeditor/dpt_editor.h"

#include "arv/orgeditor/field_rules.h"
#include "arv/orgeditor/org_statements.h"
#include "editor_boxes.h"

namespace arv {

using orgboxes::Error;

TDptEditor::TDptEditor(TOrgEditor& editor, TDptMode mode, TTreeNode* node) : editor_(editor), mode_(mode), node_(node) {
  // Renaming reads the node's record here, so node must not be null.
  if (mode_ == TDptMode::Rename) {
    CodeField = node_->Rec().Code;
    NameField = node_->Rec().Name;
  }
}

std::string TDptEditor::Caption() const {
  return std::string(mode_ == TDptMode::Add ? orgtexts::DeptAddCaption : orgtexts::DeptRenameCaption);
}

TDptEditor::TResult TDptEditor::Confirm() {
  bool generated = false;
  if (mode_ == TDptMode::Add && TrimText(CodeField).empty()) {
    const std::optional<std::string> fresh = editor_.FreshCode();
    if (!fresh) {
      Error(orgtexts::OperationFailed);
      return {};
    }
    CodeField = *fresh;
    generated = true;
  }
  const std::string code = TrimText(CodeField);
  const std::string name = TrimText(NameField);
  if (code.empty()) {
    Error(orgtexts::DeptCodeEmpty);
    return {false, TFocus::Code};
  }
  if (name.empty()) {
    Error(orgtexts::DeptNameEmpty);
    return {false, TFocus::Name};
  }
  // Bytes are counted in GBK, so the limit of 16 holds eight Chinese characters. The code is
  // checked in Add() only, because renaming does not write it.
  if (!FieldHolds(name, DeptNameField)) {
    Error(orgtexts::OperationFailed);
    return {false, TFocus::Name};
  }
  return mode_ == TDptMode::Add ? Add(code, name, generated) : Rename(name);
}

// Success also returns close = false: the fields are emptied and the focus goes to the name, ready
// for the next department under the same node.
TDptEditor::TResult TDptEditor::Add(const std::string& code, const std::string& name, bool generated) {
  if (!FieldHolds(code, DeptCodeField)) {
    Error(orgtexts::OperationFailed);
    return {false, TFocus::Code};
  }
  // The flag is true only when this same confirmation created the code. If the insert then fails,
  // the code stays in the field and the next confirmation looks it up like a typed one.
  if (!generated) {
    const std::optional<bool> exists = editor_.DepartmentExists(code);
    // No value means the lookup itself failed, which must not be taken for a free code.
    if (!exists) {
      Error(orgtexts::OperationFailed);
      return {};
    }
    if (*exists) {
      Error(orgtexts::DeptCodeTaken);
      return {false, TFocus::Code};
    }
  }
  const std::string& parentCode = node_->Rec().Code;
  // Directly under the company root each department is its own root.
  const std::string rootCode = TOrgEditor::IsDepartment(node_) ? editor_.RootCodeFor(node_) : code;
  if (!editor_.Db().ExecSql(orgsql::InsertDepartment(code, name, rootCode, parentCode))) {
    Error(orgtexts::OperationFailed);
    return {};
  }
  editor_.Tree().AddChildNode(node_, TNodeRec{code, parentCode, name, {rootCode}});
  CodeField.clear();
  NameField.clear();
  return {false, TFocus::Name};
}

TDptEditor::TResult TDptEditor::Rename(const std::string& name) {
  // The department is addressed by the node's stored code, not by CodeField, so an edited field
  // could not rename another one.
  if (!editor_.Db().ExecSql(orgsql::RenameDepartment(node_->Rec().Code, name))) {
    Error(orgtexts::OperationFailed);
    return {};
  }
  // Working on a copy keeps the code, parent and remaining data of the record; only the name is
  // replaced.
  TNodeRec rec = node_->Rec();
  rec.Name = name;
  editor_.Tree().UpdateNode(node_, rec);
  return {true, TFocus::None};
}

}  // namespace arv
