/*
 * Finds records by surname or company name and brings the chosen one on show. Find_Record opens
 * the modal form over a FindSession, and the form's buttons call Search_Records, selectFromList or
 * cancelFind, which leave their outcome in that session. Search_Records has runSearch walk the
 * matches, turns them into tab-separated lines, then shows a single match at once or offers the
 * lines to pick from. A line's record number, after its last tab, is the only way back to its
 * record, so resultLine and the code that reads its lines must change together.
 */
#include "browse/find.h"

#include "platform/bulk_read.h"
#include "platform/criteria.h"
#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

QString criteriaLiteral(const QString& text) {
    // The copy is needed because replace works in place. The text 5" pipe becomes "5"" pipe", so a
    // typed quote cannot end the literal early.
    return u'"' + QString(text).replace(u'"', QLatin1String("\"\"")) + u'"';
}

QString findCriteria(const QString& text, FindMode mode) {
    if (mode == FindMode::Matching) {
        const QString literal = criteriaLiteral(text);
        // One arg call fills both places and does not scan the inserted text again, so a percent
        // sign in the search text stays as typed.
        return QStringLiteral("Surname = %1 OR Company_Name = %1").arg(literal);
    }
    const QString pattern = criteriaLiteral(u'*' + text + u'*');
    return QStringLiteral("Surname LIKE %1 OR Company_Name LIKE %1").arg(pattern);
}

QString resultNameText(const FindRow& row, const QString& searchText, FindMode mode) {
    // Trimming cleans only the ends: Mr and Smith without a first name keep two spaces between
    // them.
    const QString name = QString(row.title + u' ' + row.firstName + u' ' + row.surname).trimmed();
    if (mode == FindMode::Matching) {
        // When surname and company both equal the search text, the company name wins.
        if (name.isEmpty() || searchText.compare(row.companyName, Qt::CaseInsensitive) == 0)
            return row.companyName;
        return name;
    }
    // The search text is a pattern to the engine, so it is one here too: the name shows
    // when it is what matched.
    if (!jetLike(name, u'*' + searchText + u'*')) return row.companyName;
    // The joined name was tested, so text found in the title or first name also brings the name
    // here, even if the query matched on the company.
    return name;
}

QString resultAddressText(const FindRow& row) {
    QString text;
    for (const QString* part :
         {&row.address1, &row.address2, &row.address3, &row.suburb, &row.state, &row.postcode}) {
        if (part->isEmpty()) continue;
        if (!text.isEmpty()) text += QLatin1String(", ");
        text += *part;
    }
    return text;
}

QString resultTelephoneText(const FindRow& row) {
    if (!row.telephone.isEmpty()) return row.telephone;
    if (!row.companyTelephone.isEmpty()) return row.companyTelephone;
    return row.mobileTelephone;
}

QString resultLine(const FindMatch& match, const MeasureTwips& measure) {
    // The number must stay behind the last tab; a tab inside the address would then do it no harm.
    return fitToColumn(match.name, measure) + u'\t' + match.address + QLatin1String("\t\t\t\t ") +
           match.number;
}

namespace {

// The columns a result line reads after Record_Number, and where each goes in the row.
const std::pair<Column, QString FindRow::*> kFindFields[] = {
    {Column::Title, &FindRow::title},
    {Column::FirstName, &FindRow::firstName},
    {Column::Surname, &FindRow::surname},
    {Column::CompanyName, &FindRow::companyName},
    {Column::AddressLine1, &FindRow::address1},
    {Column::AddressLine2, &FindRow::address2},
    {Column::AddressLine3, &FindRow::address3},
    {Column::Suburb, &FindRow::suburb},
    {Column::State, &FindRow::state},
    {Column::Postcode, &FindRow::postcode},
    {Column::Telephone, &FindRow::telephone},
    {Column::CompanyTelephone, &FindRow::companyTelephone},
    {Column::MobileTelephone, &FindRow::mobileTelephone},
};

// Record_Number is column 0 and the others follow in kFindFields order; readRow and runSearch read
// by these positions.
const QStringList& findColumns() {
    static const QStringList columns = [] {
        QStringList c{columnName(Column::RecordNumber)};
        for (const auto& field : kFindFields) c << columnName(field.first);
        return c;
    }();
    return columns;
}

FindRow readRow(KeysetWalk& w) {
    FindRow r;
    // Starts at 1 to pass over Record_Number, so the thirteen fields are read from positions 1 to
    // 13.
    int i = 1;
    for (const auto& field : kFindFields) r.*field.second = w.Text(i++).trimmed();
    return r;
}

}  // namespace

SearchOutcome runSearch(Station& station, const QString& text, FindMode mode, ResultDisplay display,
                        const std::function<bool(const FindMatch&)>& match) {
    Ui& ui = station.ui;
    long long handed = 0;
    try {
        Recordset& rs = station.Records();
        // The matches come from one query; the cursor itself stays on the record on show.
        const std::vector<int64_t> positions = matchingPositions(rs, findCriteria(text, mode));
        if (!positions.empty()) {
            KeysetWalk walk(rs, findColumns(), positions);
            for (; !walk.Eof(); walk.MoveNext()) {
                FindMatch m;
                // This inner try covers reading the row but not the callback, so an error raised
                // by the callback is not taken for a deleted row.
                try {
                    if (walk.RowGone()) continue;  // deleted by another station meanwhile
                    const FindRow row = readRow(walk);
                    m.number = walk.Text(0).trimmed();
                    m.name = resultNameText(row, text, mode);
                    m.address = display == ResultDisplay::Telephone ? resultTelephoneText(row)
                                                                    : resultAddressText(row);
                } catch (const DbError& e) {
                    if (e.number() == err::RecordDeleted) continue;
                    throw;
                }
                // Counted before the callback, so a match that stops the search still makes the
                // outcome Found.
                ++handed;
                const bool more = match(m);
                ui.ProcessEvents();
                // Window events may have run other code, so the walk checks again before it reads
                // another row.
                walk.Recheck();
                if (!more) break;
            }
        }
    } catch (const DbError& e) {
        if (e.number() != err::NoCurrentRecord) {
            ui.SetBusy(false);
            // These two errors mean the engine could not use the criteria made from the typed
            // text, so the user is told instead of an error being reported.
            if (e.number() == err::ExpressionError || e.number() == err::CriteriaSyntax) {
                ui.Notice(kInvalidCharacters);
                return SearchOutcome::InvalidText;
            }
            Report_Error(station, e, QStringLiteral("Search_Records"), false);
            return SearchOutcome::Failed;
        }
        // A missing current record counts as no match, even if matches were handed over before it.
        handed = 0;
    }
    if (handed == 0) {
        ui.SetBusy(false);
        ui.Notice(kNoRecordsFound);
        return SearchOutcome::NoMatch;
    }
    // The busy state is left as it was here; the other outcomes have cleared it before their
    // message.
    return SearchOutcome::Found;
}

FindSession::FindSession(Station& s, FindDialogs& d, IndexListPage* p)
    : station(s), dialogs(d), page(p) {}

void FindSession::Close() {
    closed = true;
    if (form) form->CloseForm();
}

FindResult Find_Record(Station& station, FindDialogs& dialogs, IndexListPage* page) {
    // Pending edits are dealt with first, since the find may put another record on show.
    if (station.recordLocked) Prompt_To_Save(station);
    if (station.header.label21 == QLatin1String("0")) {
        station.ui.Notice(kNoRecordsInDatabase);
        return FindResult::NotRun;
    }
    try {
        FindSession find(station, dialogs, page);
        find.listMode = station.buffer.listPageShown;
        // Returns once the form has closed, so find.result is final on the next line.
        dialogs.ShowFindrec(find);
        if (find.result == FindResult::Cancelled) New_Record(station);
        return find.result;
    } catch (const DbError&) {
        // An engine error that escapes the dialog ends the find; Search_Records may have left the
        // busy state on.
        station.ui.SetBusy(false);
        station.ui.Notice(kNoRecordsInDatabase);
        return FindResult::NotRun;
    }
}

void Search_Records(FindSession& find, const QString& text, FindMode mode, ResultDisplay display) {
    Station& s = find.station;
    Ui& ui = s.ui;
    ui.SetBusy(true);
    find.resultLines.clear();
    long long count = 0, total = 0;
    bool full = false;
    QString number;
    const SearchOutcome outcome = runSearch(s, text, mode, display, [&](const FindMatch& m) {
        const QString line = resultLine(m, find.measure);
        total += line.size();
        // With 62950 characters so far, a line of 80 makes 63030 and stops the search; a total of
        // exactly 63000 does not.
        if (total > kResultListCapacity) full = true;
        find.resultLines << line;  // the line that crosses the limit is offered too
        number = m.number;
        ++count;
        return !full;
    });
    // runSearch has already shown the message for the outcomes other than Found, and returning
    // without Close leaves the form open for another try.
    switch (outcome) {
        case SearchOutcome::Found:
            break;
        case SearchOutcome::NoMatch:
            find.chosenRecordNumber.clear();
            if (find.form) find.form->SelectSearchText();
            return;
        case SearchOutcome::InvalidText:
            if (find.form) find.form->ClearSearchText();
            return;
        case SearchOutcome::Failed:
            return;
    }
    // A full list is still offered below, with the lines gathered so far.
    if (full) {
        ui.SetBusy(false);
        ui.Notice(kTooManyItems);
        if (find.form) find.form->SelectSearchText();
    }
    find.chosenRecordNumber.clear();
    // A single match needs no list: number holds the last match handed over, which here is the
    // only one.
    if (count == 1) {
        find.chosenRecordNumber = number;
        find.result = FindResult::RecordShown;
        s.Records().FindFirst(QStringLiteral("Record_Number = ") + number);
        Display_Record(s);
        find.Close();
        ui.SetBusy(false);
        return;
    }
    ui.SetBusy(false);
    if (find.form) find.form->HideForm();
    find.result = FindResult::Cancelled;  // until a line is picked
    const int picked = find.dialogs.ShowSelectRecords(find.resultLines);
    if (picked >= 0 && picked < find.resultLines.size()) {
        const QString& line = find.resultLines[picked];
        // A line ending in four tabs, a space and 123 gives " 123" after its last tab, and
        // trimming leaves 123.
        find.chosenRecordNumber = line.mid(line.lastIndexOf(u'\t') + 1).trimmed();
        // Stands only if the line held no number; otherwise RecordShown replaces it below.
        find.result = FindResult::Closed;
    }
    if (!find.chosenRecordNumber.isEmpty()) {
        find.result = FindResult::RecordShown;
        s.Records().FindFirst(QStringLiteral("Record_Number = ") + find.chosenRecordNumber);
        Display_Record(s);
    }
    // A cancelled list leaves the cursor where it was before the find: the search never
    // moved it, so the caller shows the record that was on show.
    find.Close();
}

void cancelFind(FindSession& find) {
    // Set before Close, because closing the form lets ShowFindrec return and Find_Record then
    // reads the result.
    find.result = FindResult::Cancelled;
    find.Close();
}

void selectFromList(FindSession& find, const QString* selectedLine, bool enter) {
    if (!selectedLine) {
        // With no line selected, the button closes the form while Enter leaves it open.
        if (!enter) find.Close();
        return;
    }
    Station& s = find.station;
    // lineRecordNumber gives -1 for a line without a tab, which becomes 0 here.
    const long long number = std::max(0LL, lineRecordNumber(*selectedLine));
    s.Records().FindFirst(QStringLiteral("Record_Number = %1").arg(number));
    Display_Record(s);
    if (find.page) Show_Record_Page(*find.page);
    // The result keeps its starting value, Closed, so Find_Record does not treat the pick as
    // cancelled.
    find.Close();
}

int typeAheadLine(const QStringList& lines, const QString& text) {
    // An empty text is a prefix of every line and would otherwise pick the first one.
    if (text.isEmpty()) return -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(text, Qt::CaseInsensitive)) return i;
    return -1;
}

}  // namespace vt
