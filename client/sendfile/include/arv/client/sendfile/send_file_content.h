// The file sender's logic (TFormSendFileContent): the file list, the recipient check, the send in
// its order (uploads on one upload connection, the bundle row, its id, the notice row, and only then
// the commit), the stop and the close request. The window is a TSendFileView; everything runs on
// the user-interface thread, and the connections' waits pump its events, so Button_StopClick and
// FormCloseQuery may come in while Button_SendClick runs.
#pragma once

#include "arv/client/core/login_identity.h"
#include "arv/client/sendfile/send_file_link.h"
#include "arv/client/sendfile/send_file_list.h"
#include "arv/client/sendfile/send_file_names.h"
#include "arv/client/transfer/transfer_meter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arv {

class TAllSysInfo;
class TClientSettings;

// The recipient pages: the active page (0 all staff, 1 departments, 2 staff of a department,
// 3 groups, 4 any staff), the recipient code list and the target list made from it.
class TRecipientPages {
 public:
  virtual ~TRecipientPages() = default;
  virtual int ActivePage() const = 0;
  virtual std::string CollectRecipients() = 0;
  virtual std::string MakeTargets(const std::string& recipientCodes) = 0;
  // Focus on the active page's list.
  virtual void FocusPageList() = 0;
};

enum class TSendFocus { Title, Append };

class TSendFileView {
 public:
  virtual ~TSendFileView() = default;
  // Title and details as GBK, as typed; the details' lines each ended by CR LF.
  virtual std::string TitleText() const = 0;
  virtual std::string DetailsText() const = 0;
  virtual bool ReceiptChecked() const = 0;
  virtual void ClearTexts() = 0;
  // Boxes captioned "KelvaroOA 提示" (texts GBK): a warning, a plain box, a Yes/No question.
  virtual void Warn(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
  virtual bool Ask(const std::string& text) = 0;
  virtual void Focus(TSendFocus control) = 0;
  // Idle: "发送" shown, "追加", "删除", title and details enabled; sending: "中止" shown, those disabled.
  virtual void SetSending(bool sending) = 0;
  // The list's entries, and the meter's count and total (which reset the meter).
  virtual void ShowFiles(const std::vector<TSendFileEntry>& entries, int count, std::int64_t total) = 0;
  virtual void FocusEntry(int index) = 0;
  // The transfer meter.
  virtual void MeterReset() = 0;
  virtual void MeterStart(TTransferCounterSource source) = 0;  // gauge 0 and shown, timer on
  virtual void MeterStop() = 0;
  virtual void MeterTick() = 0;
  virtual void HideGauge() = 0;
};

struct TSendFileDeps {
  TSendFileLinkFactory LinkFactory;
  TSendClock Clock;        // empty: the local clock
  TRandomDigits Random;    // empty: seeded random digits
  // The login window's lost-link notification, registered on both connections.
  std::function<void()> OnLostLink;
  // A connect, login or transfer failed: the login window turns its tray state to 3.
  std::function<void()> OnLinkFailure;
  // After a send to staff picked one by one; empty: the recent contacts of Settings and the login's
  // directory.
  std::function<void(const std::string& recipientCodes)> AddRecentContacts;
  TClientSettings* Settings = nullptr;  // LASTLINK of the recent contacts
  // How long the commit waits for the server to close the upload connection.
  std::chrono::milliseconds CommitTimeout{20000};
};

class TSendFileContent {
 public:
  // The directory belongs to the login window, which hands in a new login after every login.
  TSendFileContent(TLoginIdentity login, TAllSysInfo* directory, TSendFileDeps deps, TSendFileView& view,
                   TRecipientPages& pages);

  void SetLogin(TLoginIdentity login, TAllSysInfo* directory) {
    login_ = std::move(login);
    directory_ = directory;
  }
  const TLoginIdentity& Login() const { return login_; }
  TAllSysInfo* Directory() const { return directory_; }

  // Adding files.
  bool AddFile(const std::filesystem::path& path, bool append);
  bool TryAddFile(const std::filesystem::path& path, TAddMarks& marks, bool append);
  void RefreshFileList();
  // A batch from the file dialog or a drop: each with append, one refresh, one warning.
  void AddFiles(const std::vector<std::filesystem::path>& paths);
  // "删除" and the Delete key; nothing while a send runs or without a selection (index < 0).
  void DeleteEntry(int index);

  // Names and types.
  std::string MakeServerFileName() const;
  static std::string MimeTypeOf(const std::filesystem::path& path);

  // Showing the window: meter timer off, list refreshed (the list itself stays).
  void FormShow();
  // "发送"; returns when the send has ended.
  void Button_SendClick();
  // "中止": asks, then sets the abort mark and aborts the upload connection.
  void Button_StopClick();
  // The close request: false (and a stop question) while a send runs.
  bool FormCloseQuery();
  // The window closed: the list, its set and the held files are emptied.
  void FormClose();

  bool IsSending() const { return sending_; }
  bool AbortMark() const { return abortMark_; }
  const TSendFileList& Files() const { return files_; }

 private:
  void ShowList();
  void ShowAddWarnings(const TAddMarks& marks);
  bool CheckInput(std::string& codes, std::string& targets);
  // Connect and log in; nullptr on failure.
  std::shared_ptr<TSendFileLink> OpenLink(char kind);
  bool UploadAll(TSendFileLink& upload, TStringList& names, TStringList& types, TStringList& fileNames);
  void LeaveSending();

  TLoginIdentity login_;
  TAllSysInfo* directory_ = nullptr;
  TSendFileDeps deps_;
  TSendFileView& view_;
  TRecipientPages& pages_;
  TServerFileNamer namer_;
  TSendFileList files_;
  std::shared_ptr<TSendFileLink> upload_;
  bool sending_ = false;
  bool abortMark_ = false;
};

}  // namespace arv
