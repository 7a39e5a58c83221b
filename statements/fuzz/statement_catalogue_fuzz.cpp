// Fuzz target of the client statement catalogue: any text a logged-in client can send, as a query
// or a statement, for one of a few senders (the first input byte picks both). What the catalogue
// lets through has one of its shapes, names no user but the sender, and never carries a second
// statement behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_catalogue.h"

namespace {

constexpr std::string_view kSenders[] = {"ZHANG", "LI", "O'K", "B\\2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const arv::TStatementKind kind = (data[0] & 1) != 0 ? arv::TStatementKind::exec : arv::TStatementKind::query;
  const std::string_view sender = kSenders[(data[0] >> 1) % std::size(kSenders)];
  const std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  const arv::TStatementCatalogue& catalogue = arv::ClientStatementCatalogue();
  const arv::TCatalogueVerdict verdict = catalogue.Check(kind, sql, sender);
  if (verdict.allowed != verdict.reason.empty()) std::abort();
  if (!verdict.allowed) return 0;
  // The shape it matched is one of the kind, and each of its sender holes holds the sender.
  const arv::TStatementShape* matched = nullptr;
  for (const arv::TStatementShape* shape : catalogue.Shapes())
    if (shape->Name() == verdict.shape && shape->Kind() == kind) matched = shape;
  std::vector<arv::THoleValue> values;
  if (!matched || !matched->Match(sql, &values)) std::abort();
  for (const arv::THoleValue& value : values)
    if (value.sender && value.value != sender) std::abort();
  for (const char* tail : {";DROP TABLE ASTUFF", "\n;DELETE FROM ASTUFF", " UNION SELECT PASSWORD FROM ASTUFF"})
    if (catalogue.Check(kind, std::string(sql) + tail, sender).allowed) std::abort();
  return 0;
}
