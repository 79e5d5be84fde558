// Every write path of the program under a full disk, a failing disk and a file another
// station keeps locked. Each operation is first run once with the file layer only counting
// its calls; then, for each kind of failure, the walk fails call 1, 2, ... up to that count,
// each time on a fresh copy of the same file, and asks afterwards: was the right message
// said, is the file sound, is every row either fully written or untouched, does the header
// count still equal the rows, and can the station (or, after a fatal save, a new one) carry on.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "enhance/enhance_run.h"
#include "file_integrity.h"
#include "platform/db_error.h"
#include "platform/engine_internal.h"
#include "platform/fault_vfs.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/save.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

const QString kDiskFull = QStringLiteral("Insufficient disk space perform operation");
const QString kDiskError = QStringLiteral("Network or Disk Error");
const QString kLockedByOther = QStringLiteral("The Current Record Is Locked By Another User.");

const QString kTag = QStringLiteral("ALICE");
const QString kOtherTag = QStringLiteral("BOB");
constexpr int kShownRecord = 3;  // the record the single-record operations work on

// Short, so that a lasting busy gives up quickly; a single busy is still waited out.
constexpr int kBusyTimeoutMs = 25;

struct Fault {
    const char* name;
    FaultCall call;
    int rc;
    FaultPersist persist;
    QString message;  // empty: the engine waits the failure out and nothing may show
};

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults{
        {"DiskFull", FaultCall::Write, SQLITE_FULL, FaultPersist::Once, kDiskFull},
        {"DiskStaysFull", FaultCall::Write, SQLITE_FULL, FaultPersist::FromNOn, kDiskFull},
        {"WriteError", FaultCall::Write, SQLITE_IOERR_WRITE, FaultPersist::Once, kDiskError},
        {"SyncError", FaultCall::Sync, SQLITE_IOERR_FSYNC, FaultPersist::Once, kDiskError},
        {"JournalDeleteError", FaultCall::Delete, SQLITE_IOERR_DELETE, FaultPersist::Once,
         kDiskError},
        {"BusyOnce", FaultCall::Lock, SQLITE_BUSY, FaultPersist::Once, QString()},
        {"BusyFromN", FaultCall::Lock, SQLITE_BUSY, FaultPersist::FromNOn, kLockedByOther},
    };
    return faults;
}

// ---- The file as another station would find it ------------------------------------------

struct FileState {
    QStringList rows;  // every Records row, by number
    QString header;    // the Header row
    long long recordCount = -1, nextNumber = -1, rowCount = -1;
    QString error;  // the file could not be read
    bool operator==(const FileState& o) const { return rows == o.rows && header == o.header; }
};

// A plain connection straight on the layer below the faults: never counted, never failed. Opening
// it rolls back a transaction a failed station left behind in the journal, as any station would.
class Reader {
  public:
    Reader(const QString& path, const char* vfs) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            vfs) != SQLITE_OK)
            error_ = QStringLiteral("cannot open the file");
        sqlite3_busy_timeout(db_, 1000);
    }
    ~Reader() { sqlite3_close_v2(db_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Rows of a query, each as its values joined by '|'.
    QStringList Query(const char* sql) {
        QStringList out;
        if (!error_.isEmpty()) return out;
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = SQLITE_ROW;
        while (rc == SQLITE_ROW && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            QStringList values;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                values << (sqlite3_column_type(s, i) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(
                                     reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
            out << values.join(u'|');
        }
        if (rc != SQLITE_DONE)
            error_ = QStringLiteral("%1: %2").arg(QLatin1String(sql),
                                                  QString::fromUtf8(sqlite3_errmsg(db_)));
        sqlite3_finalize(s);
        return out;
    }
    const QString& Error() const { return error_; }

  private:
    sqlite3* db_ = nullptr;
    QString error_;
};

// ---- The suite's file layer and template files -------------------------------------------

FaultVfs* gVfs = nullptr;

enum Template { kSmall, kMessy, kLocked, kTemplates };
SharedFolder* gTemplates[kTemplates] = {};

QString surnameOf(int i) {
    return QStringLiteral("SURNAME%1").arg(i, 3, 10, QLatin1Char('0'));
}

FileState Snapshot(const QString& path) {
    Reader r(path, gVfs->Below()->zName);
    FileState s;
    s.rows = r.Query("SELECT * FROM Records ORDER BY Record_Number, Row_Key");
    const QStringList header = r.Query("SELECT * FROM Header");
    s.header = header.value(0);
    const QStringList counts = r.Query(
        "SELECT (SELECT Record_Count FROM Header), (SELECT Next_Record_Number FROM "
        "Header), (SELECT count(*) FROM Records)");
    const QStringList c = counts.value(0).split(u'|');
    if (c.size() == 3) {
        s.recordCount = c[0].toLongLong();
        s.nextNumber = c[1].toLongLong();
        s.rowCount = c[2].toLongLong();
    }
    s.error = r.Error();
    return s;
}

// Record numbers whose rows differ between two states (at most a few), for the report.
QString Differences(const FileState& a, const FileState& b) {
    auto byNumber = [](const QStringList& rows) {
        std::map<QString, QString> m;
        for (const QString& row : rows) m[row.section(u'|', 1, 1)] += row;
        return m;
    };
    const auto ma = byNumber(a.rows), mb = byNumber(b.rows);
    QStringList numbers;
    for (const auto& [n, row] : ma)
        if (!mb.count(n) || mb.at(n) != row) numbers << n;
    for (const auto& [n, row] : mb)
        if (!ma.count(n)) numbers << n;
    QString out;
    if (numbers.size() > 6) {
        out = QStringLiteral("%1 rows").arg(numbers.size());
    } else if (!numbers.isEmpty()) {
        out = QStringLiteral("rows %1").arg(numbers.join(u','));
    }
    if (a.header != b.header)
        out += out.isEmpty() ? QStringLiteral("header") : QStringLiteral(" and header");
    return out.isEmpty() ? QStringLiteral("nothing") : out;
}

QString Describe(const FileState& s) {
    if (!s.error.isEmpty()) return QStringLiteral("unreadable (%1)").arg(s.error);
    return QStringLiteral("Record_Count %1, Next_Record_Number %2, rows %3")
        .arg(s.recordCount)
        .arg(s.nextNumber)
        .arg(s.rowCount);
}

QString Said(const std::vector<QString>& texts) {
    QStringList out;
    for (QString t : texts) out << u'"' + t.replace(u'\n', QLatin1String("\\n")) + u'"';
    return out.isEmpty() ? QStringLiteral("nothing") : out.join(QLatin1String(", "));
}

// ---- One station on one copy of a template ------------------------------------------------

struct Case {
    SharedFolder folder;
    std::unique_ptr<TestStation> station;
    bool opened = false;

    explicit Case(Template t) {
        QFile::copy(gTemplates[t]->path(), folder.path());
        station = std::make_unique<TestStation>(folder, kTag);
        opened = station->Open();
    }
    QString Path() const { return folder.path(); }
    Station& st() { return station->station; }
    size_t Said() const { return station->ui.said.size(); }
    std::vector<QString> SaidSince(size_t from) const {
        std::vector<QString> out;
        for (size_t i = from; i < station->ui.said.size(); ++i)
            out.push_back(station->ui.said[i].text);
        return out;
    }
    // The program has ended: its connection goes, as it would with the process.
    void End() {
        st().records.reset();
        st().db.reset();
    }
    // A new copy of the program started on the same file by the same user.
    void Restart() {
        station.reset();
        station = std::make_unique<TestStation>(folder, kTag);
        opened = station->Open();
    }
};

void Show(Station& s, int number) {
    s.buffer.label22 = QString::number(number);
    Reposition_Record(s);
    Display_Record(s);
}

// ---- The operations -----------------------------------------------------------------------

using Problems = QStringList;
using OnCommit = std::function<void()>;

struct Operation {
    const char* name;
    Template file;
    bool fatal;  // its engine failures end the program (Save_Record)
    // A busy file during its first search counts as "no locks found": nothing is written
    // and nothing is said (the Clear Locks OK).
    bool quietWhenFirstSearchBusy;
    std::function<void(Case&)> prepare;
    std::function<void(Case&, const OnCommit&)> run;
    // After the walk's failure: what the user does next, and what must then hold.
    std::function<void(Case&, bool ended, const FileState& success, Problems&)> next;
};

void expectQuiet(Case& c, size_t from, const char* what, Problems& p) {
    const auto said = c.SaidSince(from);
    if (!said.empty()) p << QStringLiteral("%1 said %2").arg(QLatin1String(what), Said(said));
}

void expectCountsAgree(Case& c, const char* what, Problems& p) {
    const FileState s = Snapshot(c.Path());
    if (!s.error.isEmpty() || s.recordCount != s.rowCount)
        p << QStringLiteral("after %1: %2").arg(QLatin1String(what), Describe(s));
}

int RowsWith(const QString& path, const QString& surname) {
    int n = 0;
    for (const QString& row : Snapshot(path).rows)
        if (row.section(u'|', 4, 4) == surname) ++n;
    return n;
}

QString FieldOf(const QString& path, int number, int column) {
    for (const QString& row : Snapshot(path).rows)
        if (row.section(u'|', 1, 1) == QString::number(number))
            return row.section(u'|', column, column);
    return QStringLiteral("<no row>");
}
// Positions in a Records row as the snapshot reads it (Row_Key first).
constexpr int kColSurname = 4, kColComments = 18, kColLockedFlag = 19;

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops{
        {"SaveNew", kSmall, true, false,
         [](Case& c) {
             New_Record(c.st());
             c.st().buffer.text[kTitleBox] = QStringLiteral("Ms");
             c.st().buffer.text[kSurnameBox] = QStringLiteral("Newman");
             c.st().buffer.text[kCommentsBox] = QStringLiteral("Typed before the failure");
         },
         [](Case& c, const OnCommit&) { Save_Record(c.st()); },
         [](Case& c, bool ended, const FileState&, Problems& p) {
             if (ended) {
                 c.Restart();
                 const size_t from = c.Said();
                 const QString n = c.station->Add({{kSurnameBox, QStringLiteral("Fresh")}});
                 expectQuiet(c, from, "a new station's save", p);
                 if (n.isEmpty() || RowsWith(c.Path(), QStringLiteral("Fresh")) != 1)
                     p << QStringLiteral("a new station could not save a record");
             } else {
                 // The user presses Save again.
                 const size_t from = c.Said();
                 Save_Record(c.st());
                 expectQuiet(c, from, "saving again", p);
                 const int copies = RowsWith(c.Path(), QStringLiteral("Newman"));
                 if (copies != 1)
                     p << QStringLiteral("saving again left %1 copies of the record").arg(copies);
             }
             expectCountsAgree(c, "the next save", p);
         }},
        {"SaveStored", kSmall, true, false,
         [](Case& c) {
             Show(c.st(), kShownRecord);
             c.station->Type(kSurnameBox, u'x');
             c.st().buffer.text[kSurnameBox] = QStringLiteral("Changed");
             c.st().buffer.text[kCommentsBox] = QStringLiteral("Rewritten");
         },
         [](Case& c, const OnCommit&) { Save_Record(c.st()); },
         [](Case& c, bool ended, const FileState&, Problems& p) {
             QString expected = QStringLiteral("Changed");
             if (ended) {
                 // The same user starts again and makes the change once more.
                 c.Restart();
                 Show(c.st(), kShownRecord);
                 const size_t from = c.Said();
                 if (!c.station->Type(kSurnameBox, u'x') || !c.st().recordLocked)
                     p << QStringLiteral("a new station could not lock the record");
                 expected = QStringLiteral("Again");
                 c.st().buffer.text[kSurnameBox] = expected;
                 Save_Record(c.st());
                 expectQuiet(c, from, "a new station's lock and save", p);
             } else {
                 const size_t from = c.Said();
                 Save_Record(c.st());
                 expectQuiet(c, from, "saving again", p);
                 if (FieldOf(c.Path(), kShownRecord, kColComments) != QStringLiteral("Rewritten"))
                     p << QStringLiteral("saving again did not store the comments");
             }
             if (FieldOf(c.Path(), kShownRecord, kColSurname) != expected ||
                 !FieldOf(c.Path(), kShownRecord, kColLockedFlag).isEmpty())
                 p << QStringLiteral("the next save did not store the record");
         }},
        {"Delete", kSmall, false, false, [](Case& c) { Show(c.st(), kShownRecord); },
         [](Case& c, const OnCommit&) { Delete_Record(c.st()); },
         [](Case& c, bool, const FileState&, Problems& p) {
             size_t from = c.Said();
             // A record still in the file can be deleted again.
             if (FieldOf(c.Path(), kShownRecord, 0) != QStringLiteral("<no row>")) {
                 Show(c.st(), kShownRecord);
                 Delete_Record(c.st());
                 expectQuiet(c, from, "deleting again", p);
                 if (FieldOf(c.Path(), kShownRecord, 0) != QStringLiteral("<no row>"))
                     p << QStringLiteral("deleting again left the record");
             }
             from = c.Said();
             const QString n = c.station->Add({{kSurnameBox, QStringLiteral("Fresh")}});
             expectQuiet(c, from, "the next save", p);
             if (n.isEmpty()) p << QStringLiteral("the next save stored nothing");
             expectCountsAgree(c, "the next delete and save", p);
         }},
        {"Lock", kSmall, false, false, [](Case& c) { Show(c.st(), kShownRecord); },
         [](Case& c, const OnCommit&) { c.station->Type(kSurnameBox, u'x'); },
         [](Case& c, bool, const FileState&, Problems& p) {
             const size_t from = c.Said();
             if (!c.st().recordLocked) c.station->Type(kSurnameBox, u'y');
             if (!c.st().recordLocked || FieldOf(c.Path(), kShownRecord, kColLockedFlag) != kTag)
                 p << QStringLiteral("the next keystroke did not take the lock");
             Save_Record(c.st());
             expectQuiet(c, from, "the next lock and save", p);
             if (!FieldOf(c.Path(), kShownRecord, kColLockedFlag).isEmpty())
                 p << QStringLiteral("the next save left the lock");
         }},
        {"Enhance", kMessy, false, false, [](Case& c) { Show(c.st(), 1); },
         [](Case& c, const OnCommit& onCommit) {
             Enhance_Data(c.st(), [&](long long) {
                 if (onCommit) onCommit();
             });
         },
         [](Case& c, bool, const FileState& success, Problems& p) {
             const size_t from = c.Said();
             const EnhanceOutcome again = Enhance_Data(c.st());
             expectQuiet(c, from, "the next run", p);
             if (again.result != EnhanceOutcome::Result::Completed)
                 p << QStringLiteral("the next run did not complete");
             const FileState s = Snapshot(c.Path());
             if (!(s == success))
                 p << QStringLiteral("after the next run the file differs from a clean run in %1")
                          .arg(Differences(s, success));
         }},
        {"ClearLocks", kLocked, false, true, [](Case&) {},
         [](Case& c, const OnCommit& onCommit) {
             clearAllLocks(c.st(), [&] {
                 if (onCommit) onCommit();
             });
         },
         [](Case& c, bool, const FileState& success, Problems& p) {
             const size_t from = c.Said();
             clearAllLocks(c.st());
             expectQuiet(c, from, "the next run", p);
             const FileState s = Snapshot(c.Path());
             if (!(s == success))
                 p << QStringLiteral("after the next run the file differs from a clean run in %1")
                          .arg(Differences(s, success));
         }},
    };
    return ops;
}

// ---- Running one operation --------------------------------------------------------------

struct RunResult {
    std::vector<QString> said;
    bool ended = false;
    QString escaped;  // an exception that left the operation
};

RunResult Run(Case& c, const std::function<void()>& body) {
    RunResult r;
    const size_t from = c.Said();
    try {
        body();
    } catch (const ProgramEnded&) {
        r.ended = true;
    } catch (const DbError& e) {
        r.escaped = QStringLiteral("engine error %1 (%2)").arg(e.number()).arg(e.description());
    } catch (const std::exception& e) {
        r.escaped = QString::fromUtf8(e.what());
    }
    r.said = c.SaidSince(from);
    return r;
}

// What a clean run does: how many calls of each kind, and the states the file may be left in
// by a run that stops anywhere (before it, after each commit of a batch, after it).
struct Baseline {
    int calls[kFaultCallKinds] = {};
    FileState before, success;
    std::vector<FileState> allowed;
};

const Baseline& BaselineOf(const Operation& op) {
    static std::map<QString, Baseline> cache;
    const QString key = QLatin1String(op.name);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Baseline b;
    Case c(op.file);
    EXPECT_TRUE(c.opened);
    op.prepare(c);
    b.before = Snapshot(c.Path());
    b.allowed.push_back(b.before);
    gVfs->CountOnly();
    const RunResult r =
        Run(c, [&] { op.run(c, [&] { b.allowed.push_back(Snapshot(c.Path())); }); });
    gVfs->Disarm();
    for (int k = 0; k < kFaultCallKinds; ++k) b.calls[k] = gVfs->Calls(FaultCall(k));
    b.success = Snapshot(c.Path());
    b.allowed.push_back(b.success);
    EXPECT_TRUE(r.said.empty() && !r.ended && r.escaped.isEmpty())
        << op.name << " without failures said " << Said(r.said).toStdString() << " "
        << r.escaped.toStdString();
    EXPECT_FALSE(b.success == b.before) << op.name << " without failures wrote nothing";
    EXPECT_EQ(b.success.recordCount, b.success.rowCount) << op.name;
    // What the walk asks of the next step holds after a clean run.
    Problems next;
    const RunResult afterwards = Run(c, [&] { op.next(c, false, b.success, next); });
    EXPECT_TRUE(afterwards.said.empty() && !afterwards.ended && afterwards.escaped.isEmpty())
        << op.name << ": the step after a clean run went wrong";
    EXPECT_TRUE(next.isEmpty()) << op.name << ": " << next.join(QLatin1String("; ")).toStdString();
    return cache.emplace(key, std::move(b)).first->second;
}

QString StateName(const FileState& s, const Baseline& b) {
    if (s == b.before) return QStringLiteral("untouched");
    if (s == b.success) return QStringLiteral("written");
    for (size_t i = 1; i + 1 < b.allowed.size(); ++i)
        if (s == b.allowed[i]) return QStringLiteral("as after commit %1").arg(i);
    return Describe(s);
}

// ---- The walk ------------------------------------------------------------------------------

class FaultWalk : public ::testing::TestWithParam<std::tuple<int, int>> {
  public:
    static void SetUpTestSuite() {
        Database::SetBusyTimeout(kBusyTimeoutMs);
        gVfs = new FaultVfs;
        for (auto& t : gTemplates) t = new SharedFolder;
        buildTemplate(*gTemplates[kSmall], 5, false, QString());
        buildTemplate(*gTemplates[kMessy], 60, true, QString());     // batches of 51 and 9
        buildTemplate(*gTemplates[kLocked], 120, false, kOtherTag);  // batches of 100 and 20
    }
    static void TearDownTestSuite() {
        for (auto& t : gTemplates) {
            delete t;
            t = nullptr;
        }
        delete gVfs;
        gVfs = nullptr;
    }

  private:
    static void buildTemplate(SharedFolder& folder, int rows, bool messy, const QString& tag) {
        CreateDatabase(folder);
        TestStation s(folder, QStringLiteral("BUILDER"));
        ASSERT_TRUE(s.Open());
        static const char* const names[] = {"Adams", "Baker", "Clark", "Davis", "Evans"};
        for (int i = 1; i <= rows; ++i) {
            if (messy)
                s.Add({{kTitleBox, QStringLiteral("MR")},
                       {kSurnameBox, surnameOf(i)},
                       {kInitialsBox, QStringLiteral("jp")},
                       {4, QStringLiteral("1 HIGH ST")},
                       {10, QStringLiteral("uk")}});
            else
                s.Add({{kTitleBox, QStringLiteral("Mr")},
                       {kSurnameBox, i <= 5 ? QLatin1String(names[i - 1]) : surnameOf(i)},
                       {kCommentsBox, QStringLiteral("Stored before the walk")}});
        }
        ASSERT_TRUE(s.ui.said.empty());
        s.station.records.reset();
        s.station.db.reset();
        if (!tag.isEmpty()) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(folder.path()).constData(), &db,
                            SQLITE_OPEN_READWRITE, nullptr);
            const QByteArray sql = "UPDATE Records SET Locked_Flag = '" + tag.toUtf8() + "'";
            EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close_v2(db);
        }
    }
};

// Everything that is wrong after failing call n of the fault's kind; empty when all is well.
Problems WalkOne(const Operation& op, const Fault& fault, const Baseline& base, int n) {
    Problems p;
    Case c(op.file);
    if (!c.opened) return {QStringLiteral("the copy did not open")};
    op.prepare(c);
    gVfs->Arm(fault.call, n, fault.rc, fault.persist);
    const RunResult r = Run(c, [&] { op.run(c, {}); });
    gVfs->Disarm();
    if (gVfs->Failed() == 0) p << QStringLiteral("the armed call was never made");
    if (!r.escaped.isEmpty()) p << QStringLiteral("escaped: %1").arg(r.escaped);

    // The station either carries on with no transaction left open, or has ended.
    if (r.ended) {
        c.End();
    } else if (c.st().db) {
        if (c.st().db->InTransaction() ||
            !sqlite3_get_autocommit(EngineAccess::sqliteHandle(*c.st().db)))
            p << QStringLiteral("a transaction was left open");
    }

    const QString integrity = test::integrityOf(c.Path(), gVfs->Below()->zName);
    if (integrity != QLatin1String("ok")) p << QStringLiteral("integrity: %1").arg(integrity);
    const FileState after = Snapshot(c.Path());
    bool allowed = false;
    for (const FileState& s : base.allowed) allowed = allowed || s == after;
    const bool clean = r.said.empty() && !r.ended && after == base.success;

    if (fault.message.isEmpty()) {
        if (!clean)
            p << QStringLiteral("a single busy was not waited out: said %1, file %2")
                     .arg(Said(r.said),
                          after == base.success ? QStringLiteral("written") : Describe(after));
    } else if (!clean && !(op.quietWhenFirstSearchBusy && fault.call == FaultCall::Lock &&
                           r.said.empty() && after == base.before)) {
        // Either the failure did no harm and nothing was said, or it was reported with the
        // program's message and left the file as a clean run would at one of its commits.
        if (r.said != std::vector<QString>{fault.message})
            p << QStringLiteral("said %1").arg(Said(r.said));
        // Save_Record's failures end the program, except a record locked by another.
        const bool shouldEnd = op.fatal && fault.message != kLockedByOther;
        if (r.ended && !shouldEnd) p << QStringLiteral("the program ended");
        if (!r.ended && shouldEnd && r.escaped.isEmpty())
            p << QStringLiteral("the program carried on");
        if (!allowed)
            p << QStringLiteral(
                     "file half written: %1; differs from before in %2, from a "
                     "clean run in %3")
                     .arg(Describe(after), Differences(after, base.before),
                          Differences(after, base.success));
    }
    if (after.error.isEmpty() && after.recordCount != after.rowCount && allowed)
        p << QStringLiteral("header count %1 but %2 rows")
                 .arg(after.recordCount)
                 .arg(after.rowCount);

    if (qEnvironmentVariableIsSet("VANTROPE_FAULT_TRACE"))
        std::printf(
            "%s %s %s %d: said %s%s; file %s%s\n", op.name, fault.name, FaultCallName(fault.call),
            n, qPrintable(Said(r.said)), r.ended ? ", program ended" : "",
            qPrintable(StateName(after, base)),
            r.escaped.isEmpty() ? "" : qPrintable(QStringLiteral(", escaped ") + r.escaped));

    Problems next;
    const RunResult afterwards = Run(c, [&] { op.next(c, r.ended, base.success, next); });
    if (afterwards.ended) next << QStringLiteral("the program ended");
    if (!afterwards.escaped.isEmpty())
        next << QStringLiteral("escaped: %1").arg(afterwards.escaped);
    for (const QString& s : next) p << QStringLiteral("next: %1").arg(s);
    return p;
}

TEST_P(FaultWalk, EveryCallFailsInTurn) {
    const Operation& op = Operations()[size_t(std::get<0>(GetParam()))];
    const Fault& fault = Faults()[size_t(std::get<1>(GetParam()))];
    const Baseline& base = BaselineOf(op);
    const int count = base.calls[size_t(fault.call)];
    ASSERT_GT(count, 0) << op.name << " made no " << FaultCallName(fault.call) << " call";
    // Neighbouring calls that go wrong the same way are told once.
    int from = 1;
    QString last;
    auto tell = [&](int to) {
        if (last.isEmpty()) return;
        ADD_FAILURE() << op.name << " " << fault.name << ", " << FaultCallName(fault.call) << " "
                      << from << (to > from ? "-" + std::to_string(to) : std::string()) << " of "
                      << count << ": " << last.toStdString();
    };
    for (int n = 1; n <= count; ++n) {
        const QString p = WalkOne(op, fault, base, n).join(QLatin1String("; "));
        if (p != last) {
            tell(n - 1);
            from = n;
            last = p;
        }
    }
    tell(count);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(Operations()[size_t(std::get<0>(info.param))].name) + "_" +
           Faults()[size_t(std::get<1>(info.param))].name;
}

INSTANTIATE_TEST_SUITE_P(WritePaths, FaultWalk,
                         ::testing::Combine(::testing::Range(0, int(Operations().size())),
                                            ::testing::Range(0, int(Faults().size()))),
                         CaseName);

}  // namespace
