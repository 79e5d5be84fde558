#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vt {

class Database;
class Station;

// What becomes of the keystroke that asked for a lock.
enum class KeyStroke {
    Keep,  // it goes into the box (the lock is held, or none was needed)
    Drop,  // refused, or the record was refreshed from the file instead
};

// The first keystroke in a stored record asks for its lock.
KeyStroke Lock_Record(Station& station, int keyCode, const QString& keyName);

// Gives up this station's lock on the record on show: clears Locked_Flag of the row with
// that record's number when it holds this station's tag. Silent when that fails.
void Release_Lock(Station& station);

// Re-reads all rows and puts the cursor back on the record on show. Returns false when
// that record is no longer in the file (another station deleted it).
bool Reposition_Record(Station& station);

// Lines "NUMBER<TAB>TAG" of every locked record, in cursor order.
QStringList lockedRecordLines(Station& station);

// Whether any record holds a lock; through the index of locked records where the database
// has one, so a book without locks is not read whole.
bool anyRecordLocked(Database& db);

// Wipes every lock, committing every 100 records; returns how many were wiped in batches
// that were committed (a failure is reported and ends the run).
// `onCommit` (tests) is told after each commit.
int clearAllLocks(Station& station, const std::function<void()>& onCommit = {});

QString lockedMessage(const QString& tag);
// A lock tag that is neither empty nor this station's own.
bool heldByAnotherStation(const Station& station, const QString& flag);
inline const QString kDeletedByOtherMessage =
    QStringLiteral("This record has been deleted by another user.");

}  // namespace vt
