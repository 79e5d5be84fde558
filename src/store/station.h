#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/engine.h"
#include "platform/location.h"
#include "platform/ui.h"
#include "store/record_table.h"

namespace vt {

// The edit boxes of the main window in the order of their numbers, as the record table
// (store/record_table.h) describes them: box name, column, the key name each box passes to
// Lock_Record, the most characters it takes, its page, and its label with the caption.
struct BoxDef {
    const char* box;
    const char* column;
    const char* keyName;
    int maxLength;  // 0 for the extra fields: their length comes from the Header row
    int page;
    const char* label;
    const char* caption;
};
inline constexpr int kBoxCount = 27;
inline constexpr int kTitleBox = 0, kForenameBox = 1, kSurnameBox = 2, kInitialsBox = 3,
                     kCompanyNameBox = 15, kCommentsBox = 16, kFirstExtraBox = 17;
const std::array<BoxDef, kBoxCount>& editBoxes();
// Index of the box for a column or key name, or -1.
int boxIndex(const QString& columnOrKey);

// What the main window shows of the record on show: the 27 boxes and the hidden labels.
struct EditBuffer {
    std::array<QString, kBoxCount> text;
    // The stored values as this station last showed or refreshed them; a save compares
    // the file with these to notice another station's change made meanwhile.
    std::array<QString, kBoxCount> shown;
    QString label22;  // Record_Number on show; empty for a new, unsaved record
    QString label17;  // full name shown on pages 2 and 3
    int page = 1;     // 1 names and address, 2 comments, 3 extra fields
    bool listPageShown = false;
};

inline const QString kHeaderTable = QStringLiteral("Header");

// The Header row as this station's data control holds it (Label20 .. Label42).
class HeaderBinding {
  public:
    void Bind(Database* db) { db_ = db; }
    bool Bound() const { return db_ != nullptr; }
    void Refresh();
    void UpdateRecord();
    // The Header columns Refresh reads, in its order.
    static const QStringList& Columns();

    QString label21;                   // Record_Count
    QString label20;                   // Next_Record_Number
    std::array<QString, 10> captions;  // Label23 .. Label32 (XF1 .. XF10)
    std::array<QString, 10> lengths;   // Label33 .. Label42 (XFL1 .. XFL10)

    // Label21 read as a number; text that is not a number counts as 0.
    long long RecordCount() const;

  private:
    Database* db_ = nullptr;
};

struct Settings {
    QString networkPath;  // Network_Path: folder of VANTROPE.MDB, ends in "/"
    QString helpPath;     // Help_Path
    QString addressFormat = QStringLiteral("1110");
    QString nameFormat = QStringLiteral("1111");
    QString sortSequence = QStringLiteral("Surname");
    int searchDisplay = 0;
    QString displayField1 = QStringLiteral("Full_Name");
    QString displayField2 = QStringLiteral("Company_Name");
    QString displayField3 = QStringLiteral("Telephone");
};

// List_State: where the one-at-a-time index list build stands. Handlers that run while the
// start-up build lets window events through leave their request here for it.
enum class ListState {
    Idle = 0,               // no build running or pending
    Pending = 1,            // the next Timer2 tick builds the list
    StartUpBuild = 2,       // the start-up build runs; two requests are deferred to it
    LocationDeferred = 98,  // Network Preferences chosen meanwhile: stop and change location
    EnhanceDeferred = 99,   // Enhance Data chosen meanwhile: stop, enhance and start again
};

// Thrown where the program ends at once after a fatal message.
struct ProgramEnded : std::runtime_error {
    ProgramEnded() : std::runtime_error("program ended") {}
};

// One running copy of the program: its database, cursor, Header copy, edit buffer and
// the process-wide values the procedures share. The window and the command line each
// own one; tests play several stations with several of them.
class Station {
  public:
    explicit Station(Ui& screen) : ui(screen) {}

    Ui& ui;
    QString iniFile;
    Settings settings;
    QString userLockTag;  // User_Lock_Tag
    ListState listState = ListState::Pending;
    int changingLocation = 0;            // Changing_Location
    bool recordLocked = false;           // Record_Locked
    std::unique_ptr<Database> db;        // Address_Db; its transactions are Address_Workspace's
    std::unique_ptr<Recordset> records;  // Address_Records
    HeaderBinding header;                // Data2
    EditBuffer buffer;                   // Edit_Buffer

    // Network_Path read as a location.
    Location NetworkLocation() const { return Location(settings.networkPath); }
    // The database file in the folder, or the server database the location names.
    QString DatabaseFile() const { return NetworkLocation().DatabasePath(); }
    Recordset& Records();

    // Hooks the window sets; all may stay empty.
    std::function<void()> onBufferChanged;   // boxes or labels changed by the program
    std::function<void()> onDatabaseOpened;  // extra-fields page and Header labels to redraw
    std::function<void()> onListCleared;     // List1 emptied by Open_Database
    std::function<void()> onEndProgram;      // end at once; default throws ProgramEnded
    std::function<void(int)> onFocusBox;     // put the keyboard focus into a box
    // The progress strip along the bottom edge; cleared (blank) by onProgressClear.
    std::function<void(const QString& text, double fraction)> onProgress;
    std::function<void()> onProgressClear;
    std::function<void(bool)> onWindowEnabled;  // long runs disable the window meanwhile
    std::function<void(const QString& folder)>
        onDatabaseCreated;                    // e.g. give the folder its help file
    std::function<void(QChar)> onListLetter;  // letter search over the index list

    void BufferChanged() {
        if (onBufferChanged) onBufferChanged();
    }
    [[noreturn]] void EndProgram();
};

// The progress strip text: prefix, the rounded percentage, "%)".
QString progressText(const QString& prefix, long long done, long long total);
// Draws the strip: "Rebuilding List (" and "Enhancing Data (" are the prefixes in use.
void Show_Progress(Station& station, const QString& prefix, long long done, long long total);
void clearProgress(Station& station);

}  // namespace vt
