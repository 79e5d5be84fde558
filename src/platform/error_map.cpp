/*
 * Turns store failures into the program's numbered errors with fixed wording. engineError builds
 * the text for a known number; mapSqliteError works out the number from a SQLite result code and
 * hands the common ones to engineError, building the rest itself. It compares the whole extended
 * code first, since only that tells one constraint from another, then the primary code alone. Both
 * return the DbError rather than throw it.
 */
#include "platform/error_map.h"

#include <sqlite3.h>

#include "platform/engine.h"
#include "platform/location.h"

namespace vt {

DbError engineError(int number, const QString& field) {
    switch (number) {
        case err::DuplicateKey:
            return DbError(
                number,
                QStringLiteral("The changes you requested to the table were not successful because "
                               "they would create duplicate values in the index or primary key."));
        case err::TypeConversion:
            return DbError(number,
                           QStringLiteral("Data type conversion error in field '%1'.").arg(field));
        case err::FieldTooSmall:
            return DbError(number,
                           QStringLiteral("The field '%1' is too small to accept the amount of "
                                          "data you attempted to add.")
                               .arg(field));
        case err::RowLocked:
            return DbError(number,
                           QStringLiteral("Couldn't update; currently locked by another station."));
        case err::FileInUse:  // `field` names the location, shown without a password
            // Both values go in with one arg call, so a "%2F" inside a percent-encoded location is
            // not taken for the second placeholder. Location looks only at the scheme here, which
            // masking a password leaves in place.
            return DbError(number,
                           QStringLiteral("Couldn't use '%1'; %2 already in use.")
                               .arg(field, Location(field).IsServer() ? QLatin1String("database")
                                                                      : QLatin1String("file")));
        case err::DiskFull:
            return DbError(number, QStringLiteral("Not enough space on disk."));
        case err::DiskOrNetwork:
            return DbError(number, QStringLiteral("Disk or network error."));
        case err::ReadOnly:
            return DbError(number,
                           QStringLiteral("Cannot update. Database or object is read-only."));
        case err::DatabaseExists:
            return DbError(number, QStringLiteral("Database already exists."));
        // A number without wording of its own takes `field` as the whole message.
        default:
            return DbError(number, field);
    }
}

DbError mapSqliteError(int rc, const QString& message, const QString& file,
                       const QString& context) {
    switch (rc) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return engineError(err::DuplicateKey);
        case SQLITE_CONSTRAINT_CHECK: {
            // The table's checks are named "len:COLUMN" and "int:COLUMN".
            const int colon = int(message.lastIndexOf(u':'));
            // "CHECK constraint failed: int:Qty" gives "Qty" and, through the "int:" test below, a
            // type conversion error; with no colon the field name stays empty.
            const QString field = colon >= 0 ? message.mid(colon + 1) : QString();
            if (message.contains(QLatin1String("int:")))
                return engineError(err::TypeConversion, field);
            return engineError(err::FieldTooSmall, field);
        }
        default:
            break;
    }
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
    // SQLITE_IOERR. Constraints not matched above, such as NOT NULL, end in the default case with
    // SQLite's own message.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return engineError(err::RowLocked);
        case SQLITE_FULL:
            return engineError(err::DiskFull);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return engineError(err::DiskOrNetwork);
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return engineError(err::ReadOnly);
        case SQLITE_NOTADB:
            return DbError(
                err::CannotOpen,
                QStringLiteral(
                    "Cannot open the file '%1'. It is not a database this program recognizes.")
                    .arg(file));
        case SQLITE_CORRUPT:
            return DbError(err::Corrupt, QStringLiteral("The database file is damaged."));
        default:
            return DbError(err::Generic,
                           context.isEmpty() ? message : context + QLatin1String(": ") + message);
    }
}

}  // namespace vt
