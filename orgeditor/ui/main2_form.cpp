/*
 * Runs the editor window between its widgets and the TOrgEditor, which holds the current node, the
 * staff list and the entry panel. A handler that needs the entry fields first copies them into the
 * panel; it then calls the editor, and ShowState redraws the window from what the editor now
 * holds. Selection changes in the tree come back through TreeViewDepartChange, which ends in
 * ShowState too. Drags begin in the event filter, which also records the drop. If the constructor
 * returns early, editor_ and the widget pointers stay null.
 */
#include "arv/orgeditor/main2_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/dpt_edit_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/widgets/arv_base_tree.h"
#include "editor_widgets.h"

namespace arv {

using namespace orgui;

namespace {

void ErrorBox(std::string_view text) {
  ShowMessageBox(GbkText(text), GbkText(orgtexts::ErrorCaption), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

// The rear sheet is drawn first, so the white fill of the front one covers the overlap. A
// one-pixel outline reaches y + height, so the front sheet's lower edge is on row 5 + 16 = 21, the
// last of the 22.
QPixmap DragPicture(bool severalItems) {
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(DarkBlue);
  p.setBrush(Qt::white);
  if (severalItems) p.drawRect(6, 1, 14, 16);
  p.drawRect(2, 5, 14, 16);
  return pixmap;
}

}  // namespace

TFormMain2::TFormMain2(TFormMain2Deps deps, QWidget* parent) : QDialog(parent), deps_(std::move(deps)) {
  if (!deps_.Connect) deps_.Connect = [](const TDbConfig& c) { return ConnectOrgDatabase(c); };
  if (!deps_.Store || !LoadEditorConfig(*deps_.Store, config_)) {
    // Without its installation the editor has nothing to work on.
    ErrorBox(orgtexts::FilesDamaged);
    return;
  }
  db_ = deps_.Connect(config_.Database);
  if (!db_) {
    ErrorBox(orgtexts::ConnectFailed);
    return;
  }
  // The tree comes before the editor, which is handed the address of its nodes, and BuildWindow
  // comes last because it needs both.
  TreeViewDepart = new TArvBaseTree(this);
  TOrgEditorDeps editorDeps;
  editorDeps.Db = db_.get();
  editorDeps.Tree = &TreeViewDepart->Nodes();
  editorDeps.CompName = config_.CompName;
  if (deps_.Now) editorDeps.Now = deps_.Now;
  editor_ = std::make_unique<TOrgEditor>(std::move(editorDeps));
  BuildWindow();
}

// The editor goes before the view that holds its tree.
TFormMain2::~TFormMain2() = default;

// Showing the window runs FormShow, which uses editor_ without a test, so a window that is not
// ready must not get that far.
int TFormMain2::exec() { return Ready() ? QDialog::exec() : QDialog::Rejected; }

void TFormMain2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored; going
  // on would reload the tree and put the selection back on the root.
  if (event->spontaneous()) return;
  // The frame's centre less pos() is the centre's offset from the top left corner. With no frame,
  // 686 x 527 has its centre at (342, 263), so an available area of 1920 x 1040 from the origin,
  // centre (959, 519), puts the window at (617, 256).
  if (QScreen* where = screen()) move(where->availableGeometry().center() - frameGeometry().center() + pos());
  FormShow();
}

void TFormMain2::FormShow() {
  editor_->LoadTree();
  TreeViewDepart->SetCurrentNode(editor_->Root());
  TreeViewDepart->collapseAll();
  TreeViewDepart->expand(TreeViewDepart->IndexOf(editor_->Root()));
  StatusCompany->setText(FromGbk(config_.CompName));
  // Called directly as well, so that labels, buttons and list are filled even if setting the
  // current node above reported no change.
  TreeViewDepartChange(editor_->CurrentNode());
}

void TFormMain2::TreeViewDepartChange(TTreeNode* node) {
  // When the editor chose the node itself and the tree only follows, the two are already equal and
  // SelectNode is not called again.
  if (node != editor_->CurrentNode()) editor_->SelectNode(node);
  const bool department = TOrgEditor::IsDepartment(node);
  IMG_MOD->setVisible(department);
  IMG_DEL->setVisible(department);
  StatusNode->setText(node ? FromGbk(node->Rec().Name) : QString());
  ShowState();
}

// If tree and editor disagree, this call only moves the tree and returns; the tree's signal leads
// to a second call, which finds them equal and does the rest.
void TFormMain2::ShowState() {
  if (TreeViewDepart->CurrentNode() != editor_->CurrentNode()) {
    TreeViewDepart->SetCurrentNode(editor_->CurrentNode());  // reports back through TreeViewDepartChange
    return;
  }
  if (shownList_ != editor_->ListVersion()) {
    shownList_ = editor_->ListVersion();
    // Changing the rows can move the grid's current cell, and its handler would then pass the
    // editor a row that nobody chose.
    const QSignalBlocker block(DBGridStuff);
    const auto& staff = editor_->Staff();
    DBGridStuff->setRowCount(static_cast<int>(staff.size()));
    for (std::size_t i = 0; i < staff.size(); ++i) {
      DBGridStuff->setItem(static_cast<int>(i), 0, new QTableWidgetItem(FromGbk(staff[i].Code)));
      DBGridStuff->setItem(static_cast<int>(i), 1, new QTableWidgetItem(FromGbk(staff[i].Name)));
    }
  }
  {
    // The row goes from the editor to the grid here, so the grid's signal is held back; ShowPanel
    // fills the fields once, below.
    const QSignalBlocker block(DBGridStuff);
    if (editor_->CurrentRow() >= 0) {
      DBGridStuff->setCurrentCell(editor_->CurrentRow(), 0);
    } else {
      DBGridStuff->setCurrentCell(-1, -1);
    }
  }
  ShowPanel();
}

void TFormMain2::ShowPanel() {
  const TStaffPanel& panel = editor_->Panel();
  Ed_Code->setText(FromGbk(panel.Code));
  Ed_Name->setText(FromGbk(panel.Name));
  auto* sexes = RB_M->group();
  // An exclusive group does not let its checked button be unchecked, so neither sex could be
  // shown; the rule is lifted while both buttons are set.
  sexes->setExclusive(false);
  RB_M->setChecked(panel.Sex == TSex::Male);
  RB_F->setChecked(panel.Sex == TSex::Female);
  sexes->setExclusive(true);
  CB_ResetPwd->setChecked(panel.ResetPassword);
  BTN_MOD->setVisible(panel.RowButtons);
  BTN_DEL->setVisible(panel.RowButtons);
}

// Must run before AddStaff or ChangeStaff, because the ShowState that follows overwrites the
// fields from the panel. Text that has no GBK form is taken as empty.
void TFormMain2::TakePanel() {
  TStaffPanel& panel = editor_->Panel();
  panel.Code = ToGbk(Ed_Code->text()).value_or("");
  panel.Name = ToGbk(Ed_Name->text()).value_or("");
  panel.Sex = RB_M->isChecked() ? TSex::Male : RB_F->isChecked() ? TSex::Female : TSex::None;
  panel.ResetPassword = CB_ResetPwd->isChecked();
}

void TFormMain2::Focus(TFocus focus) {
  if (focus == TFocus::Code) Ed_Code->setFocus();
  if (focus == TFocus::Name) Ed_Name->setFocus();
}

void TFormMain2::N1Click() {
  if (!editor_->CanEditDepartments()) return;
  TFormDptEdit dialog(*editor_, TDptMode::Add, editor_->CurrentNode(), this);
  dialog.exec();
  ShowState();
}

void TFormMain2::N4Click() {
  if (!editor_->CanEditDepartments() || !TOrgEditor::IsDepartment(editor_->CurrentNode())) return;
  TFormDptEdit dialog(*editor_, TDptMode::Rename, editor_->CurrentNode(), this);
  dialog.exec();
  // A rename leaves the same node current, so TreeViewDepartChange does not run and the label is
  // set here.
  StatusNode->setText(FromGbk(editor_->CurrentNode()->Rec().Name));
  ShowState();
}

void TFormMain2::N2Click() {
  editor_->DeleteDepartment();
  ShowState();
}

void TFormMain2::PopupMenu1Popup() {
  const bool department = TOrgEditor::IsDepartment(editor_->CurrentNode());
  N4->setEnabled(department);
  N2->setEnabled(department);
}

void TFormMain2::BTN_ADDClick() {
  TakePanel();
  const TFocus focus = editor_->AddStaff();
  ShowState();
  Focus(focus);
}

void TFormMain2::BTN_MODClick() {
  // Alt+M gets here even while BTN_MOD is hidden, so the row is tested again.
  if (editor_->CurrentRow() < 0) return;
  TakePanel();
  const TFocus focus = editor_->ChangeStaff();
  ShowState();
  Focus(focus);
}

void TFormMain2::BTN_DELClick() {
  editor_->DeleteStaff();
  ShowState();
}

void TFormMain2::BitBtn1Click() {
  if (deps_.Browser) deps_.Browser->OpenUrl(QUrl(QString::fromStdString(EditorWebAddress(config_))));
  accept();
}

void TFormMain2::keyPressEvent(QKeyEvent* event) {
  // The window has no cancel button: Escape closes nothing.
  if (event->key() == Qt::Key_Escape) return;
  // BitBtn1 is not an auto-default button, so Enter would not press it without this, even with the
  // focus on it.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == BitBtn1) {
    BitBtn1->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- Drag and drop: a department onto another node, a staff row onto a department ----

bool TFormMain2::eventFilter(QObject* watched, QEvent* event) {
  if (editor_ && watched == TreeViewDepart->viewport() && TreeDragEvent(event)) return true;
  if (editor_ && PressAndMove(watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool TFormMain2::PressAndMove(QObject* watched, QEvent* event) {
  const bool tree = watched == TreeViewDepart->viewport();
  const bool grid = watched == DBGridStuff->viewport();
  if (!tree && !grid) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    pressPos_ = press->position().toPoint();
    // The right button selects a node but never arms a drag.
    pressed_ = press->button() == Qt::LeftButton;
    // A press of either button selects the node under the pointer, for the menu and a drag.
    if (tree) {
      if (TTreeNode* node = TreeViewDepart->NodeAt(pressPos_)) TreeViewDepart->SetCurrentNode(node);
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease) pressed_ = false;
  if (event->type() != QEvent::MouseMove || !pressed_) return false;
  auto* move = static_cast<QMouseEvent*>(event);
  // Short moves are swallowed so that the view does not select along the way. With a drag distance
  // of 10, a move of 6 across and 3 down counts 9 and starts nothing.
  if ((move->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return true;
  // Cleared before the drag, whose loop may take the button's release, so that a later move does
  // not start another one.
  pressed_ = false;
  if (tree) {
    TTreeNode* node = TreeViewDepart->NodeAt(pressPos_);
    if (node && editor_->StartDepartmentDrag(node)) StartDrag(TreeViewDepart->viewport(), node->ChildCount() > 0);
  } else {
    const QModelIndex index = DBGridStuff->indexAt(pressPos_);
    if (index.isValid() && editor_->StartStaffDrag(index.row())) {
      ShowState();
      StartDrag(DBGridStuff->viewport(), false);
    }
  }
  return true;
}

// The mime data is empty and only marks the drag as this window's own; what is dragged is held by
// the editor. EndDrag therefore comes after RunDrop, and it also runs when the drag was cancelled.
void TFormMain2::StartDrag(QWidget* source, bool withChildren) {
  auto* drag = new QDrag(source);
  auto* mime = new QMimeData;
  mime->setData(DragFormat, QByteArray());
  drag->setMimeData(mime);
  drag->setPixmap(DragPicture(withChildren));
  dragging_ = true;
  drag->exec(Qt::MoveAction);
  dragging_ = false;
  // The question is asked once the drag has ended, never inside the drag's own loop.
  if (dropPending_) RunDrop();
  editor_->EndDrag();
}

bool TFormMain2::TreeDragEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      // Entering asks only whether a drag of this window is under way; whether a node can take it
      // is decided on each move.
      if (enter->mimeData()->hasFormat(DragFormat) && editor_->DragKind() != TDragKind::None) {
        enter->acceptProposedAction();
      } else {
        enter->ignore();
      }
      return true;
    }
    case QEvent::DragMove: {
      auto* over = static_cast<QDragMoveEvent*>(event);
      TTreeNode* node = TreeViewDepart->NodeAt(over->position().toPoint());
      if (over->mimeData()->hasFormat(DragFormat) && editor_->CanDrop(node)) {
        over->acceptProposedAction();
      } else {
        over->ignore();
      }
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasFormat(DragFormat)) return false;
      dropTarget_ = TreeViewDepart->NodeAt(drop->position().toPoint());
      dropPending_ = true;
      drop->acceptProposedAction();
      // While StartDrag is waiting in its loop it runs the drop itself afterwards; otherwise
      // nobody would, so it is done at once.
      if (!dragging_) RunDrop();
      return true;
    }
    default:
      return false;
  }
}

// Both members are cleared first, so events handled while Drop is at work find no drop still
// pending.
void TFormMain2::RunDrop() {
  dropPending_ = false;
  TTreeNode* target = dropTarget_;
  dropTarget_ = nullptr;
  editor_->Drop(target);  // no node under the pointer: the drag just ends
  ShowState();
}

}  // namespace arv
