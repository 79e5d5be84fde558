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
// How long a batch is trusted before the file's data version is looked at again.
constexpr qint64 kLookEveryMs = 20;

QString quoted(const QString& ident) {
    return u'"' + QString(ident).replace(u'"', QLatin1String("\"\"")) + u'"';
}

FieldValue columnValue(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}

void bindVariant(sqlite3_stmt* s, int index, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            sqlite3_bind_int64(s, index, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(s, index, v.toDouble());
            break;
        default:
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                sqlite3_bind_null(s, index);
            } else {
                const QByteArray b = v.toString().toUtf8();
                sqlite3_bind_text(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
    }
}

int64_t dataVersion(Database& db) {
    Stmt s(db.Prepare(QStringLiteral("PRAGMA data_version")));
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) db.Fail(rc);
    return sqlite3_column_int64(s, 0);
}

}  // namespace

KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns, int batchRows)
    : KeysetWalk(rs, columns, {}, batchRows) {
    keys_ = KeysetAccess::keys(rs);
}

KeysetWalk::KeysetWalk(const Recordset& rs, const QStringList& columns,
                       std::vector<int64_t> positions, int batchRows)
    : db_(KeysetAccess::db(rs)),
      info_(KeysetAccess::info(rs)),
      positions_(std::move(positions)),
      batchRows_(size_t(std::max(1, batchRows))) {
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
    const int64_t v = dataVersion(db_);
    lastLook_.restart();
    return v != dataVersion_;
}

void KeysetWalk::load() {
    // The version is taken before the rows, so a commit in between is seen as a change.
    changeCount_ = db_.ChangeCount();
    dataVersion_ = dataVersion(db_);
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
        Stmt s(db.Prepare(sql));
        int b = 1;
        for (const auto& v : c.binds) bindVariant(s, b++, v);
        for (const auto& v : KeysetAccess::binds(rs)) bindVariant(s, b++, v);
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
