#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace vt {

class Station;
class Recordset;
class Database;
struct SortOrder;

// Width of a text in twips in the window's font.
using MeasureTwips = std::function<int(const QString&)>;

inline constexpr int kColumnTwips = 2100;     // a column is padded to just under this
inline constexpr int kColumnMaxTwips = 2450;  // a wider text is cut to at most this
inline const QString kRebuildingListPrefix = QStringLiteral("Rebuilding List (");

// A text fitted to a list column: over 2100 twips it loses characters from the right
// until it is at most 2450 twips wide; under 2100 it gains spaces as long as the text
// with one more space stays narrower than 2100; in between it is left as it is.
// Widths are taken to grow with the text, so the cut and the padding are found with a
// handful of measurements instead of one per character.
QString fitToColumn(const QString& text, const MeasureTwips& measure);

// A measure for callers without a window font: every character 105 twips (7 pixels).
int fixedPitchTwips(const QString& text);

// One column of the list as the settings name it.
struct ListColumn {
    enum class Kind { FullName, Column, Missing };
    Kind kind = Kind::Missing;
    QString setting;  // Display_Field_n as it stands
    QString column;   // the Records column read (Kind::Column)
    QString heading;  // before fitting
};
using ListColumns = std::array<ListColumn, 3>;

// The three columns for the settings and the extra-field captions; `recordColumns` are
// the columns of Records. A setting that names no column is Kind::Missing.
ListColumns listColumns(const Station& station, const QStringList& recordColumns);

// The heading of a setting: the caption of an extra field for "Extra_Field_1" ..
// "Extra_Field_10", then every underscore but a last one becomes a space.
QString listHeading(const QString& setting, const std::array<QString, 10>& captions);

// "Full_Name": surname, ", ", title, a space and forename, trimmed; empty instead of ",".
QString fullNameCell(const QString& surname, const QString& title, const QString& firstName);

// The message that names a list setting that is no column of Records.
QString badListColumnMessage(int field, const QString& setting);

// One record of the list before its cells are fitted.
struct ListRow {
    std::array<QString, 3> cells;
    QString number;  // Record_Number, trimmed
};

class KeysetWalk;

// Reads the list's rows from `rs` in its order from its first row, in batches, without
// moving it. Rows another station deleted are passed over; engine errors are thrown as
// they come.
class ListRowReader {
  public:
    ListRowReader(const Recordset& rs, const ListColumns& columns);
    // Every row of `table` in `order`, read without opening a dynaset (KeysetWalk's whole
    // walk of a query): for a command that shows no record.
    ListRowReader(Database& db, const QString& table, const SortOrder& order,
                  const ListColumns& columns);
    ~ListRowReader();
    // The next row into `row`; false past the last.
    bool Next(ListRow& row);
    // Window events ran since the last row: others may have changed the file.
    void Yielded();

  private:
    // Where each cell comes from; returns the columns the walk reads.
    QStringList readColumns(const ListColumns& columns);
    struct Source {
        ListColumn::Kind kind = ListColumn::Kind::Missing;
        int a = -1, b = -1, c = -1;  // the column, or surname, title and forename
    };
    std::array<Source, 3> sources_{};
    std::unique_ptr<KeysetWalk> walk_;
    bool started_ = false;
};

// The list line of a record: the fitted cells each followed by a tab, another tab, then
// the record number.
QString listLine(const ListRow& row, const MeasureTwips& measure);

// What the list build and the page switches do to the main window. Every entry does
// nothing by default, so a caller overrides what it has.
class ListPageControls {
  public:
    virtual ~ListPageControls() = default;
    virtual void SetFindEnabled(bool) {}         // "F&ind"
    virtual void SetListButtonEnabled(bool) {}   // "&List" / "P&1" (Command37)
    virtual void SetRefreshEnabled(bool) {}      // "&Refresh" (Command38)
    virtual void SetMenusEnabled(bool) {}        // the four menus File, Edit, Special, Help
    virtual void SetPreferencesEnabled(bool) {}  // the File menu's "&Preferences"
    // List1's painting: while suspended it keeps showing what it showed.
    virtual void SuspendListPaint(bool) {}
    // List1 now holds the page's lines (never called while painting is suspended).
    virtual void ListChanged() {}
    // List2 now holds the page's heading line.
    virtual void HeadingChanged() {}
    // Show_List_Page steps 1 to 3: the lists shown, "P&1" on Command37, the record
    // buttons hidden, "&Refresh" shown, the record menu entries disabled.
    virtual void ShowListPage() {}
    // Show_Record_Page steps 1 to 4: the lists hidden, "&List", "P&2", "P&3", page 1,
    // the record buttons back (Command36 only when `extraPageButton`), menus enabled.
    virtual void ShowRecordPage(bool /*extraPageButton*/) {}
    // Selects a line of List1, -1 for none.
    virtual void SelectListLine(int) {}
};

// The index list page of one station: its two lists and the build that fills them.
class IndexListPage {
  public:
    explicit IndexListPage(Station& station);

    Station& station;
    QString heading;                         // List2's one line
    QStringList lines;                       // List1
    MeasureTwips measure = fixedPitchTwips;  // the window's font
    ListPageControls* controls = nullptr;
    // Enhance_Data, run by the build when it was chosen during the start-up build.
    std::function<void()> enhanceData;
    // How many engine errors one build takes before it gives up.
    int maxFailures = 3;
    // Whether the build lets window events run (every 10 rows for an explicit build,
    // else every row); the benchmark turns it off.
    bool yields = true;

    bool Building() const { return building_; }
    bool FindEnabled() const { return findEnabled_; }
    bool ListButtonEnabled() const { return listButtonEnabled_; }
    // The window's controls, or ones that do nothing.
    ListPageControls& Controls();

  private:
    friend void Rebuild_List(IndexListPage&);
    friend void clearList(IndexListPage&);
    friend struct ListBuild;
    void setFind(bool on);
    void setListButton(bool on);

    ListPageControls none_;
    bool building_ = false;
    bool paintSuspended_ = false;
    bool findEnabled_ = true;
    bool listButtonEnabled_ = true;
};

// Builds both lists from the database now open (steps 1 to 9 with the deferred Enhance
// Data and Network Preferences of List_State 99 and 98). A build asked for while one
// runs is not started: the running build already reads the file afresh.
void Rebuild_List(IndexListPage& page);

// Timer2's tick: builds the list when List_State is 1. True when the timer is to stop.
bool timer2Tick(IndexListPage& page);

// Empties List1: a database was opened in place of another (Station::onListCleared).
void clearList(IndexListPage& page);

// The line to select on the list page: the first line ending in a tab and the number on
// show (Label22), or -1.
int lineToSelect(const QStringList& lines, const QString& label22);

// A list line's record number: the numeric value of the (at most 9) characters after its
// last tab; -1 for a line without a tab.
long long lineRecordNumber(const QString& line);

void Show_List_Page(IndexListPage& page);
void Show_Record_Page(IndexListPage& page);

// A double-click on a line of List1 (its text): shows that record on page 1.
void openChosenRecord(IndexListPage& page, const QString& line);

}  // namespace vt
