// Every statement text that the desktop client, the organisation editor and the server's login
// check send, run against the stand-in OA schema: each must run, give its columns in order, write
// or find the rows it should, and store its values without cutting them. The client's statements
// come from their builders; they must also pass the server's statement guard, be in its catalogue
// for the user who sends them and fit one protocol request. The organisation editor's are written
// out here until the editor has builders of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/org_statements.h"
#include "arv/server/db/db_connection.h"
#include "arv/server/db/sql_guard.h"
#include "arv/statements/login_statements.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/send_word_statements.h"
#include "arv/statements/statement_catalogue.h"
#include "arv/testsupport/private_mariadb.h"

namespace arv {
namespace {

// Who sends a statement: the client through the server (guarded), the editor on its own
// connection, or the server for its login check (with a bound value).
enum class TSender { Client, Editor, Server };

// A request message is at most 4999 bytes; the statement follows "*OpenSQL*99*" or "*ExecSQL*".
constexpr std::size_t kMaxRequestMessage = 4999;
// The length of "*OpenSQL*99*", which leaves 4999 - 12 = 4987 bytes for a query.
constexpr std::size_t kOpenSqlPrefix = 12;
// The length of "*ExecSQL*", which leaves 4999 - 9 = 4990 bytes for a write.
constexpr std::size_t kExecSqlPrefix = 9;

// What must hold after a statement: a query (empty: the statement's own result) whose first field
// of its first row is the value, or has the length.
struct TCheck {
  // May contain "{NAME}" marks, which are replaced just before the check runs.
  std::string sql;
  // Compared as text, after its own marks are replaced. An SQL NULL is read as "<NULL>", so it
  // does not pass for an expected empty string.
  std::optional<std::string> value;
  // In bytes. Meant for values that differ between runs, such as the server's time.
  std::optional<std::size_t> length;
};

// One step of a list that Run() works through in order. Query() or Write() makes it, and the
// chained methods below add what is special about it. Steps may rely on rows written and values
// captured by earlier steps of the same list.
struct TStatement {
  std::string name;
  TSender sender = TSender::Client;
  std::string sql;                  // "{NAME}" is replaced by a value captured before
  // When this is empty the text goes through Run(), otherwise through RunBound().
  std::vector<std::string> bound;   // values for "?" (the server's login lookup)
  bool query = false;
  std::vector<std::string> columns; // a query's result columns, in order
  // The "not checked" meaning of -1 holds for queries alone. For a write the number is always
  // compared, and -1 would turn into a huge unsigned value, so a write needs its real count.
  long rows = -1;                   // a query's rows (-1: not checked); a write's rows written or found
  std::string capture;              // keep the first field of the first row under this name
  std::vector<TCheck> checks;

  // The && lets these methods be called on a temporary, as in Query(...).Capture(...), and the
  // step is moved along the chain instead of copied.
  TStatement Capture(std::string key) && {
    capture = std::move(key);
    return std::move(*this);
  }
  TStatement Bind(std::vector<std::string> values) && {
    bound = std::move(values);
    return std::move(*this);
  }
  // Can be chained several times; the checks run in the order in which they were added. An empty
  // checkSql looks at the result of the step itself.
  TStatement Expect(std::string checkSql, std::string value) && {
    checks.push_back({std::move(checkSql), std::move(value), std::nullopt});
    return std::move(*this);
  }
  // Adds a check with a length and no value, so RunCheck() skips the comparison of the text.
  TStatement ExpectLength(std::string checkSql, std::size_t length) && {
    checks.push_back({std::move(checkSql), std::nullopt, length});
    return std::move(*this);
  }
};

// The columns are given in the order of the result, because Run() compares names and order
// together.
TStatement Query(std::string name, TSender sender, std::string sql, std::vector<std::string> columns, long rows) {
  TStatement s;
  s.name = std::move(name);
  s.sender = sender;
  s.sql = std::move(sql);
  s.query = true;
  s.columns = std::move(columns);
  s.rows = rows;
  return s;
}

// Leaves query false and the columns empty. The rows are those the statement wrote or found, so an
// UPDATE that changes nothing in a matching row still counts it.
TStatement Write(std::string name, TSender sender, std::string sql, long rows) {
  TStatement s;
  s.name = std::move(name);
  s.sender = sender;
  s.sql = std::move(sql);
  s.rows = rows;
  return s;
}

// A quoted text value as every statement writes it.
std::string Q(std::string_view text) { return "'" + QuoteSqlText(text) + "'"; }

// prefix, then two-byte GBK characters (and one "x" for an odd rest) up to exactly `bytes` bytes.
std::string FillTo(std::string prefix, std::size_t bytes) {
  while (prefix.size() + 2 <= bytes) prefix += "\xb1\xea";  // a GBK character
  if (prefix.size() < bytes) prefix += 'x';
  return prefix;
}

// Replaces each "{KEY}" by its value, for example KNOWNLINK "{FILEID}" by "1". A mark whose key is
// not in the map stays in the text.
std::string Substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    // The search goes on behind the inserted value. Starting again at the same place would loop
    // forever on a value that contains its own mark.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

// The catalogue keeps queries and writes apart, so the kind has to go along with the text.
TStatementKind KindOf(const TStatement& s) { return s.query ? TStatementKind::query : TStatementKind::exec; }

// Some statements carry texts of 4000 bytes; the trace of a failure needs only the start.
std::string Shortened(const std::string& sql) { return sql.size() <= 200 ? sql : sql.substr(0, 200) + "..."; }

// ---- The sample organisation -------------------------------------------------------------------

const std::string kUser = "ABCDEFGHIJ12";  // longest staff code
// The code escaped but without quotes around it, for use inside a longer literal such as
// ';C3;;...;'. Q() would add quotes of its own there.
const std::string kUserId = QuoteSqlText(kUser);
const std::string kUserPassword = "secret";
// 16 bytes, the longest name; its 4th and 8th characters end in the byte "\".
const std::string kUserName = "\xcd\xf5\xd0\xa1\xc3\xf7\xd5\x5c" "\xcd\xf5\xd0\xa1\xc3\xf7\xd5\x5c";
// The middle of the sample tree: its parent is D0000001 and its child D0000003.
const std::string kUserDept = "D0000002";
// Lies between the levels of two sample folders: the one with 3 is visible to the user, the one
// with 9 is not.
const std::string kUserLim = "5";
const std::string kSender = "B2";
const std::string kSenderName = "\xc0\xee\xcb\xc4";  // 李四
const std::string kMale = "\xc4\xd0";                // 男
const std::string kFemale = "\xc5\xae";              // 女
const std::string kCrLf = "\r\n";

// The rows that each test starts from. The row counts and ids in the lists below are worked out
// from them, so a row added or changed here means going through those numbers again.
std::vector<std::string> SeedStatements() {
  // ASTUFF holds the password scrambled together with the staff code, so the plain text cannot be
  // used in the seed.
  const std::string userPassword = ScrambleText(kUser, kUserPassword);
  return {
      "INSERT INTO ADEPART (CODE, NAME, PARENTCODE, ROOTCODE) VALUES ('D0000001', 'Head', '', 'D0000001'), "
      "('D0000002', 'Sales', 'D0000001', 'D0000001'), ('D0000003', 'East', 'D0000002', 'D0000001')",
      "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, LIMCODE, BASFUN, GROUPLIST, ISLEAVE) VALUES "
      "(" + Q(kUser) + ", " + Q(kUserDept) + ", " + Q(kUserName) + ", " + Q(kMale) + ", " + Q(userPassword) +
          ", '5', ';DISK;', ';DEFAULT;G2;', 'N'), "
          "('B2', 'D0000003', " + Q(kSenderName) + ", " + Q(kFemale) + ", 'x', '1', '', ';DEFAULT;', 'N'), "
          "('C3', 'D0000003', 'Left', " + Q(kMale) + ", 'x', '1', '', ';DEFAULT;', 'Y')",
      "INSERT INTO AGROUP (CODE, BASFUN) VALUES ('DEFAULT', ';RUELS;'), ('G2', ';DESK_NOT;'), ('OTHER', ';')",
      "INSERT INTO MCOMLIST (COMNAME, DEPARTLIST, STUFFLIST, STUFFID) VALUES ('mine', ';D0000003;', ';B2;', " +
          Q(kUser) + "), ('public', ';', '', ''), ('theirs', '', ';C3;', 'B2')",
      // Delivery rows 1..5: unread for the user, read by the user, from a sender without a staff
      // row, for somebody else, from a staff member out of service.
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, STATE, KNOWNTYPE, KNOWNLINK) "
      "VALUES ('B2', '2005-03-07', '09:00:00', ';C3;;" + kUserId + ";', 'one', '', 'Y', 'INFO', '1'), "
      "('B2', '2005-03-06', '09:00:00', ';" + kUserId + ";', 'two', ';" + kUserId + ";', 'N', 'INFO', '1'), "
      "('GONE', '2005-03-06', '09:00:00', ';" + kUserId + ";', 'three', '', 'N', 'INFO', '1'), "
      "('B2', '2005-03-06', '09:00:00', ';C3;', 'four', '', 'N', 'INFO', '1'), "
      "('C3', '2005-03-05', '09:00:00', ';" + kUserId + ";', 'five', '', 'N', 'FILE', '1')",
      // The user's older notice and a newer one of another sender.
      "INSERT INTO MINFO (SENDDEPART, SENDER, SENDDATE, SENDTIME, ACCSTUFFS, ISIMPORTANT, INFOTITLE, INFOCONTENT) "
      "VALUES (" + Q(kUserDept) + ", " + Q(kUser) + ", '2005-03-01', '08:00:00', ';B2;', 'N', 'old', 'old'), "
      "('D0000003', 'B2', '2005-03-02', '08:00:00', ';C3;', 'N', 'other', 'other')",
      "INSERT INTO TEMPFILE (FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, MKDATE, MKTIME, TOPIC, THISTEXT, "
      "DELSEND, DELACCEPT, TEMPCODE) VALUES (':200503070900001234B2:200503070900005678B2:', "
      "':text/plain:image/jpeg:', ':a.txt:b.jpg:', 'B2', " + Q(";" + kUser + ";") + ", '2005-03-07', '09:00:00', "
      "'bundle', 'details', 'N', ';', '200503070900009999B2')",
      "INSERT INTO FILESUB (SUBID, MAINID, SUBNAME, TABORDER) VALUES (1, '1', 'second', 2), (2, '1', 'first', 1), "
      "(3, '2', 'rules', 1)",
      // Folders of the net disk: seen as owner, by level, by all-marker, by department, by staff
      // list; not seen: level too high, nothing matching. One folder of the rules library.
      "INSERT INTO FILEDIR (DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, UPLOADSTUFF, "
      "STUFFLIM, DEPARTLIST, STUFFLIST, MAINID) VALUES "
      "(1, 0, 0, 'own', 1, 'd1', " + Q(kUser) + ", 'N', '', -1, '', '', '1'), "
      "(2, 1, 1, 'level', 1, 'd2', 'B2', 'Y', '', 3, '', '', '1'), "
      "(3, 0, 0, 'too high', 1, 'd3', 'B2', 'Y', '', 9, '', '', '1'), "
      "(4, 0, 0, 'all', 2, 'd4', 'B2', 'Y', 'B2;', -1, ';', '', '1'), "
      "(5, 0, 0, 'dept', 2, 'd5', 'B2', 'N', '', -1, " + Q(";D0000001;" + kUserDept + ";") + ", '', '1'), "
      "(6, 0, 0, 'staff', 2, 'd6', 'B2', 'N', '', -1, '', " + Q(";B2;" + kUser + ";") + ", '1'), "
      "(7, 0, 0, 'nobody', 2, 'd7', 'B2', 'N', '', -1, ';D0000003;', ';C3;', '1'), "
      "(8, 0, 0, 'rules', 3, 'r1', 'B2', 'N', '', -1, '', ';', '2')",
      "INSERT INTO FILEFILE (FILEID, FILENOW, FILETYPE, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MKDATE, "
      "MKTIME, MODIFYFLAG, TOPIC, THISTEXT) VALUES "
      "(1, 'n1', 'text/plain', 'a', 'txt', 1, 1, 1, 'B2', '2005-03-01', '08:00:00', 'N', 'a.txt', ''), "
      "(2, 'n2', 'text/plain', 'b', 'txt', 1, 2, 4, 'B2', '2005-03-02', '08:00:00', 'Y', 'b.txt', ''), "
      "(3, 'n3', 'text/plain', 'r', 'txt', 2, 3, 8, 'B2', '2005-03-03', '08:00:00', 'N', 'r.txt', '')",
  };
}

// ---- The statements, by feature -------------------------------------------------------------------

std::vector<TStatement> LoginLoads() {
  // Names two of the three sample groups, DEFAULT and G2. OTHER must not come back, so the query
  // for group functions gives 2 rows.
  const std::string groupList = ";DEFAULT;G2;";  // the user's GROUPLIST as loaded
  // The first Expect("", "") reads PARENTCODE in the first row: it is empty, so the root
  // department comes first. Of three staff members C3 has left, which leaves 2 in service. Of
  // three communication groups, one belongs to the user and one has no owner; the third belongs to
  // B2 and stays out.
  return {
      Query("departments", TSender::Client, DepartsStatement(), {"PARENTCODE", "CODE", "NAME"}, 3).Expect("", ""),
      Query("staff in service", TSender::Client, StaffStatement(), {"NAME", "STUFFID", "DEPARTCODE", "LIMCODE"}, 2),
      Query("own and public communication groups", TSender::Client, ComGroupsStatement(kUser),
            {"COMID", "COMNAME", "DEPARTLIST", "STUFFLIST"}, 2),
      Query("own functions and groups", TSender::Client, OwnFunctionsStatement(kUser), {"BASFUN", "GROUPLIST"}, 1)
          .Expect("", ";DISK;"),
      Query("functions of the user's groups", TSender::Client, GroupFunctionsStatement(groupList), {"BASFUN"}, 2),
      Query("server time", TSender::Client, ServerTimeStatement(), {"NOW()"}, 1).ExpectLength("", 19),
  };
}

// The read receipt that opening a notice or a file bundle prepares.
std::string ReadReceipt(const std::string& knownText) { return ReceiptStatement(kUser, kSender, knownText); }

// Uses the builder's result without testing it, so pass an id that the builder accepts, such as
// the plain digits used here.
std::string MarkRead(const std::string& knownId) { return *MarkReadStatement(knownId, kUser); }

// LAST_INSERT_ID() belongs to the connection. The check therefore has to run on the connection
// that did the insert, and before its next insert.
const char* const kLastReceiptDate = "SELECT SENDDATE FROM MKNOWN WHERE KNOWNID=LAST_INSERT_ID()";

// Steps depend on each other: the presence row is looked for, inserted and found again, and the
// poll is run before and after a row is marked read.
std::vector<TStatement> NoticePoll() {
  // Of the five sample rows, 2 is already read, 3 has a sender without a staff row and 4 is for
  // somebody else. That leaves 1 and 5. Row 5 has the older date, 2005-03-05, so it comes first;
  // once row 1 is marked, row 5 remains alone.
  const std::string poll = PollStatement(kUser);
  const std::vector<std::string> pollColumns = {"SENDDATE", "SENDTIME", "KNOWNTEXT", "NAME", "KNOWNID",
                                                "STUFFID", "KNOWNTYPE", "KNOWNLINK", "STATE"};
  const std::string presence = PresenceSelectStatement(kUser);
  // Six bytes and 17 two-byte characters make 40. The quote and the backslash show that the
  // receipt text is escaped.
  const std::string title = FillTo("It's \\", 40);
  return {
      // Unread rows of existing senders (one of them out of service), oldest first.
      Query("poll", TSender::Client, poll, pollColumns, 2).Expect("", "2005-03-05"),
      Query("presence row exists", TSender::Client, presence, {"STUFFID"}, 0),
      Write("presence insert", TSender::Client, PresenceInsertStatement(kUser, kUserDept), 1)
          .ExpectLength("SELECT SYSDATE FROM AONLINE", 10)
          .ExpectLength("SELECT SYSTIME FROM AONLINE", 8),
      Query("presence row exists after the insert", TSender::Client, presence, {"STUFFID"}, 1),
      Write("presence heartbeat", TSender::Client, PresenceUpdateStatement(kUser, kUserDept), 1),
      Write("mark read", TSender::Client, MarkRead("1"), 1)
          .Expect("SELECT TAKERS FROM MKNOWN WHERE KNOWNID=1", ";" + kUser + ";"),
      Write("mark read again finds nothing", TSender::Client, MarkRead("1"), 0),
      Query("poll after marking read", TSender::Client, poll, pollColumns, 1),
      Write("notice read receipt", TSender::Client,
            ReadReceipt(NoticeReceiptText(kUserName, title)),
            1)
          .ExpectLength(kLastReceiptDate, 19)
          .Expect("SELECT CONCAT(STATE, '|', KNOWNTYPE, '|', KNOWNACT, '|', KNOWNLINK, '|', READERS) FROM MKNOWN "
                  "WHERE KNOWNID=LAST_INSERT_ID()",
                  "N||0||"),
  };
}

std::vector<TStatement> SendNotice() {
  const std::string title = FillTo("It's a \\ title ", 40);  // longest title
  // 3998 bytes and the final line break make 4000. Quotes and backslashes grow when escaped, so
  // this also tests whether the longest text fits one request.
  const std::string text = FillTo("First 'line' \\" + kCrLf + "second" + kCrLf, 3998) + kCrLf;
  const std::string accStuffs = ";" + kSender + ";C3;";
  // The delivery row wraps each receiver in its own pair of semicolons, ";B2;;C3;", while the
  // notice itself shares them, ";B2;C3;".
  const std::string targets = ";" + kSender + ";;C3;";
  // Put together by hand and not with the builder, so that a change in the builder's format shows
  // up. It comes to 6 + 40 + 2 + 4000 = 4048 bytes.
  const std::string knownText = "\xcd\xa8\xd6\xaa" ": " + title + kCrLf + text;  // 通知:
  // The notice has to come first, because the delivery row links to the sender's newest one. The
  // seed holds an older notice of the same user, so a link to the wrong row would be seen.
  return {
      Write("notice", TSender::Client, BuildNoticeInsert({kUserDept, kUser, accStuffs, 'Y', title, text}), 1)
          .Expect("SELECT INFOTITLE FROM MINFO WHERE INFOID=LAST_INSERT_ID()", title)
          .Expect("SELECT INFOCONTENT FROM MINFO WHERE INFOID=LAST_INSERT_ID()", text),
      Write("delivery row of the newest notice", TSender::Client,
            BuildNoticeMessageInsert(kUser, targets, title, text, 'Y'), 1)
          .Expect("SELECT KNOWNLINK=(SELECT MAX(INFOID) FROM MINFO WHERE SENDER='" + kUserId +
                      "') FROM MKNOWN WHERE KNOWNID=LAST_INSERT_ID()",
                  "1")
          .Expect("SELECT KNOWNTEXT FROM MKNOWN WHERE KNOWNID=LAST_INSERT_ID()", knownText),
  };
}

std::vector<TStatement> SendFiles() {
  // 14 and 4 digits and the staff code of 12 make 30 bytes, the longest name that the columns have
  // to take without cutting it.
  const std::string tag = "20050307090503" "0042" + kUser;  // longest server file name
  const std::string file1 = "20050307090501" "1234" + kUser;
  const std::string file2 = "20050307090502" "9999" + kUser;
  const std::string title = FillTo("Bob's \\ files ", 40);
  const std::string details = FillTo("details 'x' \\" + kCrLf, 4000);
  // 5 bytes, 7 characters and an "x" make 20; with ".txt" the name has 24 bytes.
  const std::string fileName1 = FillTo("it's ", 20) + ".txt";
  // The list of file names as it has to be stored, with a colon before, between and after the
  // names.
  const std::string names = ":" + fileName1 + ":b.jpg:";
  // The id is known only once the bundle is stored. The second step looks it up by the tag and
  // captures it as FILEID; the third passes the mark "{FILEID}" to the builder in place of a
  // number, and Run() fills it in before the statement is checked and sent.
  return {
      Write("bundle", TSender::Client,
            BuildTempFileInsert({{file1, file2}, {"text/plain", "image/jpeg"}, {fileName1, "b.jpg"}, kUser,
                                 ";" + kSender + ";", title, details, tag}),
            1)
          .Expect("SELECT TOPIC FROM TEMPFILE WHERE FILEID=LAST_INSERT_ID()", title)
          .Expect("SELECT FILENAME FROM TEMPFILE WHERE FILEID=LAST_INSERT_ID()", names)
          .Expect("SELECT TEMPCODE FROM TEMPFILE WHERE FILEID=LAST_INSERT_ID()", tag),
      Query("bundle id by its tag", TSender::Client, BuildFileIdQuery(tag), {"FILEID"}, 1)
          .Capture("FILEID"),
      Write("delivery row of the bundle", TSender::Client,
            BuildFileNoticeInsert(kUser, ";" + kSender + ";", "{FILEID}", title, 'N'), 1)
          .Expect("SELECT CONCAT(KNOWNTYPE, '|', KNOWNACT, '|', KNOWNLINK) FROM MKNOWN WHERE KNOWNID=LAST_INSERT_ID()",
                  "FILE|1|{FILEID}"),
  };
}

std::vector<TStatement> ReceiveFiles() {
  // The TOPIC of the bundle in the seed, which the query below has to return in its first column.
  const std::string title = "bundle";
  // Delivery row 5 is the unread FILE row of the user, so marking it finds 1 row. The bundle with
  // id 99 does not exist: the query still succeeds and names its columns, but gives no row.
  return {
      Write("mark the bundle read", TSender::Client, MarkRead("5"), 1),
      Write("file read receipt", TSender::Client,
            ReadReceipt(FileReceiptText(kUserName, title)),
            1)
          .ExpectLength(kLastReceiptDate, 19),
      Query("bundle", TSender::Client, *BundleQueryStatement("1"),
            {"TOPIC", "THISTEXT", "MKDATE", "MKTIME", "FILENOW", "FILENAME"}, 1)
          .Expect("", title),
      Query("bundle that no longer exists", TSender::Client, *BundleQueryStatement("99"),
            {"TOPIC", "THISTEXT", "MKDATE", "MKTIME", "FILENOW", "FILENAME"}, 0),
  };
}

// LOGDSTUFF is not among the columns of the schema, so the query has to supply this name itself as
// an alias.
const std::vector<std::string> kFolderColumns = {"DIRID",  "ROOTID",  "PARENTID",   "TOPIC",    "SUBID",
                                                 "DIRNAME", "STUFFID", "UPLOADFLAG", "LOGDSTUFF"};
// FILEID has to stay first, because the check for the newest document reads the first field.
const std::vector<std::string> kFileColumns = {"FILEID", "FILENOW",    "FILENAME", "EXTNAME",  "MAINID",
                                               "SUBID",  "DIRID",      "STUFFID",  "MODIFYFLAG", "TOPIC",
                                               "THISTEXT", "MKDATE",   "MKTIME"};

// One value group of the library upload: server file name, local path, target, flag, title, text.
struct TUploadFile {
  std::string serverName;
  std::string localPath;
  std::string mime;
  std::string flag;
  std::string title;  // trimmed title; empty: the file name with its extension
  std::string text;
};

// Puts all files into one INSERT, so the step that runs it expects as many rows as there are
// files.
std::string UploadInsert(long mainId, long subId, long dirId, const std::vector<TUploadFile>& files) {
  std::vector<TNetDiskDocument> documents;
  for (const TUploadFile& f : files) {
    // The path is split into name and extension, which are stored apart. For "C:\Rules\rule.doc"
    // without a title they are joined again to the topic "rule.doc".
    std::string name = FileNameWithoutExt(f.localPath);
    std::string ext = FileExtWithoutDot(f.localPath);
    std::string topic = f.title.empty() ? name + "." + ext : f.title;
    documents.push_back({f.serverName, f.mime, name, ext, f.flag, topic, f.text});
  }
  return NetDiskUploadInsert(mainId, subId, dirId, kUser, documents);
}

// The same five steps for both libraries: kind "1" is the net disk and "2" the rules library. The
// counts are those of the seed before the upload; subId and dirId say where the new documents go.
std::vector<TStatement> Library(const std::string& kind, long folderRows, long fileRows, long newestFile,
                               long subId, long dirId, const std::vector<TUploadFile>& uploads) {
  const std::string files = NetDiskDocumentsStatement(kind);
  // The seed has two categories for "1" and one for "2". For "1" the first has to be SUBID 2,
  // because its TABORDER is 1 while SUBID 1 has 2; sorting by id would give the wrong one.
  const long categories = kind == "1" ? 2 : 1;
  return {
      Query("categories", TSender::Client, NetDiskCategoriesStatement(kind), {"SUBID", "MAINID", "SUBNAME"}, categories)
          .Expect("", kind == "1" ? "2" : "3"),
      Query("visible folders", TSender::Client, NetDiskFoldersStatement(kind, kUserLim, kUser, kUserDept),
            kFolderColumns, folderRows),
      Query("documents", TSender::Client, files, kFileColumns, fileRows).Expect("", std::to_string(newestFile)),
      Write("upload", TSender::Client, UploadInsert(kind == "1" ? 1 : 2, subId, dirId, uploads),
            static_cast<long>(uploads.size())),
      Query("documents after the upload", TSender::Client, files, kFileColumns,
            fileRows + static_cast<long>(uploads.size())),
  };
}

std::vector<TStatement> NetDisk() {
  // Two names that differ only in the four digits in the middle, stored by one upload.
  const std::string server1 = "20050307090501" "1234" + kUser;
  const std::string server2 = "20050307090501" "5678" + kUser;
  // A file name of 255 bytes whose extension takes most of it, untitled (so its whole name is the
  // title); a description with line breaks, quotes and backslashes.
  const std::string longName = "it's.v2." + std::string(247, 'e');
  // Folders 1, 2, 4, 5 and 6 are visible: as owner, by level 3, by the marker ';', by department
  // and by staff list. Folder 3 asks for level 9 and folder 7 names others. Documents 1 and 2
  // belong to this library, and 2 is the newest. The upload goes to category 2, folder 4.
  return Library("1", 5, 2, 2, 2, 4,
                 {{server1, "C:\\Docs\\" + longName, "application/octet-stream", "N", "", ""},
                  {server2, "C:\\Docs\\photo.jpg", "image/jpeg", "Y", FillTo("It's \\", 40),
                   "line 'one' \\" + kCrLf + "line two"}});
}

std::vector<TStatement> RulesLibrary() {
  // One folder, open to all through its staff list ';', and one document with the id 3. The upload
  // goes to category 3, folder 8.
  return Library("2", 1, 1, 3, 3, 8,
                 {{"20050307090501" "4321" + kUser, "C:\\Rules\\rule.doc", "application/msword", "N", "", ""}});
}

std::vector<TStatement> ServerLoginLookup() {
  // Written out here and not taken from a builder, so it follows a change of the server's lookup
  // only when edited by hand.
  const std::string lookup = "SELECT PASSWORD FROM ASTUFF WHERE STUFFID=? ORDER BY STUFFID";
  return {
      Query("password of a staff code", TSender::Server, lookup, {"PASSWORD"}, 1)
          .Bind({kUser})
          .Expect("", ScrambleText(kUser, kUserPassword)),
      Query("password of an unknown code", TSender::Server, lookup, {"PASSWORD"}, 0).Bind({"NOBODY"}),
  };
}

// The organisation editor's statements, as its own builders make them.
std::vector<TStatement> OrgEditorDepartments() {
  // Six bytes and five two-byte characters make 16.
  const std::string topName = FillTo("It's \\", 16);  // longest department name
  const std::vector<std::string> staffColumns = {"STUFFID", "NAME", "SEX", "DEPARTCODE"};
  // The tree as it is after the move below: D0000003 hangs under D0000010, and D0000011 under
  // D0000003.
  const orgsql::TCodes subtree = {"D0000010", "D0000003", "D0000011"};
  // Each step builds on the ones before. Three departments are added to the three of the seed; the
  // subtree of 3, the user's department and "D_%" are deleted, which leaves 1. As a LIKE pattern
  // "D_%" would match all codes here, so a count of 1 shows that it is compared as plain text.
  // Clearing D0000003 frees B2 and C3, clearing the user's department frees the user, and the last
  // query finds these 3.
  return {
      Query("departments", TSender::Editor, orgsql::SelectDepartments(), {"CODE", "NAME", "PARENTCODE", "ROOTCODE"},
            3),
      Query("staff of a department", TSender::Editor, orgsql::SelectStaffOf(kUserDept), staffColumns, 1),
      Query("a department code that exists", TSender::Editor, orgsql::SelectDepartmentCode("D0000003"), {"CODE"}, 1),
      Query("a department code that is free", TSender::Editor, orgsql::SelectDepartmentCode("D0000010"), {"CODE"}, 0),
      Write("add under the company root", TSender::Editor,
            orgsql::InsertDepartment("D0000010", topName, "D0000010", ""), 1)
          .Expect("SELECT NAME FROM ADEPART WHERE CODE='D0000010'", topName),
      Write("add under a department", TSender::Editor,
            orgsql::InsertDepartment("D0000011", "Sub", "D0000001", "D0000003"), 1),
      // A code with LIKE wildcards matches only itself.
      Write("add with wildcards in its code", TSender::Editor, orgsql::InsertDepartment("D_%", "W", "D_%", ""), 1),
      Write("rename", TSender::Editor, orgsql::RenameDepartment("D0000003", "\xb6\xab\xc7\xf8" "East"), 1),
      Write("move: new parent", TSender::Editor, orgsql::SetParentCode("D0000003", "D0000010"), 1),
      Write("move: root code of the subtree", TSender::Editor,
            orgsql::SetRootCode("D0000010", {"D0000003", "D0000011"}), 2)
          .Expect("SELECT COUNT(*) FROM ADEPART WHERE ROOTCODE='D0000010'", "3"),
      Write("root code by a code with wildcards", TSender::Editor, orgsql::SetRootCode("D_%", {"D_%"}), 1),
      Write("staff of the departments to delete", TSender::Editor, orgsql::ClearStaffDepartments(subtree), 2),
      Write("delete with descendants", TSender::Editor, orgsql::DeleteDepartments(subtree), 3),
      Write("staff of the department to delete", TSender::Editor, orgsql::ClearStaffDepartments({kUserDept}), 1),
      Write("delete without descendants", TSender::Editor, orgsql::DeleteDepartments({kUserDept}), 1),
      Write("delete by a code with wildcards", TSender::Editor, orgsql::DeleteDepartments({"D_%"}), 1)
          .Expect("SELECT COUNT(*) FROM ADEPART", "1"),
      Query("staff without department", TSender::Editor, orgsql::SelectStaffOf(""), staffColumns, 3),
  };
}

std::vector<TStatement> OrgEditorStaff() {
  const std::string code = "AB12CD34EF56";  // longest code
  const std::string changed = "AB12CD34EF57";
  // Seven bytes, four characters and an "x" make 16, with a quote and a backslash among them.
  const std::string name = FillTo("O'Neil\\", 16);
  // A new member's password is the staff code itself, scrambled with that same code.
  const std::string password = ScrambleText(code, code);
  // The code goes into the scrambling, so a changed code needs a newly scrambled password.
  const std::string changedPassword = ScrambleText(changed, changed);
  const std::string editor = "\xb3\xf5\xca\xbc\xca\xfd\xbe\xdd\xc2\xbc\xc8\xeb";  // 初始数据录入
  // The check on the stored row expects this text to begin with the code in square brackets.
  const std::string added = orgsql::StaffLogText(code, name, orgsql::TStaffLog::Added);
  const std::string modified = orgsql::StaffLogText(changed, name, orgsql::TStaffLog::Changed);
  const std::string deleted = orgsql::StaffLogText(changed, name, orgsql::TStaffLog::Deleted);
  orgsql::TStaffValues values{code, kUserDept, name, kMale, password};
  orgsql::TStaffValues change{changed, kUserDept, name, kFemale, changedPassword};
  // Follows one member from adding to deletion; after the change of code the later steps have to
  // use the new one. The seed has no log rows, so the checks after the first log entry can read
  // ASYSLOG without a condition. In the list re-read the new member comes before the user, because
  // "AB1" sorts before "ABC". Add, change, move and delete write one log entry each, hence the 4
  // at the end.
  return {
      Query("duplicate test with the code as stored", TSender::Editor, orgsql::SelectStaffCode(code), {"STUFFID"},
            0),
      Write("add", TSender::Editor, orgsql::InsertStaff(values), 1)
          .Expect("SELECT NAME FROM ASTUFF WHERE STUFFID=" + Q(code), name)
          .Expect("SELECT PASSWORD FROM ASTUFF WHERE STUFFID=" + Q(code), password)
          .Expect("SELECT CONCAT_WS('|', ISMANAGER, LIMCODE, STRONGSUIT, RESUME, BASFUN, SYSFUN, GROUPLIST, ISLEAVE, "
                  "LEAVEMEMO, IDIOGRAPH, FORBIDFLAG, ACCESSFLAG) FROM ASTUFF WHERE STUFFID=" + Q(code),
                  "N|-1|||||;DEFAULT;|N|||N|N"),
      Write("log of the add", TSender::Editor, orgsql::InsertLog(added), 1)
          .Expect("SELECT THISOP FROM ASYSLOG WHERE THISOP LIKE '[AB12CD34EF56]%'", added)
          .Expect("SELECT CONCAT_WS('|', STUFFID, OPTYPE, IPADDR, HOSTNAME) FROM ASYSLOG", editor + "|0|127.0.0.1|")
          .ExpectLength("SELECT LOGDATE FROM ASYSLOG", 10)
          .ExpectLength("SELECT LOGTIME FROM ASYSLOG", 8),
      Query("list re-read", TSender::Editor, orgsql::SelectStaffOf(kUserDept), {"STUFFID", "NAME", "SEX", "DEPARTCODE"},
            2)
          .Expect("", code),
      Query("duplicate test finds the member", TSender::Editor, orgsql::SelectStaffCode(code), {"STUFFID"}, 1),
      Query("stored password", TSender::Editor, orgsql::SelectStaffPassword(code), {"PASSWORD"}, 1)
          .Expect("", password),
      Write("change keeping the password", TSender::Editor, orgsql::UpdateStaff(code, values, false), 1)
          .Expect("SELECT PASSWORD FROM ASTUFF WHERE STUFFID=" + Q(code), password),
      Write("change with a new code and password", TSender::Editor, orgsql::UpdateStaff(code, change, true), 1)
          .Expect("SELECT CONCAT(SEX, PASSWORD) FROM ASTUFF WHERE STUFFID=" + Q(changed), kFemale + changedPassword),
      Write("log of the change", TSender::Editor, orgsql::InsertLog(modified), 1),
      Write("move to another department", TSender::Editor, orgsql::MoveStaff(changed, "D0000003"), 1)
          .Expect("SELECT DEPARTCODE FROM ASTUFF WHERE STUFFID=" + Q(changed), "D0000003"),
      Write("log of the move", TSender::Editor, orgsql::InsertLog(modified), 1),
      Write("delete", TSender::Editor, orgsql::DeleteStaff(changed), 1),
      Write("log of the delete", TSender::Editor, orgsql::InsertLog(deleted), 1)
          .Expect("SELECT COUNT(*) FROM ASYSLOG WHERE STUFFID=" + Q(editor) + " AND OPTYPE='0' AND IPADDR='127.0.0.1'",
                  "4"),
  };
}

// ---- Runner ------------------------------------------------------------------------------------

class OaStatementsTest : public ::testing::Test {
 protected:
  // Builds a new database for each test on the shared server, so ids start at 1 again and no list
  // sees the rows of another.
  void SetUp() override {
    test::TPrivateMariaDb& server = test::SharedMariaDb();
    database_ = server.CreateDatabase("stmts", test::OaSchemaPath());
    // The seeds go through the server object and not through db_, so the connection under test
    // starts without warnings or insert ids of its own.
    for (const std::string& seed : SeedStatements()) {
      ASSERT_NO_THROW(server.Execute(database_, seed)) << seed;
    }
    TDbConfig config;
    config.port = server.Port();
    config.user = server.User();
    config.password = server.Password();
    config.database = database_;
    db_ = std::make_unique<TDbConnection>(config);
    std::string error;
    // Connecting here gives a clear reason when the login fails; otherwise the first statement of
    // the list would take the blame.
    ASSERT_TRUE(db_->Connect(&error)) << error;
  }

  void TearDown() override {
    // The connection is closed before its database is dropped.
    db_.reset();
    // TearDown() also runs after a failed SetUp(). If the database was not created, the name is
    // empty and there is nothing to drop.
    if (!database_.empty()) test::SharedMariaDb().DropDatabase(database_);
  }

  // Gives the warnings of the latest statement as one text, empty when there are none. If the
  // query for them fails, that error is returned as text, so the caller's test for empty fails as
  // well.
  std::string Warnings() {
    TDbResult w = db_->Run("SHOW WARNINGS");
    if (!w.ok) return "SHOW WARNINGS failed: " + w.error;
    std::string out;
    for (const TDbRow& row : w.rows) out += (row.size() > 2 ? row[2].value_or("") : std::string()) + "; ";
    return out;
  }

  void RunCheck(const TCheck& check, const TDbResult& own, const std::map<std::string, std::string>& captured) {
    // Starts with the result of the step itself and replaces it only when the check has a query of
    // its own.
    TDbResult r = own;
    std::string sql = Substitute(check.sql, captured);
    if (!sql.empty()) {
      // The trace ends with this block, so the messages further down name the query themselves.
      SCOPED_TRACE("check: " + sql);
      r = db_->Run(sql);
      ASSERT_TRUE(r.ok) << r.error;
    }
    ASSERT_FALSE(r.rows.empty() || r.rows[0].empty()) << "check found no row: " << sql;
    const std::string field = r.rows[0][0].value_or("<NULL>");
    if (check.value) {
      EXPECT_EQ(field, Substitute(*check.value, captured)) << "value changed on its way: " << sql;
    }
    if (check.length) {
      EXPECT_EQ(field.size(), *check.length) << field;
    }
  }

  // Runs the steps in order and stops at the first one that the server refuses, because later
  // steps may need its rows. A wrong count, column or warning is reported, but the list goes on.
  void Run(const std::vector<TStatement>& statements) {
    std::map<std::string, std::string> captured;
    for (const TStatement& s : statements) {
      // Marks are filled in first, so the guard, the catalogue and the length check see the text
      // that is really sent.
      const std::string sql = Substitute(s.sql, captured);
      SCOPED_TRACE(s.name + ": " + Shortened(sql));
      // Statements of the editor and of the server's login lookup skip these checks, because they
      // do not pass through the server's client interface.
      if (s.sender == TSender::Client) {
        TSqlGuardVerdict verdict = CheckClientSql(sql);
        EXPECT_TRUE(verdict.allowed) << "the server's guard refuses a client statement: " << verdict.reason;
        // Checked for kUser, the user whose code the builders above put into the statements.
        const TCatalogueVerdict known = ClientStatementCatalogue().Check(KindOf(s), sql, kUser);
        EXPECT_TRUE(known.allowed) << "the server's catalogue refuses a client statement: " << known.reason;
        EXPECT_LE(sql.size() + (s.query ? kOpenSqlPrefix : kExecSqlPrefix), kMaxRequestMessage)
            << "the statement does not fit one request";
      }
      TDbResult r = s.bound.empty() ? db_->Run(sql) : db_->RunBound(sql, s.bound);
      ASSERT_TRUE(r.ok) << r.error;
      // Has to come straight after the statement: the queries of the checks below would replace
      // its warnings.
      const std::string warnings = Warnings();
      EXPECT_TRUE(warnings.empty()) << "a value was cut or converted: " << warnings;
      if (s.query) {
        EXPECT_TRUE(r.hasResultSet);
        EXPECT_EQ(r.columnNames, s.columns);
        if (s.rows >= 0) {
          EXPECT_EQ(r.rows.size(), static_cast<std::size_t>(s.rows));
        }
      } else {
        EXPECT_FALSE(r.hasResultSet);
        EXPECT_EQ(r.affectedRows, static_cast<std::uint64_t>(s.rows)) << "rows written or found";
      }
      if (!s.capture.empty()) {
        ASSERT_FALSE(r.rows.empty() || r.rows[0].empty()) << "nothing to capture";
        // Stored before the checks run, so the checks of this very step can already use the value.
        captured[s.capture] = r.rows[0][0].value_or("");
      }
      for (const TCheck& check : s.checks) RunCheck(check, r, captured);
    }
  }

  std::string database_;
  std::unique_ptr<TDbConnection> db_;
};

TEST_F(OaStatementsTest, LoginLoads) { Run(LoginLoads()); }

// Every shape the server accepts is one that a builder above wrote and that ran here.
TEST(OaStatementsCatalogueTest, EveryShapeOfTheCatalogueRunsHere) {
  std::vector<TStatement> all;
  // Only the lists of the client belong here. The editor's and the login lookup are left out,
  // which the ASSERT on the sender below enforces.
  for (const auto& part : {LoginLoads(), NoticePoll(), SendNotice(), SendFiles(), ReceiveFiles(), NetDisk(),
                           RulesLibrary()})
    all.insert(all.end(), part.begin(), part.end());
  // Holds the addresses of the shapes, so it relies on ClientStatementCatalogue() giving the same
  // shapes on each call.
  std::set<const TStatementShape*> run;
  for (const TStatement& s : all) {
    ASSERT_EQ(s.sender, TSender::Client) << s.name;
    // Nothing is sent to a server here, so there is no captured id; a plain number serves to match
    // the shape.
    const std::string sql = Substitute(s.sql, {{"FILEID", "1"}});
    for (const TStatementShape* shape : ClientStatementCatalogue().Shapes())
      if (shape->Kind() == KindOf(s) && shape->Match(sql)) run.insert(shape);
  }
  // The other direction of the check in Run(): there each client statement has to be in the
  // catalogue, here each shape of the catalogue needs a statement. A shape added without a step in
  // the lists above fails here.
  for (const TStatementShape* shape : ClientStatementCatalogue().Shapes())
    EXPECT_TRUE(run.count(shape)) << "no statement here has the shape " << shape->Name();
}
// Each list runs in its own test and database, so the lists can run alone and in any order.
TEST_F(OaStatementsTest, NoticePollPresenceAndMarkRead) { Run(NoticePoll()); }
TEST_F(OaStatementsTest, SendNotice) { Run(SendNotice()); }
TEST_F(OaStatementsTest, SendFiles) { Run(SendFiles()); }
TEST_F(OaStatementsTest, ReceiveFiles) { Run(ReceiveFiles()); }
TEST_F(OaStatementsTest, NetDisk) { Run(NetDisk()); }
TEST_F(OaStatementsTest, RulesLibrary) { Run(RulesLibrary()); }
TEST_F(OaStatementsTest, ServerLoginLookup) { Run(ServerLoginLookup()); }
TEST_F(OaStatementsTest, OrgEditorDepartments) { Run(OrgEditorDepartments()); }
TEST_F(OaStatementsTest, OrgEditorStaff) { Run(OrgEditorStaff()); }

}  // namespace
}  // namespace arv
