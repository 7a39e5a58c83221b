/*
 * Fills the directory, the user's own data, the rights flags and the clock offset from server
 * queries. Each load sends its statement over the link it is given, then reads the rows by column
 * position; a failed request makes it return false, while a row that cannot be fetched is skipped
 * in the list loads. The rights and date rules are separate functions without a connection, which
 * the loads call on the fetched text.
 */
#include "arv/client/app/login_loads.h"

#include <chrono>
#include <ctime>

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/login_statements.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

// Field i of a row; a short row reads as empty fields.
const std::string& Field(const TStringList& row, std::size_t i) {
  // Static because a reference is returned; a local string would be gone by the time the caller
  // reads it.
  static const std::string empty;
  return i < row.size() ? row[i] : empty;
}

std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
  // A text that ends too early gives nullopt here, so ParseServerDateTime needs no length check of
  // its own.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Does not validate its parts; ParseServerDateTime checks them before calling. Example: 1900-01-01
// 12:00 is 2 days after the epoch plus 43200000 / 86400000, so 2.5.
double DateTimeFromCivil(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  const sys_days epoch{std::chrono::year{1899} / December / 30};
  const double days = static_cast<double>((date - epoch).count());
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return days + ms / 86400000.0;
}

double LocalClockNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the same clock reading as the seconds. Before the clock's epoch the remainder is
  // negative, and adding 1000 brings it into range: -250 becomes 750.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return DateTimeFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

std::optional<double> ParseServerDateTime(std::string_view text) {
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2);
  const auto minute = Digits(text, 14, 2);
  const auto second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // date.ok() rejects days the calendar lacks, such as 02-30. Year 0 needs its own test because
  // chrono accepts it, and a second of 60 is refused.
  if (*year < 1 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return DateTimeFromCivil(*year, *month, *day, *hour, *minute, *second, 0);
}

TRights RightsFromOwnFunctions(std::string_view basfun) {
  TRights rights{};
  if (basfun == AllCodesList) return rights;  // ";" switches everything off
  // The list names what is switched off: a basfun that holds DISK clears only the RightNetDisk
  // flag, and a code it lacks leaves its flag true.
  for (std::size_t i = 0; i < RightCount; ++i) rights[i] = !CodeListHolds(basfun, RightCodes[i]);
  return rights;
}

bool RightsNeedGroups(const TRights& rights, std::string_view groupList) {
  bool someOff = false;
  for (bool flag : rights) someOff = someOff || !flag;
  return someOff && !groupList.empty();
}

// Groups can only clear flags, never set one. If one group's trimmed text equals AllCodesList, the
// codes gathered from the others are discarded and the member's own flags come back unchanged.
TRights ApplyGroupFunctions(TRights rights, const TStringList& groupFunctions) {
  std::string joined;
  for (const std::string& functions : groupFunctions) {
    const std::string text = TrimText(functions);
    if (text == AllCodesList) {
      joined = std::string(AllCodesList);
      break;
    }
    joined += text;
  }
  if (joined == AllCodesList) return rights;
  for (std::size_t i = 0; i < RightCount; ++i) {
    if (CodeListHolds(joined, RightCodes[i])) rights[i] = false;
  }
  return rights;
}

TMenuVisibility MenuVisibilityFor(const TRights& rights) {
  TMenuVisibility menu;
  menu.Items = rights;
  // Each line shows when its part of the menu has an item: with only RightNetDisk set, LineOne is
  // false and LineTwo true.
  menu.LineOne = rights[RightSendMess] || rights[RightSendFile] || rights[RightMobilMess];
  menu.LineTwo = rights[RightNetDisk] || rights[RightRule];
  return menu;
}

bool LoadDeparts(TServerLink& link, TAllSysInfo& directory) {
  // Added ahead of the request, so this entry is in the directory even when the statement fails.
  if (auto recent = directory.NewDepart(RecentDepartCode)) {
    recent->SetName(std::string(RecentDepartName));
    recent->SetParentCode("");
    directory.AddDepart(recent);
  }
  if (!link.OpenSQL(DepartsStatement())) return false;
  TStringList row;
  for (int i = 0; i < link.RowCount(); ++i) {
    if (!link.GetRow(i, row)) continue;
    // Column 1 is the department's own code and column 0 its parent's. A code for which NewDepart
    // returns nothing is passed over without failing the load.
    auto depart = directory.NewDepart(TrimText(Field(row, 1)));
    if (!depart) continue;
    depart->SetName(Field(row, 2));
    depart->SetParentCode(TrimText(Field(row, 0)));
    directory.AddDepart(depart);
  }
  return true;
}

bool LoadStaff(TServerLink& link, TAllSysInfo& directory, std::string_view userIdText, TOwnStaff& own) {
  if (!link.OpenSQL(StaffStatement())) return false;
  TStringList row;
  for (int i = 0; i < link.RowCount(); ++i) {
    if (!link.GetRow(i, row)) continue;
    std::string name = TrimText(Field(row, 0));
    std::string id = TrimText(Field(row, 1));
    std::string depart = TrimText(Field(row, 2));
    std::string lim = TrimText(Field(row, 3));
    // Without a matching row own stays as the caller passed it and the load still succeeds; with
    // several, the last one wins. The copies must be made before AddMan, which is given the
    // strings by move.
    if (id == userIdText) {
      own.UserDepartCode = depart;
      own.UserName = name;
      own.UserLimCode = lim;
    }
    directory.AddMan(std::move(id), std::move(name), std::move(depart), std::move(lim));
  }
  return true;
}

bool LoadComGroups(TServerLink& link, TAllSysInfo& directory, std::string_view userIdText) {
  if (!link.OpenSQL(ComGroupsStatement(UnquoteSqlText(userIdText)))) return false;
  TStringList row;
  for (int i = 0; i < link.RowCount(); ++i) {
    if (!link.GetRow(i, row)) continue;
    directory.AddComGroup(TrimText(Field(row, 0)), TrimText(Field(row, 1)), TrimText(Field(row, 2)),
                          TrimText(Field(row, 3)));
  }
  return true;
}

bool LoadRights(TServerLink& link, std::string_view userIdText, TRights& rights) {
  if (!link.OpenSQL(OwnFunctionsStatement(UnquoteSqlText(userIdText)))) return false;
  TStringList row;
  std::string basfun;
  std::string groupList;
  // With no row both texts stay empty. An empty group list makes RightsNeedGroups false, so the
  // second statement is then not sent.
  if (link.GetRow(0, row)) {
    basfun = TrimText(Field(row, 0));
    groupList = TrimText(Field(row, 1));
  }
  // Stored before the groups are asked: if that request fails, rights already holds the member's
  // own flags although the result is false.
  rights = RightsFromOwnFunctions(basfun);
  if (!RightsNeedGroups(rights, groupList)) return true;
  if (!link.OpenSQL(GroupFunctionsStatement(groupList))) return false;
  TStringList functions;
  for (int i = 0; i < link.RowCount(); ++i) {
    if (link.GetRow(i, row)) functions.push_back(Field(row, 0));
  }
  rights = ApplyGroupFunctions(rights, functions);
  return true;
}

bool LoadServerTime(TServerLink& link, const TLocalClock& clock, double& offset) {
  if (!link.OpenSQL(ServerTimeStatement())) return false;
  // Read once the reply is in; read before the request, the whole round trip would count into the
  // offset.
  const double local = clock();
  TStringList row;
  if (!link.GetRow(0, row)) return false;
  const auto server = ParseServerDateTime(Field(row, 0));
  if (!server) return false;
  // Positive when the server is ahead: 12:00:30 there against 12:00:00 here gives 30 / 86400,
  // about 0.000347 days. On failure offset keeps its old value.
  offset = *server - local;
  return true;
}

}  // namespace arv
