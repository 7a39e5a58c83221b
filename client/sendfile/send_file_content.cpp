/*
 * Takes a file bundle from the window's list to the server. The list methods change files_ and
 * show it anew, while Button_SendClick checks the input, uploads the files over a 'U' connection,
 * writes the bundle's rows over an 'S' connection and finally commits the upload on the first one.
 * While sending_ is set, adding, deleting, closing and a second send are turned away.
 * Button_StopClick sets abortMark_ and aborts upload_; the send reads the mark between its later
 * steps and in its failure path, so a stop ends it without a failure message.
 */
#include "arv/client/sendfile/send_file_content.h"

#include "arv/client/core/recent_contacts.h"
#include "arv/platform/core/gbk.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

// A text without a GBK form becomes the empty text, so callers need no failure path.
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or(""); }

// Page 1 gets the department text and page 3 the group text; pages 2 and 4 share the staff text.
const std::string& PageWarning(int page) {
  static const std::string departs = Gbk("您没有选中发送部门,或者是部门中不包括任何人!");
  static const std::string staff = Gbk("您没有选中发送人员!");
  static const std::string groups = Gbk("您没有选中发送通讯组,或者是通讯组中不包括任何人!");
  return page == 1 ? departs : page == 3 ? groups : staff;
}

// The last return serves "stop" and also any key not tested above it, so a new text needs its own
// test line.
const std::string& Text(std::string_view which) {
  static const std::string noTitle = Gbk("文件主题没有填写, 请您进行填写!");
  static const std::string noFile = Gbk("您没有选中发送的文件!");
  static const std::string emptyFile = Gbk("不能发送大小为0字节的文件!");
  static const std::string unfitName =
      Gbk("文件名中含有冒号(:)或不能用中文编码表示的字符, 该文件没有加入!");
  static const std::string tooLong = Gbk("发送的文件太多或文件名、内容太长, 请减少后再发送!");
  static const std::string failed = Gbk("发送文件失败!");
  static const std::string done = Gbk("发送文件成功!");
  static const std::string stop = Gbk("是否要中止文件的发送!");
  if (which == "noTitle") return noTitle;
  if (which == "noFile") return noFile;
  if (which == "emptyFile") return emptyFile;
  if (which == "unfitName") return unfitName;
  if (which == "tooLong") return tooLong;
  if (which == "failed") return failed;
  if (which == "done") return done;
  return stop;
}

// Blanks and control bytes off both ends; GBK bytes of two-byte characters are all above them.
bool BlankAfterTrim(std::string_view text) {
  // Without the cast, GBK bytes from 0x80 up would be negative where char is signed, and a Chinese
  // title would count as blank.
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

// namer_ reads deps_, not the parameter, which has been moved from by then. Without a Random in
// deps_ it gets its own generator.
TSendFileContent::TSendFileContent(TLoginIdentity login, TAllSysInfo* directory, TSendFileDeps deps,
                                   TSendFileView& view, TRecipientPages& pages)
    : login_(std::move(login)),
      directory_(directory),
      deps_(std::move(deps)),
      view_(view),
      pages_(pages),
      namer_(deps_.Clock, deps_.Random ? deps_.Random : MakeRandomDigits()) {
  if (!deps_.LinkFactory) deps_.LinkFactory = WorkSocketSendLinkFactory(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The file list

bool TSendFileContent::TryAddFile(const std::filesystem::path& path, TAddMarks& marks, bool append) {
  return files_.TryAddFile(path, marks, append);
}

bool TSendFileContent::AddFile(const std::filesystem::path& path, bool append) {
  if (sending_) return false;  // the running send's files are fixed
  TAddMarks marks;
  const bool added = TryAddFile(path, marks, append);
  // TryAddFile leaves the size fields unset; the refresh fills them in and shows the list.
  if (added) RefreshFileList();
  // An empty file is refused quietly here; a name that cannot be sent is worth telling.
  if (marks.unfitName) view_.Warn(Text("unfitName"));
  return added;
}

void TSendFileContent::AddFiles(const std::vector<std::filesystem::path>& paths) {
  if (sending_) return;  // files never join a running send, and its success empties the list
  TAddMarks marks;
  // One marks value gathers the whole batch, so ten empty files give one warning. Appending keeps
  // the batch in its given order.
  for (const auto& path : paths) TryAddFile(path, marks, true);
  RefreshFileList();
  ShowAddWarnings(marks);
}

void TSendFileContent::ShowAddWarnings(const TAddMarks& marks) {
  if (marks.empty) view_.Warn(Text("emptyFile"));
  if (marks.unfitName) view_.Warn(Text("unfitName"));
}

void TSendFileContent::DeleteEntry(int index) {
  // sending_ is tested first, so during a send the entry is not even removed.
  if (sending_ || !files_.Remove(index)) return;
  RefreshFileList();
}

void TSendFileContent::RefreshFileList() {
  files_.RefreshFileList();
  ShowList();
}

void TSendFileContent::ShowList() { view_.ShowFiles(files_.Entries(), files_.Count(), files_.TotalSize()); }

std::string TSendFileContent::MakeServerFileName() const {
  return namer_.MakeServerFileName(login_.ServerTimeOffset, login_.UserCode);
}

std::string TSendFileContent::MimeTypeOf(const std::filesystem::path& path) { return arv::MimeTypeOf(path); }

// ---------------------------------------------------------------------------------------------
// Window

void TSendFileContent::FormShow() {
  view_.MeterStop();
  view_.ClearTexts();
  RefreshFileList();
}

// During a send the answer is false even when the user agrees to stop: the send still has to
// unwind through LeaveSending, and the window can close after that.
bool TSendFileContent::FormCloseQuery() {
  if (!sending_) return true;
  Button_StopClick();
  return false;
}

void TSendFileContent::FormClose() {
  if (sending_) return;
  files_.Clear();
  ShowList();
}

void TSendFileContent::Button_StopClick() {
  if (!sending_) return;
  if (!view_.Ask(Text("stop"))) return;
  // The mark is set before Abort, so that when the aborted step returns false, the send already
  // sees a stop and not a failure. An 'S' connection is not aborted here; the send notices the
  // mark at its next check.
  abortMark_ = true;
  if (upload_) upload_->Abort();
}

// ---------------------------------------------------------------------------------------------
// The send

bool TSendFileContent::CheckInput(std::string& codes, std::string& targets) {
  // Both outputs are filled even when the check fails. The tests run in the order recipients,
  // title, files, and the first that fails warns and moves the focus. Recipients are required only
  // on pages 1 to 4; elsewhere empty codes pass.
  codes = pages_.CollectRecipients();
  targets = pages_.MakeTargets(codes);
  const int page = pages_.ActivePage();
  if (page >= 1 && page <= 4 && codes.empty()) {
    view_.Warn(PageWarning(page));
    pages_.FocusPageList();
    return false;
  }
  if (BlankAfterTrim(view_.TitleText())) {
    view_.Warn(Text("noTitle"));
    view_.Focus(TSendFocus::Title);
    return false;
  }
  if (files_.Count() == 0) {
    view_.Warn(Text("noFile"));
    view_.Focus(TSendFocus::Append);
    return false;
  }
  return true;
}

// Gives a connection that is logged in, or null when the factory, the connecting or the login (any
// result but 1) fails. The error notification is set before Reconnect, so it is in place from the
// first step.
std::shared_ptr<TSendFileLink> TSendFileContent::OpenLink(char kind) {
  auto link = deps_.LinkFactory(login_.ServerHost, login_.ServerPort, kind);
  if (!link) return nullptr;
  // The stop aborts the upload connection, also while it connects.
  if (kind == 'U') upload_ = link;
  if (deps_.OnLostLink) link->SetOnError(deps_.OnLostLink);
  if (!link->Reconnect() || link->Login(login_.UserIdText, login_.PasswordText) != 1) {
    if (kind == 'U') upload_.reset();
    return nullptr;
  }
  return link;
}

void TSendFileContent::LeaveSending() {
  // This drops only the member's reference. The local upload in Button_SendClick keeps the
  // connection alive at least until that method returns.
  upload_.reset();
  sending_ = false;
  view_.SetSending(false);
  view_.MeterReset();
}

void TSendFileContent::Button_SendClick() {
  if (sending_) return;
  // A mark left from an earlier stopped send would silence the failures of this one.
  abortMark_ = false;
  std::string codes;
  std::string targets;
  if (!CheckInput(codes, targets)) return;
  const char receipt = view_.ReceiptChecked() ? 'Y' : 'N';
  // Read before the waits, so that a page switched during the send does not change the recent
  // contacts step at the end.
  const int page = pages_.ActivePage();

  // The files of this send, fixed now.
  const std::vector<TSendFileEntry> entries = files_.Entries();
  TBundleRow row;
  row.UserCode = login_.UserCode;
  row.AcceptIds = codes;
  row.Title = view_.TitleText();
  row.Details = view_.DetailsText();
  {
    // Every statement must fit in one request; find out before anything is uploaded.
    TBundleRow probe = row;
    // Real names are not drawn yet, but their length is known: a staff code of 3 bytes gives 14 +
    // 4 + 3 = 21 zeros. The probe's names and tag thus take as much room as the real ones.
    const std::string sample(TServerFileNamer::NameLength(login_.UserCode), '0');
    for (const auto& entry : entries) {
      probe.ServerNames.push_back(sample);
      probe.MimeTypes.push_back(MimeTypeOf(entry.Path));
      probe.FileNames.push_back(entry.FileName);
    }
    probe.Tag = sample;
    if (!BundleStatementsFit(probe, targets, receipt)) {
      view_.Warn(Text("tooLong"));
      return;
    }
  }

  sending_ = true;
  view_.SetSending(true);
  view_.MeterReset();

  // linkFailure is true when connecting, uploading or committing failed, and false when a
  // statement failed on an open connection; only the first kind reaches OnLinkFailure.
  const auto fail = [this](bool linkFailure) {
    if (abortMark_) return;  // a stopped send shows no failure
    if (linkFailure && deps_.OnLinkFailure) deps_.OnLinkFailure();
    view_.Warn(Text("failed"));
  };

  const auto upload = OpenLink('U');
  if (!upload) {
    // The warning comes before LeaveSending, so sending_ still bars a second send while the
    // message is up.
    fail(true);
    LeaveSending();
    return;
  }

  view_.MeterStart(upload->Counters());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each file draws its own name. The three vectors grow together, so index i describes the same
    // file in all of them.
    const std::string name = MakeServerFileName();
    row.ServerNames.push_back(name);
    row.MimeTypes.push_back(MimeTypeOf(entries[i].Path));
    row.FileNames.push_back(entries[i].FileName);
    view_.FocusEntry(static_cast<int>(i));
    if (!upload->UpFile(entries[i].Path, name)) {
      // Nothing committed: the server deletes what this connection stored when it ends.
      upload_.reset();
      view_.MeterStop();
      fail(true);
      view_.HideGauge();
      LeaveSending();
      return;
    }
  }
  view_.MeterStop();
  view_.MeterTick();
  // The tag goes into the inserted row and is then the key by which the query below finds that
  // row's id.
  row.Tag = MakeServerFileName();

  // From here on a stop ends the send before its next step, quietly.
  std::shared_ptr<TSendFileLink> statement;
  const auto finish = [&]() {
    statement.reset();
    view_.HideGauge();
    LeaveSending();
  };
  if (abortMark_) return finish();
  // The upload connection stays open and uncommitted meanwhile, so a failing statement still
  // leaves the files uncommitted.
  statement = OpenLink('S');
  if (!statement) {
    fail(true);
    return finish();
  }
  if (abortMark_) return finish();
  if (!statement->ExecSQL(BuildTempFileInsert(row))) {
    fail(false);
    return finish();
  }
  if (abortMark_) return finish();
  std::string fileId;
  {
    TStringList first;
    if (statement->OpenSQL(BuildFileIdQuery(row.Tag)) && statement->RowCount() >= 1 &&
        statement->GetRow(0, first) && !first.empty() && ParseSqlInteger(first[0])) {
      // The id is written anew from the parsed number, so the server's text itself never enters
      // the notice statement. A missing row or a non-number leaves fileId empty, which ends the
      // send.
      fileId = SqlInteger(*ParseSqlInteger(first[0]));
    }
  }
  if (fileId.empty()) {
    fail(false);
    return finish();
  }
  if (abortMark_) return finish();
  // Without targets the notice is skipped and the send goes on to the commit.
  if (!targets.empty() && !statement->ExecSQL(BuildFileNoticeInsert(row.UserCode, targets, fileId, row.Title, receipt))) {
    fail(false);
    return finish();
  }
  // Last look at the mark. A stop during the commit acts through Abort alone, and if the commit
  // then fails, fail stays quiet.
  if (abortMark_) return finish();
  statement.reset();
  // Success only once the server has read the commit.
  if (!upload->SaveUpFilesAndClose(deps_.CommitTimeout)) {
    fail(true);
    return finish();
  }
  view_.Inform(Text("done"));
  if (page == 2 || page == 4) {
    // A supplied hook replaces the built-in update, which needs both Settings and the directory.
    if (deps_.AddRecentContacts) {
      deps_.AddRecentContacts(codes);
    } else if (deps_.Settings && directory_) {
      AddRecentContacts(*deps_.Settings, *directory_, login_.UserIdText, codes);
    }
  }
  view_.ClearTexts();
  files_.Clear();
  RefreshFileList();
  finish();
}

}  // namespace arv
