// Table definitions: the metadata tables that keep each table's fields and
// indexes with their declared types, sizes and attributes, the SQLite tables
// and indexes made from them, and the TableDef objects over both.
#include "platform/db/convert.h"
#include "platform/db/impl.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vor::db {
namespace detail {
namespace {

// Key column of a table without an AutoNumber field. It is kept here already quoted for use in
// SQL, while damageOf looks it up unquoted as _vor_rowid; the two spellings have to agree.
constexpr const char* kHiddenRowId = "\"_vor_rowid\"";

// The attribute bit alone is not enough: only a Long field with it counts. Such a field serves as
// the table's row id, so a table has at most one, and a table without one gets the hidden column
// instead.
bool isAutoNumber(const FieldDef& f) { return f.Type == DataType::Long && (f.Attributes & dbAutoIncrField) != 0; }
bool isText(DataType t) { return t == DataType::Text || t == DataType::Memo; }

// Boolean, Byte, Integer, Long and Currency fall to INTEGER. For Long this exact word matters:
// SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, which is what an
// AutoNumber becomes.
const char* storageType(DataType t) {
  switch (t) {
    case DataType::Text:
    case DataType::Memo: return "TEXT";
    case DataType::Single:
    case DataType::Double:
    case DataType::Date: return "REAL";
    case DataType::LongBinary: return "BLOB";
    default: return "INTEGER";
  }
}

// A type read from the metadata tables is cast straight from a stored number, so a DataType
// variable may hold a value that names no enumerator. This switch is what tells the two apart.
bool validType(DataType t) {
  switch (t) {
    case DataType::Boolean:
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long:
    case DataType::Currency:
    case DataType::Single:
    case DataType::Double:
    case DataType::Date:
    case DataType::Text:
    case DataType::LongBinary:
    case DataType::Memo: return true;
  }
  return false;
}

// Only the storage class, key and collation go into the SQL. Size, Required, AllowZeroLength and
// DefaultValue are not declared to SQLite, so it enforces none of them; they are kept in
// _vor_fields alone. NOCASE makes comparisons and indexes on text ignore the case of ASCII
// letters.
std::string columnDefinition(const FieldDef& f) {
  std::string col = quoteName(f.Name) + " " + storageType(f.Type);
  if (isAutoNumber(f)) col += " PRIMARY KEY AUTOINCREMENT";
  if (isText(f.Type)) col += " COLLATE NOCASE";
  return col;
}

// The dot is inside the quoted name and does not separate a schema from an index: index ByDate of
// table Orders is the one identifier Orders.ByDate. SQLite keeps index names unique across a whole
// database, while here two tables may each have a ByDate.
std::string sqliteIndexName(std::string_view table, std::string_view index) {
  // '.' cannot occur in either name, so table and index always give a name
  // of their own among all the file's indexes.
  return quoteName(std::string(table) + "." + std::string(index));
}

// A field as it is kept: name checked, size fixed by its type, default
// converted to the field's type.
FieldDef normalisedField(const FieldDef& in) {
  FieldDef f = in;
  checkName(f.Name);
  if (!validType(f.Type)) raise(err::InvalidFieldType);
  if (f.Type == DataType::Text) {
    // Size 0 stands for no size given and becomes the maximum, 255. A negative size or 256 is
    // refused by the next test.
    if (f.Size == 0) f.Size = 255;
    if (f.Size < 1 || f.Size > 255) raise(err::InvalidArgument);
  } else {
    // A size the caller gave for any other type is overwritten without an error.
    f.Size = fixedSize(f.Type);
  }
  if ((f.Attributes & dbAutoIncrField) != 0 && f.Type != DataType::Long) raise(err::InvalidArgument);
  // An AutoNumber takes its value from SQLite, so a real default is refused. A null default is
  // accepted but stored as empty, so that no default has one form only.
  if (isAutoNumber(f)) {
    if (!f.DefaultValue.isEmpty() && !f.DefaultValue.isNull()) raise(err::InvalidArgument);
    f.DefaultValue = Variant();
  } else if (!f.DefaultValue.isEmpty()) {
    f.DefaultValue = toFieldValue(f.DefaultValue, f.Type, f.Size);
    if (f.DefaultValue.isNull()) f.DefaultValue = Variant();
  }
  return f;
}

// A field's or an index's definition from the columns 1 on of a row of the
// metadata tables (name first, then the definition's columns in their order).
FieldDef fieldFromRow(const detail::Statement& st) {
  // Expects the row's columns at fixed places, 1 to 7, which both loadSchema and kTableMetaSql
  // keep to. Nothing is checked here; damageOf judges the values later. OrdinalPosition is left
  // for buildMeta, which numbers the fields in the order it gets them.
  FieldDef f;
  f.Name = st.text(1);
  f.Type = static_cast<DataType>(st.int64(2));
  f.Size = static_cast<int>(st.int64(3));
  f.Attributes = static_cast<int>(st.int64(4));
  f.Required = st.int64(5) != 0;
  f.AllowZeroLength = st.int64(6) != 0;
  if (!st.isNull(7)) f.DefaultValue = st.value(7, f.Type);
  return f;
}

IndexDef indexFromRow(const detail::Statement& st) {
  // Fields stays empty here, because an index's fields are rows of their own and are attached once
  // the index exists.
  IndexDef ix;
  ix.Name = st.text(1);
  ix.Primary = st.int64(2) != 0;
  ix.Unique = st.int64(3) != 0;
  ix.IgnoreNulls = st.int64(4) != 0;
  ix.Required = st.int64(5) != 0;
  return ix;
}

}  // namespace

// ---- metadata of one table -----------------------------------------------

std::uint64_t FieldNames::hash(std::string_view s) {
  // Setting bit 0x20 in each byte turns A-Z into a-z, eight bytes at a time, so names that differ
  // only in ASCII case hash alike. It also merges a few other pairs, such as @ and the backquote;
  // that costs find a comparison but never a wrong answer.
  constexpr std::uint64_t kFold = 0x2020202020202020ull;
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = kMix ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ (w | kFold)) * kMix;
    // A multiplication carries bits upwards only, and the slot is picked from the low bits.
    // Folding the high half back down lets every byte of the name influence the slot.
    h ^= h >> 29;
  }
  if (i < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    // The last 1 to 7 bytes are folded with a mask of just as many 0x20 bytes. With 4 bytes left
    // the shift is 8 * (8 - 4) = 32, which leaves 0x20202020, so the unused bytes of the word stay
    // zero.
    h = (h ^ (w | (kFold >> (8 * (8 - (s.size() - i)))))) * kMix;
    h ^= h >> 29;
  }
  return h;
}

// Makes an open-addressed table whose size is a power of two and at least twice the number of
// fields: 4 fields give 8 slots, 5 give 16. So the mask works as a modulus, and there are always
// empty slots to end a search. Slots hold ordinals, so this must run again whenever the vector
// changes.
void FieldNames::build(const std::vector<FieldDef>& fields) {
  std::size_t size = 8;
  while (size < 2 * fields.size()) size *= 2;
  slots_.assign(size, Slot{});
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::uint64_t h = hash(fields[i].Name);
    std::size_t at = h & (size - 1);
    while (slots_[at].ordinal >= 0) at = (at + 1) & (size - 1);
    slots_[at] = Slot{h, static_cast<int>(i)};
  }
}

// Returns the ordinal of the field with this name, or -1. The vector must be the one build was
// given, since the slots only hold positions in it. Probing stops at the first empty slot; of two
// fields with the same name the earlier is found, as it was placed first.
int FieldNames::find(const std::vector<FieldDef>& fields, std::string_view name) const {
  if (slots_.empty()) return -1;
  const std::uint64_t h = hash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.ordinal < 0) return -1;
    if (slot.hash != h) continue;
    const std::string& candidate = fields[static_cast<std::size_t>(slot.ordinal)].Name;
    if (candidate.size() != name.size()) continue;
    // Equal spelling is the quick way out. Otherwise the names are compared with only A-Z folded,
    // because the hash folds more than that and equal hashes prove nothing. Bytes outside ASCII
    // must match exactly.
    if (candidate == name) return slot.ordinal;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      same = fold(candidate[i]) == fold(name[i]);
    }
    if (same) return slot.ordinal;
  }
}

int TableMeta::fieldOrdinal(std::string_view n) const { return byName.find(fields, n); }

int TableMeta::indexNumber(std::string_view n) const {
  const std::string lower = lowerAscii(n);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (lowerAscii(indexes[i].Name) == lower) return static_cast<int>(i);
  }
  return -1;
}

// Tells whether walking the given index yields the rows in row id order. No index (a negative
// number) does, and so does an ascending index on the AutoNumber field alone, since that field is
// the row id. A descending one or one with a second field does not.
bool TableMeta::inIdOrder(int index) const {
  if (index < 0) return true;
  const IndexDef& ix = indexes[index];
  return autoField >= 0 && ix.Fields.size() == 1 && !ix.Fields[0].Descending &&
         fieldOrdinal(ix.Fields[0].Name) == autoField;
}

// Builds the WHERE clause that makes an index partial, or "" when nulls are indexed too. For
// fields A and B a row is left out as soon as either is null. Every index field must exist in the
// table, because the ordinal is used without a test for -1.
std::string TableMeta::indexFilter(const IndexDef& ix) const {
  if (!ix.IgnoreNulls) return {};
  std::string w;
  for (const auto& f : ix.Fields) {
    if (!w.empty()) w += " AND ";
    w += quoteName(fields[fieldOrdinal(f.Name)].Name) + " IS NOT NULL";
  }
  return w;
}

// Lists the index fields as an ORDER BY would, such as A, B DESC. It has the same precondition as
// indexFilter: each field name has to resolve.
std::string TableMeta::indexOrder(const IndexDef& ix) const {
  std::string o;
  for (const auto& f : ix.Fields) {
    if (!o.empty()) o += ", ";
    o += quoteName(fields[fieldOrdinal(f.Name)].Name);
    if (f.Descending) o += " DESC";
  }
  return o;
}

namespace {

bool validName(std::string_view name) {
  try {
    checkName(name);
    return true;
  } catch (const DbError&) {
    return false;
  }
}

// What does not hold together in a table's description as the file gives
// it, checked against the table's own columns; "" when nothing. Only what
// this layer itself would have refused to write counts: a description it
// wrote always passes.
std::string damageOf(const TableMeta& t, const std::vector<DatabaseImpl::Column>& columns) {
  if (!validName(t.name)) return "table name";
  if (t.fields.empty()) return "no fields";
  // Keeps SQLite's own view of the columns, so that the fields in the metadata can be matched
  // against what is really in the table. Extra columns are not reported; the hidden row id is one
  // of them.
  std::map<std::string, bool> columnKeys;  // lower-case name -> primary key
  for (const auto& c : columns) columnKeys[lowerAscii(c.name)] = c.primaryKey;
  std::set<std::string> names;
  int autoNumbers = 0;
  for (const auto& f : t.fields) {
    if (!validName(f.Name)) return "field name";
    if (!names.insert(lowerAscii(f.Name)).second) return "field " + f.Name + " twice";
    if (!validType(f.Type)) return "type of field " + f.Name;
    if (f.Type == DataType::Text && (f.Size < 1 || f.Size > 255)) return "size of field " + f.Name;
    if ((f.Attributes & dbAutoIncrField) != 0 && f.Type != DataType::Long) return "AutoNumber " + f.Name;
    if (isAutoNumber(f)) ++autoNumbers;
    // Only a string default of a Text field has a length to compare, in the units textLength
    // counts. A default of 12 characters on a field of size 10 is reported.
    if (const auto* d = f.DefaultValue.getIf<std::string>();
        d && f.Type == DataType::Text && textLength(*d) > static_cast<std::size_t>(f.Size))
      return "default of field " + f.Name;
    if (!columnKeys.count(lowerAscii(f.Name))) return "field " + f.Name + " not in the table";
  }
  if (autoNumbers > 1) return "AutoNumbers";
  // The row id the statements address: the AutoNumber or the hidden one.
  const auto key = columnKeys.find(t.autoField >= 0 ? lowerAscii(t.fields[t.autoField].Name) : "_vor_rowid");
  // The row id column must exist and also be part of the primary key; the prepared statements of
  // buildMeta find and delete single rows by it.
  if (key == columnKeys.end() || !key->second) return "row id";
  std::set<std::string> indexNames;
  for (const auto& ix : t.indexes) {
    if (!validName(ix.Name)) return "index name";
    if (!indexNames.insert(lowerAscii(ix.Name)).second) return "index " + ix.Name + " twice";
    if (ix.Fields.empty()) return "index " + ix.Name + " without fields";
    std::set<std::string> indexed;
    for (const auto& xf : ix.Fields) {
      // From here on, code that turns index field names into ordinals, such as indexFilter, may
      // rely on finding them.
      if (t.fieldOrdinal(xf.Name) < 0) return "index " + ix.Name + " on missing field " + xf.Name;
      if (!indexed.insert(lowerAscii(xf.Name)).second) return "index " + ix.Name + " names " + xf.Name + " twice";
    }
  }
  return {};
}

}  // namespace

// Turns field and index lists into a finished TableMeta: ordinals, name lookup, SQL texts and, if
// columns is given, the damage check. createTable passes no columns, since the SQLite table does
// not exist yet. The order of the fields vector decides the ordinals and the order of the columns
// read.
std::shared_ptr<TableMeta> DatabaseImpl::buildMeta(std::string name, std::vector<FieldDef> fields,
                                                   std::vector<IndexDef> indexes, const std::vector<Column>* columns) {
  auto t = std::make_shared<TableMeta>();
  t->name = std::move(name);
  t->fields = std::move(fields);
  t->indexes = std::move(indexes);
  std::string cols, params, insertCols;
  int param = 0;
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    auto& f = t->fields[i];
    f.OrdinalPosition = static_cast<int>(i);
    if (isAutoNumber(f)) t->autoField = static_cast<int>(i);
    // Read as "+field": the same value, but an expression rather than the
    // column itself, for which SQLite's build keeps four more names (type,
    // database, table, column) with every statement that reads a row.
    const std::string quoted = quoteName(f.Name);
    if (!cols.empty()) cols += ", ";
    cols += '+';
    cols += quoted;
    // The AutoNumber is left out of the INSERT so that SQLite assigns it. Parameters are therefore
    // numbered by the remaining fields: with Id (AutoNumber), Name and Age, Name is ?1 and Age is
    // ?2, although their ordinals are 1 and 2 only by coincidence of Id coming first.
    if (!isAutoNumber(f)) {
      if (!insertCols.empty()) insertCols += ", ", params += ", ";
      insertCols += quoted;
      params += '?';
      params += std::to_string(++param);
    }
  }
  // Has to follow the move of the fields into t, as the lookup refers to positions in that vector,
  // and has to precede damageOf, which resolves index fields through it.
  t->byName.build(t->fields);
  const std::string table = quoteName(t->name);
  t->rowidCol = t->autoField >= 0 ? quoteName(t->fields[t->autoField].Name) : kHiddenRowId;
  // For Orders with fields Id (AutoNumber) and Name this reads +Id, +Name where Id = ?1. NULL
  // stands in when a description has no fields, which keeps the statement valid SQL.
  t->selectRow = fmt::format("SELECT {} FROM {} WHERE {} = ?1", cols.empty() ? "NULL" : cols, table, t->rowidCol);
  t->selectWithId = fmt::format("SELECT {}{}{} FROM {}", t->rowidCol, cols.empty() ? "" : ", ", cols, table);
  // A table whose only field is the AutoNumber has no column to name, and SQLite has no empty
  // column list; DEFAULT VALUES inserts such a row.
  t->insertRow = insertCols.empty() ? fmt::format("INSERT INTO {} DEFAULT VALUES", table)
                                    : fmt::format("INSERT INTO {} ({}) VALUES ({})", table, insertCols, params);
  t->deleteRow = fmt::format("DELETE FROM {} WHERE {} = ?1", table, t->rowidCol);
  t->countRows = fmt::format("SELECT count(*) FROM {}", table);
  if (columns) {
    // Damage is recorded rather than raised, so one bad table does not stop the others from
    // loading. usableTable raises when somebody wants to work with it.
    t->damage = damageOf(*t, *columns);
    t->damaged = !t->damage.empty();
  }
  return t;
}

// SQLite's counter changes with each change to the schema, whichever connection makes it. -1
// stands for no answer.
std::int64_t DatabaseImpl::schemaVersion() {
  Statement st(*this, "PRAGMA schema_version", Access::Read);
  return st.step() ? st.int64(0) : -1;
}

void DatabaseImpl::loadSchema() {
  // One read transaction, so that a change made by another process in
  // between cannot leave half of it in view.
  const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
  if (ownTransaction) exec("BEGIN", Access::Read);
  try {
    struct Raw {
      std::string name;
      std::vector<FieldDef> fields;
      std::vector<IndexDef> indexes;
    };
    // Keyed by lower-case name, which is how rows of the other metadata tables find their table.
    // The map sorts by name, so the order of creation is kept apart in order. Rows that belong to
    // no listed table are skipped.
    std::map<std::string, Raw> raw;
    std::vector<std::string> order;
    {
      Statement st(*this, "SELECT name FROM _vor_tables ORDER BY id", Access::Read);
      while (st.step()) {
        std::string n = st.text(0);
        order.push_back(lowerAscii(n));
        raw[order.back()].name = std::move(n);
      }
    }
    {
      Statement st(*this,
                   "SELECT table_name, name, type, size, attributes, required, allow_zero_length, default_value"
                   " FROM _vor_fields ORDER BY table_name, position",
                   Access::Read);
      while (st.step()) {
        auto it = raw.find(lowerAscii(st.text(0)));
        if (it == raw.end()) continue;
        it->second.fields.push_back(fieldFromRow(st));
      }
    }
    {
      Statement st(*this,
                   "SELECT table_name, name, is_primary, is_unique, ignore_nulls, required FROM _vor_indexes ORDER BY id",
                   Access::Read);
      while (st.step()) {
        auto it = raw.find(lowerAscii(st.text(0)));
        if (it == raw.end()) continue;
        it->second.indexes.push_back(indexFromRow(st));
      }
    }
    {
      Statement st(*this,
                   "SELECT table_name, index_name, field_name, descending FROM _vor_index_fields"
                   " ORDER BY table_name, index_name, position",
                   Access::Read);
      while (st.step()) {
        auto it = raw.find(lowerAscii(st.text(0)));
        if (it == raw.end()) continue;
        const std::string ixName = lowerAscii(st.text(1));
        for (auto& ix : it->second.indexes) {
          if (lowerAscii(ix.Name) == ixName) ix.Fields.push_back(IndexField{st.text(2), st.int64(3) != 0});
        }
      }
    }
    std::map<std::string, std::vector<Column>> columns;
    {
      Statement st(*this, "SELECT t.name, c.name, c.pk FROM _vor_tables AS t, pragma_table_info(t.name) AS c",
                   Access::Read);
      while (st.step()) columns[lowerAscii(st.text(0))].push_back(Column{st.text(1), st.int64(2) != 0});
    }
    // Read inside the same transaction as the rows; read after COMMIT, it could already belong to
    // a newer schema and make the old rows look current.
    const std::int64_t version = schemaVersion();
    if (ownTransaction) exec("COMMIT", Access::Read);
    // The cache is replaced only after all rows have been read, so a failing query leaves it as it
    // was. Callers that hold a shared pointer to an old TableMeta keep it alive and unchanged.
    tables_.clear();
    tableOrder_ = std::move(order);
    for (auto& [lower, r] : raw) {
      tables_[lower] = buildMeta(std::move(r.name), std::move(r.fields), std::move(r.indexes), &columns[lower]);
    }
    schemaVersion_ = version;
    allTablesLoaded_ = true;
  } catch (...) {
    // Rolls back only a transaction begun here and still open; one of the caller's is left to the
    // caller. The result is ignored so that the first error is the one passed on.
    if (ownTransaction && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

namespace {

// One table's metadata in one statement: kind 0 the table's own row, 1 its
// fields, 2 its indexes, 3 their fields; column 8 orders the rows of a kind
// (sorted here: a sort in the statement costs more to prepare than it saves).
constexpr const char* kTableMetaSql =
    "SELECT 0, name, NULL, NULL, NULL, NULL, NULL, NULL, 0 FROM _vor_tables WHERE name = ?1"
    " UNION ALL SELECT 1, name, type, size, attributes, required, allow_zero_length, default_value, position"
    " FROM _vor_fields WHERE table_name = ?1"
    " UNION ALL SELECT 2, name, is_primary, is_unique, ignore_nulls, required, NULL, NULL, id"
    " FROM _vor_indexes WHERE table_name = ?1"
    " UNION ALL SELECT 3, index_name, field_name, descending, NULL, NULL, NULL, NULL, position"
    " FROM _vor_index_fields WHERE table_name = ?1"
    " UNION ALL SELECT 4, name, pk, NULL, NULL, NULL, NULL, NULL, cid FROM pragma_table_info(?1)";

}  // namespace

void DatabaseImpl::checkMetadata() {
  // Preparing the statement finds a file without the metadata tables.
  Statement st(*this, kTableMetaSql, Access::Read);
}

// Empties the cache and notes the version that whatever is loaded next will belong to.
void DatabaseImpl::dropMetadata(std::int64_t version) {
  tables_.clear();
  tableOrder_.clear();
  allTablesLoaded_ = false;
  schemaVersion_ = version;
}

// Reads a single table into the cache, where loadSchema reads them all. The name is bound in lower
// case, so the metadata columns must compare without regard to case for a table stored as Orders
// to be found as orders.
void DatabaseImpl::loadTable(const std::string& lowerName) {
  std::int64_t version = -1;
  std::string name;
  bool found = false;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;
  // A sortable handle: kind and order are the sort keys, and at is the position in the vector for
  // that kind, so the definitions themselves are not moved while sorting.
  struct Row {
    std::int64_t kind, order;
    std::size_t at;
  };
  std::vector<Row> rows;
  std::vector<FieldDef> fieldsRead;
  std::vector<IndexDef> indexesRead;
  std::vector<std::pair<std::string, IndexField>> indexFieldsRead;
  std::vector<Column> columns;
  {
    // One read transaction, so that the version is the one of the rows.
    ReadScope scope(*this, Access::Read);
    version = schemaVersion();
    Statement st(*this, kTableMetaSql, Access::Read);
    st.bindText(1, lowerName);
    while (st.step()) {
      const std::int64_t kind = st.int64(0);
      switch (kind) {
        case 0:
          name = st.text(1);
          found = true;
          break;
        case 1:
          rows.push_back({kind, st.int64(8), fieldsRead.size()});
          fieldsRead.push_back(fieldFromRow(st));
          break;
        case 2:
          rows.push_back({kind, st.int64(8), indexesRead.size()});
          indexesRead.push_back(indexFromRow(st));
          break;
        case 3:
          rows.push_back({kind, st.int64(8), indexFieldsRead.size()});
          indexFieldsRead.push_back({lowerAscii(st.text(1)), IndexField{st.text(2), st.int64(3) != 0}});
          break;
        // Kind 4 gives the columns SQLite itself has, with their primary key flag. They serve only
        // the damage check and are matched by name, so they need no sorting.
        case 4: columns.push_back(Column{st.text(1), st.int64(2) != 0}); break;
        default: break;
      }
    }
  }
  // UNION ALL promises no order. Sorting by kind puts each index before the index fields that are
  // attached to it, and sorting by position within a kind keeps fields in their declared order.
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.kind != b.kind ? a.kind < b.kind : a.order < b.order; });
  for (const Row& r : rows) {
    if (r.kind == 1) fields.push_back(std::move(fieldsRead[r.at]));
    if (r.kind == 2) indexes.push_back(std::move(indexesRead[r.at]));
    if (r.kind == 3) {
      auto& [ixName, field] = indexFieldsRead[r.at];
      // Fields of several indexes come interleaved here, position 0 of each before position 1 of
      // any, but each index still receives its own in the right order.
      for (auto& ix : indexes) {
        if (lowerAscii(ix.Name) == ixName) ix.Fields.push_back(field);
      }
    }
  }
  // What was read before belongs to another version of the schema.
  if (version != schemaVersion_) dropMetadata(version);
  // A missing table is stored as a null pointer, so asking for it again costs no query until the
  // schema version moves. This must come after dropMetadata, which would otherwise throw the new
  // entry away.
  tables_[lowerName] = found ? buildMeta(std::move(name), std::move(fields), std::move(indexes), &columns) : nullptr;
}

void DatabaseImpl::refreshSchema() {
  // Since the version is the only sign of change, rows of the metadata tables may be altered only
  // together with a CREATE, ALTER or DROP in the same transaction, as the functions below do.
  // Otherwise other connections would keep stale definitions.
  checkOpen();
  // Another process (or a rolled-back transaction) may have changed the
  // tables; every such change moves the schema version.
  if (const std::int64_t version = schemaVersion(); version != schemaVersion_) dropMetadata(version);
}

// Answers from the cache and does not look at the schema version; callers that need the current
// state call refreshSchema first. Returns null for a table that does not exist. Once all tables
// are loaded, a name not in the cache is known to be missing and nothing is read.
std::shared_ptr<const TableMeta> DatabaseImpl::table(std::string_view name) {
  std::string lower = lowerAscii(name);
  auto it = tables_.find(lower);
  if (it != tables_.end()) return it->second;
  if (allTablesLoaded_) return nullptr;
  loadTable(lower);
  it = tables_.find(lower);
  return it == tables_.end() ? nullptr : it->second;
}

// Null still means not found, and the caller has to test for it; only a damaged table raises.
std::shared_ptr<const TableMeta> DatabaseImpl::usableTable(std::string_view name) {
  auto t = table(name);
  if (t && t->damaged) refuseDamaged();
  return t;
}

void DatabaseImpl::refuseDamaged() const { raise(err::CorruptDatabase, path_); }

std::vector<std::shared_ptr<const TableMeta>> DatabaseImpl::tables() {
  // The list includes damaged tables, in the order of their ids. As everything is loaded before
  // the loop, table() only reads the cache and tableOrder_ cannot change during the loop.
  refreshSchema();
  if (!allTablesLoaded_) loadSchema();
  std::vector<std::shared_ptr<const TableMeta>> r;
  for (const auto& n : tableOrder_) {
    if (auto t = table(n)) r.push_back(std::move(t));
  }
  return r;
}

// ---- schema changes ------------------------------------------------------

std::vector<FieldDef> DatabaseImpl::normalisedFields(const std::vector<FieldDef>& fields) {
  // Adds to normalisedField the rules that need the whole list: no name twice, whatever its case,
  // and at most one AutoNumber. One failing field raises before anything has been written.
  std::vector<FieldDef> out;
  std::set<std::string> names;
  int autoCount = 0;
  for (const auto& in : fields) {
    FieldDef f = normalisedField(in);
    if (!names.insert(lowerAscii(f.Name)).second) raise(err::FieldExists);
    if (isAutoNumber(f) && ++autoCount > 1) raise(err::InvalidArgument);
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// Checks an index against its table and the indexes already there, and
// gives it the flags a primary index implies.
IndexDef checkedIndex(const TableMeta& t, const std::vector<IndexDef>& existing, const IndexDef& in) {
  // Memo and LongBinary fields cannot be indexed, and a field may appear only once. createTable
  // passes the indexes checked so far as existing, so the indexes of a new table are also checked
  // against each other for equal names and a second primary.
  IndexDef ix = in;
  checkName(ix.Name);
  if (ix.Fields.empty()) raise(err::NoFieldDefined);
  std::set<std::string> seen;
  for (auto& f : ix.Fields) {
    const int ord = t.fieldOrdinal(f.Name);
    if (ord < 0 || !seen.insert(lowerAscii(f.Name)).second) raise(err::InvalidFieldInIndex, f.Name);
    if (t.fields[ord].Type == DataType::Memo || t.fields[ord].Type == DataType::LongBinary) {
      raise(err::InvalidFieldInIndex, f.Name);
    }
    // Takes the table's spelling: an index asked for on ORDERID is stored with OrderId if that is
    // the field's name.
    f.Name = t.fields[ord].Name;
  }
  for (const auto& other : existing) {
    if (lowerAscii(other.Name) == lowerAscii(ix.Name)) raise(err::IndexExists);
    if (ix.Primary && other.Primary) raise(err::PrimaryKeyExists);
  }
  if (ix.Primary) {
    ix.Unique = true;
    ix.Required = true;
  }
  return ix;
}

}  // namespace

// Creates the SQLite index and its metadata rows. It opens no transaction itself; the caller's
// WriteScope keeps the two together. The index must have come through checkedIndex, because its
// fields are resolved without further tests.
void DatabaseImpl::writeIndex(const TableMeta& t, const IndexDef& ix) {
  // SQLite indexes accept nulls, even unique ones, where nulls count as different from each other.
  // Rows already there therefore have to be searched first. For a new table the search finds
  // nothing.
  if (ix.Required) {
    std::string anyNull;
    for (const auto& f : ix.Fields) {
      if (!anyNull.empty()) anyNull += " OR ";
      anyNull += quoteName(f.Name) + " IS NULL";
    }
    Statement st(*this, fmt::format("SELECT 1 FROM {} WHERE {} LIMIT 1", quoteName(t.name), anyNull), Access::Write,
                 t.name);
    if (st.step()) raise(err::NullInKey);
  }
  std::string cols;
  for (const auto& f : ix.Fields) {
    if (!cols.empty()) cols += ", ";
    cols += quoteName(f.Name) + (f.Descending ? " DESC" : "");
  }
  const std::string filter = t.indexFilter(ix);
  // With UNIQUE, SQLite itself refuses if existing rows hold equal keys. With a filter, rows with
  // a null in one of the fields are outside the index.
  execOnce(fmt::format("CREATE {}INDEX {} ON {} ({}){}{}", ix.Unique ? "UNIQUE " : "",
                       sqliteIndexName(t.name, ix.Name), quoteName(t.name), cols, filter.empty() ? "" : " WHERE ",
                       filter),
           Access::Write, t.name);
  {
    Statement st(*this,
                 "INSERT INTO _vor_indexes(table_name, name, is_primary, is_unique, ignore_nulls, required)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                 Access::Write);
    st.bindText(1, t.name);
    st.bindText(2, ix.Name);
    st.bindInt64(3, ix.Primary);
    st.bindInt64(4, ix.Unique);
    st.bindInt64(5, ix.IgnoreNulls);
    st.bindInt64(6, ix.Required);
    st.run();
  }
  for (std::size_t i = 0; i < ix.Fields.size(); ++i) {
    Statement st(*this,
                 "INSERT INTO _vor_index_fields(table_name, index_name, position, field_name, descending)"
                 " VALUES(?1, ?2, ?3, ?4, ?5)",
                 Access::Write);
    st.bindText(1, t.name);
    st.bindText(2, ix.Name);
    st.bindInt64(3, static_cast<std::int64_t>(i));
    st.bindText(4, ix.Fields[i].Name);
    st.bindInt64(5, ix.Fields[i].Descending);
    st.run();
  }
}

namespace {

// position is the field's ordinal counted from 0 without the hidden row id column, so it is not
// always SQLite's own column number.
void insertFieldRow(DatabaseImpl& db, const std::string& table, const FieldDef& f, int position) {
  Statement st(db,
               "INSERT INTO _vor_fields(table_name, position, name, type, size, attributes, required,"
               " allow_zero_length, default_value) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
               Access::Write);
  st.bindText(1, table);
  st.bindInt64(2, position);
  st.bindText(3, f.Name);
  st.bindInt64(4, static_cast<int>(f.Type));
  st.bindInt64(5, f.Size);
  st.bindInt64(6, f.Attributes);
  st.bindInt64(7, f.Required);
  st.bindInt64(8, f.AllowZeroLength);
  st.bind(9, f.DefaultValue);
  st.run();
}

void deleteMetaRows(DatabaseImpl& db, const char* sql, std::string_view table, std::string_view name = {}) {
  Statement st(db, sql, Access::Write);
  st.bindText(1, table);
  // ?2 is bound only when a name is given, so a statement that uses ?2 has to be called with one.
  if (!name.empty()) st.bindText(2, name);
  st.run();
}

}  // namespace

void DatabaseImpl::createTable(const std::string& name, const std::vector<FieldDef>& fieldsIn,
                               const std::vector<IndexDef>& indexesIn) {
  checkWritable();
  checkName(name);
  refreshSchema();
  // Uses table() and not usableTable(), so a damaged table still occupies its name.
  if (table(name)) raise(err::TableExists, name);
  if (fieldsIn.empty()) raise(err::NoFieldDefined);
  auto fields = normalisedFields(fieldsIn);
  // A provisional TableMeta without indexes, made only to resolve index fields and to find the
  // AutoNumber. The one that goes into the cache is read back by loadSchema after the commit.
  auto meta = buildMeta(name, fields, {});
  std::vector<IndexDef> indexes;
  for (const auto& ix : indexesIn) indexes.push_back(checkedIndex(*meta, indexes, ix));

  std::string cols;
  // The hidden key is declared first. With an AutoNumber the field itself is the key: Id and a
  // Text field Name give Id INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE.
  if (meta->autoField < 0) cols = std::string(kHiddenRowId) + " INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const auto& f : fields) {
    if (!cols.empty()) cols += ", ";
    cols += columnDefinition(f);
  }
  WriteScope w(*this);
  execOnce(fmt::format("CREATE TABLE {} ({})", quoteName(name), cols), Access::Write, name);
  {
    Statement st(*this, "INSERT INTO _vor_tables(name) VALUES(?1)", Access::Write);
    st.bindText(1, name);
    st.run();
  }
  for (std::size_t i = 0; i < fields.size(); ++i) insertFieldRow(*this, name, fields[i], static_cast<int>(i));
  for (const auto& ix : indexes) writeIndex(*meta, ix);
  w.commit();
  clearCache();
  loadSchema();
}

void DatabaseImpl::deleteTable(std::string_view name) {
  checkWritable();
  refreshSchema();
  // Taken from table() so that a damaged table can still be deleted. The shared pointer keeps the
  // stored name valid until the end, even after the cache is rebuilt.
  auto t = table(name);
  if (!t) raise(err::ItemNotFound);
  checkTableFree(t->name);
  WriteScope w(*this);
  execOnce("DROP TABLE " + quoteName(t->name), Access::Write, t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_index_fields WHERE table_name = ?1", t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_indexes WHERE table_name = ?1", t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_fields WHERE table_name = ?1", t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_tables WHERE name = ?1", t->name);
  w.commit();
  clearCache();
  loadSchema();
}

void DatabaseImpl::appendField(std::string_view tableName, const FieldDef& in) {
  checkWritable();
  refreshSchema();
  auto t = usableTable(tableName);
  if (!t) raise(err::ObjectNotFound, tableName);
  FieldDef f = normalisedField(in);
  if (t->fieldOrdinal(f.Name) >= 0) raise(err::FieldExists);
  // The row id of a table is fixed when the table is made; an AutoNumber
  // added later could not be it.
  if (isAutoNumber(f)) raise(err::InvalidArgument);
  checkTableFree(t->name);
  WriteScope w(*this);
  // The definition carries no DEFAULT, so in rows already there the new field is null, whatever
  // default the field has.
  execOnce(fmt::format("ALTER TABLE {} ADD COLUMN {}", quoteName(t->name), columnDefinition(f)), Access::Write,
           t->name);
  // ADD COLUMN puts the column last, and the number of fields so far is the next free position, so
  // both orders agree.
  insertFieldRow(*this, t->name, f, static_cast<int>(t->fields.size()));
  w.commit();
  clearCache();
  loadSchema();
}

void DatabaseImpl::deleteField(std::string_view tableName, std::string_view fieldName) {
  checkWritable();
  refreshSchema();
  auto t = usableTable(tableName);
  if (!t) raise(err::ObjectNotFound, tableName);
  const int ord = t->fieldOrdinal(fieldName);
  if (ord < 0) raise(err::ItemNotFound);
  const FieldDef& f = t->fields[ord];
  // The AutoNumber is the row id that the table's statements depend on, and SQLite cannot drop a
  // primary key column. It is refused with the same error as an indexed field.
  if (ord == t->autoField) raise(err::FieldInIndex);
  for (const auto& ix : t->indexes) {
    for (const auto& xf : ix.Fields) {
      if (lowerAscii(xf.Name) == lowerAscii(f.Name)) raise(err::FieldInIndex);
    }
  }
  checkTableFree(t->name);
  WriteScope w(*this);
  execOnce(fmt::format("ALTER TABLE {} DROP COLUMN {}", quoteName(t->name), quoteName(f.Name)), Access::Write,
           t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_fields WHERE table_name = ?1 AND name = ?2", t->name, f.Name);
  {
    // Closes the gap so that positions stay 0 to n-1, which appendField counts on. Deleting B from
    // A, B, C removes position 1 and moves C from 2 to 1.
    Statement st(*this, "UPDATE _vor_fields SET position = position - 1 WHERE table_name = ?1 AND position > ?2",
                 Access::Write);
    st.bindText(1, t->name);
    st.bindInt64(2, ord);
    st.run();
  }
  w.commit();
  clearCache();
  loadSchema();
}

void DatabaseImpl::appendIndex(std::string_view tableName, const IndexDef& in) {
  checkWritable();
  refreshSchema();
  auto t = usableTable(tableName);
  if (!t) raise(err::ObjectNotFound, tableName);
  IndexDef ix = checkedIndex(*t, t->indexes, in);
  checkTableFree(t->name);
  WriteScope w(*this);
  writeIndex(*t, ix);
  w.commit();
  clearCache();
  loadSchema();
}

void DatabaseImpl::deleteIndex(std::string_view tableName, std::string_view indexName) {
  checkWritable();
  refreshSchema();
  auto t = usableTable(tableName);
  if (!t) raise(err::ObjectNotFound, tableName);
  const int n = t->indexNumber(indexName);
  if (n < 0) raise(err::ItemNotFound);
  const IndexDef& ix = t->indexes[n];
  checkTableFree(t->name);
  WriteScope w(*this);
  // The name is rebuilt from the stored spellings of table and index, just as writeIndex composed
  // it.
  execOnce("DROP INDEX " + sqliteIndexName(t->name, ix.Name), Access::Write, t->name);
  deleteMetaRows(*this, "DELETE FROM _vor_index_fields WHERE table_name = ?1 AND index_name = ?2", t->name, ix.Name);
  deleteMetaRows(*this, "DELETE FROM _vor_indexes WHERE table_name = ?1 AND name = ?2", t->name, ix.Name);
  w.commit();
  clearCache();
  loadSchema();
}

// ---- TableDef objects ----------------------------------------------------

std::shared_ptr<DatabaseImpl> TableDefState::database() const {
  // The state holds the database weakly, so a TableDef neither keeps it open nor alive. Both a
  // vanished and a closed database give ObjectClosed.
  auto d = db.lock();
  if (!d || d->closed()) raise(err::ObjectClosed);
  return d;
}

// A TableDefState is a copy of the definitions, not a view of the cache; changes made elsewhere
// show only after this. It raises if the table has been deleted or is damaged, before any of the
// copy is replaced.
void TableDefState::reload() {
  auto d = database();
  d->refreshSchema();
  auto t = d->usableTable(name);
  if (!t) raise(err::ObjectNotFound, name);
  name = t->name;
  fields = t->fields;
  indexes = t->indexes;
}

}  // namespace detail

using detail::withSource;

const std::shared_ptr<detail::TableDefState>& TableDef::state() const {
  if (!s_) throw DbError(err::ObjectNotSet, errorText(err::ObjectNotSet), detail::kTableDefSource);
  return s_;
}

const std::string& TableDef::Name() const { return state()->name; }

FieldDef TableDef::CreateField(std::string name, DataType type, int size) const {
  // Called only to raise on an unset TableDef. The field returned belongs to no table until it is
  // passed to Append, and its values are not checked before then.
  state();
  FieldDef f;
  f.Name = std::move(name);
  f.Type = type;
  f.Size = size;
  return f;
}

IndexDef TableDef::CreateIndex(std::string name) const {
  state();
  IndexDef ix;
  ix.Name = std::move(name);
  return ix;
}

// The collection shares this object's state, so what is appended or deleted through it shows in
// the TableDef and its copies too.
FieldDefCollection TableDef::Fields() const { return FieldDefCollection(state()); }
IndexDefCollection TableDef::Indexes() const { return IndexDefCollection(state()); }

int FieldDefCollection::Count() const { return static_cast<int>(s_->fields.size()); }

FieldDef FieldDefCollection::operator[](int index) const {
  if (index < 0 || index >= Count()) throw DbError(err::ItemNotFound, errorText(err::ItemNotFound), "DAO.Fields");
  // Returned by value: altering the result does not alter the table.
  return s_->fields[index];
}

FieldDef FieldDefCollection::operator[](std::string_view name) const {
  const std::string lower = detail::lowerAscii(name);
  for (const auto& f : s_->fields) {
    if (detail::lowerAscii(f.Name) == lower) return f;
  }
  throw DbError(err::ItemNotFound, errorText(err::ItemNotFound), "DAO.Fields");
}

void FieldDefCollection::Append(const FieldDef& field) {
  withSource("DAO.Fields", [&] {
    if (s_->attached) {
      s_->database()->appendField(s_->name, field);
      s_->reload();
      return;
    }
    // Before the table exists only the name is checked. Type, size and default are checked by
    // normalisedFields when the TableDef is appended to the database.
    detail::checkName(field.Name);
    for (const auto& f : s_->fields) {
      if (detail::lowerAscii(f.Name) == detail::lowerAscii(field.Name)) raise(err::FieldExists);
    }
    FieldDef f = field;
    f.OrdinalPosition = Count();
    s_->fields.push_back(std::move(f));
  });
}

void FieldDefCollection::Delete(std::string_view name) {
  withSource("DAO.Fields", [&] {
    if (s_->attached) {
      s_->database()->deleteField(s_->name, name);
      s_->reload();
      return;
    }
    // Indexes of the unattached table are not consulted. One that still names the deleted field
    // makes createTable raise InvalidFieldInIndex.
    const std::string lower = detail::lowerAscii(name);
    auto it = std::find_if(s_->fields.begin(), s_->fields.end(),
                           [&](const FieldDef& f) { return detail::lowerAscii(f.Name) == lower; });
    if (it == s_->fields.end()) raise(err::ItemNotFound);
    s_->fields.erase(it);
    for (std::size_t i = 0; i < s_->fields.size(); ++i) s_->fields[i].OrdinalPosition = static_cast<int>(i);
  });
}

int IndexDefCollection::Count() const { return static_cast<int>(s_->indexes.size()); }

IndexDef IndexDefCollection::operator[](int index) const {
  if (index < 0 || index >= Count()) throw DbError(err::ItemNotFound, errorText(err::ItemNotFound), "DAO.Indexes");
  return s_->indexes[index];
}

IndexDef IndexDefCollection::operator[](std::string_view name) const {
  const std::string lower = detail::lowerAscii(name);
  for (const auto& ix : s_->indexes) {
    if (detail::lowerAscii(ix.Name) == lower) return ix;
  }
  throw DbError(err::ItemNotFound, errorText(err::ItemNotFound), "DAO.Indexes");
}

void IndexDefCollection::Append(const IndexDef& index) {
  withSource("DAO.Indexes", [&] {
    if (s_->attached) {
      s_->database()->appendIndex(s_->name, index);
      s_->reload();
      return;
    }
    detail::checkName(index.Name);
    // Whether the fields named exist is left to checkedIndex in createTable, so before the table
    // is made an index may be appended ahead of its fields.
    if (index.Fields.empty()) raise(err::NoFieldDefined);
    for (const auto& ix : s_->indexes) {
      if (detail::lowerAscii(ix.Name) == detail::lowerAscii(index.Name)) raise(err::IndexExists);
      if (ix.Primary && index.Primary) raise(err::PrimaryKeyExists);
    }
    s_->indexes.push_back(index);
  });
}

void IndexDefCollection::Delete(std::string_view name) {
  withSource("DAO.Indexes", [&] {
    if (s_->attached) {
      s_->database()->deleteIndex(s_->name, name);
      s_->reload();
      return;
    }
    const std::string lower = detail::lowerAscii(name);
    auto it = std::find_if(s_->indexes.begin(), s_->indexes.end(),
                           [&](const IndexDef& ix) { return detail::lowerAscii(ix.Name) == lower; });
    if (it == s_->indexes.end()) raise(err::ItemNotFound);
    s_->indexes.erase(it);
  });
}

int TableDefCollection::Count() const {
  // Asks the database each time, so changes by other processes are counted, and damaged tables are
  // counted as well.
  return withSource("DAO.TableDefs", [&] { return static_cast<int>(db_->tables().size()); });
}

TableDef TableDefCollection::operator[](int index) const {
  return withSource("DAO.TableDefs", [&] {
    auto all = db_->tables();
    if (index < 0 || index >= static_cast<int>(all.size())) raise(err::ItemNotFound);
    // Only the table asked for is refused; a damaged one keeps its place, so the other tables stay
    // reachable by their numbers.
    if (all[index]->damaged) db_->refuseDamaged();
    auto s = std::make_shared<detail::TableDefState>();
    s->name = all[index]->name;
    s->fields = all[index]->fields;
    s->indexes = all[index]->indexes;
    s->db = db_;
    s->attached = true;
    return TableDef(std::move(s));
  });
}

TableDef TableDefCollection::operator[](std::string_view name) const {
  return withSource("DAO.TableDefs", [&] {
    // Must come before the lookup, which trusts the cache. Unlike access by number, this loads
    // just the one table if it is not cached yet.
    db_->refreshSchema();
    auto t = db_->usableTable(name);
    if (!t) raise(err::ItemNotFound);
    auto s = std::make_shared<detail::TableDefState>();
    s->name = t->name;
    s->fields = t->fields;
    s->indexes = t->indexes;
    s->db = db_;
    s->attached = true;
    return TableDef(std::move(s));
  });
}

void TableDefCollection::Append(const TableDef& table) {
  withSource("DAO.TableDefs", [&] {
    auto& s = table.state();
    if (s->attached) raise(err::TableExists, s->name);
    db_->createTable(s->name, s->fields, s->indexes);
    // The state is shared, so the caller's own TableDef becomes attached although it is passed as
    // const. This happens only after createTable has succeeded; after a failure the definition can
    // be corrected and appended again.
    s->db = db_;
    s->attached = true;
    // Brings in the values as stored, for example size 255 for a Text field given with 0.
    s->reload();
  });
}

void TableDefCollection::Delete(std::string_view name) {
  // TableDef objects already handed out keep their copy of the definitions; their next reload
  // raises ObjectNotFound.
  withSource("DAO.TableDefs", [&] { db_->deleteTable(name); });
}

TableDef Database::CreateTableDef(std::string name) const {
  return withSource(detail::kDatabaseSource, [&] {
    impl().checkOpen();
    // Exists in memory only: nothing is written, and neither the name nor its being free is
    // checked until TableDefs().Append.
    auto s = std::make_shared<detail::TableDefState>();
    s->name = std::move(name);
    s->db = impl_;
    return TableDef(std::move(s));
  });
}

TableDefCollection Database::TableDefs() const {
  impl();
  withSource(detail::kDatabaseSource, [&] { impl().checkOpen(); });
  return TableDefCollection(impl_);
}

}  // namespace vor::db
