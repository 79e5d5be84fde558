#include "store/copy_database.h"

#include <array>

#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/location_text.h"
#include "store/open_database.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

QString databaseFileAt(const QString& location) {
    return Location(location).DatabasePath();
}

namespace {

struct ExtraFields {
    std::array<QString, 10> captions, lengths;
    bool operator==(const ExtraFields&) const = default;
    // "Birthday:10, Pet:8", or "none".
    QString Shown() const {
        QStringList used;
        for (size_t i = 0; i < 10; ++i)
            if (lengths[i] != QLatin1String("0")) used << captions[i] + u':' + lengths[i];
        return used.isEmpty() ? QStringLiteral("none") : used.join(QLatin1String(", "));
    }
};

// The extra fields a database defines: captions from its Header row, lengths from its
// Records columns, which are what an add is held to.
ExtraFields extraFields(Database& db) {
    auto header = db.OpenTable(kHeaderTable);
    ExtraFields f;
    for (int n = 1; n <= 10; ++n) {
        f.captions[size_t(n - 1)] = header->Text(QStringLiteral("XF%1").arg(n)).trimmed();
        f.lengths[size_t(n - 1)] = QString::number(
            db.DeclaredLength(kRecordsTable, QStringLiteral("Extra_Field_%1").arg(n)).value_or(0));
    }
    return f;
}

// The target, made with the source's extra fields when the location holds no database;
// an existing one must define the same extra fields, or its Header would describe
// columns it does not have.
std::unique_ptr<Database> openOrCreateTarget(Database& source, const QString& file,
                                             const QString& fromShown, const QString& toShown) {
    const ExtraFields wanted = extraFields(source);
    try {
        auto target = Database::Open(file);
        const ExtraFields there = extraFields(*target);
        if (!(there == wanted))
            throw CopyRefused(QStringLiteral("The extra fields of %1 (%2) differ from those of %3 "
                                             "(%4): nothing was copied")
                                  .arg(toShown, there.Shown(), fromShown, wanted.Shown()));
        return target;
    } catch (const DbError& e) {
        if (e.number() != err::FileNotFound) throw;
    }
    return Database::Create(file, {}, 0, creationSteps(wanted.captions, wanted.lengths));
}

// A server's text cannot hold a NUL character: a value with one is refused, naming where
// it is, rather than stored cut short.
void checkTargetHolds(Database& to, const QString& table, const QStringList& columns,
                      const std::vector<FieldValue>& row) {
    if (to.TextHoldsNul()) return;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i] || !row[i]->contains(QChar(0))) continue;
        const qsizetype number = columns.indexOf(QStringLiteral("Record_Number"));
        const QString where = table == kRecordsTable && number >= 0 && row[size_t(number)]
                                  ? QStringLiteral("Record %1").arg(*row[size_t(number)])
                                  : QStringLiteral("The %1 row").arg(table);
        throw CopyRefused(QStringLiteral("%1: its %2 holds a NUL character, which the target "
                                         "cannot hold: nothing was copied")
                              .arg(where, columns[qsizetype(i)]));
    }
}

// Every row of `from`'s table added to `to`'s, column by column as stored.
int64_t copyRows(Database& from, Database& to, const QString& table,
                 const std::function<void(int64_t, int64_t)>& progress) {
    auto source = from.OpenTable(table);
    const QStringList columns = source->Columns();
    const QStringList targetColumns = to.Columns(table);
    for (const QString& c : columns)
        if (!targetColumns.contains(c, Qt::CaseInsensitive))
            throw CopyRefused(
                QStringLiteral("The target's %1 table has no column %2: nothing was copied")
                    .arg(table, c));
    // Many rows to a statement: a server far away costs one round trip a batch.
    RowAppender target(to, table, columns);
    const int64_t total = source->RecordCount();
    int64_t done = 0;
    std::vector<FieldValue> row(size_t(columns.size()));
    for (KeysetWalk walk(*source, columns); !walk.Eof(); walk.MoveNext()) {
        if (walk.RowGone()) continue;
        for (int i = 0; i < columns.size(); ++i) row[size_t(i)] = walk.Field(i);
        checkTargetHolds(to, table, columns, row);
        target.Add(row);
        if (++done % 1000 == 0 && progress) progress(done, total);
    }
    target.Flush();
    return done;
}

}  // namespace

int64_t copyDatabase(const QString& fromLocation, const QString& toLocation,
                     const std::function<void(int64_t, int64_t)>& progress) {
    const QString fromFile = databaseFileAt(fromLocation), toFile = databaseFileAt(toLocation);
    if (fromFile == toFile) throw CopyRefused(QStringLiteral("The two locations are the same"));
    auto from = Database::Open(fromFile);
    const QStringList tables = from->Tables();
    if (!tables.contains(kRecordsTable, Qt::CaseInsensitive) ||
        !tables.contains(kHeaderTable, Qt::CaseInsensitive))
        throw DbError(
            err::TableNotFound,
            QStringLiteral("%1 does not hold the address tables.").arg(shownLocation(fromFile)));
    auto to = openOrCreateTarget(*from, toFile, shownLocation(fromFile), shownLocation(toFile));
    if (to->OpenTable(kRecordsTable)->RecordCount() > 0)
        throw CopyRefused(
            QStringLiteral("The database in %1 already holds records: nothing was copied")
                .arg(shownLocation(folderWithSeparator(toLocation))));
    // Read the source as one state of it: no station writes while the copy reads.
    from->BeginTrans();
    to->BeginWholeTrans();
    try {
        auto header = to->OpenTable(kHeaderTable);
        while (header->RecordCount() > 0) {
            header->MoveFirst();
            header->Delete();
            header->Requery();
        }
        copyRows(*from, *to, kHeaderTable, {});
        const int64_t copied = copyRows(*from, *to, kRecordsTable, progress);
        to->CommitTrans();
        from->Rollback();
        to->RefreshStatistics();
        return copied;
    } catch (...) {
        to->RollbackQuietly();
        from->RollbackQuietly();
        throw;
    }
}

}  // namespace vt
