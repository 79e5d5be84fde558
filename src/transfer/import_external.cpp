/*
 * Turns one table of a foreign database file into new station records. prepareExternalImport opens
 * the file and hands over an ExternalHandOver with the source and a first table; the caller pairs
 * source columns with the captions of externalTargets and passes that mapping to Import_External.
 * There rows are pulled one at a time, their cells routed by target position into a Values, and
 * stored through one RecordWriter that commits as it goes. The captions, the mapping and
 * targetColumns share one order, so a change to one must be made to the others.
 */
#include "transfer/import_external.h"

#include <array>

#include "enhance/enhance_run.h"
#include "enhance/text_rules.h"
#include "platform/db_error.h"
#include "platform/text.h"
#include "records/locks.h"
#include "records/report_error.h"
#include "store/record_table.h"
#include "store/station.h"
#include "transfer/record_writer.h"

namespace vt {

namespace {

using namespace importing;

// What each mapping list fills, in list order: a column of the record (index into the
// writer's columns) and the width cut to. The lists follow the standard columns, with the
// full name after the initials; two targets have rules of their own.
constexpr int kFullNameTarget = -1, kAddressSplitTarget = -2;
// `column` is either a column index (zero or more) or one of the two negative markers above, which
// must be tested before it is used as an index. For a marker the import does not read `width`.
struct ExternalTarget {
    int column;
    int width;
};
// Built once, on the first call. The loop writes kStandardColumns + 1 entries with no bounds
// check, so kExternalTargetCount must be exactly that number; the extra one is the full name.
const std::array<ExternalTarget, kExternalTargetCount>& targetColumns() {
    static const std::array<ExternalTarget, kExternalTargetCount> targets = [] {
        std::array<ExternalTarget, kExternalTargetCount> t{};
        size_t n = 0;
        for (int i = 0; i < kStandardColumns; ++i) {
            t[n++] = {i == kAddressLine1 ? kAddressSplitTarget : i, importCut(i)};
            if (i == kInitials) t[n++] = {kFullNameTarget, 0};
        }
        return t;
    }();
    return targets;
}

// Splits a full name over four columns. A part that comes out empty makes no Put, so whatever an
// earlier target, such as Initials, put in that column is left alone.
void storeFullName(Values& v, const QString& value) {
    const NameParts parts = Normalise_Title(value);
    const std::pair<const QString*, int> results[] = {
        {&parts.title, kTitle},
        {&parts.forename, kFirstName},
        {&parts.surname, kSurname},
        {&parts.initials, kInitials},
    };
    for (const auto& [text, column] : results)
        if (!text->isEmpty()) v.Put(column, cutThenTrim(*text, importCut(column)));
}

}  // namespace

// Walks the columns as targetColumns does, with Full Name in the same place, so that caption n
// describes target n. A column's own external label wins over the edition's name for it.
QStringList externalTargets(const QString& edition) {
    QStringList out;
    for (int i = 0; i < kStandardColumns; ++i) {
        const RecordColumn& c = recordColumn(valueColumn(i));
        out << (c.externalLabel ? QLatin1String(c.externalLabel) : editionLabel(c, edition));
        if (i == kInitials) out << QStringLiteral("Full Name");
    }
    return out;
}

QString notValidDatabaseMessage(const QString& fileName, const QString& format) {
    return fileName + QStringLiteral(" is not a valid ") + format + QStringLiteral(" Database");
}

QString noTablesMessage(const QString& fileName) {
    return fileName + QStringLiteral(" Holds No Tables");
}

QString externalTableName(const QString& fileName) {
    qsizetype cut = -1;
    // The right-most separator of the three wins. With none found, cut stays -1 and mid(0) keeps
    // the whole name: "C:\data\clients.old.dbf" gives "clients", and "clients" stays as it is.
    for (QChar c : {QChar(u':'), QChar(u'\\'), QChar(u'/')})
        cut = std::max(cut, fileName.lastIndexOf(c));
    const QString file = fileName.mid(cut + 1);
    const qsizetype dot = file.indexOf(u'.');
    return dot < 0 ? file : file.left(dot);
}

std::optional<ExternalHandOver> prepareExternalImport(
    Station& station, const QString& fileName, const QString& format,
    const std::shared_ptr<const TextEncoding>& encoding) {
    Ui& ui = station.ui;
    // Shared exit for a file that does not open or whose tables cannot be listed. Busy is switched
    // off before the message appears, as on the other exits here.
    auto refuse = [&]() -> std::optional<ExternalHandOver> {
        ui.SetBusy(false);
        ui.Notice(format == kDbase3Format ? unableToOpenMessage(fileName)
                                          : notValidDatabaseMessage(fileName, format));
        return std::nullopt;
    };
    ui.SetBusy(true);
    ExternalHandOver h;
    h.source = openExternalSource(format, fileName, nullptr, encoding);
    if (!h.source) return refuse();
    h.tableList = format == kAccessFormat;
    if (h.tableList) {
        h.tables = h.source->Tables();
        // Checked before the empty test, so that a list that failed to read is not reported as a
        // file without tables.
        if (!h.source->Error().isEmpty()) return refuse();
        if (h.tables.isEmpty()) {
            ui.SetBusy(false);
            ui.Notice(noTablesMessage(fileName));
            return std::nullopt;
        }
        // The empty list has already returned, which first() relies on.
        h.table = h.tables.first();
    } else {
        h.table = externalTableName(fileName);
        h.tables = {h.table};
    }
    ui.SetBusy(false);
    return h;
}

QStringList externalColumns(ExternalSource& source, const QString& table) {
    return source.Columns(table);
}

ImportOutcome Import_External(Station& station, ExternalSource& source, const QString& table,
                              const QStringList& mapping, const QString& fileName,
                              const ImportCount& onCount) {
    Ui& ui = station.ui;
    ImportGuard guard(station);
    ui.SetBusy(true);
    if (onCount) onCount(0);

    // Each target's source column by position; -1 reads as empty.
    const QStringList columns = source.Columns(table);
    // Holds -2 for a target that is not mapped, which is skipped, and -1 for a name the table
    // lacks, which still stores an empty value. With columns ID, Surname and a mapping of "",
    // "Surname", "Town", the first three entries are -2, 1, -1. A mapping shorter than the targets
    // leaves the rest at -2, and one source column may fill several targets.
    std::array<int, kExternalTargetCount> from{};
    bool anyMapped = false;
    for (int t = 0; t < kExternalTargetCount; ++t) {
        const QString name = t < mapping.size() ? mapping[t] : QString();
        from[size_t(t)] = name.isEmpty() ? -2 : int(columns.indexOf(name));
        anyMapped = anyMapped || !name.isEmpty();
    }

    // A memo file that is not there matters only when a column that lives in it is mapped.
    QStringList mapped;
    for (const QString& name : mapping)
        if (!name.isEmpty()) mapped << name;
    if (const QString missing = source.MissingFile(mapped); !missing.isEmpty()) {
        ui.SetBusy(false);
        ui.Notice(QStringLiteral("Unable To Open ") + missing);
        return {ImportOutcome::Result::Refused, 0};
    }

    station.Records();  // no database open: the engine's error, before anything is read
    RecordWriter writer(station);
    std::unique_ptr<ExternalRows> rows = source.Rows(table);
    if (!rows) return readFailed(station, writer, fileName, onCount);
    try {
        ExternalRow row;
        int sinceDisplay = 0;
        while (rows->Next(row)) {
            // With nothing mapped the rows are still read to the end, so a damaged table is still
            // reported, but no blank records are stored.
            if (!anyMapped) continue;
            Values v;
            for (int t = 0; t < kExternalTargetCount; ++t) {
                const int c = from[size_t(t)];
                if (c == -2) continue;
                // A null cell, or a row shorter than the column list, reads as empty.
                QString value = c >= 0 && size_t(c) < row.size() && row[size_t(c)] ? *row[size_t(c)]
                                                                                   : QString();
                // A NUL is filler, as in a fixed-length record: a space, trimmed like one.
                if (value.contains(QChar(0))) value.replace(QChar(0), u' ');
                const ExternalTarget& target = targetColumns()[size_t(t)];
                if (target.column == kFullNameTarget)
                    storeFullName(v, value);
                else if (target.column == kAddressSplitTarget)
                    storeAddress(v, value);
                else
                    v.Put(target.column, cutThenTrim(value, target.width));
            }
            writer.Store(v);
            // For 25 rows onCount gets 0, 10 and 20, then the final 25 after the last commit. The
            // progress display is left out when the source gives no total.
            if (++sinceDisplay >= kExternalCountStep) {
                sinceDisplay = 0;
                if (onCount) onCount(writer.Stored());
                const auto [done, total] = rows->Progress();
                if (total > 0) Show_Progress(station, kImportProgressPrefix, done, total);
            }
            // Comes after Store, so a commit falls between records and never splits one.
            writer.CommitIfDue();
        }
        // What was read before a damaged part stays, as in the text imports.
        if (!rows->Error().isEmpty()) return readFailed(station, writer, fileName, onCount);
        writer.Commit();
    } catch (const DbError& e) {
        // Rollback drops the records since the last commit, so the count shown may fall back: with
        // 120 stored and 100 committed, it returns to 100. The outcome and the messages use that
        // committed number too.
        writer.Rollback();
        if (onCount) onCount(writer.Committed());
        ui.SetBusy(false);
        if (e.number() == err::DiskFull) {
            ui.Notice(
                QStringLiteral("There Is Insufficient Disk Space\nTo Perform This Operation"));
            tellImportedBeforeFailure(station, writer.Committed());
            return {ImportOutcome::Result::DiskFull, writer.Committed()};
        }
        Report_Error(station, e, QStringLiteral("Import_External"), false);
        tellImportedBeforeFailure(station, writer.Committed());
        return {ImportOutcome::Result::Failed, writer.Committed()};
    }
    // Committed() is final here, since the last open transaction was committed at the end of the
    // try block.
    if (onCount) onCount(writer.Committed());
    try {
        Reposition_Record(station);
    } catch (const DbError&) {
        // The records are in; the cursor is read again at the next move.
    }
    clearProgress(station);
    ui.SetBusy(false);
    ui.Message(QString::number(writer.Committed()) + QStringLiteral(" Records Imported OK"),
               Buttons::Ok, Icon::Information);
    return {ImportOutcome::Result::Completed, writer.Committed()};
}

}  // namespace vt
