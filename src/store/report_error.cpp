/*
 * Turns a database error into one notice for the user and decides whether the program goes on.
 * Both forms of reportFailure end in the one that takes a number, which gets its wording from
 * errorMessage and may finish in Station::EndProgram.
 */
#include "store/report_error.h"

#include "platform/db_error.h"
#include "store/station.h"

namespace vt {

// The routine and text appear only in the default wording; the listed numbers drop both.
QString errorMessage(int number, const QString& text, const QString& routine) {
    switch (number) {
        case 3043:
            return QStringLiteral("Network or Disk Error");
        case 61:
            return QStringLiteral("Insufficient disk space to complete operation");
        case 70:
            return QStringLiteral("Unable to write to disk.\nDisk may be write protected.");
        case 76:
            return QStringLiteral("Invalid drive or network location");
        case 3051:
            return QStringLiteral(
                "Unable to create database.\nPossible causes are:\n1.Insufficient disk space\n"
                "2.Disk is write protected\n3.Disk or network failure");
        case 3026:
            return QStringLiteral("Insufficient disk space perform operation");
        default:
            return QStringLiteral("Error Number : %1\nRoutine : %2\n%3")
                .arg(number)
                .arg(routine, text);
    }
}

void reportFailure(Station& station, const DbError& error, const QString& routine, bool fatal) {
    reportFailure(station, error.number(), error.description(), routine, fatal);
}

void reportFailure(Station& station, int number, const QString& text, const QString& routine,
                   bool fatal) {
    Ui& ui = station.ui;
    // Done first, so the busy state is already lifted while the notice is up.
    ui.SetBusy(false);
    if (number == err::RowLocked) {
        ui.Notice(QStringLiteral("The Current Record Is Locked By Another User."));
        // Leaves before the test of fatal, so a locked row never ends the program.
        return;
    }
    ui.Notice(errorMessage(number, text, routine));
    // Another station holding the database a while ends nothing: the user may try again.
    if (number == err::FileInUse) return;
    // EndProgram throws, so with fatal set nothing after the call runs in the caller.
    if (fatal) station.EndProgram();
}

}  // namespace vt
