/*
 * Keeps the state that a station's procedures share: the table of edit boxes, the copy of the
 * Header row, the record cursor and the progress strip. A HeaderBinding must be bound before
 * Refresh fills its labels from the file or UpdateRecord writes them back; both throw otherwise.
 * The window is reached only through the station's hooks, and an empty hook is skipped.
 */
#include "store/station.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/db_error.h"
#include "store/record_table.h"

namespace vt {

const std::array<BoxDef, kBoxCount>& editBoxes() {
    // The columns that have a box, in the order of the boxes' numbers (Company_Telephone's
    // box comes before Company_Name's).
    static const std::array<BoxDef, kBoxCount> boxes = [] {
        std::array<BoxDef, kBoxCount> out{};
        size_t n = 0;
        // The record table must give exactly kBoxCount columns a box: n is not checked against the
        // array, and the sort reads the box name in every slot.
        for (const RecordColumn& c : recordColumns())
            if (c.box) out[n++] = {c.box, c.name, c.keyName, c.width, c.page, c.label, c.caption};
        std::sort(out.begin(), out.end(), [](const BoxDef& a, const BoxDef& b) {
            // Compares the number after the name's first four characters, so 10 sorts after 9,
            // which text order would reverse.
            return std::atoi(a.box + 4) < std::atoi(b.box + 4);
        });
        return out;
    }();
    return boxes;
}

int boxIndex(const QString& name) {
    const auto& boxes = editBoxes();
    for (int i = 0; i < kBoxCount; ++i)
        if (name == QLatin1String(boxes[size_t(i)].column) ||
            name == QLatin1String(boxes[size_t(i)].keyName))
            return i;
    return -1;
}

namespace {

// The Header row's columns as the labels take them.
const QStringList& headerColumns() {
    // Refresh picks values by position, so this order is fixed: count, next number, then a caption
    // and its length for each extra field.
    static const QStringList columns = [] {
        QStringList c{QStringLiteral("Record_Count"), QStringLiteral("Next_Record_Number")};
        for (int n = 1; n <= 10; ++n)
            c << QStringLiteral("XF%1").arg(n) << QStringLiteral("XFL%1").arg(n);
        return c;
    }();
    return columns;
}

}  // namespace

const QStringList& HeaderBinding::Columns() {
    return headerColumns();
}

void HeaderBinding::Refresh() {
    if (!db_)
        throw DbError(err::Generic, QStringLiteral("The Header row is not bound to a database."));
    // One statement: on a server every read is a round trip.
    const std::vector<FieldValue> row = db_->ReadFirstRow(kHeaderTable, headerColumns());
    auto text = [&row](int i) { return row[size_t(i)].value_or(QString()); };
    label21 = text(0);
    label20 = text(1);
    for (int n = 0; n < 10; ++n) {
        // For n = 2 these are positions 6 and 7, XF3 and XFL3.
        captions[size_t(n)] = text(2 + 2 * n);
        lengths[size_t(n)] = text(3 + 2 * n);
    }
}

// Writes the counters along with the captions and lengths, so label20 and label21 must be current
// or they set the file's counters back.
void HeaderBinding::UpdateRecord() {
    if (!db_)
        throw DbError(err::Generic, QStringLiteral("The Header row is not bound to a database."));
    auto rs = db_->OpenTable(kHeaderTable);
    rs->MoveFirst();
    rs->Edit();
    rs->SetField(QStringLiteral("Record_Count"), label21);
    rs->SetField(QStringLiteral("Next_Record_Number"), label20);
    for (int n = 0; n < 10; ++n) {
        rs->SetField(QStringLiteral("XF%1").arg(n + 1), captions[size_t(n)]);
        rs->SetField(QStringLiteral("XFL%1").arg(n + 1), lengths[size_t(n)]);
    }
    rs->Update();
}

long long HeaderBinding::RecordCount() const {
    bool ok = false;
    const long long n = label21.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

Recordset& Station::Records() {
    if (!records) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    return *records;
}

void Station::EndProgram() {
    if (onEndProgram) onEndProgram();
    // Also reached when the hook returns, which keeps the noreturn promise of the declaration.
    throw ProgramEnded();
}

QString progressText(const QString& prefix, long long done, long long total) {
    const double share = total > 0 ? 100.0 * double(done) / double(total) : 0.0;
    // By default nearbyint rounds halves to even: 1 of 8 is 12.5 and shows as 12%.
    return prefix + QString::number(static_cast<long long>(std::nearbyint(share))) +
           QStringLiteral("%)");
}

void Show_Progress(Station& station, const QString& prefix, long long done, long long total) {
    if (station.onProgress)
        station.onProgress(progressText(prefix, done, total),
                           total > 0 ? double(done) / double(total) : 0.0);
}

void clearProgress(Station& station) {
    if (station.onProgressClear) station.onProgressClear();
}

}  // namespace vt
