// The one query form the programs open recordsets on:
//   SELECT * FROM <table> [ORDER BY <field> [ASC|DESC] {, <field> [ASC|DESC]}] [;]
// with names bare or in [brackets] and keywords in any case. The result names
// the table and the sort; the SQL that runs is built from the table's own
// metadata, never from this text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::db::detail {

struct OrderTerm {
  std::string field;
  bool descending = false;
};

struct SelectQuery {
  std::string table;
  std::vector<OrderTerm> order;
};

// nullopt when `source` does not begin with the word SELECT (it is then a
// table name). A SELECT text outside the form fails with 3129 (no "*"),
// 3131 (FROM clause), 3138 (ORDER BY clause) or 3251 (WHERE, joins and
// other clauses this engine does not run).
std::optional<SelectQuery> parseSelect(std::string_view source);

}  // namespace vor::db::detail
