/*
 * Shows the state of a TRecipientPicker in five tab pages and turns clicks into calls on it. The
 * picker holds the truth: a handler changes the picker first and then, where lists move, redraws
 * them from it, so widget rows and picker rows keep the same numbers. Filling a control raises the
 * same signals as a click, so showing_ is set during a refill and the handlers ignore what arrives
 * then. After the picker has been changed from outside, Refresh has to run.
 */
#include "arv/client/sendword/recipient_pages_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "arv/platform/qt/qt_gbk.h"

namespace arv {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TRecipientPagesWidget::TRecipientPagesWidget(TAllSysInfo* directory, TRecentContactsFn recentContacts,
                                             QWidget* parent)
    : QWidget(parent), picker_(directory, std::move(recentContacts)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pcWord_ = new QTabWidget(this);
  pcWord_->setObjectName("PCword");
  layout->addWidget(pcWord_);

  // The tabs are added in the order of the picker's page numbers, because the tab index is passed
  // to SetActivePage as it is. They are added before currentChanged is connected, so the first tab
  // becoming current is not taken for a user's choice.
  pcWord_->addTab(new QWidget(pcWord_), Text("全体员工"));
  pcWord_->addTab(BuildCheckPage(cbDepart1_, "cb_depart1"), Text("部门"));
  // Made without a parent; the layout in BuildMovePage gives it to the page.
  cbDepart_ = new QComboBox;
  cbDepart_->setObjectName("CB_Depart");
  pcWord_->addTab(BuildMovePage(rpDepartStaff, lbL_, lbR_, cbDepart_), Text("部分员工"));
  pcWord_->addTab(BuildCheckPage(cbInfo_, "cb_info"), Text("通讯组"));
  pcWord_->addTab(BuildMovePage(rpAnyStaff, lbL4_, lbR4_, nullptr), Text("指定人员"));
  lbL_->setObjectName("LB_L");
  lbR_->setObjectName("LB_R");
  lbL4_->setObjectName("lb_l4");
  lbR4_->setObjectName("lb_r4");

  connect(pcWord_, &QTabWidget::currentChanged, this, [this](int page) {
    if (showing_) return;
    picker_.SetActivePage(page);
    FitHeight();
  });
  connect(cbDepart1_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!showing_) picker_.SetDepartChecked(cbDepart1_->row(item), item->checkState() == Qt::Checked);
  });
  connect(cbInfo_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!showing_) picker_.SetGroupChecked(cbInfo_->row(item), item->checkState() == Qt::Checked);
  });
  // Clearing the box reports index -1, which names no department. A real choice changes the
  // candidates, so the page's lists are drawn again.
  connect(cbDepart_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (showing_ || index < 0) return;
    picker_.ChooseDepart(index);
    ShowMovePage({rpDepartStaff, lbL_, lbR_});
  });
  Refresh();
}

// Hands the list back through the reference so the caller can keep it in a member. The page has no
// parent until addTab takes ownership of it.
QWidget* TRecipientPagesWidget::BuildCheckPage(QListWidget*& list, const char* name) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  list = new QListWidget(page);
  list->setObjectName(name);
  layout->addWidget(list);
  return page;
}

QWidget* TRecipientPagesWidget::BuildMovePage(int pageIndex, QListWidget*& candidates, QListWidget*& recipients,
                                              QComboBox* departs) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  if (departs) layout->addWidget(departs);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(Text("待选人员"), page));
  candidates = new QListWidget(page);
  candidates->setSelectionMode(QAbstractItemView::ExtendedSelection);
  left->addWidget(candidates);
  row->addLayout(left, 1);

  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  // The page number ends each button's name, which keeps the two move pages apart: BtnAdd2 and
  // BtnAdd4.
  const QString suffix = QString::number(pageIndex);
  const struct {
    const char* name;
    const char* glyph;
  } buttonDefs[] = {{"BtnAdd", ">"}, {"BtnRemove", "<"}, {"BtnAddAll", ">>"}, {"BtnRemoveAll", "<<"}};
  QPushButton* made[4] = {};
  for (int i = 0; i < 4; ++i) {
    made[i] = new QPushButton(Text(buttonDefs[i].glyph), page);
    made[i]->setObjectName(QString::fromLatin1(buttonDefs[i].name) + suffix);
    buttons->addWidget(made[i]);
  }
  buttons->addStretch();
  row->addLayout(buttons);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(Text("接收人员"), page));
  recipients = new QListWidget(page);
  recipients->setSelectionMode(QAbstractItemView::ExtendedSelection);
  right->addWidget(recipients);
  row->addLayout(right, 1);

  QListWidget* l = candidates;
  QListWidget* r = recipients;
  // The lambdas below copy this record of pointers, so they hold no reference to this function's
  // parameters after it returns.
  const MovePage move{pageIndex, l, r};
  // The selection is read before the picker changes, since the redraw clears it. A double click
  // runs this too and so moves all selected rows, not just the one clicked.
  const auto toRecipients = [this, move] {
    picker_.MoveToRecipients(move.page, SelectedRows(move.candidates));
    ShowMovePage(move);
  };
  const auto toCandidates = [this, move] {
    picker_.MoveToCandidates(move.page, SelectedRows(move.recipients));
    ShowMovePage(move);
  };
  connect(l, &QListWidget::itemDoubleClicked, this, toRecipients);
  connect(made[0], &QPushButton::clicked, this, toRecipients);
  connect(r, &QListWidget::itemDoubleClicked, this, toCandidates);
  connect(made[1], &QPushButton::clicked, this, toCandidates);
  connect(made[2], &QPushButton::clicked, this, [this, move] {
    picker_.MoveAllToRecipients(move.page);
    ShowMovePage(move);
  });
  connect(made[3], &QPushButton::clicked, this, [this, move] {
    picker_.MoveAllToCandidates(move.page);
    ShowMovePage(move);
  });
  return page;
}

// Returns rows in ascending order. They can be given to the picker directly because ShowMovePage
// adds one item per entry, in the picker's order.
std::vector<int> TRecipientPagesWidget::SelectedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows.push_back(i);
  return rows;
}

void TRecipientPagesWidget::ShowMovePage(const MovePage& page) {
  // The old value is put back at the end instead of false, because Refresh calls this halfway
  // through its own refill. Ending the guard here would let the tab change that follows in Refresh
  // reach the picker as input.
  const bool wasShowing = showing_;
  showing_ = true;
  const TMovePair& lists = picker_.Lists(page.page);
  const auto fill = [](QListWidget* widget, const TRecipientEntries& entries) {
    widget->clear();
    for (const auto& entry : entries) {
      auto* item = new QListWidgetItem(FromGbk(entry.Name), widget);
      item->setData(Qt::UserRole, QString::fromStdString(entry.Code));  // codes are letters and digits
    }
  };
  fill(page.candidates, lists.Candidates);
  fill(page.recipients, lists.Recipients);
  showing_ = wasShowing;
}

// The caller must have set showing_: each item is already in the list when its check state is set,
// so itemChanged is raised for it and would be written back to the picker.
void TRecipientPagesWidget::ShowCheckList(QListWidget* list, const TCheckList& items) {
  list->clear();
  for (std::size_t i = 0; i < items.Captions.size(); ++i) {
    auto* item = new QListWidgetItem(FromGbk(items.Captions[i]), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(items.Checked[i] ? Qt::Checked : Qt::Unchecked);
  }
}

// Redraws everything from the picker under one guard. The handlers stay silent meanwhile, so what
// they would have done, such as showing page 2's lists and fitting the height, is called here
// directly.
void TRecipientPagesWidget::Refresh() {
  showing_ = true;
  ShowCheckList(cbDepart1_, picker_.Departs());
  ShowCheckList(cbInfo_, picker_.Groups());
  cbDepart_->clear();
  for (const auto& caption : picker_.Departs().Captions) cbDepart_->addItem(FromGbk(caption));
  // Adding the first item makes it current by itself, so the picker's choice has to be set after
  // the filling.
  cbDepart_->setCurrentIndex(picker_.ChosenDepart());
  ShowMovePage({rpDepartStaff, lbL_, lbR_});
  ShowMovePage({rpAnyStaff, lbL4_, lbR4_});
  pcWord_->setCurrentIndex(picker_.ActivePage());
  const bool enabled = picker_.PagesEnabled();
  pcWord_->setEnabled(enabled);
  // A widget disabled by its own call stays disabled when its parent is enabled again, so these
  // lists have to be switched back along with the tabs.
  lbL4_->setEnabled(enabled);
  lbR4_->setEnabled(enabled);
  showing_ = false;
  FitHeight();
}

void TRecipientPagesWidget::Reset() {
  picker_.Reset();
  Refresh();
}

// Changes the picker first, as Refresh only shows what it finds there.
void TRecipientPagesWidget::PrepareReply(std::string_view senderCode) {
  picker_.PrepareReply(senderCode);
  Refresh();
}

// On the move pages the candidates take the focus, as that is where a missing recipient is picked.
// Page 0 has nothing to focus and is left alone.
void TRecipientPagesWidget::FocusPageList() {
  switch (picker_.ActivePage()) {
    case rpDeparts:
      cbDepart1_->setFocus();
      break;
    case rpDepartStaff:
      lbL_->setFocus();
      break;
    case rpGroups:
      cbInfo_->setFocus();
      break;
    case rpAnyStaff:
      lbL4_->setFocus();
      break;
    default:
      break;
  }
}

void TRecipientPagesWidget::FitHeight() {
  // Page 0 has no controls: only the tab row shows.
  if (picker_.ActivePage() == rpAllStaff) {
    setMaximumHeight(pcWord_->tabBar()->sizeHint().height() + 4);
  } else {
    // A maximum height stays in force until it is replaced, so leaving page 0 has to lift it or
    // the lists would stay cut off.
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

}  // namespace arv
