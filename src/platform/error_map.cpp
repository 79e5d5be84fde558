#include "platform/error_map.h"

#include <sqlite3.h>

namespace vt {

DbError mapSqliteError(int rc, const QString& message, const QString& file,
                       const QString& context) {
    switch (rc) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return DbError(
                err::DuplicateKey,
                QStringLiteral("The changes you requested to the table were not successful because "
                               "they would create duplicate values in the index or primary key."));
        case SQLITE_CONSTRAINT_CHECK: {
            // The table's checks are named "len:COLUMN" and "int:COLUMN".
            const int colon = int(message.lastIndexOf(u':'));
            const QString field = colon >= 0 ? message.mid(colon + 1) : QString();
            if (message.contains(QLatin1String("int:")))
                return DbError(
                    err::TypeConversion,
                    QStringLiteral("Data type conversion error in field '%1'.").arg(field));
            return DbError(
                err::FieldTooSmall,
                QStringLiteral("The field '%1' is too small to accept the amount of data you "
                               "attempted to add.")
                    .arg(field));
        }
        default:
            break;
    }
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbError(err::RowLocked,
                           QStringLiteral("Couldn't update; currently locked by another station."));
        case SQLITE_FULL:
            return DbError(err::DiskFull, QStringLiteral("Not enough space on disk."));
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return DbError(err::DiskOrNetwork, QStringLiteral("Disk or network error."));
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return DbError(err::ReadOnly,
                           QStringLiteral("Cannot update. Database or object is read-only."));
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
