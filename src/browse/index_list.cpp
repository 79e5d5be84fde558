#include "browse/index_list.h"

#include <algorithm>
#include <optional>

#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/edit_buffer.h"
#include "records/location.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/open_database.h"
#include "store/record_table.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

// ---- Cells, headings and fitting ---------------------------------------------------------

int fixedPitchTwips(const QString& text) {
    return int(text.size()) * 105;
}

QString fitToColumn(const QString& text, const MeasureTwips& measure) {
    const int width = measure(text);
    if (width > kColumnTwips) {
        if (width <= kColumnMaxTwips) return text;
        // The longest shorter prefix that is at most 2450 twips wide.
        qsizetype lo = 0, hi = text.size() - 1;
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (measure(text.left(mid)) <= kColumnMaxTwips)
                lo = mid;
            else
                hi = mid - 1;
        }
        return text.left(lo);
    }
    static const QString oneSpace(1, u' ');
    const int space = measure(oneSpace);
    if (space <= 0) return text;  // spaces that take no room would pad for ever
    // j: the fewest spaces that make the text reach 2100; the result has one fewer. One
    // buffer serves every try: the list measures three cells of every record.
    qsizetype j = std::max<qsizetype>(1, (kColumnTwips - width + space - 1) / space);
    QString padded;
    padded.reserve(text.size() + j + 8);
    padded.append(text.constData(), text.size());  // a copy, not a share, so the room stays
    auto padTo = [&](qsizetype n) { padded.resize(text.size() + n, u' '); };
    padTo(j);
    while (measure(padded) < kColumnTwips) padTo(++j);
    while (j > 1) {
        padTo(j - 1);
        if (measure(padded) < kColumnTwips) break;
        --j;
    }
    padTo(j - 1);
    return padded;
}

QString listHeading(const QString& setting, const std::array<QString, 10>& captions) {
    QString text = setting;
    for (int n = 1; n <= 10; ++n)
        if (setting == columnName(extraField(n))) text = captions[size_t(n - 1)];
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'_') text[i] = u' ';
    return text;
}

QString fullNameCell(const QString& surname, const QString& title, const QString& firstName) {
    QString name;  // built in one allocation: the list makes one for every record
    name.reserve(surname.size() + title.size() + firstName.size() + 3);
    name += surname;
    name += QLatin1String(", ");
    name += title;
    name += u' ';
    name += firstName;
    name = std::move(name).trimmed();
    return name == QLatin1String(",") ? QString() : name;
}

QString badListColumnMessage(int field, const QString& setting) {
    return QStringLiteral("Index Page Output Field %1 (\"%2\")\nIs Not A Field Of This Database.")
        .arg(field)
        .arg(setting);
}

ListColumns listColumns(const Station& station, const QStringList& recordColumns) {
    const Settings& s = station.settings;
    const std::array<QString, 3> settings{s.displayField1, s.displayField2, s.displayField3};
    const auto& captions = station.header.captions;
    ListColumns out;
    for (size_t i = 0; i < 3; ++i) {
        ListColumn& c = out[i];
        c.setting = settings[i];
        c.heading = listHeading(c.setting, captions);
        if (c.setting == QLatin1String("Full_Name")) {
            c.kind = ListColumn::Kind::FullName;
            continue;
        }
        QString column;
        for (int n = 1; n <= 10 && column.isEmpty(); ++n)
            if (c.setting == captions[size_t(n - 1)]) column = columnName(extraField(n));
        if (column.isEmpty())
            for (const QString& r : recordColumns)
                if (r.compare(c.setting, Qt::CaseInsensitive) == 0) column = r;
        c.kind = column.isEmpty() ? ListColumn::Kind::Missing : ListColumn::Kind::Column;
        c.column = column;
    }
    return out;
}

ListRowReader::ListRowReader(const Recordset& rs, const ListColumns& columns)
    : walk_(std::make_unique<KeysetWalk>(rs, readColumns(columns))) {}

ListRowReader::ListRowReader(Database& db, const QString& table, const SortOrder& order,
                             const ListColumns& columns)
    : walk_(std::make_unique<KeysetWalk>(db, table, Criteria(), order, readColumns(columns))) {}

QStringList ListRowReader::readColumns(const ListColumns& columns) {
    QStringList read{QStringLiteral("Record_Number")};
    auto indexOf = [&read](const QString& column) {
        for (int i = 0; i < read.size(); ++i)
            if (read[i].compare(column, Qt::CaseInsensitive) == 0) return i;
        read << column;
        return int(read.size() - 1);
    };
    for (size_t i = 0; i < 3; ++i) {
        Source& s = sources_[i];
        s.kind = columns[i].kind;
        if (s.kind == ListColumn::Kind::FullName) {
            s.a = indexOf(columnName(Column::Surname));
            s.b = indexOf(columnName(Column::Title));
            s.c = indexOf(columnName(Column::FirstName));
        } else if (s.kind == ListColumn::Kind::Column) {
            s.a = indexOf(columns[i].column);
        }
    }
    return read;
}

ListRowReader::~ListRowReader() = default;

void ListRowReader::Yielded() {
    walk_->Recheck();
}

bool ListRowReader::Next(ListRow& row) {
    KeysetWalk& w = *walk_;
    for (;;) {
        if (started_ && !w.Eof()) w.MoveNext();
        started_ = true;
        if (w.Eof()) return false;
        try {
            if (w.RowGone()) continue;  // deleted by another station since the cursor opened
            row.number = w.Text(0).trimmed();
            for (size_t i = 0; i < 3; ++i) {
                const Source& s = sources_[i];
                switch (s.kind) {
                    case ListColumn::Kind::FullName:
                        row.cells[i] = fullNameCell(w.Text(s.a).trimmed(), w.Text(s.b).trimmed(),
                                                    w.Text(s.c).trimmed());
                        break;
                    case ListColumn::Kind::Column:
                        row.cells[i] = w.Text(s.a).trimmed();
                        break;
                    case ListColumn::Kind::Missing:
                        row.cells[i].clear();
                        break;
                }
            }
        } catch (const DbError& e) {
            if (e.number() == err::RecordDeleted) continue;
            throw;
        }
        return true;
    }
}

QString listLine(const ListRow& row, const MeasureTwips& measure) {
    QString line;
    line.reserve(96);
    for (const QString& cell : row.cells) {
        line += fitToColumn(cell, measure);
        line += u'\t';
    }
    line += u'\t';
    line += row.number;
    return line;
}

int lineToSelect(const QStringList& lines, const QString& label22) {
    const QString end = u'\t' + label22;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].endsWith(end)) return i;
    return -1;
}

long long lineRecordNumber(const QString& line) {
    const qsizetype tab = line.lastIndexOf(u'\t');
    if (tab < 0) return -1;
    // The numeric value as the program reads numbers: blanks anywhere are passed over and
    // the digits end at the first other character.
    long long n = 0;
    bool negative = false, started = false;
    for (QChar c : line.mid(tab + 1, 9)) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
        if (!started && (c == u'-' || c == u'+')) {
            negative = c == u'-';
            started = true;
            continue;
        }
        if (c < u'0' || c > u'9') break;
        started = true;
        n = n * 10 + (c.unicode() - u'0');
    }
    return negative ? -n : n;
}

// ---- The page ------------------------------------------------------------------------------

IndexListPage::IndexListPage(Station& s) : station(s) {}

ListPageControls& IndexListPage::Controls() {
    return controls ? *controls : none_;
}

void IndexListPage::setFind(bool on) {
    findEnabled_ = on;
    Controls().SetFindEnabled(on);
}

void IndexListPage::setListButton(bool on) {
    listButtonEnabled_ = on;
    Controls().SetListButtonEnabled(on);
}

void clearList(IndexListPage& page) {
    page.lines.clear();
    if (!page.paintSuspended_) page.Controls().ListChanged();
}

namespace {

// A request deferred to the running build stops its walk at the next row.
bool deferred(ListState state) {
    return state == ListState::LocationDeferred || state == ListState::EnhanceDeferred;
}

// The record count as the file has it now: other stations' imports and deletions count,
// and the count label shows it after the build. A file that cannot be read keeps the count
// last read; the build's own error handling deals with the file.
long long refreshedCount(Station& s) {
    if (s.header.Bound()) {
        try {
            s.header.Refresh();
        } catch (const DbError&) {
        }
    }
    return s.header.RecordCount();
}

}  // namespace

// One run of Rebuild_List.
struct ListBuild {
    IndexListPage& page;
    Station& s;
    Ui& ui;
    std::array<bool, 3> reported{};

    explicit ListBuild(IndexListPage& p) : page(p), s(p.station), ui(p.station.ui) {}

    // One suspension however the builds nest (the one after a change of location).
    void suspend(bool on) {
        if (page.paintSuspended_ == on) return;
        page.paintSuspended_ = on;
        page.Controls().SuspendListPaint(on);
    }

    // Steps 4 to 7; returns normally when the walk ended or was stopped by List_State.
    void walk(int period) {
        ui.ProcessEvents();
        Reposition_Record(s);
        const std::unique_ptr<Recordset> clone = s.Records().Clone();
        suspend(true);
        const ListColumns columns = listColumns(s, clone->Columns());
        QString heading;
        for (size_t i = 0; i < 3; ++i) {
            if (columns[i].kind == ListColumn::Kind::Missing && !reported[i]) {
                // Said once per build: the column stays empty and the build goes on.
                reported[i] = true;
                ui.SetBusy(false);
                ui.Notice(badListColumnMessage(int(i) + 1, columns[i].setting));
            }
            heading += fitToColumn(columns[i].heading, page.measure) + u'\t';
        }
        page.heading = heading;
        page.Controls().HeadingChanged();

        const long long total = refreshedCount(s);
        page.lines.clear();
        long long done = 0, shownMille = -1;
        ListRowReader reader(*clone, columns);
        ListRow row;
        while (!deferred(s.listState) && reader.Next(row)) {
            page.lines.append(listLine(row, page.measure));
            ++done;
            // Rows another station's import committed ahead of its count stop the strip at
            // 100% rather than past it.
            const long long shown = std::min(done, total);
            // The strip moves when its text or its filled share can change visibly.
            const long long mille = total > 0 ? shown * 1000 / total : 0;
            if (mille != shownMille) {
                shownMille = mille;
                Show_Progress(s, kRebuildingListPrefix, shown, total);
            }
            if (page.yields && done % period == 0) {
                const long long rounds = ui.EventRounds();
                ui.ProcessEvents();
                if (ui.EventRounds() != rounds) reader.Yielded();
            }
        }
    }

    // Network Preferences chosen during the start-up build, carried out now.
    // Returns false when the build ends at once (the new database could not be read).
    bool changeLocation() {
        if (vt::changeLocation(s) == LocationChange::EngineError) return false;
        s.listState = ListState::Pending;
        page.building_ = false;  // the build for the database now open is a build of its own
        Rebuild_List(page);
        page.building_ = true;
        return true;
    }

    void finish() {
        const long long total = s.header.RecordCount();
        Show_Progress(s, kRebuildingListPrefix, total, total);
        clearProgress(s);
        page.setFind(true);
        page.setListButton(true);
        if (s.listState == ListState::Idle) page.Controls().SetRefreshEnabled(true);
        page.Controls().SetMenusEnabled(true);
        page.Controls().SetPreferencesEnabled(true);
        ui.ProcessEvents();
        s.listState = ListState::Idle;
        suspend(false);
        page.Controls().ListChanged();
    }

    void run() {
        const int period = s.listState == ListState::Idle ? 10 : 1;
        if (s.listState != ListState::Idle) {
            page.Controls().SetPreferencesEnabled(false);
        } else {
            page.setFind(false);
            page.Controls().SetRefreshEnabled(false);
            page.Controls().SetMenusEnabled(false);
        }
        page.setListButton(false);

        int failures = 0;
        for (;;) {
            try {
                walk(period);
            } catch (const DbError& e) {
                // An error starts the build again; one that keeps coming ends it.
                if (++failures < page.maxFailures) continue;
                ui.SetBusy(false);
                ui.Notice(
                    errorMessage(e.number(), e.description(), QStringLiteral("Rebuild_List")));
                break;
            }
            if (s.listState == ListState::EnhanceDeferred) {
                if (page.enhanceData) page.enhanceData();
                s.listState = ListState::StartUpBuild;
                continue;
            }
            if (s.listState == ListState::LocationDeferred) {
                if (!changeLocation()) {
                    // The new database could not be read: the build ends, but the window
                    // is given back its menus and buttons.
                    s.listState = ListState::Idle;
                }
            }
            break;
        }
        finish();
    }
};

void Rebuild_List(IndexListPage& page) {
    if (page.building_) return;
    Station& s = page.station;
    s.ui.SetBusy(false);
    if (refreshedCount(s) <= 0 || !s.records) return;
    page.building_ = true;
    ListBuild build(page);
    try {
        build.run();
    } catch (...) {
        page.building_ = false;
        throw;
    }
    page.building_ = false;
}

bool timer2Tick(IndexListPage& page) {
    Station& s = page.station;
    if (s.listState != ListState::Pending) return false;
    s.listState = ListState::StartUpBuild;
    Rebuild_List(page);
    s.listState = ListState::Idle;
    return true;
}

void Show_List_Page(IndexListPage& page) {
    Station& s = page.station;
    s.ui.SetBusy(true);
    s.buffer.listPageShown = true;
    page.Controls().ShowListPage();
    page.Controls().SelectListLine(lineToSelect(page.lines, s.buffer.label22));
    s.ui.SetBusy(false);
}

void Show_Record_Page(IndexListPage& page) {
    Station& s = page.station;
    s.buffer.listPageShown = false;
    s.buffer.page = 1;
    page.Controls().ShowRecordPage(s.header.captions[0] != kNotUsed);
}

void openChosenRecord(IndexListPage& page, const QString& line) {
    // A build started from "&Refresh" holds both buttons disabled.
    if (!page.FindEnabled() && !page.ListButtonEnabled()) return;
    const long long number = lineRecordNumber(line);
    if (number < 0) return;
    Station& s = page.station;
    if (s.recordLocked) Prompt_To_Save(s);
    try {
        s.Records().FindFirst(QStringLiteral("Record_Number = %1").arg(number));
    } catch (const DbError& e) {
        Report_Error(s, e, QStringLiteral("List1_DblClick"), false);
        return;
    }
    Display_Record(s);
    Show_Record_Page(page);
    if (s.onFocusBox) s.onFocusBox(kTitleBox);
}

}  // namespace vt
