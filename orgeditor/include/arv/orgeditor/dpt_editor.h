// The department dialog's logic: add departments below a node, one after the other, or rename a
// department. Each confirmation writes ADEPART at once and then the tree.
#pragma once

#include <string>

#include "arv/orgeditor/org_editor.h"

namespace arv {

enum class TDptMode { Add, Rename };

class TDptEditor {
 public:
  // node: the selected node (the parent-to-be when adding, the department when renaming).
  TDptEditor(TOrgEditor& editor, TDptMode mode, TTreeNode* node);

  TDptMode Mode() const { return mode_; }
  std::string Caption() const;  // UTF-8
  bool CodeEditable() const { return mode_ == TDptMode::Add; }

  // The fields, GBK; the code shown at opening when renaming, the name too.
  std::string CodeField;
  std::string NameField;

  struct TResult {
    bool close = false;
    TFocus focus = TFocus::None;
  };
  // An empty code field is filled with a fresh code, which stays there when the insert fails.
  TResult Confirm();

 private:
  TResult Add(const std::string& code, const std::string& name, bool generated);
  TResult Rename(const std::string& name);

  TOrgEditor& editor_;
  TDptMode mode_;
  TTreeNode* node_;
};

}  // namespace arv
