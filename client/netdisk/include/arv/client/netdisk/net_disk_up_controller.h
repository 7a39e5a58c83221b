// The net-disk upload (TFormNetDiskUp): documents with their titles, descriptions and modify flags
// listed for one folder, uploaded on one upload connection under new server file names, recorded
// with one insert into FILEFILE and only then committed, the commit confirmed by the server's
// close. Everything runs on the user-interface thread; the transfers wait while the dialog's
// events are handled, so "中止" and the close request come in during an upload.
//
// A stop is taken until the last file is up. From then on the stop button is off: the documents are
// recorded with their files, or neither stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arv/client/core/login_identity.h"
#include "arv/client/netdisk/net_disk_records.h"
#include "arv/client/sendfile/send_file_link.h"
#include "arv/client/sendfile/send_file_list.h"
#include "arv/client/sendfile/send_file_names.h"
#include "arv/statements/net_disk_statements.h"

namespace arv {

// One listed file with its five texts.
struct TNetDiskUpRow {
  std::filesystem::path Path;  // the caption
  std::string SizeText;        // rounded kilobytes and " KB"
  std::string BytesText;
  std::int64_t Bytes = 0;
  std::string Title;  // GBK
  std::string Text;   // GBK, lines ended by CR LF
  std::string Flag = "N";
  std::string FileName;  // GBK, without folder and extension
  std::string ExtName;   // GBK, without the dot
};

struct TNetDiskUpEditors {
  bool Enabled = false;
  std::string Title;
  std::string Text;
  int ChangeIndex = 0;  // 0 "禁止别人更新该文件" (N), 1 "允许别人更新该文件" (Y)
};

class TNetDiskUpView {
 public:
  virtual ~TNetDiskUpView() = default;
  virtual void SetCaption(const std::string& gbk) = 0;
  virtual void ShowRows(const std::vector<TNetDiskUpRow>& rows) = 0;
  virtual void SelectRow(int index) = 0;  // -1: none
  virtual int SelectedRow() const = 0;
  // Fills the editors without reporting their changes back.
  virtual void ShowEditors(const TNetDiskUpEditors& editors) = 0;
  // Busy: "发送" hidden so that "中止" shows, "追加" and "删除" disabled; idle: the other way round.
  virtual void SetBusy(bool busy) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
  virtual void FocusAppend() = 0;
  // The count and size labels and the meter's total; the meter is reset.
  virtual void ShowTotals(int fileCount, std::int64_t totalBytes) = 0;
  virtual void MeterReset() = 0;
  virtual void MeterStart(TTransferCounterSource source) = 0;  // gauge at 0 and shown, timer on
  virtual void MeterStop() = 0;
  virtual void MeterTick() = 0;
  virtual void ShowGaugeDone() = 0;  // the gauge at 100
  virtual void HideGauge() = 0;
  virtual void CloseWindow() = 0;
};

struct TNetDiskUpDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  TSendFileLinkFactory Links;
  TSendClock Clock;      // empty: the local clock
  TRandomDigits Random;  // empty: seeded random digits
  // The main window's lost-link notification, on the upload connection.
  std::function<void()> OnLostLink;
  // The upload connection failed: the main window's tray state 3.
  std::function<void()> OnLinkFailure;
  // How long the commit waits for the server to close the upload connection.
  std::chrono::milliseconds CommitTimeout{20000};
};

// The name a file is listed under: its file name as GBK; nullopt when GBK cannot hold it.
std::optional<std::string> NetDiskListedName(const std::filesystem::path& path);

class TNetDiskUpController {
 public:
  TNetDiskUpController(TNetDiskUpDeps deps, TNetDiskUpView& view);

  void SetTarget(TNetDiskUploadTarget target) { target_ = std::move(target); }
  const TNetDiskUploadTarget& Target() const { return target_; }
  bool Uploaded() const { return uploaded_; }

  void FormShow();
  // False (after the stop question) while an upload runs.
  bool FormCloseQuery();

  // "追加" with the files chosen in the open dialog.
  void AddFiles(const std::vector<std::filesystem::path>& paths);
  void Button_deleteClick();
  // A click on the list: the editors show the selected row.
  void LV_viewFileClick();
  void EditTitleChange(const std::string& gbk);
  void MemoTextChange(const std::string& gbk);
  void ComboBoxChangeChange(int index);

  // "发送"; returns when the upload has ended.
  void Button_SendClick();
  // "中止": asks, then sets the stop flag and aborts the upload connection.
  void Button_StopClick();

  bool IsBusy() const { return busy_; }
  bool StopEnabled() const { return stopEnabled_; }
  const std::vector<TNetDiskUpRow>& Rows() const { return rows_; }
  int HeldCount() const { return files_.HeldCount(); }

 private:
  struct TTexts {
    std::string Title;
    std::string Text;
    std::string Flag = "N";
  };
  void RefreshList();
  void LoadEditors();
  TNetDiskUpRow* SelectedRow();
  static std::string DefaultTitle(const TNetDiskUpRow& row);
  // The insert's documents with these server names.
  std::vector<TNetDiskDocument> Documents(const std::vector<std::string>& serverNames) const;
  void SetStopEnabled(bool enabled);
  void LeaveBusy();
  // A new server file name, none of those already taken.
  std::string NewServerName(const TLoginIdentity& login, const std::vector<std::string>& taken) const;

  TNetDiskUpDeps deps_;
  TNetDiskUpView& view_;
  TNetDiskUploadTarget target_;
  TServerFileNamer namer_;
  TSendFileList files_;
  std::map<std::filesystem::path, TTexts> texts_;  // by the listed path
  std::vector<TNetDiskUpRow> rows_;
  std::shared_ptr<TSendFileLink> upload_;
  bool uploaded_ = false;
  bool busy_ = false;
  bool stop_ = false;
  bool stopEnabled_ = false;
};

}  // namespace arv
