// The loads that follow an accepted login, each over the main connection, and the pure rules they
// apply: the rights flags and the server-time offset.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arv/client/app/server_link.h"
#include "arv/client/core/all_sys_info.h"
#include "arv/common/text_helpers.h"

namespace arv {

// Date-times as days since 1899-12-30 with the time of day as the fraction, the form the server
// time offset is kept in.
double DateTimeFromCivil(int year, int month, int day, int hour, int minute, int second, int millisecond);
// The local wall clock as such a date-time.
using TLocalClock = std::function<double()>;
double LocalClockNow();

// "YYYY-MM-DD HH:MM:SS" read by its fixed positions; nullopt when a part is no number or the
// date-time does not exist.
std::optional<double> ParseServerDateTime(std::string_view text);

// The five functions that rights switch, in menu order.
enum TRightIndex { RightSendMess, RightSendFile, RightMobilMess, RightNetDisk, RightRule, RightCount };
inline constexpr std::array<std::string_view, RightCount> RightCodes = {"DESK_INFORM", "DESK_FILE", "DESK_NOT",
                                                                        "DISK", "RUELS"};
using TRights = std::array<bool, RightCount>;

// From the staff member's own BASFUN (trimmed).
TRights RightsFromOwnFunctions(std::string_view basfun);
// Whether the groups are asked: some flag is false and the member has groups.
bool RightsNeedGroups(const TRights& rights, std::string_view groupList);
// The groups' BASFUN texts in row order, applied to the member's own flags.
TRights ApplyGroupFunctions(TRights rights, const TStringList& groupFunctions);

struct TMenuVisibility {
  TRights Items{};  // NSendMess, NSendFile, NMobilMess, NNetDisk, NRule
  bool LineOne = false;
  bool LineTwo = false;
  bool operator==(const TMenuVisibility&) const = default;
};
TMenuVisibility MenuVisibilityFor(const TRights& rights);

// The user's own row of the staff load.
struct TOwnStaff {
  std::string UserName;
  std::string UserDepartCode;
  std::string UserLimCode;
};

// Each false on a failed request (or, for the time, a missing or broken value).
bool LoadDeparts(TServerLink& link, TAllSysInfo& directory);
bool LoadStaff(TServerLink& link, TAllSysInfo& directory, std::string_view userIdText, TOwnStaff& own);
bool LoadComGroups(TServerLink& link, TAllSysInfo& directory, std::string_view userIdText);
bool LoadRights(TServerLink& link, std::string_view userIdText, TRights& rights);
bool LoadServerTime(TServerLink& link, const TLocalClock& clock, double& offset);

}  // namespace arv
