// The dynaset cursor, and the batched walks and searches over its key set.
#include <algorithm>
#include <atomic>

#include "platform/bulk_read.h"
#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"

namespace vt {

namespace {

// A field value for a column: a whole number written to an INTEGER column goes in as a
// number, anything else as text.
void bindValue(Statement& s, int index, const FieldValue& v, bool integerColumn) {
    // A missing value is stored as Null, whatever the column's type.
    if (!v) {
        s.bindNull(index);
        return;
    }
    if (integerColumn) {
        // For a whole-number column " 12 " is bound as the number 12, while "12a" or "1.5" does
        // not convert and is bound as the text it is.
        bool ok = false;
        const qlonglong n = v->trimmed().toLongLong(&ok);
        if (ok) {
            s.bindInt(index, n);
            return;
        }
    }
    s.bindText(index, v->toUtf8());
}

}  // namespace

// Reads nothing from the table. The marks in `where` are filled from `binds` in order, so the two
// must be passed on together, as Clone does.
Recordset::Recordset(Database& db, std::shared_ptr<const Database::TableInfo> info, QString where,
                     std::vector<QVariant> binds, QString orderBy)
    : db_(db),
      info_(std::move(info)),
      where_(std::move(where)),
      binds_(std::move(binds)),
      orderBy_(std::move(orderBy)) {}

Recordset::~Recordset() = default;

// Reads just the row keys, in the cursor's order; the rows themselves are fetched later, by key,
// as the cursor reaches them.
void Recordset::Load() {
    if (noStoredRows_) {
        keys_.clear();
        return;
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(quoted(kRowKey), quoted(info_->name));
    if (!where_.isEmpty()) sql += QLatin1String(" WHERE ") + where_;
    if (!orderBy_.isEmpty()) sql += QLatin1String(" ORDER BY ") + orderBy_;
    Stmt s(db_, sql);
    for (size_t i = 0; i < binds_.size(); ++i) bindVariant(*s, int(i + 1), binds_[i]);
    // The counter is read before the keys, so a commit in between counts as a change. Keys
    // read inside a write transaction are not kept: it may yet be rolled back.
    KeysStamp stamp{EngineAccess::store(db_).changeCounterBefore(*s), 0, 0};
    // A negative counter makes KeysStillAsRead answer no, so the next Requery reads the keys
    // again.
    if (db_.InTransaction()) stamp.counter = -1;
    std::vector<int64_t> keys;
    while (s.step()) keys.push_back(s->int64(0));
    // The keys were collected in a local vector, so a failure part way leaves the earlier key set
    // in place.
    keys_ = std::move(keys);
    stamp.changes = EngineAccess::store(db_).totalChanges();
    stamp.commits = db_.ChangeCount();
    keysRead_ = stamp;
}

namespace {

// A key set this long is read again only when the book changed since it was read, where
// the store's change counter says so exactly (a server): one look at the counter costs far
// less than the keys' transfer.
constexpr size_t kKeysWorthKeeping = 1000;

}  // namespace

// Tells Requery whether the key set can be kept. The tests on values at hand come first and the
// look at the store's counter last, so that it is made only when nothing else has decided the
// answer. A set of 999 keys is always read again.
bool Recordset::KeysStillAsRead() const {
    // Inside a write transaction the first statement takes the write turn: it is not spent
    // on a look at the counter.
    if (keys_.size() < kKeysWorthKeeping || keysRead_.counter < 0 || db_.InTransaction() ||
        !EngineAccess::store(db_).changeCounterIsExact())
        return false;
    // Changes made through this connection show up in these two counts, without asking for the
    // store's change counter.
    if (keysRead_.changes != EngineAccess::store(db_).totalChanges() ||
        keysRead_.commits != db_.ChangeCount())
        return false;
    return EngineAccess::store(db_).changeCounter() == keysRead_.counter;
}

// Returns false when no row has this key any more, and then leaves `into` untouched.
bool Recordset::ReadRow(int64_t key, std::vector<FieldValue>& into) const {
    db_.BeforeRead();
    Stmt s(db_, info_->readSql);
    s->bindInt(1, key);
    if (!s.step()) return false;
    into.resize(size_t(info_->columns.size()));
    for (int i = 0; i < int(into.size()); ++i) into[size_t(i)] = s->value(i);
    return true;
}

// Gets the row at a position, from a batch of neighbours where the store reads ahead. That happens
// only inside a read transaction; outside one, rows read earlier could be out of date, so each is
// read by itself.
bool Recordset::ReadRowAt(int64_t pos, std::vector<FieldValue>& into) {
    const int64_t key = keys_[size_t(pos)];
    if (!EngineAccess::store(db_).readsAhead()) return ReadRow(key, into);
    db_.BeforeRead();
    if (!db_.InReadTransaction()) return ReadRow(key, into);
    // The direction is guessed from the last position asked for, so a cursor moving up fetches the
    // rows above it.
    const bool backwards = pos < lastPos_;
    lastPos_ = pos;
    // A batch serves only the read transaction it was read in. The test is on the keys asked for,
    // not on the rows received, so a deleted row inside the batch does not cause another query.
    if (aheadSerial_ != db_.ReadTransactionSerial() ||
        !std::binary_search(aheadAsked_.begin(), aheadAsked_.end(), key)) {
        // The next rows the way the cursor is moving, in one query.
        constexpr int64_t kAhead = 128;
        // With 1000 keys, standing at 500 and moving backwards, this covers positions 373 to 500;
        // moving forwards it covers 500 to 627. The current position is included both ways.
        const int64_t from = backwards ? std::max<int64_t>(0, pos - kAhead + 1) : pos;
        const int64_t to = std::min<int64_t>(int64_t(keys_.size()), from + kAhead);
        aheadSerial_ = db_.ReadTransactionSerial();
        ahead_.clear();
        aheadAsked_.assign(keys_.begin() + from, keys_.begin() + to);
        QStringList cols;
        for (const QString& c : info_->columns) cols << quoted(c);
        cols << quoted(kRowKey);
        // The condition is made for the full 128 keys even near an end of the set, so the
        // statement text stays the same and its cached form can be used again.
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(cols.join(QLatin1String(", ")), quoted(info_->name),
                                     EngineAccess::store(db_).keysCondition(size_t(kAhead)));
        Stmt s(db_, sql);
        EngineAccess::store(db_).bindKeys(*s, aheadAsked_.data(), aheadAsked_.size(),
                                          size_t(kAhead));
        const int n = int(info_->columns.size());
        while (s.step()) {
            std::vector<FieldValue> row(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) row[size_t(i)] = s->value(i);
            // The row key was selected after the table's columns, so it stands at index n.
            ahead_.emplace(s->int64(n), std::move(row));
        }
        // The keys were in cursor order until now; the binary search above needs them sorted by
        // value.
        std::sort(aheadAsked_.begin(), aheadAsked_.end());
    }
    const auto it = ahead_.find(key);
    // Asked for but not received: the row no longer exists.
    if (it == ahead_.end()) return false;
    into = it->second;
    return true;
}

// A row read inside this connection's open write transaction stays as read until this
// connection changes a row: no other station can commit while the transaction holds the
// write lock. Reading it again before an edit or a save would find the same values.
Recordset::ReadStamp Recordset::StampNow() const {
    // An empty stamp means "do not rely on this row", which StillAsRead recognises by its
    // transaction number of 0.
    if (db_.TransactionSerial() == 0 || !EngineAccess::store(db_).inTransaction()) return {};
    return {db_.TransactionSerial(), EngineAccess::store(db_).totalChanges()};
}

// Any row changed through this connection moves the total, so even an unrelated update makes the
// stamp differ and leads to a fresh read.
bool Recordset::StillAsRead(const ReadStamp& stamp) const {
    return stamp.transaction != 0 && stamp == StampNow();
}

// All moves end here. Positions run from -1, before the first row, to the number of keys, after
// the last; at both ends no row is read. A missing row does not make the move fail: rowGone_ is
// set, and RequireCurrent raises the error when the row is used.
void Recordset::Seek(int64_t newPos) {
    mode_ = Mode::None;  // a move abandons a pending edit
    currentDeleted_ = false;
    rowGone_ = false;
    pos_ = newPos;
    row_.clear();
    rowRead_ = {};
    if (pos_ >= 0 && pos_ < int64_t(keys_.size())) {
        rowGone_ = !ReadRowAt(pos_, row_);
        if (!rowGone_) rowRead_ = StampNow();
    }
}

// With no keys, position 0 equals the number of keys, so the cursor then stands after the last
// row.
void Recordset::Requery() {
    mode_ = Mode::None;
    if (!KeysStillAsRead()) Load();
    noMatch_ = false;
    Seek(0);
}

// Reads the current row again. Since this goes through Seek, a pending edit is dropped. At either
// end, or after a delete, it does nothing.
void Recordset::Refresh() {
    if (pos_ >= 0 && pos_ < int64_t(keys_.size()) && !currentDeleted_) Seek(pos_);
}

// The copy shares no state that moves: it has its own position, before the first row, and no
// pending edit. It takes over the key set with its stamp, so no query is needed and a later
// Requery can still judge whether the keys hold.
std::unique_ptr<Recordset> Recordset::Clone() const {
    std::unique_ptr<Recordset> rs(new Recordset(db_, info_, where_, binds_, orderBy_));
    rs->keys_ = keys_;
    rs->noStoredRows_ = noStoredRows_;
    rs->keysRead_ = keysRead_;
    rs->pos_ = -1;
    return rs;
}

void Recordset::MoveFirst() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    Seek(0);
}

void Recordset::MoveLast() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    Seek(int64_t(keys_.size()) - 1);
}

void Recordset::MoveNext() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    // Delete takes the key out and leaves the position, so the following row has already moved
    // into it. With keys 10, 20, 30, deleting at position 1 leaves 30 there, and stepping to 2
    // would skip it.
    const int64_t next = currentDeleted_ ? pos_ : pos_ + 1;
    if (next >= int64_t(keys_.size())) {
        Seek(int64_t(keys_.size()));
        return;
    }
    Seek(next);
}

void Recordset::MovePrevious() {
    if (Bof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    // No such correction is needed backwards: the row before a deleted one keeps its position.
    const int64_t prev = pos_ - 1;
    if (prev < 0) {
        Seek(-1);
        return;
    }
    Seek(prev);
}

// Two cases are told apart: no row to stand on, which includes a row deleted through this cursor,
// and a row whose key is in the set but which could not be read.
void Recordset::RequireCurrent() const {
    if (Bof() || Eof() || currentDeleted_)
        throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    if (rowGone_) throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
}

int Recordset::ColumnIndex(const QString& column) const {
    if (const int i = info_->Find(column); i >= 0) return i;
    throw DbError(err::ItemNotFound,
                  QStringLiteral("Item '%1' not found in this collection.").arg(column));
}

FieldValue Recordset::Field(const QString& column) const {
    const int i = ColumnIndex(column);
    // During an edit or an addition the buffer answers, so callers see their own unsaved values,
    // and a new row can be filled without a current one.
    if (mode_ != Mode::None) return buffer_[size_t(i)];
    RequireCurrent();
    return row_[size_t(i)];
}

void Recordset::SetField(const QString& column, const FieldValue& value) {
    const int i = ColumnIndex(column);
    if (mode_ == Mode::None)
        throw DbError(err::UpdateWithoutEdit,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    buffer_[size_t(i)] = value;
    // Marked even if the value equals the old one, so Update writes the column anyway.
    dirty_[size_t(i)] = true;
}

// Takes a fresh copy of the row as the starting point of the edit. Update compares the stored row
// with this snapshot to notice changes made by another station.
void Recordset::Edit() {
    RequireCurrent();
    std::vector<FieldValue> fresh;
    if (StillAsRead(rowRead_)) {
        fresh = row_;
    } else {
        if (!ReadRow(keys_[size_t(pos_)], fresh)) {
            rowGone_ = true;
            throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
        }
        // The displayed row follows the fresh read too, so after CancelUpdate the caller sees
        // these values and not the older ones.
        row_ = fresh;
        rowRead_ = StampNow();
    }
    snapshotRead_ = rowRead_;
    snapshot_ = fresh;
    buffer_ = std::move(fresh);
    dirty_.assign(buffer_.size(), false);
    mode_ = Mode::Edit;
}

// Starts with Null in all columns and none marked. Columns not set later are left out of the
// INSERT, so they get the table's defaults. The cursor does not move.
void Recordset::AddNew() {
    buffer_.assign(size_t(info_->columns.size()), std::nullopt);
    dirty_.assign(buffer_.size(), false);
    mode_ = Mode::AddNew;
}

void Recordset::CancelUpdate() {
    mode_ = Mode::None;
}

void Recordset::Update() {
    if (mode_ == Mode::None)
        throw DbError(err::UpdateWithoutEdit,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    int64_t newKey = 0;
    // The comparison with the snapshot and the change itself run inside one Write, so another
    // station cannot slip a change between them.
    db_.Write([&] {
        if (mode_ == Mode::Edit) {
            const int64_t key = keys_[size_t(pos_)];
            if (!StillAsRead(snapshotRead_)) {
                std::vector<FieldValue> now;
                if (!ReadRow(key, now))
                    throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
                // The whole row is compared, not just the columns about to be written, so a change
                // elsewhere in the row also refuses the save.
                if (now != snapshot_)
                    throw DbError(
                        err::RowChanged,
                        QStringLiteral("The data has been changed by another station since "
                                       "you started to edit it."));
            }
            std::vector<int> idx;
            // One character per column, used as the key of the statement cache: with five columns
            // of which the second and fourth changed it reads 01010.
            QByteArray mask(qsizetype(dirty_.size()), '0');
            for (int i = 0; i < int(dirty_.size()); ++i)
                if (dirty_[size_t(i)]) {
                    idx.push_back(i);
                    mask[i] = '1';
                }
            // Nothing was set, so nothing is written; this leaves only the lambda, and the edit
            // still ends normally below.
            if (idx.empty()) return;
            // The statement text depends only on which columns changed.
            QString& sql = updateSql_[mask];
            if (sql.isEmpty()) {
                QStringList sets;
                for (int i : idx) sets << quoted(info_->columns[i]) + QLatin1String(" = ?");
                sql =
                    QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                        .arg(quoted(info_->name), sets.join(QLatin1String(", ")), quoted(kRowKey));
            }
            Stmt s(db_, sql);
            int b = 1;
            for (int i : idx) bindValue(*s, b++, buffer_[size_t(i)], info_->integer[size_t(i)]);
            // After the loop b is the next free mark. With two changed columns they take 1 and 2,
            // and the key takes 3.
            s->bindInt(b, key);
            s.run();
        } else {
            std::vector<int> idx;
            QByteArray mask(qsizetype(dirty_.size()), '0');
            for (int i = 0; i < int(dirty_.size()); ++i)
                if (dirty_[size_t(i)]) {
                    idx.push_back(i);
                    mask[i] = '1';
                }
            // Built once per set of columns: an import adds thousands of rows alike.
            QString& sql = insertSql_[mask];
            if (sql.isEmpty()) {
                QStringList cols, marks;
                for (int i : idx) {
                    cols << quoted(info_->columns[i]);
                    marks << QStringLiteral("?");
                }
                // A new row with no column set needs this form, as an INSERT cannot have an empty
                // column list.
                sql = idx.empty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(info_->name))
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoted(info_->name), cols.join(QLatin1String(", ")),
                                     marks.join(QLatin1String(", ")));
            }
            Stmt s(db_, sql);
            int b = 1;
            for (int i : idx) bindValue(*s, b++, buffer_[size_t(i)], info_->integer[size_t(i)]);
            s.run();
            // Asked for inside the same Write, before another insert on this connection can
            // replace it.
            newKey = EngineAccess::store(db_).lastInsertKey();
        }
    });
    // Reached only after a successful write. If it throws, the mode and the buffer stay as they
    // were, so the caller can correct the values and save again, or cancel.
    if (mode_ == Mode::Edit) {
        row_ = buffer_;
        // The buffer may differ from what was stored, for instance " 12 " written as the number
        // 12. Without a stamp the next Edit reads the row afresh.
        rowRead_ = {};
    } else {
        const bool atEnd = pos_ >= int64_t(keys_.size());
        // The new row goes to the end of the key set, whatever the order says; it takes its sorted
        // place when the keys are next read.
        keys_.push_back(newKey);
        // A cursor standing after the last row stays there: with three keys and position 3, the
        // added key would otherwise become current at position 3, so the position becomes 4.
        if (atEnd && !keys_.empty() && pos_ >= 0) pos_ = int64_t(keys_.size());
    }
    mode_ = Mode::None;
}

void Recordset::Delete() {
    RequireCurrent();
    const int64_t key = keys_[size_t(pos_)];
    db_.Write([&] {
        Stmt s(db_, QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                        .arg(quoted(info_->name), quoted(kRowKey)));
        s->bindInt(1, key);
        // An unchanged total after the statement means no row had this key: it was already
        // deleted.
        const int64_t before = EngineAccess::store(db_).totalChanges();
        s.run();
        if (EngineAccess::store(db_).totalChanges() == before)
            throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
    });
    // Done after the write succeeded, so a failed delete leaves the cursor as it was. The position
    // now belongs to the following row, which currentDeleted_ tells the moves.
    keys_.erase(keys_.begin() + pos_);
    row_.clear();
    currentDeleted_ = true;
    mode_ = Mode::None;
}

// Runs the criteria against the table as it is now, narrowed by the cursor's own condition, and
// returns the keys sorted by value for binary searches, not in cursor order.
std::vector<int64_t> Recordset::MatchingKeys(const QString& criteria) const {
    if (noStoredRows_) return {};
    const auto tree = parseCriteria(criteria, info_->columns);
    const CompiledCriteria c = compileCriteria(*tree, EngineAccess::store(db_));
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                      .arg(quoted(kRowKey), quoted(info_->name), c.sql);
    if (!where_.isEmpty()) sql += QLatin1String(" AND ") + where_;
    db_.BeforeRead();
    Stmt s(db_, sql);
    int b = 1;
    // The criteria come first in the statement, so their values are bound first and the cursor's
    // own follow.
    for (const auto& v : c.binds) bindVariant(*s, b++, v);
    for (const auto& v : binds_) bindVariant(*s, b++, v);
    std::vector<int64_t> matches;
    while (s.step()) matches.push_back(s->int64(0));
    std::sort(matches.begin(), matches.end());
    return matches;
}

// Steps through the key set from `from` and stops at the first key that matches, so the result
// follows the cursor's order. Rows added by others since the keys were read may match but are not
// found, as they have no position.
void Recordset::Find(const QString& criteria, int64_t from, int step) {
    const std::vector<int64_t> matches = MatchingKeys(criteria);
    // Without a match the cursor stays where it is, and because Seek is not called a pending edit
    // survives.
    noMatch_ = true;
    if (matches.empty()) return;
    for (int64_t p = from; p >= 0 && p < int64_t(keys_.size()); p += step) {
        if (std::binary_search(matches.begin(), matches.end(), keys_[size_t(p)])) {
            noMatch_ = false;
            Seek(p);
            return;
        }
    }
}

void Recordset::FindFirst(const QString& criteria) {
    Find(criteria, 0, 1);
}
void Recordset::FindLast(const QString& criteria) {
    Find(criteria, int64_t(keys_.size()) - 1, -1);
}
void Recordset::FindNext(const QString& criteria) {
    // Before the first row the search starts at 0. After a delete it starts at the position
    // itself, which already holds the following row.
    Find(criteria, pos_ < 0 ? 0 : (currentDeleted_ ? pos_ : pos_ + 1), 1);
}
void Recordset::FindPrevious(const QString& criteria) {
    // From the first row this gives -1, so the loop does not run and the result is no match.
    Find(criteria, std::min<int64_t>(pos_ - 1, int64_t(keys_.size()) - 1), -1);
}

// ---- Batched reads over the key set ------------------------------------------------

namespace {

// How long a batch is trusted before the store's change counter is looked at again.
constexpr qint64 kLookEveryMs = 5;

}  // namespace

KeysetWalk::~KeysetWalk() = default;

// Walks the recordset's rows in one of two ways. Where the store holds cursors the query is run
// again as a server cursor; elsewhere the key set is copied, so later moves or deletes in the
// recordset do not disturb the walk.
KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns, int batchRows)
    : KeysetWalk(rs, columns, {}, batchRows) {
    if (EngineAccess::store(db_).holdsCursors()) {
        openCursor(rs);
        return;
    }
    keys_ = rs.keys_;
}

std::unique_ptr<Recordset> KeysetWalk::dynasetToWalk(Database& db, const QString& table,
                                                     const Criteria& where,
                                                     const SortOrder& order) {
    std::unique_ptr<Recordset> rs = db.TableDynaset(table, where, order);
    // Keys are loaded only where the walk will go by keys. With a server cursor the condition and
    // order of the unloaded recordset are enough.
    if (!EngineAccess::store(db).holdsCursors()) rs->Load();
    return rs;
}

// The temporary recordset lives only until the delegated constructor returns; by then the walk has
// taken over what it needs.
KeysetWalk::KeysetWalk(Database& db, const QString& table, const Criteria& where,
                       const SortOrder& order, const QStringList& columns, int batchRows)
    : KeysetWalk(*dynasetToWalk(db, table, where, order), columns, batchRows) {}

// Walks chosen positions of the recordset, in the order given. They are translated to keys at
// once, and one outside the key set is refused before anything is read.
KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns,
                       std::vector<int64_t> positions, int batchRows)
    : db_(rs.db_),
      info_(rs.info_),
      positions_(std::move(positions)),
      batchRows_(size_t(std::max(1, batchRows))),
      cache_(EngineAccess::store(db_).holdWalkCache()) {
    const std::vector<int64_t>& all = rs.keys_;
    keys_.reserve(positions_.size());
    for (int64_t p : positions_) {
        if (p < 0 || p >= int64_t(all.size()))
            throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
        keys_.push_back(all[size_t(p)]);
    }
    // The row key comes first, so column c of the walk is value c + 1 of a result row.
    QStringList select{quoted(kRowKey)};
    for (const QString& c : columns) {
        QString stored;
        for (const QString& t : info_->columns)
            if (t.compare(c, Qt::CaseInsensitive) == 0) stored = t;
        if (stored.isEmpty())
            throw DbError(err::ItemNotFound,
                          QStringLiteral("Item '%1' not found in this collection.").arg(c));
        select << quoted(stored);
    }
    columns_ = int(columns.size());
    select_ = select.join(QLatin1String(", "));
    // Made for a full batch; a shorter last batch uses the same text, with bindKeys told both
    // sizes.
    sql_ =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3")
            .arg(select_, quoted(info_->name), EngineAccess::store(db_).keysCondition(batchRows_));
}

int64_t KeysetWalk::Position() const {
    // Without a list the walk's own count is the position. With positions {4, 9} the second row
    // reports 9.
    if (positions_.empty()) return int64_t(at_);
    return at_ < positions_.size() ? positions_[at_] : int64_t(keys_.size());
}

void KeysetWalk::MoveNext() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    ++at_;
    // Only the cursor walk fetches on moving. A walk by keys waits until a field is asked for, so
    // rows passed over unread cost no query.
    if (!cursor_.isEmpty() && at_ >= batchEnd_ && !cursorDone_) fetch();
}

namespace {

// Rows of a walk's first fetch: few, so the first rows come soon; then many to a fetch, so
// a walk over a far server costs a few round trips.
constexpr int kFirstFetchRows = 1000;
constexpr int kFetchRows = 20000;

}  // namespace

void KeysetWalk::openCursor(const Recordset& rs) {
    // Gives each walk in the program its own cursor name, so several can be open on one
    // connection; atomic because walks may start on different threads.
    static std::atomic<uint64_t> walks{0};
    cursor_ = QStringLiteral("vt_walk_%1").arg(++walks);
    // The row key only orders the rows; it is not read.
    const QString read = columns_ == 0 ? quoted(kRowKey) : select_.mid(quoted(kRowKey).size() + 2);
    QString sql = QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR SELECT %2 FROM %3")
                      .arg(cursor_, read, quoted(info_->name));
    // The recordset's condition and order are reused as they are, which is why its binds are
    // passed along below.
    if (!rs.where_.isEmpty()) sql += QLatin1String(" WHERE ") + rs.where_;
    if (!rs.orderBy_.isEmpty()) sql += QLatin1String(" ORDER BY ") + rs.orderBy_;
    try {
        // Declared in a read-only transaction (or in this connection's write transaction),
        // whose end keeps the cursor's rows on the server for the fetches that follow.
        const std::unique_ptr<Statement> declare = EngineAccess::store(db_).prepare(sql);
        for (size_t i = 0; i < rs.binds_.size(); ++i)
            bindVariant(*declare, int(i + 1), rs.binds_[i]);
        rows_ = EngineAccess::store(db_).openCursor(cursor_.toUtf8(), *declare, kFirstFetchRows,
                                                    kFetchRows);
    } catch (...) {
        // An empty name is how the other methods recognise a walk without a cursor.
        cursor_.clear();
        db_.AfterFailure();
        throw;
    }
    // The first rows are read right away, so the walk starts with a batch in hand.
    fetch();
}

// Replaces the held rows with the next ones from the cursor. Earlier rows are gone after this,
// which suits a walk that only moves forward.
void KeysetWalk::fetch() {
    values_.clear();
    size_t rows = 0;
    try {
        rows = rows_->fetch(values_);
    } catch (...) {
        db_.AfterFailure();
        throw;
    }
    ++batches_;
    // The new batch begins where the last ended: a full first fetch covers rows 0 to 999, and the
    // next starts at 1000.
    batchStart_ = batchEnd_;
    batchEnd_ += rows;
    // Rows delivered by the cursor exist by definition, so all are marked present.
    present_.assign(rows, 1);
    cursorDone_ = rows_->done();
}

// Decides whether the batch must be read again. A change through this connection counts at once;
// for changes by others the last look at the counter is relied on for up to 5 ms, unless recheck_
// asks for a new one.
bool KeysetWalk::stale() {
    if (db_.ChangeCount() != changeCount_) return true;
    if (!recheck_ && lastLook_.isValid() && lastLook_.elapsed() < kLookEveryMs) return false;
    recheck_ = false;
    lastLook_.restart();
    const int64_t counter = EngineAccess::store(db_).changeCounter();
    // A negative counter tells nothing about changes, so the batch is treated as out of date.
    return counter < 0 || counter != fileCounter_;
}

// Reads a batch starting at the current row, by key. Rows come back in whatever order the store
// finds them, so each is put in its slot by its key.
void KeysetWalk::load() {
    db_.BeforeRead();
    // The counter is taken before the rows, so a commit in between is seen as a change.
    changeCount_ = db_.ChangeCount();
    fileCounter_ = EngineAccess::store(db_).changeCounter();
    lastLook_.restart();
    recheck_ = false;
    batchStart_ = at_;
    batchEnd_ = std::min(at_ + batchRows_, keys_.size());
    const size_t n = batchEnd_ - batchStart_;
    values_.assign(n * size_t(columns_), std::nullopt);
    // Slots start as missing and are set when their row arrives; those still 0 at the end belong
    // to rows that no longer exist.
    present_.assign(n, 0);
    // Pairs of key and slot, sorted so a key is found by binary search. For keys 7, 3, 7 they are
    // (3,1), (7,0), (7,2), and the one row with key 7 fills slots 0 and 2.
    std::vector<std::pair<int64_t, size_t>> slots(n);
    for (size_t j = 0; j < n; ++j) slots[j] = {keys_[batchStart_ + j], j};
    std::sort(slots.begin(), slots.end());
    Stmt s(db_, sql_);
    EngineAccess::store(db_).bindKeys(*s, keys_.data() + batchStart_, n, batchRows_);
    while (s.step()) {
        const int64_t key = s->int64(0);
        // Slot 0 is the smallest there is, so this finds the first pair with the key, and the loop
        // takes the rest.
        auto it = std::lower_bound(slots.begin(), slots.end(), std::make_pair(key, size_t(0)));
        for (; it != slots.end() && it->first == key; ++it) {
            const size_t j = it->second;
            present_[j] = 1;
            for (int c = 0; c < columns_; ++c)
                values_[j * size_t(columns_) + size_t(c)] = s->value(c + 1);
        }
    }
    ++batches_;
}

// Makes sure the batch covers the current row and is fresh enough, then tells whether the row
// exists.
bool KeysetWalk::current() {
    if (Eof()) return false;
    if (!cursor_.isEmpty()) return true;  // one state of the table for the whole walk
    // Freshness is made sure of once per row, so every field of a row comes from one read.
    if (at_ < batchStart_ || at_ >= batchEnd_ || (checkedAt_ != at_ && stale())) load();
    // Remembers that this row was checked, so further fields of it skip the look at the counter.
    checkedAt_ = at_;
    return present_[at_ - batchStart_] != 0;
}

bool KeysetWalk::RowGone() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    return !current();
}

// The reference points into the held batch, which a later fetch or load refills. Copy the value if
// it is needed after the walk moves on.
const FieldValue& KeysetWalk::Field(int i) {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    if (i < 0 || i >= columns_)
        throw DbError(err::ItemNotFound, QStringLiteral("Item not found in this collection."));
    if (!current()) throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
    // Values lie row after row: with three columns and a batch starting at 1000, column 1 of row
    // 1002 is at 2 * 3 + 1 = 7.
    return values_[(at_ - batchStart_) * size_t(columns_) + size_t(i)];
}

RowAppender::RowAppender(Database& db, const QString& table, const QStringList& columns,
                         int batchRows)
    : db_(db), info_(db.Table(table)), bulk_(EngineAccess::store(db).appendsInBulk()) {
    // A statement takes at most 32,766 values on a file and 65,535 on a server.
    if (batchRows <= 0)
        batchRows = bulk_ ? 10000 : std::min(1000, 30000 / std::max<int>(1, int(columns.size())));
    // Without a size from the caller, a file gets up to 1000 rows a batch: 10 columns allow that,
    // while 40 columns give 30000 / 40 = 750, which keeps the number of marks within the limit.
    batchRows_ = size_t(std::max(1, batchRows));
    for (const QString& c : columns) {
        const int i = info_->Find(c);
        if (i < 0)
            throw DbError(err::ItemNotFound,
                          QStringLiteral("Item '%1' not found in this collection.").arg(c));
        columns_.push_back(i);
    }
    // Built once, as full batches all use the same text.
    fullBatchSql_ = insertSql(batchRows_);
}

// Writes one group of marks per row: two columns and two rows give "(?, ?), (?, ?)".
QString RowAppender::insertSql(size_t rows) const {
    QStringList cols;
    for (int i : columns_) cols << quoted(info_->columns[i]);
    QString one = QStringLiteral("(");
    for (size_t i = 0; i < columns_.size(); ++i)
        one += i ? QLatin1String(", ?") : QLatin1String("?");
    one += u')';
    QStringList values;
    for (size_t r = 0; r < rows; ++r) values << one;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(quoted(info_->name), cols.join(QLatin1String(", ")), values.join(QLatin1String(", ")));
}

// Values are kept in one flat list, row after row, so a row of the wrong width would shift those
// after it; it is refused before being added. Rows short of a full batch wait until Flush.
void RowAppender::Add(const std::vector<FieldValue>& row) {
    if (row.size() != columns_.size())
        throw DbError(err::Generic, QStringLiteral("A row of %1 values for %2 columns.")
                                        .arg(row.size())
                                        .arg(columns_.size()));
    held_.insert(held_.end(), row.begin(), row.end());
    if (held_.size() >= batchRows_ * columns_.size()) write(false);
}

void RowAppender::Flush() {
    write(true);
}

void RowAppender::write(bool last) {
    // With nothing held there is normally nothing to do, but a bulk transfer left open by earlier
    // batches must still be ended by the last call.
    if (columns_.empty() || (held_.empty() && !(bulk_ && last && transferOpen_))) return;
    const size_t rows = held_.size() / columns_.size();
    if (bulk_) {
        QStringList names;
        std::vector<bool> integer;
        for (int c : columns_) {
            names << info_->columns[c];
            integer.push_back(info_->integer[size_t(c)]);
        }
        // One transfer for every batch inside the caller's transaction; outside one, each
        // batch is a transaction of its own.
        const bool end = last || !db_.InTransaction();
        db_.Write([&] {
            try {
                EngineAccess::store(db_).appendRows(info_->name, names, integer, held_, end);
            } catch (...) {
                // After a failure there is no transfer left for a later Flush to end.
                transferOpen_ = false;
                db_.AfterFailure();
                throw;
            }
        });
        // Stays open only between batches within the caller's transaction, so the caller must
        // Flush before ending it.
        transferOpen_ = !end;
        held_.clear();
        return;
    }
    db_.Write([&] {
        // A shorter last batch needs a text with exactly its number of rows.
        Stmt s(db_, rows == batchRows_ ? fullBatchSql_ : insertSql(rows));
        // Marks are numbered across the whole statement, row by row, in the order insertSql wrote
        // them.
        int b = 1;
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < columns_.size(); ++c)
                bindValue(*s, b++, held_[r * columns_.size() + c],
                          info_->integer[size_t(columns_[c])]);
        s.run();
    });
    // Cleared after the write, so a failure keeps the rows held.
    held_.clear();
}

// One query finds the matching keys, then a single pass over the key set turns them into
// positions. These come out ascending, in cursor order, and fit the KeysetWalk constructor that
// takes positions.
std::vector<int64_t> matchingPositions(const Recordset& rs, const QString& criteria) {
    const std::vector<int64_t> matches = rs.MatchingKeys(criteria);
    std::vector<int64_t> positions;
    if (matches.empty()) return positions;
    for (size_t p = 0; p < rs.keys_.size(); ++p)
        if (std::binary_search(matches.begin(), matches.end(), rs.keys_[p]))
            positions.push_back(int64_t(p));
    return positions;
}

}  // namespace vt
