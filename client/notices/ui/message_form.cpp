/*
 * Shows the poller's inbox as a five-column list and passes the chosen row to the notice viewer.
 * The constructor registers ShowRows with the poller, so a changed inbox rebuilds the table. The
 * table holds display text plus the notice id, kept as user data in the first column; through that
 * id the selection survives a rebuild. The button and a double-click both end in Button_viewClick,
 * which reads the row from the poller's inbox and not from the table.
 */
#include "arv/client/notices/message_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

#include "arv/client/notices/qt_poll_timer.h"

namespace arv {
namespace {

struct TColumn {
  const char16_t* title;
  int width;
  bool centred;
};
// The order must match the cells array in ShowRows, which uses the same index for text and
// alignment.
const TColumn Columns[] = {
    {u"序号", 45, false}, {u"日期", 85, true}, {u"时间", 70, true}, {u"内容", 252, false}, {u"发送人", 80, false},
};

}  // namespace

TFormMessage::TFormMessage(TNoticePoller& poller, TFormMessageView& viewer, QWidget* parent)
    : QDialog(parent), poller_(poller), viewer_(viewer) {
  setWindowTitle(QStringLiteral("最新消息"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  ListView_Message = new QTableWidget(0, static_cast<int>(std::size(Columns)));
  QStringList titles;
  for (const TColumn& column : Columns) titles << QString::fromUtf16(column.title);
  ListView_Message->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(std::size(Columns)); ++i) {
    ListView_Message->setColumnWidth(i, Columns[i].width);
    if (Columns[i].centred) ListView_Message->horizontalHeaderItem(i)->setTextAlignment(Qt::AlignCenter);
  }
  ListView_Message->verticalHeader()->hide();
  ListView_Message->setShowGrid(true);
  ListView_Message->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_Message->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView_Message->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_Message->setWordWrap(false);
  // The selection stays visible when the list loses the focus.
  QPalette palette = ListView_Message->palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  ListView_Message->setPalette(palette);

  Button_view = new QPushButton(QStringLiteral("查看"));
  Button_close = new QPushButton(QStringLiteral("关闭"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_view);
  buttons->addWidget(Button_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView_Message);
  layout->addLayout(buttons);
  int width = 0;
  for (const TColumn& column : Columns) width += column.width;
  // The widths add up to 532, so the window is 572 wide and follows a changed column width.
  setFixedSize(width + 40, 320);

  connect(ListView_Message, &QTableWidget::itemSelectionChanged, this,
          [this] { Button_view->setEnabled(SelectedIndex() >= 0); });
  connect(ListView_Message, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Button_viewClick(); });
  connect(Button_view, &QPushButton::clicked, this, &TFormMessage::Button_viewClick);
  connect(Button_close, &QPushButton::clicked, this, &QDialog::hide);
  // The callback captures this, so it may run only while the form exists. ShowRows uses the table
  // and the button, which is why both are created before this point.
  poller_.SetInboxChanged([this] { ShowRows(); });
  Button_view->setEnabled(false);
  ShowRows();
}

// Single selection of whole rows leaves at most one range, so its top row is the selected row; -1
// means none.
int TFormMessage::SelectedIndex() const {
  const QList<QTableWidgetSelectionRange> ranges = ListView_Message->selectedRanges();
  return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

void TFormMessage::ShowRows() {
  const TNoticeInbox& inbox = poller_.Inbox();
  // The list still shows the rows before the poll: the selected one is known by its id.
  const int shown = SelectedIndex();
  const QTableWidgetItem* selected = shown >= 0 ? ListView_Message->item(shown, 0) : nullptr;
  const std::string selectedId = selected ? selected->data(Qt::UserRole).toString().toStdString() : std::string();
  // Without the blocker, clearing and reselecting would run the selection handler on a half-built
  // table. The handler stays silent here, so the last line of this method sets the button itself.
  const QSignalBlocker blocker(ListView_Message);
  ListView_Message->clearSelection();
  // The rows must exist before setItem can fill them. The table owns its items and deletes the
  // ones that are replaced or cut off.
  ListView_Message->setRowCount(inbox.MessageCount());
  for (int r = 0; r < inbox.MessageCount(); ++r) {
    const TInboxRow& row = *inbox.Row(r);
    const std::string* cells[] = {&row.Caption, &row.Date, &row.Time, &row.Summary, &row.SenderName};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
      auto* item = new QTableWidgetItem(NoticeUiText(*cells[c]));
      if (Columns[c].centred) item->setTextAlignment(Qt::AlignCenter);
      if (c == 0) item->setData(Qt::UserRole, QString::fromStdString(row.KnownId));
      ListView_Message->setItem(r, c, item);
    }
  }
  // The row number may have changed: a notice that moved from row 0 to row 1 is selected at 1, and
  // one that left the inbox leaves nothing selected.
  const int again = selectedId.empty() ? -1 : inbox.IndexOfKnownId(selectedId);
  if (again >= 0) ListView_Message->selectRow(again);
  Button_view->setEnabled(SelectedIndex() >= 0);
}

void TFormMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  ListView_Message->clearSelection();
  Button_view->setEnabled(false);
}

void TFormMessage::Button_viewClick() {
  // A double-click gets here whatever the state of the button, so the check is repeated.
  if (!Button_view->isEnabled()) return;
  const TInboxRow* row = poller_.Inbox().Row(SelectedIndex());
  if (!row) return;
  const TInboxRow copy = *row;  // the poll after marking read changes the list
  viewer_.Controller().OpenRow(copy);
}

}  // namespace arv
