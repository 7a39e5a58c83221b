// TFormMain2, "初始数据录入": the department tree on the left, the staff of the selected node on the
// right. Made at the installer's last page and as the whole of Seedfill; it finds its installation
// through the product key and reaches the OA database on a connection of its own.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "arv/orgeditor/editor_config.h"
#include "arv/orgeditor/org_editor.h"
#include "arv/platform/core/key_store.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace arv {

class TArvBaseTree;
class TUrlOpener;

struct TFormMain2Deps {
  const TKeyStore* Store = nullptr;  // the product key
  TUrlOpener* Browser = nullptr;     // opens the web OA at the finish
  // The editor's connection; default ConnectOrgDatabase.
  std::function<std::unique_ptr<TOrgDatabase>(const TDbConfig&)> Connect;
  std::function<TLocalStamp()> Now;  // default: the local clock
};

class TFormMain2 : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: reads the installation and connects. When its files are damaged or the database
  // cannot be reached the user has been told and the window is not Ready().
  explicit TFormMain2(TFormMain2Deps deps, QWidget* parent = nullptr);
  ~TFormMain2() override;

  bool Ready() const { return editor_ != nullptr; }
  // What the window's own drags carry; drops of anything else are refused.
  static constexpr const char* DragFormat = "application/x-arvona-orgeditor";
  // Runs the window modally; at once Rejected when it is not Ready().
  int exec() override;

  TOrgEditor& Editor() { return *editor_; }
  const TEditorConfig& Config() const { return config_; }

  // The handlers of the buttons, menu items and keys.
  void N1Click();  // 添加子部门
  void N4Click();  // 修改部门
  void N2Click();  // 删除部门
  void BTN_ADDClick();
  void BTN_MODClick();
  void BTN_DELClick();
  void BitBtn1Click();  // 完成
  void PopupMenu1Popup();

  TArvBaseTree* TreeViewDepart = nullptr;
  QTableWidget* DBGridStuff = nullptr;
  QLineEdit* Ed_Code = nullptr;
  QLineEdit* Ed_Name = nullptr;
  QRadioButton* RB_M = nullptr;
  QRadioButton* RB_F = nullptr;
  QCheckBox* CB_ResetPwd = nullptr;
  QAbstractButton* IMG_ADD = nullptr;
  QAbstractButton* IMG_MOD = nullptr;
  QAbstractButton* IMG_DEL = nullptr;
  QAbstractButton* BTN_ADD = nullptr;
  QAbstractButton* BTN_MOD = nullptr;
  QAbstractButton* BTN_DEL = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N4 = nullptr;
  QAction* N2 = nullptr;
  QLabel* StatusNode = nullptr;     // panel 0: the selected node's name
  QLabel* StatusCompany = nullptr;  // panel 1: the company

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildLeftPanel(QWidget* panel);
  void BuildRightPanel(QWidget* panel);
  void FormShow();
  void TreeViewDepartChange(TTreeNode* node);
  // The window shows what the editor holds: the current node, the list, the panel.
  void ShowState();
  void ShowPanel();
  void TakePanel();
  void Focus(TFocus focus);
  void StartDrag(QWidget* source, bool withChildren);
  bool TreeDragEvent(QEvent* event);
  bool PressAndMove(QObject* watched, QEvent* event);
  void RunDrop();

  TFormMain2Deps deps_;
  TEditorConfig config_;
  std::unique_ptr<TOrgDatabase> db_;
  std::unique_ptr<TOrgEditor> editor_;
  unsigned shownList_ = 0;
  QPoint pressPos_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool dropPending_ = false;
  TTreeNode* dropTarget_ = nullptr;
};

}  // namespace arv
