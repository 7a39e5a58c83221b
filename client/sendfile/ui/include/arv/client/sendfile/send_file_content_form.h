// The file sender's window "发送文件": the recipient pages, title, details, the file list with drops
// from the file manager, the transfer meter and the buttons, bound to TSendFileContent.
#pragma once

#include "arv/client/sendfile/send_file_content.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace arv {

class TTransferMeterView;

// The recipient pages as a widget with their logic; made by the window's owner.
struct TRecipientPagesPart {
  QWidget* Widget = nullptr;         // becomes the window's child
  TRecipientPages* Pages = nullptr;  // lives as long as Widget
  std::function<void()> Reset;       // the window's showing (reload from the directory)
};
using TRecipientPagesFactory = std::function<TRecipientPagesPart(QWidget* parent)>;

// The open dialog: full paths of the chosen files, none when cancelled.
using TOpenFilesDialog = std::function<QStringList(QWidget* parent)>;
// The real one: several files at once, "所有文件(*.*)", path and file must exist.
QStringList RunOpenFilesDialog(QWidget* parent);

struct TSendFileWindowDeps {
  TSendFileDeps Logic;  // an empty LinkFactory: TWorkSocket connections that pump this window's events
  TRecipientPagesFactory RecipientPages;
  TOpenFilesDialog OpenFiles = RunOpenFilesDialog;
};

class TFormSendFileContent : public QDialog, private TSendFileView {
  Q_OBJECT
 public:
  TFormSendFileContent(TLoginIdentity login, TAllSysInfo* directory, TSendFileWindowDeps deps,
                       QWidget* parent = nullptr);
  ~TFormSendFileContent() override;

  // A new login (after every login).
  void SetLogin(TLoginIdentity login, TAllSysInfo* directory) { logic_->SetLogin(std::move(login), directory); }

  bool AddFile(const std::filesystem::path& path, bool append) { return logic_->AddFile(path, append); }
  bool TryAddFile(const std::filesystem::path& path, TAddMarks& marks, bool append) {
    return logic_->TryAddFile(path, marks, append);
  }
  void RefreshFileList() { logic_->RefreshFileList(); }
  std::string MakeServerFileName() const { return logic_->MakeServerFileName(); }
  static std::string MimeTypeOf(const std::filesystem::path& path) { return TSendFileContent::MimeTypeOf(path); }

  bool IsSending() const { return logic_->IsSending(); }
  bool HasFiles() const { return logic_->Files().Count() > 0; }
  TSendFileContent& Logic() { return *logic_; }

  // Handlers, public for tests.
  void Button_SendClick() { logic_->Button_SendClick(); }
  void Button_StopClick() { logic_->Button_StopClick(); }
  void Button_appendClick();
  void Button_deleteClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // TSendFileView
  std::string TitleText() const override;
  std::string DetailsText() const override;
  bool ReceiptChecked() const override;
  void ClearTexts() override;
  void Warn(const std::string& text) override;
  void Inform(const std::string& text) override;
  bool Ask(const std::string& text) override;
  void Focus(TSendFocus control) override;
  void SetSending(bool sending) override;
  void ShowFiles(const std::vector<TSendFileEntry>& entries, int count, std::int64_t total) override;
  void FocusEntry(int index) override;
  void MeterReset() override;
  void MeterStart(TTransferCounterSource source) override;
  void MeterStop() override;
  void MeterTick() override;
  void HideGauge() override;

  void LimitBytes(QLineEdit* edit, std::size_t bytes);

  class TNoRecipientPages;
  std::unique_ptr<TNoRecipientPages> noPages_;

  TSendFileWindowDeps deps_;
  TRecipientPagesPart pages_;
  QLineEdit* editTitle_;
  QCheckBox* checkBoxReturn_;
  QPlainTextEdit* memContent_;
  QTreeWidget* lvViewFile_;
  QPushButton* buttonAppend_;
  QPushButton* buttonDelete_;
  QPushButton* buttonSend_;
  QPushButton* buttonStop_;
  QPushButton* buttonClose_;
  TTransferMeterView* meter_;
  std::unique_ptr<TSendFileContent> logic_;
};

// The tray menu's "发送文件": shows the window (not modal) and brings it to the front.
void OpenSendFile(TFormSendFileContent& form);
// A file handed over by a second program start: dropped while a send runs; otherwise the window
// is shown when `show` (the login window's tray state below 2) and the file goes to the end of
// the list. True when the file was listed.
bool OpenSendFileWith(TFormSendFileContent& form, const std::filesystem::path& path, bool show);

}  // namespace arv
