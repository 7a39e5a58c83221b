// The statements the server runs for its clients: a list of statement shapes. A request runs only
// when its text is one of the shapes of its kind, and the holes that name the sender hold the
// code of the user who logged in on the connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_shape.h"

namespace arv {

struct TCatalogueVerdict {
  bool allowed = false;
  std::string shape;   // the name of the shape it matched (when allowed, or refused for its sender)
  std::string reason;  // why it was refused, for the log; empty when allowed
};

class TStatementCatalogue {
 public:
  // Shapes that live elsewhere (the builders' own) and outlive the catalogue.
  explicit TStatementCatalogue(std::vector<const TStatementShape*> shapes);
  // Shapes of the catalogue's own (a test's statements).
  explicit TStatementCatalogue(std::vector<TStatementShape> shapes);
  TStatementCatalogue(const TStatementCatalogue&) = delete;
  TStatementCatalogue& operator=(const TStatementCatalogue&) = delete;

  // sender: the staff code the connection logged in with (its quoting read back).
  TCatalogueVerdict Check(TStatementKind kind, std::string_view sql, std::string_view sender) const;

  const std::vector<const TStatementShape*>& Shapes() const { return shapes_; }

 private:
  std::vector<TStatementShape> owned_;
  std::vector<const TStatementShape*> shapes_;
};

// Every statement the client programs build.
const TStatementCatalogue& ClientStatementCatalogue();

}  // namespace arv
