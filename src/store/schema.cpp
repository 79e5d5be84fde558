/*
 * Describes the tables, indexes and first row of a new database, and keeps the two counters of the
 * Header row. creationSteps builds the steps as data and creationStatements renders that same list
 * as text. Later the counters move either straight in the file, one record at a time, or in memory
 * through RecordNumberBlock until Flush writes them. Either way label20 and label21 take the
 * written values once the write has returned.
 */
#include "store/schema.h"

#include "platform/db_error.h"
#include "platform/engine.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

namespace {

const QString kNextRecordNumber = QStringLiteral("Next_Record_Number");
const QString kRecordCount = QStringLiteral("Record_Count");

}  // namespace

bool isStandardFieldLabel(const QString& text) {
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

std::vector<CreationStep> creationSteps(const std::array<QString, 10>& captions,
                                        const std::array<QString, 10>& lengths) {
    const QString& records = kRecordsTable;
    TableDefinition headerTable{
        kHeaderTable,
        {{kRecordCount, ColumnKind::Long, {}}, {kNextRecordNumber, ColumnKind::Long, {}}}};
    // Starting at 0 and 1 makes the first record number 1: the first allocation raises
    // Next_Record_Number to 2 and hands out one less.
    RowDefinition headerRow{kHeaderTable,
                            {{kRecordCount, qlonglong(0)}, {kNextRecordNumber, qlonglong(1)}}};
    // Table and row grow together, so each column added here also gets its value: n = 3 adds XF3
    // and XFL3, filled from element 2 of the arrays.
    for (int n = 1; n <= 10; ++n) {
        const QString caption = QStringLiteral("XF%1").arg(n),
                      length = QStringLiteral("XFL%1").arg(n);
        headerTable.columns.push_back({caption, ColumnKind::Text, QStringLiteral("15")});
        headerTable.columns.push_back({length, ColumnKind::Integer, {}});
        const QString& typed = lengths[size_t(n - 1)];
        bool number = false;
        const qlonglong value = typed.toLongLong(&number);
        headerRow.values.emplace_back(caption, captions[size_t(n - 1)]);
        // A length typed as "20" goes in as the number 20; empty or other non-numeric text goes in
        // as typed.
        headerRow.values.emplace_back(length, number ? QVariant(value) : QVariant(typed));
    }
    // The order matters: the indexes name the records table and the row names the Header table, so
    // each table comes before what refers to it.
    return {recordsTable(lengths),
            IndexDefinition{QStringLiteral("Record_Number_Index"),
                            records,
                            {columnName(Column::RecordNumber)},
                            true},
            IndexDefinition{
                QStringLiteral("Surname_Index"), records, {columnName(Column::Surname)}, false},
            IndexDefinition{QStringLiteral("Company_Name_Index"),
                            records,
                            {columnName(Column::CompanyName)},
                            false},
            headerTable,
            headerRow};
}

QStringList creationStatements(const std::array<QString, 10>& captions,
                               const std::array<QString, 10>& lengths) {
    QStringList out;
    for (const CreationStep& step : creationSteps(captions, lengths)) out << statementText(step);
    return out;
}

void Allocate_Record_Number(Station& station, QString& n) {
    const bool retry = n.toLongLong() > 0;
    Database& db = *station.db;
    QString next, count;
    db.Write([&] {
        // One statement moves both counters and gives them back: on a server each read
        // or write of the row is a round trip.
        const auto row =
            db.AddToFirstRow(kHeaderTable, {{kNextRecordNumber, 1}, {kRecordCount, retry ? 0 : 1}},
                             {kNextRecordNumber, kRecordCount});
        next = row[0].value_or(QString());
        count = row[1].value_or(QString());
    });
    // The row comes back as it stands after the addition, so this station's number is one lower:
    // with 41 in the file, 42 is returned and n becomes 41.
    n = QString::number(next.toLongLong() - 1);
    // The labels take the values just written; reading the whole row back for them would
    // double the cost of every allocation (an import makes one per record).
    station.header.label20 = next;
    station.header.label21 = count;
}

void RecordNumberBlock::Allocate(QString& n) {
    if (!loaded_) {
        Database& db = *station_.db;
        auto rs = db.OpenTable(kHeaderTable);
        rs->MoveFirst();
        next_ = rs->Text(kNextRecordNumber).toLongLong();
        count_ = rs->Text(kRecordCount).toLongLong();
        loaded_ = true;
    }
    // A first attempt with next_ at 41 raises the count, sets n to 41 and leaves next_ at 42. A
    // retry with n = 41 leaves the count alone and gets 42.
    if (n.toLongLong() <= 0) ++count_;
    n = QString::number(next_++);
}

void RecordNumberBlock::Flush() {
    if (!loaded_) return;
    const QString next = QString::number(next_), count = QString::number(count_);
    Database& db = *station_.db;
    db.Write([&] {
        auto rs = db.OpenTable(kHeaderTable);
        rs->MoveFirst();
        rs->Edit();
        rs->SetField(kNextRecordNumber, next);
        rs->SetField(kRecordCount, count);
        rs->Update();
    });
    // Reached only when the write did not throw; the next Allocate then reads the Header row
    // afresh.
    loaded_ = false;
    station_.header.label20 = next;
    station_.header.label21 = count;
}

// Next_Record_Number is asked for but not changed: a deletion frees no number, and the value only
// refreshes label20.
void lowerRecordCount(Station& station) {
    Database& db = *station.db;
    QString next, count;
    db.Write([&] {
        const auto row =
            db.AddToFirstRow(kHeaderTable, {{kRecordCount, -1}}, {kNextRecordNumber, kRecordCount});
        next = row[0].value_or(QString());
        count = row[1].value_or(QString());
    });
    station.header.label20 = next;
    station.header.label21 = count;
}

// Not among creationSteps, so it needs its own call once the records table exists.
void makeLockedRecordsIndex(Database& db) {
    db.CreateNotEmptyIndex(QStringLiteral("Locked_Records"), kRecordsTable,
                           columnName(Column::LockedFlag));
}

}  // namespace vt
