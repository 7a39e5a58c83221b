/*
 * Enters a driver in ODBCINST.INI through the ODBC installer library and takes it out again. A
 * driver has two parts there, a section with its settings and a line in the "ODBC Drivers" list,
 * and both directions handle the section first. A failing write ends the call with the library's
 * message.
 */
#include "arv/common/odbc_driver.h"

#include <odbcinst.h>

#include <utility>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// The installer's own messages for the last failure.
std::string InstallerError() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, message, sizeof message, &length) == SQL_NO_DATA) return "unknown error";
  return message;
}

}  // namespace

fs::path MariaDbOdbcDriver() { return ARVONA_ODBC_DRIVER; }

bool RegisterOdbcDriver(const fs::path& driverFile, std::string_view driverName, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(driverFile, ec)) return Fail(error, "no ODBC driver file " + driverFile.string());
  const std::string section(driverName);
  // The name becomes both a section header and a key, and these characters would break the syntax
  // of an INI file.
  if (section.empty() || section.find_first_of("[]=\r\n") != std::string::npos)
    return Fail(error, "invalid ODBC driver name");
  const std::string file = driverFile.string();
  const std::pair<const char*, std::string> values[] = {
      {"Driver", file},          {"Setup", file},      {"SQLLevel", "1"},    {"FileUsage", "0"},
      {"DriverODBCVer", "02.50"}, {"ConnectFunctions", "YYY"}, {"APILevel", "1"}, {"CpTimeout", "120"},
      {"UsageCount", "2"},
  };
  for (const auto& [name, value] : values)
    if (!SQLWritePrivateProfileString(section.c_str(), name, value.c_str(), "ODBCINST.INI"))
      return Fail(error, std::string("cannot write ") + name + " of the ODBC driver: " + InstallerError());
  // Listed last, so a setting that cannot be written does not leave a newly listed driver with an
  // incomplete section. Settings already written stay.
  if (!SQLWritePrivateProfileString("ODBC Drivers", section.c_str(), "installed", "ODBCINST.INI"))
    return Fail(error, "cannot list the ODBC driver: " + InstallerError());
  return true;
}

bool UnregisterOdbcDriver(std::string_view driverName, std::string* error) {
  const std::string section(driverName);
  if (section.empty() || section.find_first_of("[]=\r\n") != std::string::npos)
    return Fail(error, "invalid ODBC driver name");
  // What is there goes: a null key deletes the section, a null value the key.
  char found[1024] = {};
  // With a null key the call returns the names of the section's keys, so a length above zero means
  // the section has entries. Just the length matters, not the text in found. A driver that is not
  // there is skipped and counts as success.
  if (SQLGetPrivateProfileString(section.c_str(), nullptr, "", found, sizeof found, "ODBCINST.INI") > 0 &&
      !SQLWritePrivateProfileString(section.c_str(), nullptr, nullptr, "ODBCINST.INI"))
    return Fail(error, "cannot remove the ODBC driver: " + InstallerError());
  if (SQLGetPrivateProfileString("ODBC Drivers", section.c_str(), "", found, sizeof found, "ODBCINST.INI") > 0 &&
      !SQLWritePrivateProfileString("ODBC Drivers", section.c_str(), nullptr, "ODBCINST.INI"))
    return Fail(error, "cannot remove the ODBC driver from its list: " + InstallerError());
  return true;
}

}  // namespace arv
