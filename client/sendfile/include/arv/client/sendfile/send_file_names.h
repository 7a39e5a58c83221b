// Names and types of sent files: the server file name, the MIME type by extension, and the test
// whether a file name can stand in a bundle's colon lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// The local wall clock as days since 1899-12-30, the time of day as the fraction (the form the
// login keeps its server time offset in).
using TSendClock = std::function<double()>;
// Four random digits as a number from 1 to 9999.
using TRandomDigits = std::function<int()>;

double LocalDateTimeNow();
// Uniform over 1..9999, seeded from the system's entropy.
TRandomDigits MakeRandomDigits();

// The server file name: the estimated server time (local clock + offset in days) as
// "yyyymmddhhmmss", four random digits with leading zeros, and the staff code. Every call draws new
// digits. The same form tags a bundle's row.
class TServerFileNamer {
 public:
  TServerFileNamer(TSendClock clock, TRandomDigits random);
  std::string MakeServerFileName(double serverTimeOffset, std::string_view userCode) const;
  // The length every name made for userCode has.
  static std::size_t NameLength(std::string_view userCode) { return 14 + 4 + userCode.size(); }

 private:
  TSendClock clock_;
  TRandomDigits random_;
};

// "yyyymmddhhmmss" of a date-time in days since 1899-12-30, whole seconds.
std::string DateTimeDigits(double dateTime);

// The MIME type for the extension of a path (letter case ignored); "application/octet-stream" for
// an extension the table lacks or no extension. The file need not exist. The empty text for an
// empty path.
std::string MimeTypeOf(const std::filesystem::path& path);

// The name as the bundle stores it: GBK, and no ":" (the lists' separator). nullopt when the name
// cannot stand there.
std::optional<std::string> BundleFileName(const std::filesystem::path& path);

}  // namespace arv
