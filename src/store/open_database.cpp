#include "store/open_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "platform/db_error.h"
#include "platform/ini.h"
#include "platform/location_text.h"
#include "store/create_database.h"
#include "store/record_table.h"
#include "store/report_error.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

SortOrder recordsOrder(const QString& sortSequence) {
    QString order = sortSequence;
    if (sortSequence.toUpper() != QLatin1String("SURNAME")) order += QLatin1String(",Surname");
    return parseSortOrder(order);
}

namespace {
// The rows Address_Records is narrowed to by a job of one record (narrowRecords).
QString gRecordsOnly;
}  // namespace

// Kept for the whole process, not for one station, and read at the next openSteps; a cursor
// already open keeps its rows. The text is put after WHERE unchanged, so it must be a complete
// condition without that word.
void narrowRecords(const QString& criteria) {
    gRecordsOnly = criteria;
}

QString folderWithSeparator(const QString& folder) {
    return Location(folder).NetworkPath();
}

namespace {

// `reason`, when known, is one line under the message saying why the database could not be
// used.
OpenResult giveUp(Station& station, const QString& reason = {}) {
    QString text = QStringLiteral("Without a database Vantrope is unable to continue.");
    if (!reason.isEmpty()) text += u'\n' + reason;
    station.ui.Message(text, Buttons::Ok, Icon::Critical);
    return OpenResult::GaveUp;
}

const QString kNoProgramTables = QStringLiteral("the database holds no Vantrope tables");

// Why a server location could not be used, in one line: the connection's own reason, or
// that the database is not one of the program's. A folder's reasons are in its questions.
QString serverReason(const Station& station, const DbError& e) {
    if (!station.NetworkLocation().IsServer()) return {};
    if (e.number() == err::FileNotFound || e.number() == err::TableNotFound)
        return kNoProgramTables;
    return e.description().simplified();
}

// The recordset goes first because it was opened from the database. db is tested before Close, so
// this may be called with nothing open, as at the first open or a second time on the way out.
void closeDatabase(Station& station) {
    station.records.reset();
    if (station.db) station.db->Close();
    station.db.reset();
    station.header.Bind(nullptr);
}

// Whether an opened file is one the program made: both tables, and the Header row.
// Tables of those names made by something else, with other columns, are not.
bool holdsProgramTables(Database& db) {
    const QStringList tables = db.Tables();
    if (!tables.contains(kRecordsTable, Qt::CaseInsensitive) ||
        !tables.contains(kHeaderTable, Qt::CaseInsensitive))
        return false;
    static const QStringList recordsColumns = [] {
        QStringList c;
        for (Column k :
             {Column::RecordNumber, Column::Surname, Column::CompanyName, Column::LockedFlag})
            c << columnName(k);
        return c + columnNames(extraField(1), extraField(kExtraFieldCount));
    }();
    auto has = [&db](const QString& table, const QStringList& wanted) {
        const QStringList columns = db.Columns(table);
        return std::all_of(wanted.begin(), wanted.end(), [&columns](const QString& c) {
            return columns.contains(c, Qt::CaseInsensitive);
        });
    };
    if (!has(kRecordsTable, recordsColumns) || !has(kHeaderTable, HeaderBinding::Columns()))
        return false;
    // Tables the program did not make lack its row key; the Header row is read at the open.
    return db.HasRowKey(kRecordsTable) && db.HasRowKey(kHeaderTable);
}

// The open itself (steps 3 to 10); throws the engine's error, 3078 for a file that does
// not hold the program's tables.
void openSteps(Station& station) {
    closeDatabase(station);
    // The Header row is read next: a server sends that read with its tables' own.
    station.db = Database::Open(station.DatabaseFile(), {kHeaderTable, HeaderBinding::Columns()});
    if (!holdsProgramTables(*station.db))
        throw DbError(
            err::TableNotFound,
            QStringLiteral("%1 does not hold the address tables.").arg(station.DatabaseFile()));
    // The Header row first: a database without it is not one the program made.
    station.header.Bind(station.db.get());
    try {
        station.header.Refresh();
    } catch (const DbError& e) {
        if (e.number() != err::NoCurrentRecord) throw;
        station.header.Bind(nullptr);
        throw DbError(
            err::TableNotFound,
            QStringLiteral("%1 does not hold the address tables.").arg(station.DatabaseFile()));
    }
    if (station.onListCleared) station.onListCleared();
    if (gRecordsOnly == kNoStoredRecord) {
        station.records = station.db->OpenEmptyRecordset(kRecordsTable);
        return;
    }
    station.records = station.db->OpenTable(kRecordsTable, Criteria(gRecordsOnly),
                                            recordsOrder(station.settings.sortSequence));
    try {
        station.records->MoveFirst();
    } catch (const DbError&) {
        // An empty database is no failure.
    }
}

// Renames a file the program cannot use so that a new database can take its name; the
// new name says what it is and when it was put aside. Empty when it could not be renamed.
QString keepAside(const QString& file) {
    // The ending follows the whole file name, so the file stays in its folder and a plain rename
    // is enough.
    const QString stem = file + QStringLiteral(".unusable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second file put aside within the same second gets "-2", and so on up to "-99"; names
    // already taken are passed over, so an earlier kept file is not replaced. The rename is tried
    // once: its failure gives the empty result, not the next number.
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (QFile::exists(aside)) continue;
        return QFile::rename(file, aside) ? aside : QString();
    }
    return {};
}

}  // namespace

OpenResult Open_Database(Station& station) {
    Ui& ui = station.ui;
    ui.SetBusy(true);
    ui.ProcessEvents();
    for (;;) {  // (Start)
        bool restart = false;
        while (!restart) {  // (Open)
            try {
                openSteps(station);
                if (station.onDatabaseOpened) station.onDatabaseOpened();
                return OpenResult::Opened;
            } catch (const DbError& e) {
                ui.SetBusy(false);
                const QString path = shownLocation(station.settings.networkPath);
                const int n = e.number();
                const QString reason = serverReason(station, e);
                auto chooseNewLocation = [&]() -> bool {
                    if (Net_Locn(station)) return true;
                    giveUp(station, reason);
                    return false;
                };
                if (n == err::FileNotFound) {
                    if (ui.AskYesNo(QStringLiteral(
                            "Database does not exist.\nDo you wish to create one?"))) {
                        Create_New_Database(station);
                        restart = true;
                        continue;
                    }
                    if (station.changingLocation == 1) return OpenResult::CreateDeclined;
                    return giveUp(station, reason);
                }
                if (n == err::TableNotFound && !reason.isEmpty()) {
                    // Another program's tables on a server: nothing to set aside or create
                    // over; the user is told what is there.
                    closeDatabase(station);
                    if (station.changingLocation == 1) return OpenResult::CreateDeclined;
                    return giveUp(station, reason);
                }
                if (n == err::TableNotFound) {
                    // Never deleted: the user's file is kept under another name.
                    const QString file = station.DatabaseFile();
                    if (ui.AskYesNo(
                            QStringLiteral("%1 is not a Vantrope database: it does not hold the "
                                           "address tables.\nDo you wish to keep it under "
                                           "another name and create a new database?")
                                .arg(file))) {
                        closeDatabase(station);
                        const QString aside = keepAside(file);
                        if (!aside.isEmpty()) {
                            ui.Notice(
                                QStringLiteral("The unusable file has been kept as %1").arg(aside));
                            Create_New_Database(station);
                            restart = true;
                            continue;
                        }
                        if (!QFile::exists(file)) {  // another station moved it meanwhile
                            restart = true;
                            continue;
                        }
                        ui.Notice(QStringLiteral("%1 could not be renamed").arg(file));
                    }
                    closeDatabase(station);
                    if (station.changingLocation == 1) return OpenResult::CreateDeclined;
                    return giveUp(station);
                }
                if (n == err::InvalidPath) {
                    ui.Notice(QStringLiteral(
                                  "The path %1 is no longer valid. Please specify the new path")
                                  .arg(path));
                    if (!chooseNewLocation()) return OpenResult::GaveUp;
                    continue;
                }
                if (n == err::CannotOpen || n == err::FileInUse) {
                    const QString question =
                        n == err::CannotOpen
                            ? QStringLiteral(
                                  "Unable to open database in %1\nDo you wish to specify a new "
                                  "database path")
                                  .arg(path)
                            : QStringLiteral(
                                  "The Database in %1 is locked by another User\nDo you wish to "
                                  "specify a new database path")
                                  .arg(path);
                    const Answer a = ui.Message(question, Buttons::YesNoCancel, Icon::Critical);
                    if (a == Answer::Yes) {
                        if (!chooseNewLocation()) return OpenResult::GaveUp;
                        continue;
                    }
                    if (a == Answer::No &&
                        ui.Message(
                            QStringLiteral(
                                "Please rectify problem with %1 and then press RETRY button.")
                                .arg(path),
                            Buttons::RetryCancel, Icon::Critical) == Answer::Retry)
                        continue;
                    return giveUp(station, reason);
                }
                reportFailure(station, e, QStringLiteral("Open_Database"), true);
                // Only the two multi-user conflicts come back here: the open did not happen.
                return giveUp(station, reason);
            }
        }
    }
}

bool Net_Locn(Station& station) {
    return station.ui.LocationDialog(station.settings.networkPath, [&station](QString& text) {
        return netLocnOk(station, text);
    });
}

// The name is 12 characters long and is matched in any case: "/data/book/vantrope.mdb" gives
// "/data/book/", with the separator kept.
QString netLocnBrowseReply(const QString& reply) {
    if (reply.right(12).toUpper() == QLatin1String("VANTROPE.MDB"))
        return reply.left(reply.size() - 12);
    return reply;
}

namespace {

// A server location is accepted when its database opens; one without the program's
// tables is offered for creation, as an empty folder is.
template <class Restore>
bool serverLocationOk(Station& station, Restore& restore) {
    Ui& ui = station.ui;
    const QString path = station.settings.networkPath;
    const QString shown = shownLocation(path);
    for (;;) {
        int failure = 0;
        try {
            Database::Open(station.DatabaseFile());
        } catch (const DbError& e) {
            failure = e.number();
        }
        if (failure == 0) {
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), path,
                      station.iniFile);
            ui.SetBusy(false);
            return true;
        }
        if (failure == err::FileNotFound) {
            if (!ui.AskYesNo(
                    QStringLiteral("Database does not exist.\nDo you wish to create one?")))
                return restore();
            if (Create_New_Database(station) == CreateResult::Failed) return restore();
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), path,
                      station.iniFile);
            ui.SetBusy(false);
            return true;
        }
        if (ui.Message(QStringLiteral("Unable to open database in %1\nDo you wish to specify a "
                                      "new database path")
                           .arg(shown),
                       Buttons::YesNo, Icon::Critical) == Answer::Yes)
            return restore();
        if (ui.Message(QStringLiteral("Please rectify problem with %1 and then press RETRY button.")
                           .arg(shown),
                       Buttons::RetryCancel, Icon::Critical) != Answer::Retry)
            return restore();
    }
}

}  // namespace

bool netLocnOk(Station& station, QString& text) {
    Ui& ui = station.ui;
    const QString old = station.settings.networkPath;
    auto restore = [&]() {
        text = old;
        station.settings.networkPath = old;
        return false;
    };
    // Step 1: the new folder, made the current folder.
    station.settings.networkPath = folderWithSeparator(text);
    if (station.NetworkLocation().IsServer()) return serverLocationOk(station, restore);
    {
        QString folder = station.settings.networkPath;
        if (folder.size() > 1) folder.chop(1);
        if (!QDir::setCurrent(folder)) {
            reportFailure(station, err::PathNotFound, QStringLiteral("Path not found"),
                          QStringLiteral("Net_Locn"), false);
            return restore();
        }
    }
    for (;;) {
        // Step 3: is the file there and may we read it? Tested without opening a descriptor,
        // which would drop this process's locks on a database it has open.
        const QByteArray file = QFile::encodeName(station.DatabaseFile());
        struct stat st {};
        const bool exists = ::stat(file.constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (exists && ::access(file.constData(), R_OK) == 0) {
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"),
                      station.settings.networkPath, station.iniFile);
            ui.SetBusy(false);
            return true;
        }
        if (exists) {  // there but refused: held or locked away from us
            const QString path = station.settings.networkPath;
            if (ui.Message(QStringLiteral("The Database in %1 is locked by another User\nDo you "
                                          "wish to specify a new database path")
                               .arg(path),
                           Buttons::YesNo, Icon::Critical) == Answer::Yes)
                return restore();
            if (ui.Message(
                    QStringLiteral("Please rectify problem with %1 and then press RETRY button.")
                        .arg(path),
                    Buttons::RetryCancel, Icon::Critical) == Answer::Retry)
                continue;
            return restore();
        }
        if (ui.AskYesNo(QStringLiteral("Database does not exist.\nDo you wish to create one?"))) {
            if (Create_New_Database(station) == CreateResult::Failed) return restore();
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"),
                      station.settings.networkPath, station.iniFile);
            ui.SetBusy(false);
            return true;
        }
        return restore();
    }
}

}  // namespace vt
