/*
 * Decides whether a request may run by matching its text against the known shapes. Check tries the
 * shapes of the request's kind in turn and accepts the first that fits with the sender's own code
 * in its marked holes.
 */
#include "arv/statements/statement_catalogue.h"

#include "arv/statements/login_statements.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/send_word_statements.h"

namespace arv {

TStatementCatalogue::TStatementCatalogue(std::vector<const TStatementShape*> shapes) : shapes_(std::move(shapes)) {}

// The pointers go into owned_, so they are taken after the move, and owned_ must not change size
// afterwards.
TStatementCatalogue::TStatementCatalogue(std::vector<TStatementShape> shapes) : owned_(std::move(shapes)) {
  for (const TStatementShape& shape : owned_) shapes_.push_back(&shape);
}

TCatalogueVerdict TStatementCatalogue::Check(TStatementKind kind, std::string_view sql, std::string_view sender) const {
  TCatalogueVerdict verdict;
  std::vector<THoleValue> values;
  for (const TStatementShape* shape : shapes_) {
    // Match empties values first and can leave part of them behind when it fails, so they are read
    // only after it succeeds.
    if (shape->Kind() != kind || !shape->Match(sql, &values)) continue;
    bool ownSender = true;
    for (const THoleValue& value : values) {
      if (value.sender && value.value != sender) {
        ownSender = false;
        verdict.shape = shape->Name();
        verdict.reason = shape->Name() + " naming " + value.value + " as its sender";
        break;
      }
    }
    // A later shape may still fit; if none does, the last refusal stays in the verdict.
    if (!ownSender) continue;
    verdict.allowed = true;
    verdict.shape = shape->Name();
    verdict.reason.clear();
    return verdict;
  }
  if (verdict.reason.empty()) verdict.reason = "not a statement of the client";
  return verdict;
}

const TStatementCatalogue& ClientStatementCatalogue() {
  static const TStatementCatalogue catalogue([] {
    std::vector<const TStatementShape*> shapes;
    for (const auto& part : {LoginShapes(), NoticeShapes(), SendWordShapes(), SendFileShapes(), NetDiskShapes()})
      shapes.insert(shapes.end(), part.begin(), part.end());
    return shapes;
  }());
  return catalogue;
}

}  // namespace arv
