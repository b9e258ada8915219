/*
 * Recognises one narrow SELECT form by recursive descent and turns it into a table name and a list
 * of sort terms. The parser drives a small cursor over the caller's text: each probe skips blanks,
 * moves on only when it matches, and so lets the parser try alternatives in turn. Text that does
 * not start with the keyword yields nullopt; once it has matched, anything unexpected throws.
 */
#include "platform/db/query.h"

#include "platform/db/errors.h"

namespace vor::db::detail {
namespace {

bool isWordChar(char c) {
  // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter never splits a bare
  // name.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Folds ASCII letters only; other bytes must match exactly.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Tokens: words, [bracketed names], and single punctuation characters.
struct Lexer {
  std::string_view s;
  std::size_t p = 0;

  void blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) ++p;
  }
  bool atEnd() {
    blanks();
    return p >= s.size();
  }
  // A keyword (case-insensitive) followed by a non-word character.
  bool keyword(std::string_view kw) {
    blanks();
    std::size_t e = p;
    while (e < s.size() && isWordChar(s[e])) ++e;
    // The whole word is compared, not a prefix: "Selection" is no match for SELECT and stays
    // available as a table name.
    if (e > p && sameWord(s.substr(p, e - p), kw)) {
      p = e;
      return true;
    }
    return false;
  }
  bool punct(char c) {
    blanks();
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  // A bare name or a [bracketed] one; nullopt when neither stands here.
  std::optional<std::string> name() {
    blanks();
    if (p < s.size() && s[p] == '[') {
      std::size_t e = s.find(']', p + 1);
      // An unclosed bracket or an empty "[]" gives no name and leaves the cursor at the bracket.
      if (e == std::string_view::npos || e == p + 1) return std::nullopt;
      std::string n(s.substr(p + 1, e - p - 1));
      p = e + 1;
      return n;
    }
    std::size_t e = p;
    while (e < s.size() && isWordChar(s[e])) ++e;
    if (e == p) return std::nullopt;
    std::string n(s.substr(p, e - p));
    p = e;
    return n;
  }
};

bool reservedAfterTable(std::string_view w) {
  for (std::string_view k : {"WHERE", "GROUP", "HAVING", "INNER", "LEFT", "RIGHT", "JOIN", "UNION"}) {
    if (sameWord(w, k)) return true;
  }
  return false;
}

[[noreturn]] void unsupported(std::string_view what) {
  throw DbError(err::NotSupported,
                fmt::format("{} Only SELECT * FROM <table> [ORDER BY <field> [ASC|DESC], ...] can be opened ({}).",
                            errorText(err::NotSupported), what));
}

}  // namespace

std::optional<SelectQuery> parseSelect(std::string_view source) {
  Lexer lx{source};
  if (!lx.keyword("SELECT")) return std::nullopt;
  if (!lx.punct('*')) {
    // A field list or DISTINCT: valid elsewhere, not run here.
    if (lx.name()) unsupported("field list");
    raise(err::BadSqlStatement);
  }
  if (!lx.keyword("FROM")) raise(err::SyntaxFrom);
  SelectQuery q;
  auto table = lx.name();
  if (!table || sameWord(*table, "ORDER") || sameWord(*table, "WHERE")) raise(err::SyntaxFrom);
  q.table = *table;
  if (lx.keyword("ORDER")) {
    if (!lx.keyword("BY")) raise(err::SyntaxOrderBy);
    // A comma demands another term, so "ORDER BY a," fails on the next pass.
    do {
      auto field = lx.name();
      if (!field || sameWord(*field, "ASC") || sameWord(*field, "DESC")) raise(err::SyntaxOrderBy);
      OrderTerm t{*field, false};
      if (lx.keyword("DESC")) {
        t.descending = true;
      } else {
        // ASC is the default, so it is consumed if present and the result ignored.
        lx.keyword("ASC");
      }
      q.order.push_back(std::move(t));
    } while (lx.punct(','));
    lx.punct(';');
    if (!lx.atEnd()) raise(err::SyntaxOrderBy);
    return q;
  }
  lx.punct(';');
  if (lx.atEnd()) return q;
  Lexer probe = lx;
  auto word = probe.name();
  // "FROM t WHERE ..." is reported as unsupported, while a stray word, as in "FROM a b", is a
  // syntax error.
  if (word && reservedAfterTable(*word)) unsupported(*word);
  raise(err::SyntaxFrom);
}

}  // namespace vor::db::detail
