/*
 * Builds the file sender's dialog from Qt widgets and connects it to a TSendFileContent, which
 * holds the file list and runs the send. User actions and window events go down into logic_, and
 * logic_ answers through the TSendFileView overrides, which read the fields, redraw the list and
 * drive the meter. Text crosses that border as GBK, so the edit limits count GBK bytes rather than
 * characters. Events can be pumped while a send runs, so several handlers first ask logic_ whether
 * one is under way.
 */
#include "arv/client/sendfile/send_file_content_form.h"

#include "arv/client/transfer/transfer_meter_view.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/platform/qt/window_look.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace arv {

namespace {

// Limits in GBK bytes: a title holds 40 ASCII letters or 20 Chinese characters, which take two
// bytes apiece.
constexpr std::size_t TitleBytes = 40;
constexpr std::size_t DetailsBytes = 4000;

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The longest beginning of text that GBK can hold in at most `bytes` bytes.
QString FitGbk(const QString& text, std::size_t bytes) {
  // Goes character by character, so a cut never splits a two-byte character: with 39 of 40 bytes
  // used, a Chinese character would make 41 and ends the loop. A character that GBK cannot hold is
  // skipped, and the text after it is still taken.
  QString out;
  std::size_t used = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is two QChars but one character, so both halves are converted together; a
    // half on its own could not be.
    qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString piece = text.mid(i, n);
    const auto gbk = ToGbk(piece);
    if (gbk && used + gbk->size() <= bytes) {
      out += piece;
      used += gbk->size();
    } else if (gbk) {
      break;
    }
    // Steps over the second half of a pair; the loop's own ++i covers the first.
    i += n - 1;
  }
  return out;
}

}  // namespace

// Without recipient pages nobody can be picked: every send stops at the recipient check.
class TFormSendFileContent::TNoRecipientPages : public TRecipientPages {
 public:
  // Page 4 is the any-staff page, where an empty code list means nobody was picked. Page 0 would
  // stand for all staff.
  int ActivePage() const override { return 4; }
  std::string CollectRecipients() override { return {}; }
  std::string MakeTargets(const std::string&) override { return {}; }
  void FocusPageList() override {}
};

namespace {

// Message box caption in GBK, like the texts logic_ passes to Warn, Inform and Ask. It is
// converted once, on first use.
const std::string& Caption() {
  static const std::string caption = Utf8ToGbk("KelvaroOA 提示").value();
  return caption;
}

QIcon IconFor(const std::filesystem::path& path) { return FileTypeIcon(QString::fromStdString(path.filename().string())); }

}  // namespace

QStringList RunOpenFilesDialog(QWidget* parent) {
  // Cancelling returns an empty list, which Button_appendClick takes as nothing to add.
  return QFileDialog::getOpenFileNames(parent, QString(), QString(), Ui("所有文件(*)"));
}

// The order matters: logic_ is made last because it takes this window as its view and the
// recipient pages by reference, so the widgets and pages_.Pages have to exist by then. Until that
// point no code here may call through logic_.
TFormSendFileContent::TFormSendFileContent(TLoginIdentity login, TAllSysInfo* directory, TSendFileWindowDeps deps,
                                           QWidget* parent)
    : QDialog(parent), deps_(std::move(deps)) {
  setWindowTitle(Ui("发送文件"));
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);

  if (deps_.RecipientPages) pages_ = deps_.RecipientPages(this);
  if (pages_.Widget) {
    pages_.Widget->setObjectName(QStringLiteral("PCword"));
    layout->addWidget(pages_.Widget);
  }

  auto* texts = new QGridLayout;
  texts->addWidget(new QLabel(Ui("标　　题"), this), 0, 0);
  editTitle_ = new QLineEdit(this);
  editTitle_->setObjectName(QStringLiteral("edit_title"));
  texts->addWidget(editTitle_, 0, 1);
  checkBoxReturn_ = new QCheckBox(Ui("对方读到通知时给我回应 "), this);
  checkBoxReturn_->setObjectName(QStringLiteral("CheckBoxReturn"));
  texts->addWidget(checkBoxReturn_, 0, 2);
  texts->addWidget(new QLabel(Ui("详细内容"), this), 1, 0, Qt::AlignTop);
  memContent_ = new QPlainTextEdit(this);
  memContent_->setObjectName(QStringLiteral("mem_content"));
  texts->addWidget(memContent_, 1, 1, 1, 2);
  layout->addLayout(texts);

  auto* files = new QHBoxLayout;
  lvViewFile_ = new QTreeWidget(this);
  lvViewFile_->setObjectName(QStringLiteral("LV_viewFile"));
  lvViewFile_->setColumnCount(2);
  lvViewFile_->setHeaderLabels({Ui("文件名称"), Ui("文件大小")});
  lvViewFile_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  lvViewFile_->setRootIsDecorated(false);
  lvViewFile_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvViewFile_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  files->addWidget(lvViewFile_);
  auto* fileButtons = new QVBoxLayout;
  buttonAppend_ = new QPushButton(Ui("追加"), this);
  buttonAppend_->setObjectName(QStringLiteral("Button_append"));
  buttonDelete_ = new QPushButton(Ui("删除"), this);
  buttonDelete_->setObjectName(QStringLiteral("Button_delete"));
  fileButtons->addWidget(buttonAppend_);
  fileButtons->addWidget(buttonDelete_);
  fileButtons->addStretch();
  files->addLayout(fileButtons);
  layout->addLayout(files);

  meter_ = new TTransferMeterView(this);
  layout->addWidget(meter_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttonSend_ = new QPushButton(Ui("发送"), this);
  buttonSend_->setObjectName(QStringLiteral("Button_Send"));
  buttonStop_ = new QPushButton(Ui("中止"), this);
  buttonStop_->setObjectName(QStringLiteral("Button_Stop"));
  buttonStop_->hide();
  buttonClose_ = new QPushButton(Ui("关闭"), this);
  buttonClose_->setObjectName(QStringLiteral("Button_Close"));
  buttons->addWidget(buttonSend_);
  buttons->addWidget(buttonStop_);
  buttons->addWidget(buttonClose_);
  layout->addLayout(buttons);

  // textEdited reports typing but not setText, so the correction in LimitBytes does not call this
  // handler again.
  connect(editTitle_, &QLineEdit::textEdited, this, [this] { LimitBytes(editTitle_, TitleBytes); });
  connect(memContent_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = memContent_->toPlainText();
    const QString fitted = FitGbk(text, DetailsBytes);
    if (fitted != text) {
      // textChanged, unlike textEdited, also fires for setPlainText, so the signal is blocked
      // while the shortened text goes in. Replacing the text puts the cursor at the start, hence
      // the move to the end.
      const QSignalBlocker block(memContent_);
      memContent_->setPlainText(fitted);
      memContent_->moveCursor(QTextCursor::End);
    }
  });
  connect(buttonAppend_, &QPushButton::clicked, this, &TFormSendFileContent::Button_appendClick);
  connect(buttonDelete_, &QPushButton::clicked, this, &TFormSendFileContent::Button_deleteClick);
  connect(buttonSend_, &QPushButton::clicked, this, [this] { Button_SendClick(); });
  connect(buttonStop_, &QPushButton::clicked, this, [this] { Button_StopClick(); });
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);

  TSendFileDeps logic = deps_.Logic;
  // Works on the copy, so deps_.Logic keeps its empty factory. Processing events lets the stop
  // button be clicked during a send, and it also means other handlers of this window can run in
  // the middle of one.
  if (!logic.LinkFactory) logic.LinkFactory = WorkSocketSendLinkFactory([] { QCoreApplication::processEvents(); });
  if (!pages_.Pages) {
    noPages_ = std::make_unique<TNoRecipientPages>();
    pages_.Pages = noPages_.get();
  }
  logic_ = std::make_unique<TSendFileContent>(std::move(login), directory, std::move(logic),
                                               static_cast<TSendFileView&>(*this), *pages_.Pages);
}

// Defined here because TNoRecipientPages is incomplete in the header, and unique_ptr needs the
// full type to delete it. logic_ is the last member and so is destroyed first, while noPages_ and
// the child widgets it refers to still exist.
TFormSendFileContent::~TFormSendFileContent() = default;

void TFormSendFileContent::LimitBytes(QLineEdit* edit, std::size_t bytes) {
  const QString text = edit->text();
  const QString fitted = FitGbk(text, bytes);
  if (fitted != text) edit->setText(fitted);
}

// ---------------------------------------------------------------------------------------------
// Events

void TFormSendFileContent::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event during a send must not reset the recipients or the receipt mark. Otherwise the
  // pages are reloaded before FormShow, so logic_ starts from fresh pages.
  if (logic_->IsSending()) return;
  if (pages_.Reset) pages_.Reset();
  checkBoxReturn_->setChecked(false);
  logic_->FormShow();
}

void TFormSendFileContent::closeEvent(QCloseEvent* event) {
  // logic_ can refuse the close; the event is then ignored, the window stays open and FormClose is
  // not called.
  if (!logic_->FormCloseQuery()) {
    event->ignore();
    return;
  }
  logic_->FormClose();
  QDialog::closeEvent(event);
}

void TFormSendFileContent::keyPressEvent(QKeyEvent* event) {
  // Delete removes a file just when the list has the focus; elsewhere the key goes on to QDialog.
  if (event->key() == Qt::Key_Delete && focusWidget() == lvViewFile_) {
    Button_deleteClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {  // Esc closes, through the close request
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFormSendFileContent::dragEnterEvent(QDragEnterEvent* event) {
  // Takes a drag with URLs of whatever kind; dropEvent later leaves out those that are not local
  // files, such as web links.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormSendFileContent::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  logic_->AddFiles(paths);
}

void TFormSendFileContent::Button_appendClick() {
  // OpenFiles can be replaced through the deps, and calling an empty std::function would throw.
  if (logic_->IsSending() || !deps_.OpenFiles) return;
  std::vector<std::filesystem::path> paths;
  for (const QString& name : deps_.OpenFiles(this)) paths.emplace_back(name.toStdString());
  if (!paths.empty()) logic_->AddFiles(paths);
}

void TFormSendFileContent::Button_deleteClick() {
  QTreeWidgetItem* item = lvViewFile_->currentItem();
  // The current row can be unselected, and then nothing is deleted.
  if (!item || !item->isSelected()) return;
  // The row number serves as the entry index. That holds because ShowFiles adds rows in the order
  // of the entries; sorting the widget would break the match.
  logic_->DeleteEntry(lvViewFile_->indexOfTopLevelItem(item));
}

// ---------------------------------------------------------------------------------------------
// TSendFileView

std::string TFormSendFileContent::TitleText() const { return ToGbk(editTitle_->text()).value_or(""); }

std::string TFormSendFileContent::DetailsText() const {
  // Ends each line with CR LF, the last one included: "a\nb" becomes "a\r\nb\r\n".
  std::string out;
  for (const QString& line : memContent_->toPlainText().split(QLatin1Char('\n')))
    out += ToGbk(line).value_or("") + "\r\n";
  // Splitting an empty text still yields one empty line, which would come out as a lone "\r\n"; an
  // empty field has to give an empty text.
  if (memContent_->toPlainText().isEmpty()) out.clear();
  return out;
}

bool TFormSendFileContent::ReceiptChecked() const { return checkBoxReturn_->isChecked(); }

void TFormSendFileContent::ClearTexts() {
  editTitle_->clear();
  memContent_->clear();
}

void TFormSendFileContent::Warn(const std::string& text) { ShowMessageBox(text, Caption(), MB_ICONWARNING); }
void TFormSendFileContent::Inform(const std::string& text) { ShowMessageBox(text, Caption(), MB_OK); }
// A result other than IDYES counts as no.
bool TFormSendFileContent::Ask(const std::string& text) {
  return ShowMessageBox(text, Caption(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Title goes to the title field; any other value puts the focus on the append button.
void TFormSendFileContent::Focus(TSendFocus control) {
  if (control == TSendFocus::Title) editTitle_->setFocus();
  else buttonAppend_->setFocus();
}

// Send and stop take turns in the same place, and the constructor sets up the same idle state by
// hiding stop. The close button stays enabled, since FormCloseQuery decides whether closing is
// allowed.
void TFormSendFileContent::SetSending(bool sending) {
  buttonSend_->setVisible(!sending);
  buttonStop_->setVisible(sending);
  buttonAppend_->setEnabled(!sending);
  buttonDelete_->setEnabled(!sending);
  editTitle_->setEnabled(!sending);
  memContent_->setEnabled(!sending);
}

void TFormSendFileContent::ShowFiles(const std::vector<TSendFileEntry>& entries, int count, std::int64_t total) {
  // Rebuilds the whole list. clear() deletes the old items, so item pointers and the selection do
  // not survive a call; FocusEntry can set the current row again.
  lvViewFile_->clear();
  for (const TSendFileEntry& entry : entries) {
    auto* item = new QTreeWidgetItem(lvViewFile_);
    item->setText(0, QString::fromStdString(entry.Path.string()));
    item->setText(1, QString::fromStdString(entry.SizeText));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(0, IconFor(entry.Path));
  }
  meter_->ShowTotals(count, total);
}

void TFormSendFileContent::FocusEntry(int index) {
  // topLevelItem gives null for an index outside the list, for example when it is empty, and the
  // call then does nothing.
  if (auto* item = lvViewFile_->topLevelItem(index)) lvViewFile_->setCurrentItem(item);
}

void TFormSendFileContent::MeterReset() { meter_->Reset(); }
void TFormSendFileContent::MeterStart(TTransferCounterSource source) { meter_->Start(std::move(source)); }
void TFormSendFileContent::MeterStop() { meter_->Stop(); }
void TFormSendFileContent::MeterTick() { meter_->TickNow(); }
void TFormSendFileContent::HideGauge() { meter_->HideGauge(); }

// ---------------------------------------------------------------------------------------------

void OpenSendFile(TFormSendFileContent& form) {
  // show() does nothing for a window that is already visible, so raise() and activateWindow() are
  // needed to bring it forward.
  form.show();
  form.raise();
  form.activateWindow();
}

bool OpenSendFileWith(TFormSendFileContent& form, const std::filesystem::path& path, bool show) {
  if (form.IsSending()) return false;
  // Shown before the file is added: showing a hidden window runs showEvent, which resets the pages
  // and calls FormShow, and the file should join the list after that.
  if (show) OpenSendFile(form);
  return form.AddFile(path, true);
}

}  // namespace arv
