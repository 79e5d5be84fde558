#pragma once

// The storing side shared by the imports: the Records columns they fill (from the record
// table, with the imports' widths), one record's values, and the writer that adds records with
// fresh numbers inside transactions.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "enhance/enhance_run.h"
#include "enhance/text_rules.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"
#include "platform/write_turns.h"
#include "store/record_table.h"
#include "store/schema.h"
#include "store/station.h"
#include "transfer/import.h"

namespace vt::importing {

// An import's values, one per column it may fill: every column of Records but
// Record_Number and Locked_Flag, in table order (the standard columns, then the ten extra
// fields).
constexpr int kStandardColumns = int(Column::Comments);
constexpr int kColumnCount = kStandardColumns + kExtraFieldCount;
constexpr int valueIndex(Column c) {
    return int(c) <= int(Column::Comments) ? int(c) - 1
                                           : int(c) - int(Column::ExtraField1) + kStandardColumns;
}
constexpr Column valueColumn(int i) {
    return i < kStandardColumns ? Column(i + 1) : extraField(i - kStandardColumns + 1);
}
constexpr int kTitle = valueIndex(Column::Title), kFirstName = valueIndex(Column::FirstName),
              kSurname = valueIndex(Column::Surname), kInitials = valueIndex(Column::Initials),
              kAddressLine1 = valueIndex(Column::AddressLine1),
              kCommentsColumn = valueIndex(Column::Comments);
// Characters an import keeps of a standard column's value.
inline int importCut(int i) {
    return recordColumn(valueColumn(i)).importCut;
}

struct Values {
    std::array<QString, kColumnCount> text;
    std::array<bool, kColumnCount> set{};
    void Put(int column, const QString& value) {
        text[size_t(column)] = value;
        set[size_t(column)] = true;
    }
    void PutFullname(const QString& value) {
        const NameParts parts = Normalise_Title(value);
        Put(kTitle, parts.title);
        Put(kFirstName, parts.forename);
        Put(kSurname, parts.surname);
        Put(kInitials, parts.initials);
    }
};

// The length of the extra field behind value i, from the Header row; 0 when not a number.
inline int extraWidth(const Station& station, int i) {
    return int(std::max(0LL, numericValue(station.header.lengths[size_t(i - kStandardColumns)])));
}

// Plain values: the cut comes first, so leading spaces use up width.
inline QString cutThenTrim(const QString& value, int width) {
    return trimSpaces(cutToWidth(value, width));
}

// A value of several lines spreads over the three street lines; the text after the last
// line break is kept only when it holds something.
inline void storeAddress(Values& v, const QString& value) {
    static const QString crlf = QStringLiteral("\r\n");
    const int width = importCut(kAddressLine1);  // the three lines have one width
    if (!value.contains(crlf)) {
        v.Put(kAddressLine1, cutThenTrim(value, width));
        return;
    }
    const QStringList pieces = value.split(crlf);
    int line = 0;
    for (qsizetype i = 0; i + 1 < pieces.size() && line < 3; ++i, ++line)
        v.Put(kAddressLine1 + line, cutToWidth(trimSpaces(pieces[i]), width));
    const QString rest = cutToWidth(trimSpaces(pieces.last()), width);
    if (!rest.isEmpty() && line < 3) v.Put(kAddressLine1 + line, rest);
}

// ---- storing ---------------------------------------------------------------------------

// No NUL is ever stored, whatever the source: each becomes a space, as a fixed-length
// record's filler does. Readers of the file (other programs, the C API) would cut the
// value there.
inline QString withoutNul(const QString& value) {
    if (!value.contains(QChar(0))) return value;
    QString out = value;
    out.replace(QChar(0), u' ');
    return out;
}

// Adds imported records inside transactions that the caller ends by time (CommitIfDue:
// about kImportCommitMs of work each, so other stations' saves wait at most that long).
// A failure loses nothing that was committed.
class RecordWriter {
  public:
    explicit RecordWriter(Station& station)
        : station_(station), db_(*station.db), numbers_(station) {
        // A dynaset of no rows to add through; only the rows added here join its key set.
        rs_ = db_.OpenTable(kRecordsTable, Criteria::Equals(columnName(Column::RecordNumber), 0));
        for (int i = 0; i < kColumnCount; ++i) {
            names_[size_t(i)] = columnName(valueColumn(i));
            widths_[size_t(i)] = i < kStandardColumns ? importCut(i) : extraWidth(station, i);
        }
    }
    ~RecordWriter() { db_.RollbackQuietly(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void Store(const Values& v) {
        if (!db_.InTransaction()) {
            db_.BeginTrans();
            opened_.start();
        }
        QString n = QStringLiteral("0");
        numbers_.Allocate(n);
        rs_->AddNew();
        for (;;) {  // the retry point after a number another station took
            rs_->SetField(QStringLiteral("Record_Number"), n);
            for (size_t i = 0; i < size_t(kColumnCount); ++i)
                rs_->SetField(names_[i], cutToWidth(withoutNul(v.text[i]), widths_[i]));
            try {
                rs_->Update();
                break;
            } catch (const DbError& e) {
                if (e.number() != err::DuplicateKey || !db_.InTransaction()) {
                    // The record is not stored: what was kept of the transaction is
                    // committed with counters that do not count it.
                    numbers_.GiveBack();
                    throw;
                }
                n = QStringLiteral("1");
                numbers_.Allocate(n);
            }
        }
        ++pending_;
    }
    void CommitIfDue() {
        if (!db_.InTransaction() || opened_.elapsed() < kImportCommitMs) return;
        Commit();
        Pause();
    }
    void Commit() {
        if (db_.InTransaction()) {
            numbers_.Flush();
            db_.CommitTrans();
        }
        committed_ += pending_;
        pending_ = 0;
    }
    // After a failure: keeps what the open transaction still holds when the file takes
    // it, else gives it up; the Header copy is read again as the file has it.
    void Salvage() {
        rs_->CancelUpdate();
        try {
            if (db_.InTransaction()) {
                numbers_.Flush();
                db_.CommitTrans();
                committed_ += pending_;
            }
        } catch (const DbError&) {
            db_.RollbackQuietly();
        }
        numbers_.Forget();
        pending_ = 0;
        try {
            station_.header.Refresh();
        } catch (const DbError&) {
        }
    }
    // After a failure: gives up the open transaction's records; committed ones stay. The
    // Header copy is read again as the file has it.
    void Rollback() {
        rs_->CancelUpdate();
        db_.RollbackQuietly();
        numbers_.Forget();
        pending_ = 0;
        try {
            station_.header.Refresh();
        } catch (const DbError&) {
        }
    }
    long long Pending() const { return pending_; }
    long long Stored() const { return committed_ + pending_; }
    long long Committed() const { return committed_; }

  private:
    void Pause() { giveWaitersATurn(station_.ui); }
    Station& station_;
    Database& db_;
    RecordNumberBlock numbers_;
    std::unique_ptr<Recordset> rs_;
    std::array<QString, kColumnCount> names_;
    std::array<int, kColumnCount> widths_{};
    QElapsedTimer opened_;
    long long pending_ = 0, committed_ = 0;
};

// Puts the pointer and the progress strip back however the import ends.
class ImportGuard {
  public:
    explicit ImportGuard(Station& station) : station_(station) {}
    ~ImportGuard() {
        clearProgress(station_);
        station_.ui.SetBusy(false);
    }
    ImportGuard(const ImportGuard&) = delete;
    ImportGuard& operator=(const ImportGuard&) = delete;

  private:
    Station& station_;
};

// Shows the strip only when its percentage moves.
class Progress {
  public:
    Progress(Station& station, qint64 total) : station_(station), total_(total) {}
    void Show(qint64 done);

  private:
    Station& station_;
    qint64 total_;
    int last_ = -1;
};

// The ends of a text import: a failed store (a full disk stops it with its message,
// anything else ends the program), a failed read (what was read before it stays), and the
// count message with `note` after it.
// After the message of a failure part-way: how many records the database kept.
void tellImportedBeforeFailure(Station& station, long long kept);
ImportOutcome storeFailed(Station& station, RecordWriter& writer, const DbError& e,
                          const ImportCount& onCount);
ImportOutcome readFailed(Station& station, RecordWriter& writer, const QString& fileName,
                         const ImportCount& onCount);
ImportOutcome finish(Station& station, RecordWriter& writer, const QString& note = {});

}  // namespace vt::importing
