/*
 * Checks how an SQLite result code and message become the error number and text shown to the user.
 * A table pairs inputs with the exact expected result, and one test runs through it; a second test
 * covers the optional context argument. No database is opened, since the mapping works from its
 * arguments alone.
 */
#include "platform/error_map.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "qstring_printer.h"

using namespace vt;

namespace {

// One input pair, rc and message, with the number and full description it must give. The message
// matters as well as the code: both CHECK cases have the same rc, and the prefix in the
// constraint's name decides between them. So len:Surname gives FieldTooSmall and int:Record_Number
// gives TypeConversion, each naming the field after the colon.
struct ErrorCase {
    int rc;
    const char* message;
    int number;
    const char* description;
};

// Every code the engine turns into a number of its own, extended codes by their primary
// code, and the messages the file's named checks produce.
const ErrorCase kCases[] = {
    {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: People.Num", err::DuplicateKey,
     "The changes you requested to the table were not successful because they would create "
     "duplicate values in the index or primary key."},
    {SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: People.Row_Key", err::DuplicateKey,
     "The changes you requested to the table were not successful because they would create "
     "duplicate values in the index or primary key."},
    {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: len:Surname", err::FieldTooSmall,
     "The field 'Surname' is too small to accept the amount of data you attempted to add."},
    {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: int:Record_Number", err::TypeConversion,
     "Data type conversion error in field 'Record_Number'."},
    {SQLITE_BUSY, "database is locked", err::RowLocked,
     "Couldn't update; currently locked by another station."},
    {SQLITE_BUSY_SNAPSHOT, "database is locked", err::RowLocked,
     "Couldn't update; currently locked by another station."},
    {SQLITE_LOCKED, "database table is locked", err::RowLocked,
     "Couldn't update; currently locked by another station."},
    {SQLITE_FULL, "database or disk is full", err::DiskFull, "Not enough space on disk."},
    {SQLITE_IOERR_WRITE, "disk I/O error", err::DiskOrNetwork, "Disk or network error."},
    {SQLITE_IOERR_FSYNC, "disk I/O error", err::DiskOrNetwork, "Disk or network error."},
    {SQLITE_CANTOPEN, "unable to open database file", err::DiskOrNetwork, "Disk or network error."},
    {SQLITE_READONLY, "attempt to write a readonly database", err::ReadOnly,
     "Cannot update. Database or object is read-only."},
    {SQLITE_PERM, "access permission denied", err::ReadOnly,
     "Cannot update. Database or object is read-only."},
    {SQLITE_NOTADB, "file is not a database", err::CannotOpen,
     "Cannot open the file '/share/VANTROPE.MDB'. It is not a database this program "
     "recognizes."},
    {SQLITE_CORRUPT, "database disk image is malformed", err::Corrupt,
     "The database file is damaged."},
    {SQLITE_ERROR, "no such table: Nowhere", err::Generic, "no such table: Nowhere"},
    {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: People.Num", err::Generic,
     "NOT NULL constraint failed: People.Num"},
};

TEST(ErrorMapTest, EachResultCodeGivesItsNumberAndDescription) {
    for (const ErrorCase& c : kCases) {
        // Names the failing row by its message, since the assertions below are the same lines for
        // each case.
        SCOPED_TRACE(c.message);
        // The path is passed in each case, but only the description for SQLITE_NOTADB is expected
        // to quote it.
        const DbError e = mapSqliteError(c.rc, QString::fromUtf8(c.message),
                                         QStringLiteral("/share/VANTROPE.MDB"));
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.description(), QString::fromUtf8(c.description));
    }
}

// SQLITE_ERROR has no number of its own, so its raw message is passed on with the context and a
// colon before it. SQLITE_FULL has a fixed description, which must stay unchanged even when a
// context is given. The file path appears in neither.
TEST(ErrorMapTest, ContextLeadsAnUnnumberedMessageOnly) {
    const QString file = QStringLiteral("/share/VANTROPE.MDB");
    const QString context = QStringLiteral("/share/NEW.MDB");
    EXPECT_EQ(mapSqliteError(SQLITE_ERROR, QStringLiteral("no such column: X"), file, context)
                  .description(),
              QStringLiteral("/share/NEW.MDB: no such column: X"));
    EXPECT_EQ(mapSqliteError(SQLITE_FULL, QStringLiteral("database or disk is full"), file, context)
                  .description(),
              QStringLiteral("Not enough space on disk."));
}

}  // namespace
