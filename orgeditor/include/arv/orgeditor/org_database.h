// The editor's statement runner: OpenQuery for a SELECT, ExecSql for every other statement. A
// failure is a result (nullopt or false), never a message; the caller decides what the user sees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/server/db/db_connection.h"

namespace arv {

// The rows of a read, fields by column name (NULL reads as the empty text).
class TOrgRows {
 public:
  TOrgRows() = default;
  explicit TOrgRows(const TDbResult& result);

  std::size_t Count() const { return rows_.size(); }
  // The empty text for a column the read does not have.
  const std::string& Field(std::size_t row, std::string_view column) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
};

class TOrgDatabase {
 public:
  virtual ~TOrgDatabase() = default;
  virtual std::optional<TOrgRows> OpenQuery(std::string_view sql) = 0;
  virtual bool ExecSql(std::string_view sql) = 0;
};

// On the server's own connection settings: latin1 (bytes pass unchanged), backslash escapes on,
// found rows reported, one statement per call.
class TOrgDbConnection final : public TOrgDatabase {
 public:
  explicit TOrgDbConnection(TDbConfig config) : connection_(std::move(config)) {}
  bool Connect(std::string* error = nullptr) { return connection_.Connect(error); }

  std::optional<TOrgRows> OpenQuery(std::string_view sql) override;
  bool ExecSql(std::string_view sql) override;

 private:
  TDbConnection connection_;
};

// A connected runner, or nullptr when the database cannot be reached.
std::unique_ptr<TOrgDatabase> ConnectOrgDatabase(const TDbConfig& config, std::string* error = nullptr);

}  // namespace arv
