/*
 * Writes the station's records to a text file and maintains the numbered list of chosen fields
 * that decides what goes into each record. exportRecords() first turns every chosen entry into a
 * Source, while Columns gathers the table columns these need. Only then is the walk created over
 * that finished list, so a Source's index addresses both the walk's columns and the values read
 * for the current row. Each row is cleaned, composed in the chosen order and written either as a
 * comma-delimited UTF-8 line or as a fixed-length record in the chosen encoding.
 */
#include "transfer/export.h"

#include <algorithm>

#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "records/edit_buffer.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/record_table.h"
#include "store/station.h"
#include "transfer/encoding.h"
#include "transfer/output_file.h"
#include "transfer/text_file.h"

namespace vt {

namespace {

const QString kFullname = QStringLiteral("Fullname");
const QString kNotUsed = QStringLiteral("#NOT USED#");

constexpr int kFullnameWidth = 40;

// The standard fields in list order with their fixed-length widths: the columns the export
// offers, and the composed full name after the initials.
const std::vector<ExportField>& standardFields() {
    static const std::vector<ExportField> fields = [] {
        std::vector<ExportField> out;
        for (const RecordColumn& c : recordColumns()) {
            // An export width of 0 keeps a column out of the list offered.
            if (c.exportWidth == 0) continue;
            out.push_back({QLatin1String(c.fieldLabel), c.exportWidth});
            // Compared by address, so recordColumn() has to return the very element that
            // recordColumns() holds.
            if (&c == &recordColumn(Column::Initials)) out.push_back({kFullname, kFullnameWidth});
        }
        return out;
    }();
    return fields;
}

bool extraInUse(const QString& caption) {
    // The marker must match exactly, while a caption of nothing but spaces also counts as unused.
    return caption != kNotUsed && !trimSpaces(caption).isEmpty();
}

// Where one chosen field's value comes from.
struct Source {
    // An Absent source still takes its place in the record with an empty value, so the fields
    // after it do not shift.
    enum class Kind { Fullname, Column, Absent } kind = Kind::Absent;
    int column = -1;  // index into the walk's columns
    int width = 0;
};

class Columns {
  public:
    explicit Columns(const QStringList& table) : table_(table) {}
    // Index of a table column in the walk's list, added on first use; -1 when the table
    // has no such column.
    int Use(const QString& name) {
        QString stored;
        for (const QString& t : table_)
            if (t.compare(name, Qt::CaseInsensitive) == 0) stored = t;
        // The table's own spelling is what gets stored, so names differing only in letter case
        // share one index.
        if (stored.isEmpty()) return -1;
        const qsizetype at = list.indexOf(stored);
        if (at >= 0) return int(at);
        list << stored;
        return int(list.size() - 1);
    }
    QStringList list;

  private:
    const QStringList& table_;
};

Source sourceOf(const Station& station, const QString& entry, Columns& columns) {
    const QString label = Underscore_Name(entry.mid(entry.indexOf(u'-') + 1));
    Source s;
    if (label == kFullname) {
        s.kind = Source::Kind::Fullname;
        s.width = kFullnameWidth;
        return s;
    }
    // Extra fields are tried before the standard ones, so a caption equal to a standard label
    // selects the extra field. Captions count from 0, extraField() from 1.
    for (int n = 0; n < 10; ++n) {
        const QString& caption = station.header.captions[size_t(n)];
        if (!extraInUse(caption) || Underscore_Name(caption) != label) continue;
        s.kind = Source::Kind::Column;
        s.column = columns.Use(columnName(extraField(n + 1)));
        // The length is kept as text; one that is not a number gives width 0.
        s.width = station.header.lengths[size_t(n)].toInt();
        if (s.column < 0) s.kind = Source::Kind::Absent;
        return s;
    }
    // Only the width comes from the standard list. The column is looked up by the underscored
    // label itself, and a label not in the list keeps width 0.
    for (const ExportField& f : standardFields())
        if (Underscore_Name(f.label) == label) s.width = f.width;
    s.column = columns.Use(label);
    s.kind = s.column < 0 ? Source::Kind::Absent : Source::Kind::Column;
    return s;
}

// Title, forename and surname with single spaces; the company name when all are empty.
// Initials never take part.
QString fullName(const QString& title, const QString& forename, const QString& surname,
                 const QString& company) {
    QString name = title;
    if (!forename.isEmpty()) {
        if (!name.isEmpty()) name += u' ';
        name += forename;
    }
    // Trimming removes the joining space when a side is empty: "Mr", no forename and "Smith" give
    // "Mr Smith", and "Smith" alone gets no leading space.
    name = trimSpaces(name + u' ' + surname);
    return name.isEmpty() ? company : name;
}

}  // namespace

std::vector<ExportField> exportFields(const Station& station) {
    std::vector<ExportField> fields = standardFields();
    for (int n = 0; n < 10; ++n) {
        const QString& caption = station.header.captions[size_t(n)];
        if (extraInUse(caption))
            fields.push_back({caption, station.header.lengths[size_t(n)].toInt()});
    }
    return fields;
}

QString Underscore_Name(const QString& label) {
    // Trimmed first, or outer spaces would turn into underscores. Two spaces inside a name become
    // two underscores.
    QString name = trimSpaces(label);
    name.replace(u' ', u'_');
    return name;
}

QString chosenEntry(int position, const QString& label) {
    // Position 7 gives "Field 07 - ", 11 characters; chosenLabel() and removeChosen() cut at fixed
    // offsets that rely on the two-digit number. The label is appended rather than passed to
    // arg(), so a percent sign in it stays as it is.
    return QStringLiteral("Field %1 - ").arg(position, 2, 10, QChar(u'0')) + label;
}

QString chosenLabel(const QString& entry) {
    return entry.mid(11);
}

void addChosen(QStringList& chosen, const QStringList& labels) {
    for (const QString& label : labels) {
        bool there = false;
        // Checks the list as it grows, so a label given twice in one call is added once.
        for (const QString& entry : chosen) there = there || chosenLabel(entry) == label;
        if (!there) chosen << chosenEntry(int(chosen.size()) + 1, label);
    }
}

void removeChosen(QStringList& chosen, const std::vector<int>& rows) {
    QStringList kept;
    // Rows refer to positions before the removal, so all are filtered out first and numbering
    // follows. Removing row 0 of "Field 01 - A", "Field 02 - B" leaves "Field 01 - B".
    for (int i = 0; i < chosen.size(); ++i)
        if (std::find(rows.begin(), rows.end(), i) == rows.end()) kept << chosen[i];
    for (int i = 0; i < kept.size(); ++i)
        kept[i] = QStringLiteral("Field %1").arg(i + 1, 2, 10, QChar(u'0')) + kept[i].mid(8);
    chosen = kept;
}

bool exportHasRecords(Station& station) {
    // Empty or non-numeric text converts to 0 and so counts as no record.
    if (station.buffer.label22.toLongLong() != 0) return true;
    station.ui.Notice(kNoRecordsToExportMessage);
    return false;
}

TransferOutcome exportRecords(Station& station, const QString& path, const QStringList& chosen,
                              bool fixedLength, const TransferHooks& hooks,
                              const std::shared_ptr<const TextEncoding>& chosenEncoding) {
    Ui& ui = station.ui;
    TransferOutcome outcome;
    ui.SetBusy(true);
    if (!outputPathAccepted(station, path)) {
        outcome.focus = TransferOutcome::Focus::Path;
        return outcome;
    }
    // Asked only after the overwrite question, as the dialog always has.
    if (chosen.isEmpty()) {
        ui.SetBusy(false);
        ui.Notice(kNoFieldsMessage);
        outcome.focus = TransferOutcome::Focus::Fields;
        return outcome;
    }

    // The reference outlives this call's needs: the default is held by a static pointer, the other
    // by the caller.
    const TextEncoding& encoding = chosenEncoding ? *chosenEncoding : *TextEncoding::windows1252();
    long long changed = 0;
    TransferRun run(station, hooks, QStringLiteral("Export"));
    try {
        Recordset& rs = station.Records();
        Columns columns(rs.Columns());
        std::vector<Source> sources;
        // Every lookup may add to columns.list, so all of them, including the name parts below,
        // must be done before the walk and `values` take their size from it.
        for (const QString& entry : chosen) sources.push_back(sourceOf(station, entry, columns));
        int title = -1, forename = -1, surname = -1, company = -1;
        for (const Source& s : sources) {
            // The name parts are read only when Fullname was chosen. A second Fullname entry gets
            // the same indexes again.
            if (s.kind != Source::Kind::Fullname) continue;
            title = columns.Use(columnName(Column::Title));
            forename = columns.Use(columnName(Column::FirstName));
            surname = columns.Use(columnName(Column::Surname));
            company = columns.Use(columnName(Column::CompanyName));
        }

        OutputFile out(path);
        KeysetWalk walk(rs, columns.list);
        std::vector<QString> values(size_t(columns.list.size()));
        // Index -1, a column that the table lacks, reads as empty text.
        auto value = [&](int i) { return i < 0 ? QString() : values[size_t(i)]; };
        QString record;
        for (; !walk.Eof(); walk.MoveNext()) {
            // A record another station deleted since the list of records was taken is gone.
            if (walk.RowGone()) continue;
            // A line break inside a value would end the record early in either layout.
            for (int i = 0; i < columns.list.size(); ++i)
                values[size_t(i)] = trimSpaces(lineBreaksAsSpaces(walk.Text(i)));
            record.clear();
            for (size_t f = 0; f < sources.size(); ++f) {
                const Source& s = sources[f];
                QString v =
                    s.kind == Source::Kind::Fullname
                        ? fullName(value(title), value(forename), value(surname), value(company))
                        : value(s.column);
                if (fixedLength) {
                    // Encoded here only to count: the fitted text is tested, so just what goes
                    // into the record matters, and a value losing three characters counts once.
                    // The bytes written come from encoding the whole record below.
                    const QString fitted = fitToWidth(v, s.width);
                    bool lost = false;
                    encoding.encode(fitted, &lost);
                    if (lost) ++changed;
                    record += fitted;
                } else {
                    if (f > 0) record += u',';
                    // Commas are removed, not quoted: "Smith, Jones" is written as "Smith Jones".
                    // An empty value still leaves its delimiter, as in "A,,C".
                    record += v.remove(u',');
                }
            }
            if (fixedLength) {
                out.Write(encoding.encode(record));
            } else {
                record += QLatin1String("\r\n");
                // This layout ignores `encoding`, so `changed` stays 0 and the completion note is
                // empty.
                out.Write(record.toUtf8());
            }
            run.Step(walk);
        }
        run.Finish(out);
    } catch (const DbError& e) {
        return run.Fail(e);
    }
    run.ReturnToRecord();
    return run.Done(path, valuesChangedNote(changed, encoding, false));
}

}  // namespace vt
