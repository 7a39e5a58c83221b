// Fuzz target of the statement guard: any text a client can send, with the property that counts
// most checked on the way: a statement the guard lets through never carries a second one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arv/server/db/sql_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const arv::TSqlGuardVerdict verdict = arv::CheckClientSql(sql);
  arv::IsSelectStatement(sql);
  if (verdict.allowed != verdict.reason.empty()) std::abort();
  if (verdict.allowed) {
    // Whatever the allowed text ends in (a comment, a string, a name), a statement behind it on a
    // line of its own is a statement of its own and must be refused.
    if (arv::CheckClientSql(std::string(sql) + "\n;DROP TABLE ASTUFF").allowed) std::abort();
    if (arv::CheckClientSql(std::string(sql) + "\n;\nDELETE FROM ASTUFF").allowed) std::abort();
  }
  return 0;
}
