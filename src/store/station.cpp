#include "store/station.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/db_error.h"
#include "store/record_table.h"

namespace vt {

const std::array<BoxDef, kBoxCount>& editBoxes() {
    // The columns that have a box, in the order of the boxes' numbers (Company_Telephone's
    // box comes before Company_Name's).
    static const std::array<BoxDef, kBoxCount> boxes = [] {
        std::array<BoxDef, kBoxCount> out{};
        size_t n = 0;
        for (const RecordColumn& c : recordColumns())
            if (c.box) out[n++] = {c.box, c.name, c.keyName, c.width, c.page, c.label, c.caption};
        std::sort(out.begin(), out.end(), [](const BoxDef& a, const BoxDef& b) {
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
QString headerColumns() {
    QString columns = QStringLiteral("\"Record_Count\", \"Next_Record_Number\"");
    for (int n = 1; n <= 10; ++n) columns += QStringLiteral(", \"XF%1\", \"XFL%1\"").arg(n);
    return columns;
}

}  // namespace

DirectStatement::DirectStatement(Database& db, const QString& sql) : db_(db), s_(db.Prepare(sql)) {}

DirectStatement::~DirectStatement() {
    s_->reset();
}

bool DirectStatement::Step() {
    try {
        return s_->step();
    } catch (...) {
        db_.AfterFailure();
        throw;
    }
}

QString DirectStatement::Text(int column) {
    return s_->value(column).value_or(QString());
}

const QString& headerRowCondition() {
    // The first row, as a cursor over the table finds it.
    static const QString where =
        QStringLiteral(" WHERE \"Row_Key\" = (SELECT min(\"Row_Key\") FROM \"Header\")");
    return where;
}

const QString& headerReadSql() {
    // One statement: on a server every read is a round trip.
    static const QString sql = QStringLiteral("SELECT ") + headerColumns() +
                               QStringLiteral(" FROM \"Header\"") + headerRowCondition();
    return sql;
}

void HeaderBinding::Refresh() {
    if (!db_)
        throw DbError(err::Generic, QStringLiteral("The Header row is not bound to a database."));
    DirectStatement s(*db_, headerReadSql());
    if (!s.Step()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    label21 = s.Text(0);
    label20 = s.Text(1);
    for (int n = 0; n < 10; ++n) {
        captions[size_t(n)] = s.Text(2 + 2 * n);
        lengths[size_t(n)] = s.Text(3 + 2 * n);
    }
}

void HeaderBinding::UpdateRecord() {
    if (!db_)
        throw DbError(err::Generic, QStringLiteral("The Header row is not bound to a database."));
    auto rs = db_->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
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
    throw ProgramEnded();
}

QString progressText(const QString& prefix, long long done, long long total) {
    const double share = total > 0 ? 100.0 * double(done) / double(total) : 0.0;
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
