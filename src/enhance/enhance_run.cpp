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
#include "store/station.h"

namespace vt {

namespace {

const QString kTitle = QStringLiteral("Title");
const QString kFirstName = QStringLiteral("First_Name");
const QString kSurname = QStringLiteral("Surname");
const QString kInitials = QStringLiteral("Initials");
const QString kAddressLine1 = QStringLiteral("Address_Line_1");
const QString kAddressLine2 = QStringLiteral("Address_Line_2");
const QString kAddressLine3 = QStringLiteral("Address_Line_3");
const QString kSuburb = QStringLiteral("Suburb");
const QString kPostcode = QStringLiteral("Postcode");
const QString kState = QStringLiteral("State");
const QString kCountry = QStringLiteral("Country");
const QString kCompanyName = QStringLiteral("Company_Name");
const QString kLockedFlag = QStringLiteral("Locked_Flag");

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
    v.title = readText(rs, kTitle);
    v.firstName = readText(rs, kFirstName);
    v.surname = readText(rs, kSurname);
    v.initials = readText(rs, kInitials);
    v.addressLine1 = readText(rs, kAddressLine1);
    v.addressLine2 = readText(rs, kAddressLine2);
    v.addressLine3 = readText(rs, kAddressLine3);
    v.suburb = readText(rs, kSuburb);
    v.postcode = readText(rs, kPostcode);
    v.state = readText(rs, kState);
    v.country = readText(rs, kCountry);
    v.companyName = readText(rs, kCompanyName);
    return v;
}

void writeValues(Recordset& rs, const EnhanceValues& v) {
    rs.SetField(kTitle, v.title);
    rs.SetField(kFirstName, v.firstName);
    rs.SetField(kSurname, v.surname);
    rs.SetField(kInitials, v.initials);
    rs.SetField(kAddressLine1, v.addressLine1);
    rs.SetField(kAddressLine2, v.addressLine2);
    rs.SetField(kAddressLine3, v.addressLine3);
    rs.SetField(kSuburb, v.suburb);
    rs.SetField(kPostcode, v.postcode);
    rs.SetField(kState, v.state);
    rs.SetField(kCountry, v.country);
    rs.SetField(kCompanyName, v.companyName);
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
    out.title = cutToWidth(Proper_Case(in.title), 10);
    out.firstName = cutToWidth(Proper_Case(in.firstName), 20);
    out.surname = cutToWidth(Proper_Case(in.surname), 30);
    out.initials = cutToWidth(upperCase(in.initials), 5);
    out.addressLine1 = cutToWidth(postOfficePrefix(Proper_Case(in.addressLine1)), 30);
    out.addressLine2 = cutToWidth(Proper_Case(in.addressLine2), 30);
    out.addressLine3 = cutToWidth(Proper_Case(in.addressLine3), 30);
    out.suburb = cutToWidth(upperCase(in.suburb), 20);
    out.postcode = cutToWidth(upperCase(in.postcode), 20);
    out.state = cutToWidth(upperCase(in.state), 20);
    out.country = cutToWidth(upperCase(in.country), 20);
    out.companyName = cutToWidth(Proper_Case_Name(in.companyName), 50);

    const AddressFields address = Normalise_Address(
        {out.addressLine1, out.postcode, out.suburb, out.state, out.country}, edition);
    out.addressLine1 = cutToWidth(address.addressLine1, 30);
    out.postcode = cutToWidth(address.postcode, 20);
    out.suburb = cutToWidth(address.suburb, 20);
    out.state = cutToWidth(address.state, 20);
    out.country = cutToWidth(address.country, 20);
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
