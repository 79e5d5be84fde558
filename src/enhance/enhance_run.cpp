#include "enhance/enhance_run.h"

#include "platform/text.h"

#include <optional>

#include "enhance/address_rules.h"
#include "enhance/text_rules.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/write_turns.h"
#include "records/edit_buffer.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

namespace {

// The columns the run reads and rewrites, in the order of its rules, and where each sits in
// the values.
const std::pair<Column, QString EnhanceValues::*> kEnhanced[] = {
    {Column::Title, &EnhanceValues::title},
    {Column::FirstName, &EnhanceValues::firstName},
    {Column::Surname, &EnhanceValues::surname},
    {Column::Initials, &EnhanceValues::initials},
    {Column::AddressLine1, &EnhanceValues::addressLine1},
    {Column::AddressLine2, &EnhanceValues::addressLine2},
    {Column::AddressLine3, &EnhanceValues::addressLine3},
    {Column::Suburb, &EnhanceValues::suburb},
    {Column::Postcode, &EnhanceValues::postcode},
    {Column::State, &EnhanceValues::state},
    {Column::Country, &EnhanceValues::country},
    {Column::CompanyName, &EnhanceValues::companyName},
};
const QString kLockedFlag = columnName(Column::LockedFlag);

// Every rule's result is cut to the width of the column it is written to.
QString cutToColumn(const QString& text, Column c) {
    return cutToWidth(text, recordColumn(c).width);
}

QString readText(const Recordset& rs, const QString& column) {
    return trimSpaces(rs.Text(column));
}

// A post-office prefix that Proper_Case has turned into "Po " or "Gpo ".
QString postOfficePrefix(QString line) {
    if (line.startsWith(QLatin1String("Po "))) line.replace(0, 3, QStringLiteral("PO "));
    if (line.startsWith(QLatin1String("Gpo "))) line.replace(0, 4, QStringLiteral("GPO "));
    return line;
}

EnhanceValues readValues(const Recordset& rs) {
    EnhanceValues v;
    for (const auto& [column, field] : kEnhanced) v.*field = readText(rs, columnName(column));
    return v;
}

void writeValues(Recordset& rs, const EnhanceValues& v) {
    for (const auto& [column, field] : kEnhanced) rs.SetField(columnName(column), v.*field);
}

enum class RowResult { Written, Locked, Deleted };

// The current row: skipped when it carries a lock tag, else rewritten by the field rules.
// The caller's open transaction keeps other stations from changing the row meanwhile.
RowResult enhanceCurrentRow(Recordset& rs, const QString& edition) {
    try {
        if (!readText(rs, kLockedFlag).isEmpty()) return RowResult::Locked;
        rs.Edit();
        writeValues(rs, enhanceValues(readValues(rs), edition));
        rs.Update();
        return RowResult::Written;
    } catch (const DbError& e) {
        rs.CancelUpdate();
        // A row deleted by another station since the cursor was opened has nothing to tidy.
        if (e.number() == err::RecordDeleted) return RowResult::Deleted;
        throw;
    }
}

long long numberOnShow(const Station& station) {
    bool ok = false;
    const long long n = station.buffer.label22.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Puts the window back as the run found it even when something other than an engine error
// unwinds through the run (the program ending from inside a pause for window events).
class RunGuard {
  public:
    explicit RunGuard(Station& station) : station_(station) {}
    ~RunGuard() {
        if (released_) return;
        if (station_.db) station_.db->RollbackQuietly();
        restoreWindow(station_);
    }
    void Release() { released_ = true; }
    static void restoreWindow(Station& station) {
        if (station.onWindowEnabled) station.onWindowEnabled(true);
        clearProgress(station);
        station.ui.SetBusy(false);
    }

  private:
    Station& station_;
    bool released_ = false;
};

// Back to the record that was on show when the run started, freshly read; a blank new record
// when none was (or when another station deleted it meanwhile).
void returnToRecord(Station& station, long long number) {
    if (number > 0 && station.records) {
        try {
            station.records->FindFirst(QStringLiteral("Record_Number = ") +
                                       QString::number(number));
            if (!station.records->NoMatch()) {
                Display_Record(station);
                return;
            }
        } catch (const DbError&) {
            // The record cannot be found again; the blank record below stands in for it.
        }
    }
    New_Record(station);
}

}  // namespace

QString cutToWidth(const QString& text, int width) {
    if (text.size() <= width) return text;
    qsizetype units = 0;
    for (int chars = 0; chars < width && units < text.size(); ++chars)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

EnhanceValues enhanceValues(const EnhanceValues& in, const QString& edition) {
    EnhanceValues out;
    out.title = cutToColumn(Proper_Case(in.title), Column::Title);
    out.firstName = cutToColumn(Proper_Case(in.firstName), Column::FirstName);
    out.surname = cutToColumn(Proper_Case(in.surname), Column::Surname);
    out.initials = cutToColumn(upperCase(in.initials), Column::Initials);
    out.addressLine1 =
        cutToColumn(postOfficePrefix(Proper_Case(in.addressLine1)), Column::AddressLine1);
    out.addressLine2 = cutToColumn(Proper_Case(in.addressLine2), Column::AddressLine2);
    out.addressLine3 = cutToColumn(Proper_Case(in.addressLine3), Column::AddressLine3);
    out.suburb = cutToColumn(upperCase(in.suburb), Column::Suburb);
    out.postcode = cutToColumn(upperCase(in.postcode), Column::Postcode);
    out.state = cutToColumn(upperCase(in.state), Column::State);
    out.country = cutToColumn(upperCase(in.country), Column::Country);
    out.companyName = cutToColumn(Proper_Case_Name(in.companyName), Column::CompanyName);

    const AddressFields address = Normalise_Address(
        {out.addressLine1, out.postcode, out.suburb, out.state, out.country}, edition);
    out.addressLine1 = cutToColumn(address.addressLine1, Column::AddressLine1);
    out.postcode = cutToColumn(address.postcode, Column::Postcode);
    out.suburb = cutToColumn(address.suburb, Column::Suburb);
    out.state = cutToColumn(address.state, Column::State);
    out.country = cutToColumn(address.country, Column::Country);
    return out;
}

EnhanceOutcome Enhance_Data(Station& station,
                            const std::function<void(long long visited)>& onCommit) {
    Ui& ui = station.ui;
    EnhanceOutcome outcome;
    // The count as the file has it now, so records other stations stored count too.
    if (station.header.Bound()) {
        try {
            station.header.Refresh();
        } catch (const DbError&) {
            // The count this station last read stands in.
        }
    }
    const long long total = station.header.RecordCount();
    if (total == 0) {
        ui.Notice(kNothingToEnhanceMessage);
        return outcome;
    }

    ui.SetBusy(true);
    if (station.onWindowEnabled) station.onWindowEnabled(false);
    RunGuard guard(station);
    const long long remembered = numberOnShow(station);
    const QString edition = kEditionCountry;

    long long done = 0, pending = 0, pendingWritten = 0;
    std::optional<DbError> failure;
    auto count = [&](RowResult r) {
        if (r == RowResult::Written) ++pendingWritten;
        if (r == RowResult::Locked) ++outcome.skippedLocked;
        if (r == RowResult::Deleted) ++outcome.skippedDeleted;
    };
    auto commit = [&](Database& db) {
        db.CommitTrans();
        outcome.written += pendingWritten;
        pendingWritten = 0;
        if (onCommit) onCommit(outcome.visited);
    };
    try {
        Recordset& rs = station.Records();  // throws when no database is open
        Database& db = *station.db;
        // The key set as the file has it now: records other stations stored since this
        // station last read the list are tidied too. Records stored during the run are not
        // in it; the next run tidies them.
        rs.Requery();
        WriteTurnClock turns;
        turns.Start();
        // The transaction opens before the first row is read, so the lock tag tested is the
        // one in the file while the row is written.
        db.BeginTrans();
        if (rs.RecordCount() > 0) {
            rs.MoveFirst();
            const RowResult first = enhanceCurrentRow(rs, edition);
            count(first);
            if (first == RowResult::Written) pending = 1;
            outcome.visited = done = 1;
            Show_Progress(station, kEnhanceProgressPrefix, done, total);
            for (;;) {
                rs.MoveNext();
                if (rs.Eof()) break;
                ++pending;
                count(enhanceCurrentRow(rs, edition));
                outcome.visited = ++done;
                Show_Progress(station, kEnhanceProgressPrefix, done, total);
                ui.ProcessEvents();
                if (pending > kEnhanceBatchThreshold) {
                    commit(db);
                    pending = 0;
                    turns.YieldIfDue(ui);
                    db.BeginTrans();
                }
            }
        }
        done = total;
        Show_Progress(station, kEnhanceProgressPrefix, done, total);
        commit(db);
        outcome.result = EnhanceOutcome::Result::Completed;
    } catch (const DbError& e) {
        // Batches already committed stay; the open one is undone as a whole.
        if (station.db) station.db->RollbackQuietly();
        if (station.records) station.records->CancelUpdate();
        failure = e;
        outcome.result = EnhanceOutcome::Result::Failed;
    }

    returnToRecord(station, remembered);
    guard.Release();
    RunGuard::restoreWindow(station);
    if (failure) Report_Error(station, *failure, QStringLiteral("Enhance_Data"), false);
    return outcome;
}

}  // namespace vt
