#include "platform/bulk_read.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/criteria.h"
#include "platform/db_error.h"

namespace vt {

// The dynaset's private key set and table, for the batched reads.
struct KeysetAccess {
    static const std::vector<int64_t>& keys(const Recordset& rs) { return rs.keys_; }
    static Database& db(const Recordset& rs) { return rs.db_; }
    static const std::shared_ptr<const Database::TableInfo>& info(const Recordset& rs) {
        return rs.info_;
    }
    static const QString& where(const Recordset& rs) { return rs.where_; }
    static const std::vector<QVariant>& binds(const Recordset& rs) { return rs.binds_; }
};

namespace {

// The engine's hidden row identity (see engine.cpp).
const QString kRowKey = QStringLiteral("\"Row_Key\"");
// How long a batch is trusted before the file's change counter is looked at again.
constexpr qint64 kLookEveryMs = 5;

QString quoted(const QString& ident) {
    return u'"' + QString(ident).replace(u'"', QLatin1String("\"\"")) + u'"';
}

FieldValue columnValue(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}

int64_t pragmaValue(Database& db, const QString& pragma) {
    Stmt s(db.Prepare(QStringLiteral("PRAGMA ") + pragma));
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) db.Fail(rc);
    return sqlite3_column_int64(s, 0);
}

// The page cache in KiB, as "PRAGMA cache_size" takes it (negative: KiB, positive: pages).
int64_t cacheKiB(int64_t setting, int64_t pageSize) {
    return setting < 0 ? -setting : setting * pageSize / 1024;
}

// The file change counter of the database header (bytes 24..27), which every commit
// changes in the rollback-journal mode the program uses. It is read through the
// connection's own file handle without taking a lock: a commit in flight shows at the next
// look, and a reading that fails counts as a change. This costs one small read, where a
// data-version query would take and drop the file's shared lock.
int64_t changeCounter(Database& db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return -1;
    unsigned char b[4] = {};
    if (file->pMethods->xRead(file, b, 4, 24) != SQLITE_OK) return -1;
    return (int64_t(b[0]) << 24) | (int64_t(b[1]) << 16) | (int64_t(b[2]) << 8) | int64_t(b[3]);
}

}  // namespace

// A walk visits the table's pages in the dynaset's order, which is not the file's: with
// the engine's small page cache every row would be a read from the file. While a walk
// lives the cache is made large enough for the whole file (up to a bound), so each page
// is read once; the cache goes back to its size afterwards.
class KeysetWalk::CacheRaise {
  public:
    explicit CacheRaise(Database& db) : db_(db) {
        try {
            const int64_t pageSize = pragmaValue(db, QStringLiteral("page_size"));
            const int64_t wanted = std::min<int64_t>(
                pragmaValue(db, QStringLiteral("page_count")) * pageSize / 1024 + 1024,
                kMaxCacheKiB);
            old_ = pragmaValue(db, QStringLiteral("cache_size"));
            if (cacheKiB(old_, pageSize) >= wanted) return;
            setCache(-wanted);
            raised_ = true;
        } catch (const DbError&) {
            // Only slower without it.
        }
    }
    ~CacheRaise() {
        if (!raised_) return;
        try {
            setCache(old_);
        } catch (const DbError&) {
        }
    }

  private:
    static constexpr int64_t kMaxCacheKiB = 256 * 1024;
    void setCache(int64_t value) {
        const QByteArray sql = QStringLiteral("PRAGMA cache_size = %1").arg(value).toUtf8();
        if (int rc = sqlite3_exec(db_.Handle(), sql.constData(), nullptr, nullptr, nullptr);
            rc != SQLITE_OK)
            db_.Fail(rc);
    }
    Database& db_;
    int64_t old_ = 0;
    bool raised_ = false;
};

KeysetWalk::~KeysetWalk() = default;

KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns, int batchRows)
    : KeysetWalk(rs, columns, {}, batchRows) {
    keys_ = KeysetAccess::keys(rs);
}

KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns,
                       std::vector<int64_t> positions, int batchRows)
    : db_(KeysetAccess::db(rs)),
      info_(KeysetAccess::info(rs)),
      positions_(std::move(positions)),
      batchRows_(size_t(std::max(1, batchRows))),
      cache_(std::make_unique<CacheRaise>(db_)) {
    const std::vector<int64_t>& all = KeysetAccess::keys(rs);
    keys_.reserve(positions_.size());
    for (int64_t p : positions_) {
        if (p < 0 || p >= int64_t(all.size()))
            throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
        keys_.push_back(all[size_t(p)]);
    }
    QStringList select{kRowKey};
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
    QStringList marks;
    for (size_t i = 0; i < batchRows_; ++i) marks << QStringLiteral("?");
    sql_ =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
            .arg(select.join(QLatin1String(", ")), quoted(info_->name), kRowKey, marks.join(u','));
}

int64_t KeysetWalk::Position() const {
    if (positions_.empty()) return int64_t(at_);
    return at_ < positions_.size() ? positions_[at_] : int64_t(keys_.size());
}

void KeysetWalk::MoveNext() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    ++at_;
}

bool KeysetWalk::stale() {
    if (db_.ChangeCount() != changeCount_) return true;
    if (!recheck_ && lastLook_.isValid() && lastLook_.elapsed() < kLookEveryMs) return false;
    recheck_ = false;
    lastLook_.restart();
    const int64_t counter = changeCounter(db_);
    return counter < 0 || counter != fileCounter_;
}

void KeysetWalk::load() {
    db_.BeforeRead();
    // The counter is taken before the rows, so a commit in between is seen as a change.
    changeCount_ = db_.ChangeCount();
    fileCounter_ = changeCounter(db_);
    lastLook_.restart();
    recheck_ = false;
    batchStart_ = at_;
    batchEnd_ = std::min(at_ + batchRows_, keys_.size());
    const size_t n = batchEnd_ - batchStart_;
    values_.assign(n * size_t(columns_), std::nullopt);
    present_.assign(n, 0);
    std::vector<std::pair<int64_t, size_t>> slots(n);
    for (size_t j = 0; j < n; ++j) slots[j] = {keys_[batchStart_ + j], j};
    std::sort(slots.begin(), slots.end());
    Stmt s(db_.Prepare(sql_));
    for (size_t j = 0; j < batchRows_; ++j) {
        if (j < n)
            sqlite3_bind_int64(s, int(j + 1), keys_[batchStart_ + j]);
        else
            sqlite3_bind_null(s, int(j + 1));
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int64_t key = sqlite3_column_int64(s, 0);
        auto it = std::lower_bound(slots.begin(), slots.end(), std::make_pair(key, size_t(0)));
        for (; it != slots.end() && it->first == key; ++it) {
            const size_t j = it->second;
            present_[j] = 1;
            for (int c = 0; c < columns_; ++c)
                values_[j * size_t(columns_) + size_t(c)] = columnValue(s, c + 1);
        }
    }
    if (rc != SQLITE_DONE) db_.Fail(rc);
    ++batches_;
}

bool KeysetWalk::current() {
    if (Eof()) return false;
    // Freshness is made sure of once per row, so every field of a row comes from one read.
    if (at_ < batchStart_ || at_ >= batchEnd_ || (checkedAt_ != at_ && stale())) load();
    checkedAt_ = at_;
    return present_[at_ - batchStart_] != 0;
}

bool KeysetWalk::RowGone() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    return !current();
}

const FieldValue& KeysetWalk::Field(int i) {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    if (i < 0 || i >= columns_)
        throw DbError(err::ItemNotFound, QStringLiteral("Item not found in this collection."));
    if (!current()) throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
    return values_[(at_ - batchStart_) * size_t(columns_) + size_t(i)];
}

std::vector<int64_t> Matching_Positions(const Recordset& rs, const QString& criteria) {
    Database& db = KeysetAccess::db(rs);
    const auto& info = *KeysetAccess::info(rs);
    const auto tree = Parse_Criteria(criteria, info.columns);
    const CompiledCriteria c = Compile_Criteria(*tree);
    std::vector<int64_t> matches;
    {
        QString sql =
            QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(kRowKey, quoted(info.name), c.sql);
        const QString& where = KeysetAccess::where(rs);
        if (!where.isEmpty()) sql += QLatin1String(" AND ") + where;
        db.BeforeRead();
        Stmt s(db.Prepare(sql));
        int b = 1;
        for (const auto& v : c.binds) Bind_Variant(s, b++, v);
        for (const auto& v : KeysetAccess::binds(rs)) Bind_Variant(s, b++, v);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) matches.push_back(sqlite3_column_int64(s, 0));
        if (rc != SQLITE_DONE) db.Fail(rc);
    }
    std::vector<int64_t> positions;
    if (matches.empty()) return positions;
    std::sort(matches.begin(), matches.end());
    const std::vector<int64_t>& keys = KeysetAccess::keys(rs);
    for (size_t p = 0; p < keys.size(); ++p)
        if (std::binary_search(matches.begin(), matches.end(), keys[p]))
            positions.push_back(int64_t(p));
    return positions;
}

}  // namespace vt
