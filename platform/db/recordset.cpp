// Recordsets over a keyset: the row ids in the recordset's order, read in one
// short statement, and the rows read in batches as the recordset moves onto
// them (see db.h for what another program's changes show).
#include "platform/db/convert.h"
#include "platform/db/impl.h"

#include <algorithm>

namespace vor::db {
namespace detail {

void RecordsetImpl::checkOpen() const {
  if (closed || db->closed()) raise(err::ObjectClosed);
}

void RecordsetImpl::checkUpdatable() const {
  checkOpen();
  db->checkWritable();
  if (type == RecordsetType::Snapshot) raise(err::ReadOnly);
}

std::string RecordsetImpl::keysetSql() const {
  const std::string table = quoteName(meta->name);
  if (type == RecordsetType::Table) {
    if (index < 0) return fmt::format("SELECT {0} FROM {1} ORDER BY {0}", meta->rowidCol, table);
    const IndexDef& ix = meta->indexes[index];
    const std::string filter = meta->indexFilter(ix);
    return fmt::format("SELECT {0} FROM {1}{2}{3} ORDER BY {4}, {0}", meta->rowidCol, table,
                       filter.empty() ? "" : " WHERE ", filter, meta->indexOrder(ix));
  }
  std::string terms;
  for (const auto& t : order) terms += quoteName(t.field) + (t.descending ? " DESC, " : ", ");
  return fmt::format("SELECT {0} FROM {1} ORDER BY {2}{0}", meta->rowidCol, table, terms);
}

void RecordsetImpl::loadKeys() {
  std::vector<std::int64_t> fresh;
  fresh.reserve(keys.size());
  {
    Statement st(*db, keysetSql(), Access::Read, meta->name);
    while (st.step()) fresh.push_back(st.int64(0));
  }
  keys = std::move(fresh);
  keysValid = true;
}

// Reads the keyset again and finds the current row in it (after a Seek,
// which positions without reading the keyset, or after a row was added).
void RecordsetImpl::ensureKeys() {
  if (keysValid) return;
  loadKeys();
  switch (pos) {
    case Pos::Bof: at = 0; break;
    case Pos::Eof: at = keys.size(); break;
    case Pos::Row:
    case Pos::Deleted: {
      auto it = std::find(keys.begin(), keys.end(), currentId);
      if (it != keys.end()) {
        at = static_cast<std::size_t>(it - keys.begin());
      } else {
        // The row left the keyset meanwhile; go on from where its id would
        // stand in table order.
        pos = Pos::Deleted;
        at = static_cast<std::size_t>(std::count_if(keys.begin(), keys.end(),
                                                     [&](std::int64_t k) { return k < currentId; }));
      }
      break;
    }
  }
}

void RecordsetImpl::fetch(std::size_t position, bool forward) {
  at = position;
  currentId = keys[position];
  pos = Pos::Row;
  if (!takeAhead(currentId)) {
    readAhead(position, forward);
    takeAhead(currentId);
  }
}

// Makes the row `id` current from the rows read ahead; false when it is not
// among them (or they are stale).
bool RecordsetImpl::takeAhead(std::int64_t id) {
  if (ahead.empty()) return false;
  if (aheadGeneration != db->writeGeneration()) {
    const bool unused = std::any_of(ahead.begin(), ahead.end(), [](const AheadRow& r) { return !r.used; });
    ahead.clear();
    if (unused) batchSize = 1;
    return false;
  }
  auto it = std::find_if(ahead.begin(), ahead.end(), [&](const AheadRow& r) { return r.id == id && !r.used; });
  if (it == ahead.end()) return false;
  it->used = true;
  if (it->present) {
    row = std::move(it->values);
    rowGone = false;
  } else {
    // Deleted by another process since the keyset was read.
    row.clear();
    rowGone = true;
  }
  return true;
}

// Reads the rows from `position` on in the walk's direction, up to the batch
// size, with one statement (one read transaction).
void RecordsetImpl::readAhead(std::size_t position, bool forward) {
  const std::size_t count = std::min(batchSize, forward ? keys.size() - position : position + 1);
  const std::size_t first = forward ? position : position + 1 - count;
  // One row (a recordset's first, as an open makes it current) has a
  // statement of its own, cheaper to make than the batch's.
  const bool single = count == 1;
  std::string& sql = single ? rowSql : batchSql;
  if (sql.empty()) {
    std::string params;
    for (std::size_t i = 1; i <= (single ? 1 : kBatchRows); ++i) params += fmt::format("{}?{}", i > 1 ? "," : "", i);
    sql = fmt::format("{} WHERE {} IN ({})", meta->selectWithId, meta->rowidCol, params);
  }
  ahead.clear();
  ahead.resize(count);
  for (std::size_t i = 0; i < count; ++i) ahead[i].id = keys[first + i];
  {
    Statement st(*db, sql, Access::Read, meta->name, single ? &rowHint : &batchHint);
    for (std::size_t i = 0; i < (single ? 1 : kBatchRows); ++i) {
      if (i < count) st.bindInt64(static_cast<int>(i) + 1, ahead[i].id);
      else sqlite3_bind_null(st.raw(), static_cast<int>(i) + 1);
    }
    while (st.step()) {
      const std::int64_t id = st.int64(0);
      auto it = std::find_if(ahead.begin(), ahead.end(), [&](const AheadRow& r) { return r.id == id; });
      if (it == ahead.end()) continue;
      it->present = true;
      it->values.resize(meta->fields.size());
      for (std::size_t f = 0; f < meta->fields.size(); ++f) {
        it->values[f] = st.value(static_cast<int>(f) + 1, meta->fields[f].Type);
      }
    }
  }
  aheadGeneration = db->writeGeneration();
  batchSize = std::min(batchSize * 2, kBatchRows);
}

void RecordsetImpl::positionFirst() {
  if (keys.empty()) {
    pos = Pos::Eof;
    at = 0;
  } else {
    fetch(0);
  }
}

void RecordsetImpl::settle() {
  if (!firstPending) return;
  loadKeys();
  positionFirst();
  firstPending = false;
}

void RecordsetImpl::cancelEdit() {
  mode = Mode::None;
  buffer.clear();
  dirty.clear();
}

void RecordsetImpl::setIndex(std::string_view name) {
  checkOpen();
  if (type != RecordsetType::Table) raise(err::NotSupported);
  int n = -1;
  if (!name.empty()) {
    n = meta->indexNumber(name);
    if (n < 0) raise(err::NotAnIndex, name);
  }
  cancelEdit();
  index = n;
  keysValid = false;
  firstPending = true;
}

void RecordsetImpl::seek(std::string_view comparison, const Variant* keyValues, std::size_t count) {
  checkOpen();
  if (type != RecordsetType::Table) raise(err::NotSupported);
  if (index < 0) raise(err::NoCurrentIndex);
  if (comparison != "=") {
    if (comparison == "<" || comparison == "<=" || comparison == ">" || comparison == ">=") {
      throw DbError(err::NotSupported, errorText(err::NotSupported) + " (Seek compares with \"=\" only.)");
    }
    raise(err::InvalidArgument);
  }
  const IndexDef& ix = meta->indexes[index];
  if (count == 0 || count > ix.Fields.size()) raise(err::InvalidArgument);
  cancelEdit();

  std::vector<std::optional<Variant>> converted;
  std::string pattern = std::to_string(index) + ":";
  bool impossible = false;
  for (std::size_t i = 0; i < count; ++i) {
    const FieldDef& f = meta->fields[meta->fieldOrdinal(ix.Fields[i].Name)];
    converted.push_back(toCriteriaValue(keyValues[i], f.Type));
    if (!converted.back()) impossible = true;
    pattern += converted.back() && converted.back()->isNull() ? 'N' : '=';
  }
  std::optional<std::int64_t> found;
  if (!impossible) {
    auto it = seekSql.find(pattern);
    if (it == seekSql.end()) {
      std::string where;
      int param = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (!where.empty()) where += " AND ";
        where += quoteName(ix.Fields[i].Name);
        where += converted[i]->isNull() ? " IS NULL" : fmt::format(" = ?{}", ++param);
      }
      const std::string filter = meta->indexFilter(ix);
      if (!filter.empty()) where += " AND " + filter;
      SeekStatement made;
      made.sql = fmt::format("{} WHERE {} ORDER BY {}, {} LIMIT 1", meta->selectWithId, where, meta->indexOrder(ix),
                             meta->rowidCol);
      it = seekSql.emplace(pattern, std::move(made)).first;
    }
    Statement st(*db, it->second.sql, Access::Read, meta->name, &it->second.hint);
    int param = 0;
    for (const auto& v : converted) {
      if (!v->isNull()) st.bind(++param, *v);
    }
    if (st.step()) {
      found = st.int64(0);
      row.resize(meta->fields.size());
      for (std::size_t i = 0; i < meta->fields.size(); ++i) {
        row[i] = st.value(static_cast<int>(i) + 1, meta->fields[i].Type);
      }
    }
  }
  // The row's place in the keyset is found when the recordset next moves
  // from it, so that a Seek costs one statement.
  firstPending = false;
  keysValid = false;
  if (found) {
    noMatch = false;
    pos = Pos::Row;
    currentId = *found;
    rowGone = false;
  } else {
    noMatch = true;
    pos = Pos::Eof;
  }
}

// A table-type recordset goes to the first or last row of the table as it is
// now, read in one statement; its keyset is read when it next moves on.
// Other recordsets keep the keyset they were opened with.
void RecordsetImpl::moveToEdge(bool last) {
  checkOpen();
  cancelEdit();
  if (type != RecordsetType::Table) {
    ensureKeys();
    if (keys.empty()) {
      pos = Pos::Eof;
      raise(err::NoCurrentRecord);
    }
    fetch(last ? keys.size() - 1 : 0, !last);
    return;
  }
  if (!readEdge(last)) raise(err::NoCurrentRecord);
}

// The first or last row of a table-type recordset's table as it is now, in
// one statement; false when the table has no row (the recordset is then at
// its end with an empty keyset).
bool RecordsetImpl::readEdge(bool last) {
  const char* dir = last ? " DESC" : "";
  std::string orderBy, filter;
  if (index >= 0) {
    const IndexDef& ix = meta->indexes[index];
    for (const auto& f : ix.Fields) orderBy += quoteName(f.Name) + (f.Descending != last ? " DESC, " : ", ");
    filter = meta->indexFilter(ix);
  }
  orderBy += meta->rowidCol + dir;
  Statement st(*db,
               fmt::format("{}{}{} ORDER BY {} LIMIT 1", meta->selectWithId, filter.empty() ? "" : " WHERE ", filter,
                           orderBy),
               Access::Read, meta->name);
  const bool any = st.step();
  firstPending = false;
  if (!any) {
    keys.clear();
    keysValid = true;
    pos = Pos::Eof;
    at = 0;
    return false;
  }
  currentId = st.int64(0);
  row.resize(meta->fields.size());
  for (std::size_t i = 0; i < meta->fields.size(); ++i) row[i] = st.value(static_cast<int>(i) + 1, meta->fields[i].Type);
  rowGone = false;
  pos = Pos::Row;
  keysValid = false;
  return true;
}

void RecordsetImpl::moveFirst() { moveToEdge(false); }
void RecordsetImpl::moveLast() { moveToEdge(true); }

void RecordsetImpl::moveNext() {
  checkOpen();
  settle();
  cancelEdit();
  ensureKeys();
  if (pos == Pos::Eof || (pos == Pos::Bof && keys.empty())) raise(err::NoCurrentRecord);
  std::size_t next = 0;
  if (pos == Pos::Row) next = at + 1;
  if (pos == Pos::Deleted) next = at;
  if (next >= keys.size()) {
    pos = Pos::Eof;
    at = keys.size();
    return;
  }
  fetch(next);
}

void RecordsetImpl::movePrevious() {
  checkOpen();
  settle();
  cancelEdit();
  ensureKeys();
  if (pos == Pos::Bof || (pos == Pos::Eof && keys.empty())) raise(err::NoCurrentRecord);
  std::size_t here = pos == Pos::Eof ? keys.size() : at;  // Row and Deleted: the previous is at - 1
  if (here == 0) {
    pos = Pos::Bof;
    at = 0;
    return;
  }
  fetch(here - 1, false);
}

int RecordsetImpl::recordCount() {
  checkOpen();
  if (type == RecordsetType::Table) {
    Statement st(*db, meta->countRows, Access::Read, meta->name);
    return st.step() ? static_cast<int>(st.int64(0)) : 0;
  }
  ensureKeys();
  return static_cast<int>(keys.size());
}

void RecordsetImpl::edit() {
  checkUpdatable();
  settle();
  cancelEdit();
  if (pos == Pos::Bof || pos == Pos::Eof) raise(err::NoCurrentRecord);
  if (pos == Pos::Deleted) raise(err::RecordDeleted);
  // The edit starts from the row as it is now, not as it was read.
  Statement st(*db, meta->selectRow, Access::Read, meta->name);
  st.bindInt64(1, currentId);
  if (!st.step()) {
    rowGone = true;
    raise(err::RecordDeleted);
  }
  row.resize(meta->fields.size());
  for (std::size_t i = 0; i < meta->fields.size(); ++i) row[i] = st.value(static_cast<int>(i), meta->fields[i].Type);
  rowGone = false;
  buffer = row;
  dirty.assign(meta->fields.size(), false);
  mode = Mode::Edit;
}

void RecordsetImpl::addNew() {
  checkUpdatable();
  // The row current before AddNew stays current after Update.
  settle();
  cancelEdit();
  buffer.clear();
  for (const auto& f : meta->fields) {
    if (!f.DefaultValue.isEmpty()) {
      buffer.push_back(f.DefaultValue);
    } else if (f.Type == DataType::Boolean) {
      buffer.emplace_back(false);
    } else {
      buffer.push_back(Variant::null());
    }
  }
  dirty.assign(meta->fields.size(), false);
  mode = Mode::Add;
}

const Variant& RecordsetImpl::value(int ordinal) {
  checkOpen();
  if (mode != Mode::None) return buffer[ordinal];
  settle();
  switch (pos) {
    case Pos::Row:
      if (rowGone) raise(err::RecordDeleted);
      return row[ordinal];
    case Pos::Deleted: raise(err::RecordDeleted);
    default: raise(err::NoCurrentRecord);
  }
}

void RecordsetImpl::assign(int ordinal, const Variant& v) {
  checkOpen();
  if (mode == Mode::None) raise(err::NoEditInProgress);
  const FieldDef& f = meta->fields[ordinal];
  if (ordinal == meta->autoField) raise(err::FieldNotUpdatable);
  buffer[ordinal] = toFieldValue(v, f.Type, f.Size);
  dirty[ordinal] = true;
}

void RecordsetImpl::update() {
  checkOpen();
  if (mode == Mode::None) raise(err::NoEditInProgress);
  db->checkWritable();
  for (std::size_t i = 0; i < meta->fields.size(); ++i) {
    const FieldDef& f = meta->fields[i];
    if (static_cast<int>(i) == meta->autoField) continue;
    const Variant& v = buffer[i];
    if (f.Required && v.isNull()) raise(err::RequiredField, meta->name + "." + f.Name);
    if (!f.AllowZeroLength && (f.Type == DataType::Text || f.Type == DataType::Memo)) {
      if (const auto* s = v.getIf<std::string>(); s && s->empty()) raise(err::ZeroLength, meta->name + "." + f.Name);
    }
  }
  for (const auto& ix : meta->indexes) {
    if (!ix.Required) continue;
    for (const auto& xf : ix.Fields) {
      const int ord = meta->fieldOrdinal(xf.Name);
      if (ord != meta->autoField && buffer[ord].isNull()) raise(err::NullInKey);
    }
  }

  if (mode == Mode::Add) {
    WriteScope w(*db);
    std::int64_t id;
    {
      Statement st(*db, meta->insertRow, Access::Write, meta->name);
      int param = 0;
      for (std::size_t i = 0; i < meta->fields.size(); ++i) {
        if (static_cast<int>(i) != meta->autoField) st.bind(++param, buffer[i]);
      }
      st.run();
      id = sqlite3_last_insert_rowid(db->handle());
    }
    w.commit();
    cancelEdit();
    // The current row stays what it was before AddNew. A table-type
    // recordset shows the new row in its index order from the next move on;
    // a dynaset keeps it at its end.
    if (type == RecordsetType::Table) {
      keysValid = false;
    } else if (keysValid) {
      keys.push_back(id);
    }
    return;
  }

  std::string sets;
  int param = 0;
  for (std::size_t i = 0; i < meta->fields.size(); ++i) {
    if (!dirty[i]) continue;
    if (!sets.empty()) sets += ", ";
    sets += fmt::format("{} = ?{}", quoteName(meta->fields[i].Name), ++param);
  }
  WriteScope w(*db);
  if (sets.empty()) {
    Statement st(*db, meta->selectRow, Access::Write, meta->name);
    st.bindInt64(1, currentId);
    if (!st.step()) {
      cancelEdit();
      rowGone = true;
      raise(err::RecordDeleted);
    }
  } else {
    // Only the fields assigned are written, so that two programs editing
    // different fields of one row both keep their change.
    Statement st(*db, fmt::format("UPDATE {} SET {} WHERE {} = ?{}", quoteName(meta->name), sets, meta->rowidCol,
                                  param + 1),
                 Access::Write, meta->name);
    int p = 0;
    for (std::size_t i = 0; i < meta->fields.size(); ++i) {
      if (dirty[i]) st.bind(++p, buffer[i]);
    }
    st.bindInt64(param + 1, currentId);
    st.run();
    if (sqlite3_changes(db->handle()) == 0) {
      cancelEdit();
      rowGone = true;
      raise(err::RecordDeleted);
    }
  }
  w.commit();
  row = buffer;
  cancelEdit();
}

void RecordsetImpl::cancelUpdate() {
  checkOpen();
  if (mode == Mode::None) raise(err::NoEditInProgress);
  cancelEdit();
}

void RecordsetImpl::remove() {
  checkUpdatable();
  settle();
  cancelEdit();
  if (pos == Pos::Bof || pos == Pos::Eof) raise(err::NoCurrentRecord);
  if (pos == Pos::Deleted) raise(err::RecordDeleted);
  // In the order of the ids (table order, or the AutoNumber's own index)
  // the place of a deleted row is found from its id alone, so emptying a
  // table from its end, or deleting a row found by its number, does not
  // read the keyset each time.
  if (type != RecordsetType::Table || !meta->inIdOrder(index)) ensureKeys();
  if (pos != Pos::Row) raise(err::RecordDeleted);
  {
    WriteScope w(*db);
    {
      Statement st(*db, meta->deleteRow, Access::Write, meta->name);
      st.bindInt64(1, currentId);
      st.run();
    }
    if (sqlite3_changes(db->handle()) == 0) {
      rowGone = true;
      raise(err::RecordDeleted);
    }
    w.commit();
  }
  // The deleted row stays current (reading it fails with 3167) until the
  // recordset moves; MoveNext then goes to the row after it.
  if (keysValid) keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
  pos = Pos::Deleted;
  row.clear();
}

}  // namespace detail

using detail::kRecordsetSource;
using detail::withSource;

// ---- public: Recordset ---------------------------------------------------

detail::RecordsetImpl& Recordset::impl() const {
  if (!impl_) throw DbError(err::ObjectNotSet, errorText(err::ObjectNotSet), kRecordsetSource);
  return *impl_;
}

const std::string& Recordset::Name() const {
  auto& r = impl();
  withSource(kRecordsetSource, [&] { r.checkOpen(); });
  return r.name;
}

RecordsetType Recordset::Type() const {
  return withSource(kRecordsetSource, [&] {
    impl().checkOpen();
    return impl().type;
  });
}

bool Recordset::Updatable() const {
  return withSource(kRecordsetSource, [&] {
    impl().checkOpen();
    return !impl().db->readOnly() && impl().type != RecordsetType::Snapshot;
  });
}

void Recordset::Close() {
  withSource(kRecordsetSource, [&] {
    impl().checkOpen();
    impl().closed = true;
    impl().firstPending = false;
    impl().keys.clear();
    impl().row.clear();
    impl().cancelEdit();
  });
}

std::string Recordset::Index() const {
  return withSource(kRecordsetSource, [&] {
    auto& r = impl();
    r.checkOpen();
    if (r.type != RecordsetType::Table) raise(err::NotSupported);
    return r.index < 0 ? std::string() : r.meta->indexes[r.index].Name;
  });
}

void Recordset::Index(std::string_view name) {
  withSource(kRecordsetSource, [&] { impl().setIndex(name); });
}

void Recordset::seek(std::string_view comparison, const Variant* keys, std::size_t count) {
  withSource(kRecordsetSource, [&] { impl().seek(comparison, keys, count); });
}

bool Recordset::NoMatch() const {
  return withSource(kRecordsetSource, [&] {
    impl().checkOpen();
    return impl().noMatch;
  });
}

void Recordset::MoveFirst() {
  withSource(kRecordsetSource, [&] { impl().moveFirst(); });
}
void Recordset::MoveLast() {
  withSource(kRecordsetSource, [&] { impl().moveLast(); });
}
void Recordset::MoveNext() {
  withSource(kRecordsetSource, [&] { impl().moveNext(); });
}
void Recordset::MovePrevious() {
  withSource(kRecordsetSource, [&] { impl().movePrevious(); });
}

bool Recordset::Eof() const {
  return withSource(kRecordsetSource, [&] {
    auto& r = impl();
    r.checkOpen();
    r.settle();
    using P = detail::RecordsetImpl::Pos;
    return r.pos == P::Eof || (r.pos == P::Bof && r.keysValid && r.keys.empty());
  });
}

bool Recordset::Bof() const {
  return withSource(kRecordsetSource, [&] {
    auto& r = impl();
    r.checkOpen();
    r.settle();
    using P = detail::RecordsetImpl::Pos;
    return r.pos == P::Bof || (r.pos == P::Eof && r.keysValid && r.keys.empty());
  });
}

int Recordset::RecordCount() const {
  return withSource(kRecordsetSource, [&] { return impl().recordCount(); });
}

void Recordset::Edit() {
  withSource(kRecordsetSource, [&] { impl().edit(); });
}
void Recordset::AddNew() {
  withSource(kRecordsetSource, [&] { impl().addNew(); });
}
void Recordset::Update() {
  withSource(kRecordsetSource, [&] { impl().update(); });
}
void Recordset::CancelUpdate() {
  withSource(kRecordsetSource, [&] { impl().cancelUpdate(); });
}
void Recordset::Delete() {
  withSource(kRecordsetSource, [&] { impl().remove(); });
}

Field Recordset::Fields(std::string_view name) const {
  auto& r = impl();
  return withSource("DAO.Fields", [&] {
    r.checkOpen();
    const int ord = r.meta->fieldOrdinal(name);
    if (ord < 0) raise(err::ItemNotFound);
    return Field(impl_, ord);
  });
}

Field Recordset::Fields(int index) const {
  auto& r = impl();
  return withSource("DAO.Fields", [&] {
    r.checkOpen();
    if (index < 0 || index >= static_cast<int>(r.meta->fields.size())) raise(err::ItemNotFound);
    return Field(impl_, index);
  });
}

int Recordset::FieldCount() const {
  return withSource(kRecordsetSource, [&] {
    impl().checkOpen();
    return static_cast<int>(impl().meta->fields.size());
  });
}

// ---- public: Field -------------------------------------------------------

const std::string& Field::Name() const { return rs_->meta->fields[ordinal_].Name; }
DataType Field::Type() const { return rs_->meta->fields[ordinal_].Type; }
int Field::Size() const { return rs_->meta->fields[ordinal_].Size; }

const Variant& Field::Value() const {
  return withSource(detail::kFieldSource, [&]() -> const Variant& { return rs_->value(ordinal_); });
}

Field& Field::operator=(const Variant& value) {
  withSource(detail::kFieldSource, [&] { rs_->assign(ordinal_, value); });
  return *this;
}

// ---- public: Database::OpenRecordset --------------------------------------

Recordset Database::OpenRecordset(std::string_view source, std::optional<RecordsetType> type) {
  return withSource(detail::kDatabaseSource, [&] {
    auto& d = impl();
    // The schema, the table's definition and the first rows under one read lock.
    detail::ReadScope scope(d, detail::Access::Read);
    d.refreshSchema();
    auto rs = std::make_shared<detail::RecordsetImpl>();
    rs->db = impl_;
    if (auto q = detail::parseSelect(source)) {
      if (type == RecordsetType::Table) raise(err::InvalidOperation);
      rs->meta = d.usableTable(q->table);
      if (!rs->meta) raise(err::InputTableNotFound, q->table);
      for (auto& t : q->order) {
        const int ord = rs->meta->fieldOrdinal(t.field);
        if (ord < 0) raise(err::UnknownQueryField, t.field);
        t.field = rs->meta->fields[ord].Name;
      }
      rs->order = std::move(q->order);
      rs->type = type.value_or(RecordsetType::Dynaset);
      rs->name = std::string(source);
    } else {
      rs->meta = d.usableTable(source);
      const RecordsetType t = type.value_or(RecordsetType::Table);
      if (!rs->meta) {
        if (t == RecordsetType::Table) raise(err::ObjectNotFound, source);
        raise(err::InputTableNotFound, source);
      }
      rs->type = t;
      rs->name = rs->meta->name;
    }
    if (rs->type == RecordsetType::Table) {
      // Opened on its first row as MoveFirst goes there: a program that
      // only opens the table (to see that it is there, to seek in it)
      // never reads all its row ids.
      rs->readEdge(false);
    } else {
      rs->loadKeys();
      rs->positionFirst();
    }
    d.track(rs);
    return Recordset(std::move(rs));
  });
}

}  // namespace vor::db
