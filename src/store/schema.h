#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "platform/records_query.h"

namespace vt {

class Database;
class Station;

inline const QString kNotUsed = QStringLiteral("#NOT USED#");

// Whether text (case aside) is a name that exports and imports give a standard field in any
// edition, or the import's discard target: an extra field's caption must not be one.
bool isStandardFieldLabel(const QString& text);

// The six steps that build a new database, in the order they run. Captions and lengths
// are the extra fields' as the create form left them.
std::vector<CreationStep> creationSteps(const std::array<QString, 10>& captions,
                                        const std::array<QString, 10>& lengths);
// The same steps in the engine's words, as databases have always been made.
QStringList creationStatements(const std::array<QString, 10>& captions,
                               const std::array<QString, 10>& lengths);

// Hands out the next record number. n = 0 on entry means a first attempt (the count goes
// up too); n > 0 a retry after a duplicate number (only the number advances). The
// counters move in one short transaction in the file, so stations adding at once never
// share a number nor lose a count; the station's Header copy then shows the file.
void Allocate_Record_Number(Station& station, QString& n);

// Allocate_Record_Number for many new records inside one write transaction that the
// caller holds open: the Header row is read at the first number and written once by
// Flush, before the caller commits. Other stations cannot see the Header in between, so
// the file ends exactly as with one Allocate_Record_Number per record, at a fraction of
// the cost (an import allocates a number per record).
class RecordNumberBlock {
  public:
    explicit RecordNumberBlock(Station& station) : station_(station) {}
    // Same contract as Allocate_Record_Number.
    void Allocate(QString& n);
    // Writes the counters handed out since the last Flush into the Header row and the
    // station's copy. Call inside the transaction, before committing it.
    void Flush();
    // After a rollback: what was handed out is gone with it.
    void Forget() { loaded_ = false; }
    // The last number handed out was not stored: it is taken back, and with it the count
    // its first attempt added, so that the counters committed match the rows.
    void GiveBack() {
        if (!loaded_) return;
        --next_;
        --count_;
    }

  private:
    Station& station_;
    bool loaded_ = false;
    long long next_ = 0, count_ = 0;
};

// Lowers Record_Count by one in the file after a deletion, the same way.
void lowerRecordCount(Station& station);

// The index of locked records, made with a new database: a book without locks answers
// "any locks?" without being read whole.
void makeLockedRecordsIndex(Database& db);

}  // namespace vt
