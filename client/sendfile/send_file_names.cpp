/*
 * Makes the names and types that go with a sent file. A server file name joins the digits of a
 * date-time, four random digits and the staff code; the date-time is a count of days whose
 * fraction is the time of day, which LocalDateTimeNow produces and DateTimeDigits turns into text.
 * MimeTypeOf searches a sorted table by the path's last extension, and BundleFileName decides
 * whether a local name can be stored in GBK.
 */
#include "arv/client/sendfile/send_file_names.h"

#include "arv/platform/core/gbk.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

namespace arv {

namespace {

constexpr std::int64_t MillisecondsPerDay = 86400000;

// Day 0 of the date-time form.
constexpr std::chrono::sys_days DateTimeEpoch = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};

}  // namespace

// Counts whole days from the epoch to the local calendar date and adds the share of the day that
// has passed. Local noon on 1 January 1900 gives 2 + 0.5 = 2.5.
double LocalDateTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::chrono::sys_days day{std::chrono::year{local.tm_year + 1900} /
                                  static_cast<unsigned>(local.tm_mon + 1) /
                                  static_cast<unsigned>(local.tm_mday)};
  // The broken-down time has whole seconds only, so the milliseconds come from the same clock
  // reading. Before 1970 the remainder is negative and is moved into 0..999.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  const double fraction =
      static_cast<double>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ms) /
      static_cast<double>(MillisecondsPerDay);
  return static_cast<double>((day - DateTimeEpoch).count()) + fraction;
}

TRandomDigits MakeRandomDigits() {
  // The engine is shared because std::function copies its callable: copies of the function then
  // continue one sequence, where copied engines would each repeat the same digits.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine]() { return std::uniform_int_distribution<int>(1, 9999)(*engine); };
}

std::string DateTimeDigits(double dateTime) {
  // A NaN or an infinity has no usable integer form for llround, so it counts as day 0.
  if (!std::isfinite(dateTime)) dateTime = 0;
  // To the millisecond first, so that 0.9999999 of a second is not cut to the second before.
  const auto ms = static_cast<std::int64_t>(std::llround(dateTime * static_cast<double>(MillisecondsPerDay)));
  std::int64_t days = ms / MillisecondsPerDay;
  std::int64_t inDay = ms % MillisecondsPerDay;
  // Division rounds toward zero, so a moment before the epoch leaves a negative rest. -0.25 is
  // -21600000 ms: days 0 and rest -21600000 become day -1 and 64800000, which reads
  // "18991229180000".
  if (inDay < 0) {
    inDay += MillisecondsPerDay;
    --days;
  }
  const std::chrono::year_month_day date{DateTimeEpoch + std::chrono::days{days}};
  const std::int64_t seconds = inDay / 1000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buffer;
}

TServerFileNamer::TServerFileNamer(TSendClock clock, TRandomDigits random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

// For a server time of 2.5, digits 42 and the code "A7" the name is "19000101120000" + "0042" +
// "A7", 20 characters as NameLength says. The offset is in days, so 0.5 moves the clock by twelve
// hours. Without a clock the local time is used.
std::string TServerFileNamer::MakeServerFileName(double serverTimeOffset, std::string_view userCode) const {
  // The clamp keeps the number at four characters whatever random_ returns; a fifth digit would
  // break NameLength, on which the size check before a send relies. Without a generator the digits
  // are "0001".
  const int digits = std::clamp(random_ ? random_() : 1, 1, 9999);
  char random[8];
  std::snprintf(random, sizeof random, "%04d", digits);
  return DateTimeDigits((clock_ ? clock_() : LocalDateTimeNow()) + serverTimeOffset) + random +
         std::string(userCode);
}

namespace {

// Extensions in lower case, sorted, with their types.
constexpr std::array<std::pair<std::string_view, std::string_view>, 74> MimeTable{{
    {"7z", "application/x-7z-compressed"},
    {"aif", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"asf", "video/x-ms-asf"},
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"chm", "application/vnd.ms-htmlhelp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"eml", "message/rfc822"},
    {"eps", "application/postscript"},
    {"exe", "application/x-msdownload"},
    {"gif", "image/gif"},
    {"gz", "application/x-gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/x-javascript"},
    {"json", "application/json"},
    {"latex", "application/x-latex"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mov", "video/quicktime"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpp", "application/vnd.ms-project"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"qt", "video/quicktime"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"rar", "application/x-rar-compressed"},
    {"rm", "audio/x-pn-realaudio"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"},
    {"tex", "application/x-tex"},
    {"tgz", "application/x-compressed"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain"},
    {"vsd", "application/vnd.visio"},
    {"wav", "audio/x-wav"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"wps", "application/vnd.ms-works"},
    {"xla", "application/vnd.ms-excel"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"xsl", "text/xml"},
    {"z", "application/x-compress"},
    {"zip", "application/x-zip-compressed"},
}};

// The comparison is strict, so a duplicate extension fails the build as well as a misplaced one.
// So does an array size larger than the number of rows, since the empty rows at the end would sort
// before "zip".
constexpr bool TableSorted() {
  for (std::size_t i = 1; i < MimeTable.size(); ++i)
    if (!(MimeTable[i - 1].first < MimeTable[i].first)) return false;
  return true;
}
static_assert(TableSorted(), "the MIME table is searched by halves");

constexpr std::string_view DefaultMimeType = "application/octet-stream";

}  // namespace

std::string MimeTypeOf(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::string ext = path.extension().string();
  // Covers no extension, a lone dot at the end, and names such as ".profile", whose leading dot
  // starts no extension. Only the last extension counts: "a.tar.gz" is looked up as "gz".
  if (ext.size() < 2) return std::string(DefaultMimeType);
  ext.erase(0, 1);
  // Only A to Z are folded, whatever the locale; bytes of other characters stay as they are and
  // match no row.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  // The search stops at the first row not below the key, which need not be a match: "docm" lands
  // on "docx", fails the comparison and gets the default type.
  const auto it = std::lower_bound(MimeTable.begin(), MimeTable.end(), ext,
                                   [](const auto& row, const std::string& key) { return row.first < key; });
  if (it != MimeTable.end() && it->first == ext) return std::string(it->second);
  return std::string(DefaultMimeType);
}

std::optional<std::string> BundleFileName(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // A path that ends in a slash has no file name and is refused here, before any conversion.
  if (name.empty() || name.find(':') != std::string::npos) return std::nullopt;
  auto gbk = Utf8ToGbk(name);
  if (!gbk) return std::nullopt;
  // GBK trail bytes start at 0x40, so a ':' byte here is always the separator.
  return gbk;
}

}  // namespace arv
