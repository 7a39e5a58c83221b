/*
 * Creates the window's controls at fixed pixel positions and connects them to the form's handlers.
 * BuildWindow runs once, from the constructor, when the tree and the editor already exist; it has
 * each side panel filled by its own builder and then adds the finish button, the status line, the
 * shortcuts and the tab order. The tree is only moved into its panel here, while the grid and the
 * fields are made here. Positions inside a panel count from that panel's corner, and many follow
 * from the constants below, so a changed size has to be followed through the sums.
 */
#include "arv/orgeditor/main2_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "arv/widgets/arv_base_tree.h"
#include "editor_widgets.h"

// The window's controls, where they stand and how they look.
namespace arv {

using namespace orgui;

namespace {

constexpr int kWidth = 686;
constexpr int kHeight = 527;
constexpr int kLeftWidth = 257;
constexpr int kPanelTop = 4;
// The panels end at 4 + 459 = 463 and the status line starts at 527 - 20 = 507, which leaves 44
// pixels for the finish button, standing from 472 to 498.
constexpr int kPanelHeight = 459;
constexpr int kStatusHeight = 20;

// The caption and its rule take 22 + 5 = 27 pixels, which is why the tree and the grid both start
// at y 27.
QLabel* Heading(QWidget* panel, std::string_view text, int width) {
  auto* heading = new QLabel(Ui(text), panel);
  heading->setGeometry(0, 0, width, 22);
  heading->setAlignment(Qt::AlignCenter);
  Fill(heading, PaleBlue);
  auto* rule = new QWidget(panel);
  rule->setGeometry(0, 22, width, 5);
  Fill(rule, DarkBlue);
  return heading;
}

// Base is the background an item view paints behind its items; the rest of the widget's palette is
// kept.
void SetBase(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  widget->setPalette(palette);
}

}  // namespace

void TFormMain2::BuildWindow() {
  setWindowTitle(Ui(orgtexts::Caption));
  setFont(EditorFont());
  setFixedSize(kWidth, kHeight);
  Fill(this, DarkBlue);

  auto* left = new QWidget(this);
  left->setGeometry(4, kPanelTop, kLeftWidth, kPanelHeight);
  Fill(left, LightBlue);
  BuildLeftPanel(left);
  // The two pixels between the panels show the frame's colour: the splitter.
  auto* right = new QWidget(this);
  // Starts at 263 and is 686 - 4 - 257 - 2 - 4 = 419 wide, so it ends at 682 with four pixels of
  // frame left. The geometry must be set before BuildRightPanel, which reads the panel's width.
  right->setGeometry(4 + kLeftWidth + 2, kPanelTop, kWidth - 4 - kLeftWidth - 2 - 4, kPanelHeight);
  BuildRightPanel(right);

  BitBtn1 = new QPushButton(Ui(orgtexts::Finish), this);
  BitBtn1->setAutoDefault(false);  // Enter in a field never finishes
  BitBtn1->setGeometry(kWidth - 8 - 80, kPanelTop + kPanelHeight + 9, 80, 26);
  connect(BitBtn1, &QPushButton::clicked, this, &TFormMain2::BitBtn1Click);

  auto* status = new QWidget(this);
  status->setGeometry(0, kHeight - kStatusHeight, kWidth, kStatusHeight);
  Fill(status, palette().color(QPalette::Button));
  StatusNode = new QLabel(status);
  StatusNode->setGeometry(4, 0, 265 - 4, kStatusHeight);
  StatusNode->setFrameShape(QFrame::StyledPanel);
  StatusCompany = new QLabel(status);
  // From 267, two pixels after the first label, and 415 wide, so it also ends at 682.
  StatusCompany->setGeometry(265 + 2, 0, kWidth - 265 - 6, kStatusHeight);
  StatusCompany->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  StatusCompany->setFrameShape(QFrame::StyledPanel);

  // Alt+A and Alt+M wherever the focus is; Alt+Shift+A and the like are other keys.
  auto* addKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), this);
  connect(addKey, &QShortcut::activated, this, &TFormMain2::BTN_ADDClick);
  auto* modKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_M), this);
  connect(modKey, &QShortcut::activated, this, &TFormMain2::BTN_MODClick);

  // Each call places its second widget after its first, so the pairs form one chain and their
  // order matters. The chain needs controls from both panels and therefore comes after both
  // builders. RB_F is not in it, as the arrow keys move within the radio group.
  setTabOrder(TreeViewDepart, DBGridStuff);
  setTabOrder(DBGridStuff, Ed_Code);
  setTabOrder(Ed_Code, Ed_Name);
  setTabOrder(Ed_Name, RB_M);
  setTabOrder(RB_M, CB_ResetPwd);
  setTabOrder(CB_ResetPwd, BitBtn1);
}

void TFormMain2::BuildLeftPanel(QWidget* panel) {
  Heading(panel, orgtexts::DepartHeading, kLeftWidth);
  TreeViewDepart->setParent(panel);
  // The height is 459 - 27 - 40 = 392; the 40 pixels left below hold the three image buttons.
  TreeViewDepart->setGeometry(0, 27, kLeftWidth, kPanelHeight - 27 - 40);
  TreeViewDepart->setIndentation(19);
  TreeViewDepart->setFrameShape(QFrame::NoFrame);
  SetBase(TreeViewDepart, PaleBlue);
  const QIcon nodeIcon = NodeIcon();
  // The icon is captured by value because the callback is used after this method has returned.
  TreeViewDepart->SetNodeIcons([nodeIcon](const TNodeRec&) { return nodeIcon; });
  TreeViewDepart->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeViewDepart->setAcceptDrops(true);
  TreeViewDepart->viewport()->setAcceptDrops(true);
  // A scroll area gets its mouse and drop events on the viewport, so the filter goes there, and
  // eventFilter compares against the same widget.
  TreeViewDepart->viewport()->installEventFilter(this);
  connect(TreeViewDepart, &TArvBaseTree::CurrentNodeChanged, this, &TFormMain2::TreeViewDepartChange);
  // The items are enabled or disabled just before the menu opens. The position given is in the
  // viewport's coordinates, hence the mapping through the viewport.
  connect(TreeViewDepart, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu1Popup();
    PopupMenu1->exec(TreeViewDepart->viewport()->mapToGlobal(pos));
  });

  PopupMenu1 = new QMenu(this);
  auto* menuStyle = new TMenuStyle(Ui(orgtexts::MenuAdd));
  // setStyle does not take ownership, so the menu is made the style's parent and deletes it.
  menuStyle->setParent(PopupMenu1);
  PopupMenu1->setStyle(menuStyle);
  N1 = PopupMenu1->addAction(Ui(orgtexts::MenuAdd), this, &TFormMain2::N1Click);
  N4 = PopupMenu1->addAction(Ui(orgtexts::MenuRename), this, &TFormMain2::N4Click);
  N2 = PopupMenu1->addAction(Ui(orgtexts::MenuDelete), this, &TFormMain2::N2Click);

  const int y = kPanelHeight - 33;
  IMG_ADD = new TImageButton(TPicture::Add, panel);
  // Half of 257 is 128 in whole numbers, so the three buttons stand at x 67, 111 and 155, 44
  // pixels apart.
  IMG_ADD->move(kLeftWidth / 2 - 17 - 44, y);
  IMG_MOD = new TImageButton(TPicture::Change, panel);
  IMG_MOD->move(kLeftWidth / 2 - 17, y);
  IMG_DEL = new TImageButton(TPicture::Delete, panel);
  IMG_DEL->move(kLeftWidth / 2 - 17 + 44, y);
  IMG_ADD->setToolTip(Ui(orgtexts::MenuAdd));
  IMG_MOD->setToolTip(Ui(orgtexts::MenuRename));
  IMG_DEL->setToolTip(Ui(orgtexts::MenuDelete));
  // The buttons run the same handlers as the menu items, so a check that both need belongs in the
  // handler.
  connect(IMG_ADD, &QAbstractButton::clicked, this, &TFormMain2::N1Click);
  connect(IMG_MOD, &QAbstractButton::clicked, this, &TFormMain2::N4Click);
  connect(IMG_DEL, &QAbstractButton::clicked, this, &TFormMain2::N2Click);
}

void TFormMain2::BuildRightPanel(QWidget* panel) {
  const int width = panel->width();
  Heading(panel, orgtexts::StaffHeading, width);

  DBGridStuff = new QTableWidget(0, 2, panel);
  // The right panel is stacked without gaps: the grid from 27 to 217, the staff fields 92 high to
  // 309, and the notes over the remaining 150. Changing one height means moving everything below
  // it.
  DBGridStuff->setGeometry(0, 27, width, 190);
  DBGridStuff->setHorizontalHeaderLabels({Ui(orgtexts::StaffCode), Ui(orgtexts::StaffName)});
  DBGridStuff->setColumnWidth(0, 119);
  DBGridStuff->setColumnWidth(1, 186);
  DBGridStuff->verticalHeader()->setDefaultSectionSize(20);
  DBGridStuff->verticalHeader()->setFixedWidth(12);
  DBGridStuff->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridStuff->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridStuff->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridStuff->setTabKeyNavigation(false);  // whole rows: Tab leaves the list for the fields
  DBGridStuff->setFrameShape(QFrame::NoFrame);
  SetBase(DBGridStuff, PaleBlue);
  // These are LightBlue and FrameBlue written out as numbers; a change to either constant has to
  // be repeated here.
  DBGridStuff->setStyleSheet(QStringLiteral("QHeaderView::section { background: rgb(222,231,255); border: 0px; "
                                            "border-right: 1px solid rgb(99,134,214); "
                                            "border-bottom: 1px solid rgb(99,134,214); padding: 2px; }"));
  DBGridStuff->viewport()->installEventFilter(this);
  // Only the new row is taken from the signal. ShowRow is skipped if the editor is already on it,
  // but the fields are refreshed either way.
  connect(DBGridStuff, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row != editor_->CurrentRow()) editor_->ShowRow(row);
    ShowPanel();
  });
  // A click on the row that is already current changes no cell and so sends no currentCellChanged;
  // this handler covers that case.
  connect(DBGridStuff, &QTableWidget::cellClicked, this, [this](int row) {
    editor_->ShowRow(row);
    ShowPanel();
  });

  auto* staffPanel = new QWidget(panel);
  staffPanel->setGeometry(0, 217, width, 92);
  Fill(staffPanel, LightBlue);
  // The label stands at x 10 and the field runs from 70 to 70 + 130 = 200, clear of the radio
  // buttons, which start at 210.
  Ed_Code = LabelledField(staffPanel, orgtexts::StaffCode, {10, 8, 70, 130}, StaffCodeField, FrameBlue);
  Ed_Name = LabelledField(staffPanel, orgtexts::StaffName, {10, 36, 70, 130}, StaffNameField, FrameBlue);
  RB_M = new QRadioButton(Ui(orgtexts::Male), staffPanel);
  RB_M->setGeometry(210, 36, 42, 22);
  RB_F = new QRadioButton(Ui(orgtexts::Female), staffPanel);
  RB_F->setGeometry(254, 36, 42, 22);
  // ShowPanel finds this group through RB_M->group() without a null test, so both radio buttons
  // must stay in one.
  auto* sexes = new QButtonGroup(staffPanel);
  sexes->addButton(RB_M);
  sexes->addButton(RB_F);
  RB_M->setChecked(true);
  CB_ResetPwd = new QCheckBox(Ui(orgtexts::ResetPassword), staffPanel);
  CB_ResetPwd->setGeometry(70, 64, 200, 22);

  BTN_ADD = new TImageButton(TPicture::Add, staffPanel);
  // With a width of 419 the buttons stand at 293, 335 and 377, one every 42 pixels.
  BTN_ADD->move(width - 3 * 42, 8);
  BTN_MOD = new TImageButton(TPicture::Change, staffPanel);
  BTN_MOD->move(width - 2 * 42, 8);
  BTN_DEL = new TImageButton(TPicture::Delete, staffPanel);
  BTN_DEL->move(width - 42, 8);
  BTN_ADD->setToolTip(Ui(orgtexts::HintAdd));
  BTN_MOD->setToolTip(Ui(orgtexts::HintMod));
  connect(BTN_ADD, &QAbstractButton::clicked, this, &TFormMain2::BTN_ADDClick);
  connect(BTN_MOD, &QAbstractButton::clicked, this, &TFormMain2::BTN_MODClick);
  connect(BTN_DEL, &QAbstractButton::clicked, this, &TFormMain2::BTN_DELClick);

  auto* notes = new QGroupBox(Ui(orgtexts::NotesHeading), panel);
  notes->setGeometry(0, 309, width, kPanelHeight - 309);
  Fill(notes, LightBlue);
  const QString red = QStringLiteral("<span style=\"color:#ff0000\">%1</span>");
  const QString note4 = Ui(orgtexts::Note4Head) + Ui(orgtexts::WebAdminAccount) + Ui(orgtexts::Note4Middle) +
                        Ui(orgtexts::WebAdminPassword) + Ui(orgtexts::Note4Tail);
  // The label reads its text as HTML, so each note is escaped before the line breaks and colour
  // tags are added; otherwise a "<" in a note would be taken as markup.
  auto* text = new QLabel(Ui(orgtexts::Note1).toHtmlEscaped() + "<br>" + Ui(orgtexts::Note2).toHtmlEscaped() +
                              "<br>" + Ui(orgtexts::Note3).toHtmlEscaped() + "<br>" +
                              red.arg(note4.toHtmlEscaped()) + "<br>" + red.arg(Ui(orgtexts::Note5).toHtmlEscaped()),
                          notes);
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* notesLayout = new QVBoxLayout(notes);
  notesLayout->setContentsMargins(8, 4, 8, 4);
  notesLayout->addWidget(text);
}

}  // namespace arv
