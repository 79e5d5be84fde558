#include "store/station.h"

#include <cmath>

#include "platform/backend.h"
#include "platform/db_error.h"

namespace vt {

const std::array<BoxDef, kBoxCount>& editBoxes() {
    static const std::array<BoxDef, kBoxCount> boxes{{
        {"Text2", "Title", "Title", 10, 1},
        {"Text3", "First_Name", "Forename", 20, 1},
        {"Text4", "Surname", "Surname", 30, 1},
        {"Text5", "Initials", "Initials", 5, 1},
        {"Text6", "Address_Line_1", "Address_Line_1", 30, 1},
        {"Text7", "Address_Line_2", "Address_Line_2", 30, 1},
        {"Text8", "Address_Line_3", "Address_Line_3", 30, 1},
        {"Text9", "Suburb", "Suburb", 20, 1},
        {"Text10", "State", "State", 20, 1},
        {"Text11", "Postcode", "Postcode", 20, 1},
        {"Text12", "Country", "Country", 20, 1},
        {"Text13", "Telephone", "Telephone", 20, 1},
        {"Text14", "Fax", "Fax", 20, 1},
        {"Text15", "Mobile_Telephone", "Mobile_Telephone", 20, 1},
        {"Text16", "Company_Telephone", "Company_Telephone", 20, 1},
        {"Text17", "Company_Name", "Company_Name", 50, 1},
        {"Text18", "Comments", "Comments", 5000, 2},
        {"Text23", "Extra_Field_1", "Extra_Field_1", 0, 3},
        {"Text24", "Extra_Field_2", "Extra_Field_2", 0, 3},
        {"Text25", "Extra_Field_3", "Extra_Field_3", 0, 3},
        {"Text26", "Extra_Field_4", "Extra_Field_4", 0, 3},
        {"Text27", "Extra_Field_5", "Extra_Field_5", 0, 3},
        {"Text28", "Extra_Field_6", "Extra_Field_6", 0, 3},
        {"Text29", "Extra_Field_7", "Extra_Field_7", 0, 3},
        {"Text30", "Extra_Field_8", "Extra_Field_8", 0, 3},
        {"Text31", "Extra_Field_9", "Extra_Field_9", 0, 3},
        {"Text32", "Extra_Field_10", "Extra_Field_10", 0, 3},
    }};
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

void HeaderBinding::Refresh() {
    if (!db_)
        throw DbError(err::Generic, QStringLiteral("The Header row is not bound to a database."));
    // One statement: on a server every read is a round trip.
    static const QString sql = QStringLiteral("SELECT ") + headerColumns() +
                               QStringLiteral(" FROM \"Header\"") + headerRowCondition();
    DirectStatement s(*db_, sql);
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
