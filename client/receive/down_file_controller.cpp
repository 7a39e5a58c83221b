/*
 * Runs the window that receives a file bundle: it lists the files, lets the user check them and
 * downloads the checked ones into a picked folder. FormShow resets to Loading, and the next
 * FormActivate runs Load, which marks the notice read and lets LoadBundle fill entries_. state_
 * decides which actions are accepted, and RefreshState turns it into totals, buttons and the list
 * lock. statementLink_ and downloadLink_ are set while a link is in use, so that FormCloseQuery
 * can abort it along with setting abort_.
 */
#include "arv/client/receive/down_file_controller.h"

#include <algorithm>

#include "arv/client/receive/receive_files.h"
#include "arv/client/receive/receive_names.h"
#include "arv/client/receive/receive_texts.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"

namespace arv {
namespace {

void Warn(std::string_view text) { ShowMessageBox(text, receivetext::KelvaroTip, MB_OK | MB_ICONWARNING); }

bool Ask(std::string_view text) {
  return ShowMessageBox(text, receivetext::KelvaroTip, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// A row with fewer columns than expected gives empty text and no read past its end.
std::string Field(const TStringList& row, std::size_t index) { return index < row.size() ? row[index] : std::string(); }

}  // namespace

TDownFileController::TDownFileController(TDownFileDeps deps, TDownFileView& view)
    : deps_(std::move(deps)), view_(view) {}

void TDownFileController::SetMessage(std::string text) {
  messageText_ = std::move(text);
  view_.SetMessageText(messageText_);
}

void TDownFileController::FormShow() {
  entries_.clear();
  view_.ClearEntries();
  SetState(TDownFileState::Loading);
  totalBytes_ = 0;
  fileCount_ = 0;
  RefreshState();
  SetMessage("\r\n" + std::string(receivetext::WaitingLine) + "\r\n");
}

void TDownFileController::FormActivate() {
  // The window can be activated again while Load is still running, for example after a message
  // box; loading_ stops a second run. Afterwards the state is Idle or Failed, so further
  // activations do nothing until the next FormShow.
  if (state_ != TDownFileState::Loading || loading_) return;
  loading_ = true;
  Load();
  loading_ = false;
}

void TDownFileController::Load() {
  abort_ = false;
  const TLoginIdentity login = deps_.Identity();
  std::shared_ptr<TReceiveLink> statement = deps_.Links(login.ServerHost, login.ServerPort, 'S');
  // The member lets FormCloseQuery reach the link; the local pointer keeps it alive for the rest
  // of this method.
  statementLink_ = statement;
  if (!statement || !ConnectAndLogin(*statement, login)) {
    if (!abort_) Warn(receivetext::OpenFailed);
    statementLink_.reset();
    SetState(TDownFileState::Failed);
    view_.CloseWindow();
    return;
  }
  // Marking read and the receipt are not checked: the inbox's next poll shows what stuck.
  if (const auto update = MarkReadStatement(request_.KnownId, login.UserCode)) statement->ExecSQL(*update);
  if (!request_.Receipt.empty()) statement->ExecSQL(request_.Receipt);
  // Polls after the mark has been sent, so that the inbox can already drop this notice.
  if (deps_.PollNow) deps_.PollNow();
  LoadBundle(*statement, login);
  statementLink_.reset();
  // LoadBundle reports a failure by setting Failed, which must survive; a state still at Loading
  // means it went through, even with no files.
  if (state_ == TDownFileState::Loading) SetState(TDownFileState::Idle);
  RefreshState();
}

void TDownFileController::LoadBundle(TReceiveLink& statement, const TLoginIdentity& login) {
  const std::optional<std::string> query = BundleQueryStatement(request_.FileId);
  if (!query || !statement.OpenSQL(*query)) {
    if (!abort_) Warn(receivetext::OpenFailed);
    SetState(TDownFileState::Failed);
    return;
  }
  TStringList serverNames, sentNames;
  TStringList row;
  if (statement.RowCount() > 0 && statement.GetRow(0, row)) {
    const std::string date = Field(row, 2).substr(0, 10);
    SetMessage(std::string(receivetext::SendDateHead) + date + "\r\n" + std::string(receivetext::SendTimeHead) +
               Field(row, 3) + "\r\n" + std::string(receivetext::SenderHead) + request_.SenderName + "\r\n" +
               std::string(receivetext::TopicHead) + Field(row, 0) + "\r\n" + std::string(receivetext::DetailsHead) +
               "\r\n \r\n" + Field(row, 1));
    // Both lists are separated by ":" and belong together by position: the first server name is
    // the stored file of the first sent name.
    SplitToList(Field(row, 4), ":", false, serverNames);
    SplitToList(Field(row, 5), ":", false, sentNames);
  }
  // The sender writes both lists of one length; of uneven lists only the pairs are listed.
  const std::size_t count = std::min(serverNames.size(), sentNames.size());
  // A bundle without files needs no download link; Load then moves on to Idle.
  if (count == 0) return;

  std::shared_ptr<TReceiveLink> download = deps_.Links(login.ServerHost, login.ServerPort, 'D');
  downloadLink_ = download;
  if (!download || !ConnectAndLogin(*download, login)) {
    if (!abort_) Warn(receivetext::OpenFailed);
    downloadLink_.reset();
    SetState(TDownFileState::Failed);
    RefreshState();
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    TReceiveEntry entry;
    entry.Caption = sentNames[i];
    // The entry is listed with its caption before the size query, so the list grows while the
    // server is asked. FormShow emptied entries_, so index i here is also the entry's row in the
    // view.
    entries_.push_back(entry);
    view_.AddEntry(entry);
    // The entry just listed still has no server name, so DoubleClick ignores it.
    if (abort_) {
      SetState(TDownFileState::Failed);
      break;
    }
    const std::int64_t size = download->QueryFileSize(serverNames[i]);
    // A negative size is stored as -1 but shown as size 0, and the entry is checked all the same.
    entry.Bytes = size < 0 ? -1 : size;
    entry.SizeText = FileSizeText(std::max<std::int64_t>(entry.Bytes, 0));
    entry.ServerName = serverNames[i];
    entry.LocalName = SafeLocalName(entry.Caption).value_or(std::string());
    entry.Checked = true;
    entries_[i] = entry;
    view_.UpdateEntry(static_cast<int>(i), entry);
    if (deps_.Pause) deps_.Pause(SizeQueryPause);
  }
  downloadLink_.reset();
  RefreshState();
}

void TDownFileController::RefreshState() {
  switch (state_) {
    case TDownFileState::Failed:
    case TDownFileState::Loading:
      view_.ShowTotals(fileCount_, totalBytes_);
      buttons_.DownEnabled = false;
      buttons_.SelectionEnabled = false;
      break;
    case TDownFileState::Idle: {
      fileCount_ = 0;
      totalBytes_ = 0;
      for (const TReceiveEntry& entry : entries_) {
        if (!entry.Checked) continue;
        ++fileCount_;
        // With checked entries of 100 and -1 bytes and an unchecked one of 50, the totals are 2
        // files and 100 bytes.
        totalBytes_ += std::max<std::int64_t>(entry.Bytes, 0);  // a missing file adds nothing
      }
      view_.ShowTotals(fileCount_, totalBytes_);
      buttons_.DownEnabled = fileCount_ > 0;
      buttons_.SelectionEnabled = true;
      // With some but not all entries checked, SelAllShown keeps its value: with 2 of 3 checked
      // the buttons stay as they were.
      if (fileCount_ == static_cast<int>(entries_.size()))
        buttons_.SelAllShown = false;
      else if (fileCount_ == 0)
        buttons_.SelAllShown = true;
      break;
    }
    case TDownFileState::Downloading:
      buttons_.DownEnabled = false;
      buttons_.SelectionEnabled = false;
      break;
  }
  view_.SetListLocked(state_ == TDownFileState::Failed || state_ == TDownFileState::Downloading);
  view_.ShowButtons(buttons_);
}

// Refuses in the same states in which RefreshState locks the list. False means that the entry
// keeps its old mark.
bool TDownFileController::SetChecked(int index, bool checked) {
  if (state_ == TDownFileState::Failed || state_ == TDownFileState::Downloading) return false;
  if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
  entries_[static_cast<std::size_t>(index)].Checked = checked;
  RefreshState();
  return true;
}

void TDownFileController::SelAllClick() {
  if (state_ != TDownFileState::Idle) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].Checked = true;
    view_.UpdateEntry(static_cast<int>(i), entries_[i]);
  }
  RefreshState();
}

void TDownFileController::SelNoneClick() {
  if (state_ != TDownFileState::Idle) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].Checked = false;
    view_.UpdateEntry(static_cast<int>(i), entries_[i]);
  }
  RefreshState();
}

// Gives the checked entries names that differ from each other and collects them in taken. If two
// are both called "a.txt", the second gets another name from FirstFreeName, after one question
// that covers all later clashes too. False means the user declined. A caption that yields no local
// name leaves LocalName empty, which DownClick reports.
bool TDownFileController::AssignLocalNames(std::vector<std::string>& taken) {
  bool asked = false;
  for (TReceiveEntry& entry : entries_) {
    if (!entry.Checked) continue;
    const std::optional<std::string> base = SafeLocalName(entry.Caption);
    if (!base) {
      entry.LocalName.clear();
      continue;
    }
    std::string name = FirstFreeName(*base, taken);
    if (name != *base && !asked) {
      if (!Ask(receivetext::RenameQuestion)) return false;
      asked = true;
    }
    entry.LocalName = name;
    taken.push_back(std::move(name));
  }
  return true;
}

// False if the temporary file, the transfer or the final commit fails; a failed transfer also
// removes its temporary file.
bool TDownFileController::DownloadEntry(TReceiveLink& link, const TReceiveEntry& entry,
                                        const std::filesystem::path& folder) {
  // A file the user agreed to overwrite is replaced only by a complete download.
  const std::optional<std::filesystem::path> temp = CreateTempSibling(folder);
  if (!temp) return false;
  if (!link.DownFile(entry.ServerName, *temp)) {
    DropTempSibling(*temp);
    return false;
  }
  return CommitTempSibling(*temp, folder / entry.LocalName);
}

void TDownFileController::DownloadFailed(bool linkFailure) {
  // The state changes before the message box, so a close request made meanwhile passes without the
  // question about stopping.
  SetState(TDownFileState::Failed);
  if (linkFailure && deps_.DialogFailed) deps_.DialogFailed();
  Warn(receivetext::DownloadFailed);
}

void TDownFileController::DownClick() {
  if (state_ != TDownFileState::Idle) return;
  // Set before the rename question and the folder choice, so a second click or a changed check
  // mark is refused while those are open. Declining either one goes back to Idle.
  SetState(TDownFileState::Downloading);
  RefreshState();
  abort_ = false;

  std::vector<std::string> taken;
  if (!AssignLocalNames(taken)) {
    SetState(TDownFileState::Idle);
    RefreshState();
    return;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) view_.UpdateEntry(static_cast<int>(i), entries_[i]);
  const std::optional<std::filesystem::path> folder = deps_.PickFolder ? deps_.PickFolder(taken) : std::nullopt;
  if (!folder) {
    SetState(TDownFileState::Idle);
    RefreshState();
    return;
  }

  const TLoginIdentity login = deps_.Identity();
  std::shared_ptr<TReceiveLink> download = deps_.Links(login.ServerHost, login.ServerPort, 'D');
  downloadLink_ = download;
  // Starts even without a link, then with an empty counter source, because StopMeter below runs on
  // every path from here.
  view_.StartMeter(download ? download->Counters() : TTransferCounterSource());
  if (!download || !ConnectAndLogin(*download, login)) {
    if (!abort_) DownloadFailed(true);
  } else {
    // The entries stay as they are during the run: the list refuses changes.
    const std::vector<TReceiveEntry> run = entries_;
    for (const TReceiveEntry& entry : run) {
      if (!entry.Checked) continue;
      if (entry.LocalName.empty()) {
        DownloadFailed(false);  // a name that gives no local file name; nothing was fetched
        continue;
      }
      // A failure does not end the run: if the second of three files fails, the third is still
      // fetched, but the state stays Failed and the closing message is left out.
      if (DownloadEntry(*download, entry, *folder)) continue;
      // An abort also makes DownloadEntry fail; leaving here spares the user a warning about their
      // own stop.
      if (abort_) break;
      DownloadFailed(true);
    }
  }
  view_.StopMeter();
  downloadLink_.reset();
  if (abort_) {
    SetState(TDownFileState::Failed);
  } else if (state_ == TDownFileState::Downloading) {
    ShowMessageBox(receivetext::DownloadDone, receivetext::KelvaroTip, MB_OK);
    SetState(TDownFileState::Idle);
  }
  RefreshState();
}

void TDownFileController::DoubleClick(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  const TReceiveEntry entry = entries_[static_cast<std::size_t>(index)];
  // The server name is filled in after the size query, so an entry still being loaded cannot be
  // opened.
  if (entry.ServerName.empty() || !deps_.OpenFile) return;
  deps_.OpenFile(entry);
}

// While work is running the answer is false even if the user agrees to stop. Abort only asks the
// links to end; the running method must still return, drop its links and set the final state.
bool TDownFileController::FormCloseQuery() {
  switch (state_) {
    case TDownFileState::Loading:
      if (Ask(receivetext::StopListQuestion)) {
        abort_ = true;
        // Both links can be open while loading: the statement link stays in use as LoadBundle
        // queries sizes over the download link.
        if (const auto link = statementLink_) link->Abort();
        if (const auto link = downloadLink_) link->Abort();
      }
      return false;
    case TDownFileState::Downloading:
      if (Ask(receivetext::StopDownloadQuestion)) {
        abort_ = true;
        if (const auto link = downloadLink_) link->Abort();
      }
      return false;
    case TDownFileState::Idle:
    case TDownFileState::Failed:
      return true;
  }
  return true;
}

}  // namespace arv
