/*
 * Joins a modal Qt dialog to its download controller: timer ticks and clicks go to the controller,
 * which changes the list, the timers and the window through the private view methods. Showing the
 * dialog calls FormShow, and the work itself begins from a timer tick rather than inside the show
 * event. A close by the user is first put to FormCloseQuery, while the controller's own
 * CloseWindow ends the dialog without that question.
 */
#include "arv/client/netdisk/down_net_disk_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "arv/client/netdisk/net_disk_texts.h"
#include "arv/client/receive/file_open_form.h"
#include "net_disk_qt.h"

namespace arv {

using netdisk_ui::Ui;

// The controller receives this object as its view before any widget exists, so its constructor
// must not call the view. The default links pump events while they wait, which keeps the stop
// button and the progress timer working during a download.
TFormDownNetDisk::TFormDownNetDisk(std::function<TLoginIdentity()> identity, TReceiveLinkFactory links, QWidget* parent)
    : QDialog(parent),
      controller_(TDownNetDiskDeps{std::move(identity), links ? std::move(links) : WorkSocketReceiveLinks(PumpEvents)},
                  static_cast<TDownNetDiskView&>(*this)) {
  setWindowTitle(Ui(netdisktext::DownloadCaption));
  setModal(true);
  ListViewFile = new QTreeWidget(this);
  ListViewFile->setColumnCount(2);
  ListViewFile->setHeaderLabels({Ui("文件名称"), Ui("完成")});
  ListViewFile->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  ListViewFile->setRootIsDecorated(false);
  ListViewFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewFile->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // A stretched last section would override the fixed width of 70 set for the percentage column.
  ListViewFile->header()->setStretchLastSection(false);
  ListViewFile->header()->resizeSection(1, 70);
  ButtonStop = new QPushButton(Ui("中止"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonStop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListViewFile);
  layout->addLayout(buttons);
  resize(420, 260);

  TimerBegin = new QTimer(this);
  TimerBegin->setInterval(100);
  // One start gives one TimerBeginTimer call; a repeating timer could enter the download again
  // while its waits pump events.
  TimerBegin->setSingleShot(true);
  TimerProgress = new QTimer(this);
  TimerProgress->setInterval(1000);
  connect(TimerBegin, &QTimer::timeout, this, [this] { controller_.TimerBeginTimer(); });
  connect(TimerProgress, &QTimer::timeout, this, [this] { controller_.TimerProgressTimer(); });
  connect(ButtonStop, &QPushButton::clicked, this, [this] { controller_.ButtonStopClick(); });
}

void TFormDownNetDisk::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system sends spontaneous show events too, for instance on restoring a minimised
  // window, and these must not start the queue again.
  if (!event->spontaneous()) controller_.FormShow();
}

void TFormDownNetDisk::closeEvent(QCloseEvent* event) {
  if (controller_.FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

void TFormDownNetDisk::reject() {
  // Escape reaches a QDialog as reject() without a close event, so the question has to be asked
  // here as well.
  if (controller_.FormCloseQuery()) QDialog::reject();
}

// The name is UTF-8. Rows are only appended, so a row's index is its place in the order of the
// calls, which SetRowDone and SelectRow rely on.
void TFormDownNetDisk::AddRow(const std::string& localName) {
  auto* item = new QTreeWidgetItem(ListViewFile);
  const QString name = QString::fromStdString(localName);
  item->setText(0, name);
  item->setIcon(0, netdisk_ui::IconForName(name));
  item->setText(1, QStringLiteral("0%"));
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
}

void TFormDownNetDisk::SetRowDone(int index, const std::string& text) {
  // topLevelItem gives null for an index out of range, and the update is then dropped.
  if (QTreeWidgetItem* item = ListViewFile->topLevelItem(index)) item->setText(1, QString::fromStdString(text));
}

void TFormDownNetDisk::SelectRow(int index) {
  ListViewFile->setFocus();
  if (QTreeWidgetItem* item = ListViewFile->topLevelItem(index)) ListViewFile->setCurrentItem(item);
}

void TFormDownNetDisk::StartBeginTimer() { TimerBegin->start(); }
void TFormDownNetDisk::StartProgressTimer() { TimerProgress->start(); }
void TFormDownNetDisk::StopProgressTimer() { TimerProgress->stop(); }
// done() ends exec() without passing through closeEvent or reject above, so FormCloseQuery cannot
// hold the window back.
void TFormDownNetDisk::CloseWindow() { done(QDialog::Accepted); }

}  // namespace arv
