/*
 * Builds the SQL that creates a database and keeps the two counters in its Header row. Single
 * additions and deletions move the counters with one UPDATE that returns the new values, while
 * RecordNumberBlock holds them in memory from its first Allocate until Flush writes them back.
 * Whichever way is taken, label20 and label21 of the station's Header copy are set only after the
 * write has succeeded.
 */
#include "store/schema.h"

#include "platform/backend.h"
#include "platform/db_error.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

bool isStandardFieldLabel(const QString& text) {
    // A column may have no label for an edition, so a null pointer has to count as no match before
    // it is compared.
    auto same = [&](const char* label) {
        return label && text.compare(QLatin1String(label), Qt::CaseInsensitive) == 0;
    };
    for (const RecordColumn& c : recordColumns())
        if (same(c.fieldLabel) || same(c.ukLabel) || same(c.usaLabel)) return true;
    // The full name the imports split and the export composes, and the import's discard
    // targets.
    for (const char* label : {"Fullname", "{Discard}", "{Discard Field}"})
        if (same(label)) return true;
    return false;
}

// Captions are put in as quoted text but lengths go in bare, so each length must already be the
// text of a number.
QStringList creationStatements(const std::array<QString, 10>& captions,
                               const std::array<QString, 10>& lengths) {
    const QString records = createRecordsStatement(lengths);

    QString header =
        QStringLiteral("CREATE TABLE Header(Record_Count LONG, Next_Record_Number LONG");
    for (int n = 1; n <= 10; ++n)
        header += QStringLiteral(", XF%1 TEXT (15), XFL%1 INTEGER").arg(n);
    header += u')';

    QString insert = QStringLiteral("INSERT INTO Header (Record_Count,Next_Record_Number");
    for (int n = 1; n <= 10; ++n) insert += QStringLiteral(",XF%1,XFL%1").arg(n);
    // A new database holds no records and its next number is 1, so the first allocation hands out
    // 1 and leaves 2 in the row.
    insert += QLatin1String(") VALUES (0,1");
    // Doubling the quote keeps a caption such as Owner's inside its SQL text: it is written as
    // 'Owner''s'.
    for (int n = 0; n < 10; ++n)
        insert += QLatin1String(",'") +
                  QString(captions[size_t(n)]).replace(u'\'', QLatin1String("''")) +
                  QLatin1String("',") + lengths[size_t(n)];
    insert += u')';

    // The order matters: Records must exist before its indexes, and Header before the row that is
    // inserted into it.
    return {
        records,
        QStringLiteral("CREATE INDEX Record_Number_Index ON Records (Record_Number) WITH PRIMARY"),
        QStringLiteral("CREATE INDEX Surname_Index ON Records (Surname)"),
        QStringLiteral("CREATE INDEX Company_Name_Index ON Records (Company_Name)"),
        header,
        insert};
}

void Allocate_Record_Number(Station& station, QString& n) {
    // Text that is empty or not a number converts to 0 and so counts as a first attempt.
    const bool retry = n.toLongLong() > 0;
    Database& db = *station.db;
    QString next, count;
    db.Write([&] {
        // One statement moves both counters and gives them back: on a server each read
        // or write of the row is a round trip.
        static const QString sql =
            QStringLiteral(
                "UPDATE \"Header\" SET \"Next_Record_Number\" = "
                "COALESCE(\"Next_Record_Number\", 0) + 1, \"Record_Count\" = "
                "COALESCE(\"Record_Count\", 0) + ?") +
            headerRowCondition() +
            QStringLiteral(" RETURNING \"Next_Record_Number\", \"Record_Count\"");
        DirectStatement s(db, sql);
        (*s).bindInt(1, retry ? 0 : 1);
        if (!s.Step()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
        next = s.Text(0);
        count = s.Text(1);
        // Steps on until no row is left, so that the statement has finished before the write ends.
        while (s.Step()) {
        }
    });
    // RETURNING gives the value after the update, so the number handed out is one less: with 7
    // stored, next is 8 and n becomes 7.
    n = QString::number(next.toLongLong() - 1);
    // The labels take the values just written; reading the whole row back for them would
    // double the cost of every allocation (an import makes one per record).
    station.header.label20 = next;
    station.header.label21 = count;
}

void RecordNumberBlock::Allocate(QString& n) {
    if (!loaded_) {
        Database& db = *station_.db;
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Header"));
        rs->MoveFirst();
        next_ = rs->Text(QStringLiteral("Next_Record_Number")).toLongLong();
        count_ = rs->Text(QStringLiteral("Record_Count")).toLongLong();
        loaded_ = true;
    }
    // Tested before n is overwritten below, because the old n tells a retry from a first attempt.
    // A record that needs two tries takes two numbers but is counted once.
    if (n.toLongLong() <= 0) ++count_;
    n = QString::number(next_++);
}

void RecordNumberBlock::Flush() {
    // Without an Allocate since the last Flush there is nothing to write, and next_ and count_ may
    // be out of date.
    if (!loaded_) return;
    const QString next = QString::number(next_), count = QString::number(count_);
    Database& db = *station_.db;
    db.Write([&] {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Header"));
        rs->MoveFirst();
        rs->Edit();
        rs->SetField(QStringLiteral("Next_Record_Number"), next);
        rs->SetField(QStringLiteral("Record_Count"), count);
        rs->Update();
    });
    // Makes the next Allocate read the row again, since other stations may move the counters after
    // the commit. If the write throws, this is not reached and the block keeps its counters.
    loaded_ = false;
    station_.header.label20 = next;
    station_.header.label21 = count;
}

// Next_Record_Number is only read back, not lowered, so a deleted record's number is not handed
// out again.
void lowerRecordCount(Station& station) {
    Database& db = *station.db;
    QString next, count;
    db.Write([&] {
        static const QString sql =
            QStringLiteral(
                "UPDATE \"Header\" SET \"Record_Count\" = COALESCE(\"Record_Count\", 0) - 1") +
            headerRowCondition() +
            QStringLiteral(" RETURNING \"Next_Record_Number\", \"Record_Count\"");
        DirectStatement s(db, sql);
        if (!s.Step()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
        next = s.Text(0);
        count = s.Text(1);
        while (s.Step()) {
        }
    });
    station.header.label20 = next;
    station.header.label21 = count;
}

// The condition keeps rows with a null Locked_Flag out of the index too, as a comparison with null
// is not true. IF NOT EXISTS lets the statement run again on a database that has the index.
const QString& lockedRecordsIndexSql() {
    static const QString sql = QStringLiteral(
        "CREATE INDEX IF NOT EXISTS \"Locked_Records\" ON \"Records\" (\"Row_Key\") WHERE "
        "\"Locked_Flag\" <> ''");
    return sql;
}

}  // namespace vt
