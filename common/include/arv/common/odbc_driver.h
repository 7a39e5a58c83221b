// The ODBC driver registration in unixODBC's odbcinst.ini (the folder in ODBCSYSINI, else the
// system's), through libodbcinst: the driver's section with the fixed attribute values and its
// line in [ODBC Drivers].
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

// The MariaDB ODBC driver of the system (Debian's odbc-mariadb), which the installation registers.
std::filesystem::path MariaDbOdbcDriver();

// Writes Driver and Setup (the driver file), SQLLevel 1, FileUsage 0, DriverODBCVer 02.50,
// ConnectFunctions YYY, APILevel 1, CpTimeout 120 and UsageCount 2 into the section driverName,
// and driverName=installed into [ODBC Drivers]. A second run leaves the same values. False when the
// driver file does not exist or a value cannot be written.
bool RegisterOdbcDriver(const std::filesystem::path& driverFile, std::string_view driverName,
                        std::string* error = nullptr);

// Deletes the driver's section and its line in [ODBC Drivers]; a driver that is not registered is
// no failure.
bool UnregisterOdbcDriver(std::string_view driverName, std::string* error = nullptr);

}  // namespace arv
