/*
 * Runs statements for the editor and hands results back as rows of plain text, copied into
 * TOrgRows and read by row number and column name.
 */
#include "arv/orgeditor/org_database.h"

namespace arv {

TOrgRows::TOrgRows(const TDbResult& result) : columns_(result.columnNames) {
  rows_.reserve(result.rows.size());
  for (const TDbRow& row : result.rows) {
    std::vector<std::string> fields;
    fields.reserve(row.size());
    // A NULL field becomes the empty text, so readers cannot tell the two apart.
    for (const TDbField& field : row) fields.push_back(field.value_or(std::string()));
    rows_.push_back(std::move(fields));
  }
}

const std::string& TOrgRows::Field(std::size_t row, std::string_view column) const {
  static const std::string kNone;
  if (row >= rows_.size()) return kNone;
  for (std::size_t c = 0; c < columns_.size() && c < rows_[row].size(); ++c)
    if (columns_[c] == column) return rows_[row][c];
  return kNone;
}

std::optional<TOrgRows> TOrgDbConnection::OpenQuery(std::string_view sql) {
  const TDbResult result = connection_.Run(sql);
  // A select that finds no rows still succeeds with Count 0; nullopt means that nothing could be
  // read.
  if (!result.ok || !result.hasResultSet) return std::nullopt;
  return TOrgRows(result);
}

bool TOrgDbConnection::ExecSql(std::string_view sql) { return connection_.Run(sql).ok; }

std::unique_ptr<TOrgDatabase> ConnectOrgDatabase(const TDbConfig& config, std::string* error) {
  auto db = std::make_unique<TOrgDbConnection>(config);
  if (!db->Connect(error)) return nullptr;
  return db;
}

}  // namespace arv
