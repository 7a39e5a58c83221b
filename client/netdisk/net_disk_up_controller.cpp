/*
 * Keeps a list of files with editable texts and uploads them as one unit. files_ decides what is
 * listed; RefreshList rebuilds rows_ from it, and texts_ carries the user's edits across rebuilds.
 * Button_SendClick sends the files on a 'U' connection, inserts their records on a separate 'S'
 * connection and then commits the first. While busy_ is set, adding, deleting and editing are
 * refused, so the rows checked for size are the rows recorded. Button_StopClick only sets stop_
 * and aborts the link; the waiting send does the cleaning up.
 */
#include "arv/client/netdisk/net_disk_up_controller.h"

#include <algorithm>

#include "arv/client/netdisk/net_disk_texts.h"
#include "arv/client/transfer/transfer_meter.h"
#include "arv/platform/core/gbk.h"
#include "arv/statements/sql_values.h"

namespace arv {

std::optional<std::string> NetDiskListedName(const std::filesystem::path& path) {
  // A path ending in a separator has no file name and is refused like a name GBK cannot hold.
  const std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  return Utf8ToGbk(name);
}

// namer_ reads the member deps_, since the parameter has been moved from; this relies on deps_
// being declared before namer_.
TNetDiskUpController::TNetDiskUpController(TNetDiskUpDeps deps, TNetDiskUpView& view)
    : deps_(std::move(deps)),
      view_(view),
      namer_(deps_.Clock, deps_.Random ? deps_.Random : MakeRandomDigits()),
      files_(NetDiskListedName) {
  if (!deps_.Links) deps_.Links = WorkSocketSendLinkFactory(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The list and the editors

std::string TNetDiskUpController::DefaultTitle(const TNetDiskUpRow& row) {
  return NetDiskTopic({}, row.ExtName.empty() ? row.FileName : row.FileName + "." + row.ExtName);
}

void TNetDiskUpController::RefreshList() {
  files_.RefreshFileList();
  rows_.clear();
  // Collects texts for listed files only, so a file removed and added again starts with default
  // texts.
  std::map<std::filesystem::path, TTexts> kept;
  for (const TSendFileEntry& entry : files_.Entries()) {
    TNetDiskUpRow row;
    row.Path = entry.Path;
    row.SizeText = entry.SizeText;
    row.BytesText = entry.BytesText;
    row.Bytes = entry.Bytes;
    // "." never is the byte of a two-byte GBK character.
    const std::size_t dot = entry.FileName.rfind('.');
    // "a.tar.gz" splits into "a.tar" and "gz"; without a dot, substr with npos takes the whole
    // name.
    row.FileName = entry.FileName.substr(0, dot);
    row.ExtName = dot == std::string::npos ? std::string() : entry.FileName.substr(dot + 1);
    const auto it = texts_.find(entry.Path);
    TTexts texts = it != texts_.end() ? it->second : TTexts{DefaultTitle(row), {}, "N"};
    row.Title = texts.Title;
    row.Text = texts.Text;
    row.Flag = texts.Flag;
    kept[entry.Path] = std::move(texts);
    rows_.push_back(std::move(row));
  }
  texts_ = std::move(kept);
  view_.ShowRows(rows_);
  view_.ShowTotals(files_.Count(), files_.TotalSize());
}

TNetDiskUpRow* TNetDiskUpController::SelectedRow() {
  const int index = view_.SelectedRow();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(index)];
}

void TNetDiskUpController::LoadEditors() {
  TNetDiskUpEditors editors;
  if (TNetDiskUpRow* row = SelectedRow()) {
    // A blank title is replaced as soon as its row is shown, in texts_ too, or the next
    // RefreshList would bring the blank back.
    if (TrimText(row->Title).empty()) {
      row->Title = DefaultTitle(*row);
      texts_[row->Path].Title = row->Title;
    }
    editors.Enabled = !busy_;
    editors.Title = row->Title;
    editors.Text = row->Text;
    editors.ChangeIndex = row->Flag != "N" ? 1 : 0;
  }
  view_.ShowEditors(editors);
}

void TNetDiskUpController::FormShow() {
  files_.Clear();
  // Must precede RefreshList, which would otherwise reuse earlier edits for a path. The target has
  // to be set before this method runs, as the caption below shows its path.
  texts_.clear();
  RefreshList();
  view_.SelectRow(-1);
  LoadEditors();
  uploaded_ = false;
  view_.SetCaption(GbkText(netdisktext::UploadCaptionHead) + target_.PathText);
}

void TNetDiskUpController::AddFiles(const std::vector<std::filesystem::path>& paths) {
  if (busy_) return;
  // The marks gather over all chosen files, so each warning comes at most once per call.
  TAddMarks marks;
  for (const std::filesystem::path& path : paths) files_.TryAddFile(path, marks, true);
  RefreshList();
  // Every chosen file counts, not only the last one.
  if (marks.empty) netdisktext::Warn(netdisktext::EmptyFile);
  if (marks.unfitName) netdisktext::Warn(netdisktext::UnfitName);
  view_.SelectRow(static_cast<int>(rows_.size()) - 1);
  LoadEditors();
}

void TNetDiskUpController::Button_deleteClick() {
  const int index = view_.SelectedRow();
  if (busy_ || !files_.Remove(index)) return;
  RefreshList();
  // The next file moves into the removed row's place. Removing row 2 of rows 0 to 2 selects 1;
  // removing the only row gives -1, no selection.
  view_.SelectRow(std::min(index, static_cast<int>(rows_.size()) - 1));
  LoadEditors();
}

void TNetDiskUpController::LV_viewFileClick() { LoadEditors(); }

void TNetDiskUpController::EditTitleChange(const std::string& gbk) {
  TNetDiskUpRow* row = SelectedRow();
  if (busy_ || !row) return;
  // Trimmed and cut to the byte limit of a topic. The edit goes into both the row and texts_,
  // because RefreshList rebuilds the rows from texts_.
  row->Title = GbkPrefix(TrimText(gbk), NetDiskTopicBytes);
  texts_[row->Path].Title = row->Title;
}

void TNetDiskUpController::MemoTextChange(const std::string& gbk) {
  TNetDiskUpRow* row = SelectedRow();
  if (busy_ || !row) return;
  row->Text = gbk;
  texts_[row->Path].Text = gbk;
}

void TNetDiskUpController::ComboBoxChangeChange(int index) {
  TNetDiskUpRow* row = SelectedRow();
  if (busy_ || !row) return;
  // Any index but 1, also -1 for no choice, forbids changes by others.
  row->Flag.assign(1, index == 1 ? 'Y' : 'N');
  texts_[row->Path].Flag = row->Flag;
}

// ---------------------------------------------------------------------------------------------
// The upload

std::vector<TNetDiskDocument> TNetDiskUpController::Documents(const std::vector<std::string>& serverNames) const {
  std::vector<TNetDiskDocument> documents;
  // Row i goes with server name i, so the names must be in row order.
  for (std::size_t i = 0; i < rows_.size() && i < serverNames.size(); ++i) {
    const TNetDiskUpRow& row = rows_[i];
    documents.push_back({serverNames[i], MimeTypeOf(row.Path), row.FileName, row.ExtName, row.Flag,
                         NetDiskTopic(row.Title, DefaultTitle(row)), row.Text});
  }
  return documents;
}

std::string TNetDiskUpController::NewServerName(const TLoginIdentity& login,
                                                const std::vector<std::string>& taken) const {
  // Two files of one upload in the same second may draw the same digits; the server would refuse
  // the second name.
  for (;;) {
    std::string name = namer_.MakeServerFileName(login.ServerTimeOffset, login.UserCode);
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
  }
}

void TNetDiskUpController::SetStopEnabled(bool enabled) {
  stopEnabled_ = enabled;
  view_.SetStopEnabled(enabled);
}

void TNetDiskUpController::LeaveBusy() {
  upload_.reset();
  // Cleared before LoadEditors, which enables the editors only when idle.
  busy_ = false;
  SetStopEnabled(false);
  view_.SetBusy(false);
  view_.HideGauge();
  view_.MeterReset();
  LoadEditors();
}

void TNetDiskUpController::Button_SendClick() {
  if (busy_) return;
  if (rows_.empty()) {
    netdisktext::Warn(netdisktext::NoFile);
    view_.FocusAppend();
    return;
  }
  const TLoginIdentity login = deps_.Identity ? deps_.Identity() : TLoginIdentity{};
  const std::optional<long long> mainId = ParseSqlInteger(target_.MainId);
  const std::optional<long long> subId = ParseSqlInteger(target_.SubId);
  const std::optional<long long> dirId = ParseSqlInteger(target_.DirId);
  if (!mainId || !subId || !dirId) {
    netdisktext::Warn(netdisktext::UploadFailed);
    return;
  }
  // The insert must travel in one request; find out before anything is uploaded.
  const std::vector<std::string> sample(rows_.size(), std::string(TServerFileNamer::NameLength(login.UserCode), '0'));
  // The sample names are as long as the real ones, so the statement is measured at its final size
  // before any name is drawn.
  if (!NetDiskUploadFits(*mainId, *subId, *dirId, login.UserCode, Documents(sample))) {
    netdisktext::Warn(netdisktext::TooLong);
    return;
  }

  // Set before LoadEditors, so that the editors are shown disabled during the transfer.
  busy_ = true;
  stop_ = false;
  view_.SetBusy(true);
  SetStopEnabled(true);
  view_.MeterReset();
  LoadEditors();

  const std::shared_ptr<TSendFileLink> upload = deps_.Links(login.ServerHost, login.ServerPort, 'U');
  upload_ = upload;  // the stop aborts it, also while it connects
  if (upload && deps_.OnLostLink) upload->SetOnError(deps_.OnLostLink);
  if (!upload || !upload->Reconnect() || upload->Login(login.UserIdText, login.PasswordText) != 1) {
    upload_.reset();
    // An abort by the user also ends up here as a failed connection; stop_ tells the two apart,
    // and a stop gives no warning.
    if (!stop_) {
      if (deps_.OnLinkFailure) deps_.OnLinkFailure();
      netdisktext::Warn(netdisktext::UploadFailed);
    }
    LeaveBusy();
    return;
  }

  view_.MeterStart(upload->Counters());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    view_.SelectRow(static_cast<int>(i));
    LoadEditors();
    // The name is recorded before its transfer, which keeps names in step with rows_ and lets the
    // next draw avoid it.
    names.push_back(NewServerName(login, names));
    // Nothing is committed on a failure: the server drops what this connection stored.
    if (stop_ || !upload->UpNetDisk(rows_[i].Path, target_.DirName + "/" + names.back())) {
      // One failed file or a stop ends the whole upload, including the files already sent.
      view_.MeterStop();
      if (!stop_) {
        if (deps_.OnLinkFailure) deps_.OnLinkFailure();
        netdisktext::Warn(netdisktext::UploadFailed);
      }
      LeaveBusy();
      return;
    }
  }
  view_.MeterStop();
  // One more tick by hand, since the timer is already off and the last bytes may have come after
  // its final tick.
  view_.MeterTick();
  if (stop_) {  // stopped as the last file went through
    LeaveBusy();
    return;
  }
  // From here Button_StopClick returns at once, while FormCloseQuery still refuses to close
  // because busy_ stays set.
  SetStopEnabled(false);

  // The upload connection stays open and uncommitted while the insert runs on its own link, which
  // this method lets go before waiting for the commit.
  bool recorded = false;
  {
    const std::shared_ptr<TSendFileLink> statement = deps_.Links(login.ServerHost, login.ServerPort, 'S');
    recorded = statement && statement->Reconnect() && statement->Login(login.UserIdText, login.PasswordText) == 1 &&
               statement->ExecSQL(NetDiskUploadInsert(*mainId, *subId, *dirId, login.UserCode, Documents(names)));
  }
  // Only recorded documents get their files, and only a confirmed commit counts.
  const bool committed = recorded && upload->SaveUpFilesAndClose(deps_.CommitTimeout);
  upload_.reset();
  if (!committed) {
    // A failed insert gives only the warning; the link failure is reported when the insert went
    // through but the commit was not confirmed.
    if (recorded && deps_.OnLinkFailure) deps_.OnLinkFailure();
    netdisktext::Warn(netdisktext::UploadFailed);
    LeaveBusy();
    return;
  }
  view_.ShowGaugeDone();
  netdisktext::Box(netdisktext::UploadDone, MB_OK);
  // uploaded_ is set and busy_ cleared before the window closes: Uploaded() must already tell the
  // result, and FormCloseQuery would refuse a busy window.
  uploaded_ = true;
  LeaveBusy();
  view_.CloseWindow();
}

void TNetDiskUpController::Button_StopClick() {
  if (!busy_ || !stopEnabled_) return;
  if (!netdisktext::Ask(netdisktext::StopUploadQuestion)) return;
  // Set before the abort, so that the transfer failing because of it is taken as a stop. upload_
  // is still empty if the link has not been made yet.
  stop_ = true;
  if (upload_) upload_->Abort();
}

bool TNetDiskUpController::FormCloseQuery() {
  if (!busy_) return true;
  // Even a yes leaves the window open, because Button_SendClick is still running and has to return
  // first; the user closes again afterwards.
  Button_StopClick();
  return false;
}

}  // namespace arv
