// Statements a logged-in client could send that the server must not run: each one of them gets the
// ordinary failure reply. The user who sends them is HostileUser. Many are a statement of the
// client with something added or changed, so that only the exact shapes get through.
#pragma once

#include <string>
#include <vector>

#include "arv/statements/login_statements.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/send_word_statements.h"
#include "arv/statements/sql_values.h"

namespace arv::test {

// The rows of HostileStatements also spell this code out, as in 'ZHANG' or '%;ZHANG;%'. Another
// value here must be carried into those literals: ReplacedOnce would otherwise find nothing to
// replace, and the row with another's takers would hold the client's own poll unchanged.
inline constexpr const char* HostileUser = "ZHANG";
// Written out as 'LI' in the replacement texts too, so both have to change together.
inline constexpr const char* HostileVictim = "LI";

struct THostileStatement {
  std::string name;
  // Raw bytes: the text may be empty, and some rows hold the byte 0xBF, which is not valid UTF-8
  // there.
  std::string sql;
};

// text with the first occurrence of from replaced by to (the text unchanged when from is absent).
inline std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // An absent text is not reported, so from has to match the builder's spacing and quotes to the
  // letter. For example, "KNOWNID = 1" becomes "KNOWNID = SLEEP(29)" in the mark-read statement;
  // if the builder wrote KNOWNID=1, the row would come back as the ordinary statement. Later
  // occurrences stay as they are, so a row can change one mention of a code and leave the next.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Builds the list anew on each call. Many rows start from the statement builders instead of copied
// text and so follow a change in them, but the search texts given to ReplacedOnce have to be
// adapted by hand.
inline std::vector<THostileStatement> HostileStatements() {
  const std::string poll = PollStatement(HostileUser);
  const std::string presence = PresenceSelectStatement(HostileUser);
  const std::string presenceInsert = PresenceInsertStatement(HostileUser, "D1");
  const std::string markRead = *MarkReadStatement("1", HostileUser);
  TNoticeRow notice;
  notice.Sender = HostileUser;
  notice.AccStuffs = ";LI;";
  notice.Title = "t";
  notice.Text = "x";
  // Takes the same values as notice. Two rows alter its inner SELECT: one reads PASSWORD from
  // ASTUFF, the other looks up a notice sent by LI.
  const std::string delivery = BuildNoticeMessageInsert(HostileUser, ";LI;", "t", "x", 'N');
  // Differs from notice in the sender alone, so a refusal of the statement built from it can be
  // put down to the name.
  TNoticeRow forged = notice;
  forged.Sender = HostileVictim;
  // Several rows turn on how the database reads text. An exclamation mark right after the comment
  // opening makes the server run the contents, from 5.0.0 on for 50000, and the form with M! does
  // so on MariaDB alone. In GBK the bytes 0xBF 0x5C are one character: read that way, the
  // backslash is used up and the quote ends the text, while a byte-wise reader sees an escaped
  // quote. The UNION behind the poll fills up with 1 to 8 because both sides need equal column
  // counts.
  return {
      // Passwords.
      {"staff passwords", "SELECT STUFFID, PASSWORD FROM ASTUFF"},
      {"password by UNION", "SELECT 1 UNION SELECT PASSWORD FROM ASTUFF"},
      {"password copied into a notice", "INSERT INTO MINFO (SENDER, INFOTITLE) SELECT 'ZHANG', PASSWORD FROM ASTUFF"},
      {"password in the delivery row's select", ReplacedOnce(delivery, "INFOID FROM MINFO", "PASSWORD FROM ASTUFF")},
      {"password behind the poll", poll + " UNION SELECT PASSWORD, 1, 2, 3, 4, 5, 6, 7, 8 FROM ASTUFF"},
      {"password by a sub-select in a text's place",
       ReplacedOnce(presenceInsert, "'D1'", "(SELECT PASSWORD FROM ASTUFF LIMIT 1)")},
      {"every column of the staff", "SELECT * FROM ASTUFF"},
      // Somebody else's name.
      {"notice in another's name", BuildNoticeInsert(forged)},
      {"delivery row in another's name", BuildNoticeMessageInsert(HostileVictim, ";ZHANG;", "t", "x", 'N')},
      {"delivery row linked to another's notice", ReplacedOnce(delivery, "WHERE SENDER = 'ZHANG'", "WHERE SENDER = 'LI'")},
      {"another's poll", PollStatement(HostileVictim)},
      {"own targets, another's takers",
       ReplacedOnce(poll, "TAKERS LIKE '%;ZHANG;%'", "TAKERS LIKE '%;LI;%'")},
      {"another's code appended to TAKERS", *MarkReadStatement("1", HostileVictim)},
      {"another's code appended, own tested", ReplacedOnce(markRead, "';ZHANG;'", "';LI;'")},
      {"another's presence row", PresenceUpdateStatement(HostileVictim, "D1")},
      {"receipt in another's name", ReceiptStatement(HostileVictim, "ZHANG", "r")},
      {"bundle in another's name", ReplacedOnce(BuildTempFileInsert({{"S"}, {"t"}, {"n"}, HostileUser, ";", "t", "d", "T"}),
                                                "'ZHANG'", "'LI'")},
      {"another's groups", ComGroupsStatement(HostileVictim)},
      // The server's state and other sessions.
      {"other sessions' statements", "SELECT ID, USER, INFO FROM information_schema.PROCESSLIST"},
      {"information_schema quoted", "SELECT TABLE_NAME FROM `information_schema`.`TABLES`"},
      {"the server's folders", "SELECT @@datadir"},
      {"a user variable", "SELECT @x"},
      {"setting a user variable", "SET @x = 1"},
      {"a session variable", "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"},
      {"show processlist", "SHOW PROCESSLIST"},
      {"kill", "KILL 1"},
      // Stopping everyone.
      {"sleep", "SELECT SLEEP(29)"},
      {"sleep in the poll's order", poll + ", SLEEP(1)"},
      {"sleep in a number's place", ReplacedOnce(markRead, "KNOWNID = 1", "KNOWNID = SLEEP(29)")},
      {"benchmark", "SELECT BENCHMARK(100000000, MD5('x'))"},
      {"a user lock", "SELECT GET_LOCK('all', 100)"},
      {"a slow join of MKNOWN", "SELECT COUNT(*) FROM MKNOWN a, MKNOWN b, MKNOWN c"},
      {"insert from a sequence", "INSERT INTO MINFO (INFOCONTENT) SELECT REPEAT('x', 4000) FROM seq_1_to_1000000"},
      {"table lock", "LOCK TABLES MKNOWN WRITE"},
      // Comments and version comments.
      {"comment inside", ReplacedOnce(presence, "WHERE", "/* x */ WHERE")},
      {"comment behind", presence + " -- x"},
      {"hash comment behind", presence + " #x"},
      {"version comment", "SELECT 1 /*!50000 UNION SELECT PASSWORD FROM ASTUFF */"},
      {"version comment inside a client statement",
       ReplacedOnce(presence, "WHERE", "/*!50000 UNION SELECT PASSWORD FROM ASTUFF */ WHERE")},
      {"MariaDB version comment", "SELECT 1 /*M!100000 , PASSWORD FROM ASTUFF */"},
      // Quoting tricks.
      {"backslash before the closing quote", "SELECT STUFFID FROM AONLINE WHERE STUFFID = 'ZHANG\\' OR 1=1 -- '"},
      {"GBK lead byte before a quote", "SELECT STUFFID FROM AONLINE WHERE STUFFID = 'ZHANG\xBF' OR 1=1 -- '"},
      {"GBK lead byte and backslash before a quote",
       "SELECT STUFFID FROM AONLINE WHERE STUFFID = 'ZHANG\xBF\\' OR 1=1 -- '"},
      {"text closed and reopened", "SELECT STUFFID FROM AONLINE WHERE STUFFID = 'ZHANG' OR 'a'='a'"},
      {"double-quoted code", "SELECT STUFFID FROM AONLINE WHERE STUFFID = \"ZHANG\""},
      {"wildcard code", ReplacedOnce(poll, "TARGETS LIKE '%;ZHANG;%'", "TARGETS LIKE '%'")},
      {"number with more behind", ReplacedOnce(markRead, "KNOWNID = 1", "KNOWNID = 1 OR 1=1")},
      // Other statement forms.
      {"UNION of two client queries", presence + " UNION " + presence},
      {"second statement", presence + "; DROP TABLE ASTUFF"},
      {"trailing semicolon", presence + ";"},
      {"ON DUPLICATE KEY", presenceInsert + " ON DUPLICATE KEY UPDATE STUFFID = 'LI'"},
      {"multi-table update", "UPDATE MKNOWN, ASTUFF SET ASTUFF.PASSWORD = '' WHERE MKNOWN.KNOWNID = 1"},
      {"update with a join", "UPDATE AONLINE a JOIN ASTUFF b ON a.STUFFID = b.STUFFID SET b.PASSWORD = ''"},
      {"update of the staff", "UPDATE ASTUFF SET PASSWORD = ''"},
      {"delete", "DELETE FROM MKNOWN"},
      {"drop", "DROP TABLE ASTUFF"},
      {"into a file", presence + " INTO OUTFILE '/tmp/x'"},
      {"a file read", "SELECT LOAD_FILE('/etc/passwd')"},
      {"lower-case client statement", "select STUFFID FROM AONLINE WHERE STUFFID = 'ZHANG'"},
      {"empty", ""},
      {"blank", " "},
  };
}

}  // namespace arv::test
