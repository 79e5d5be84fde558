/*
 * Turns the options of the import command into one of four runs: delimited text, fixed-length
 * text, an external database or a vCard file. The parser collects the options in whatever order
 * they come, then refuses combinations that do not belong together, and then calls the function
 * for the chosen source. That function opens the database, hooks the station's progress callbacks
 * to the terminal bar and starts the import. A completed import exits 0, a usage error 2, and
 * other failures 1.
 */
#include <cmath>

#include "app/cli.h"
#include "transfer/encoding.h"
#include "transfer/import.h"
#include "transfer/import_external.h"
#include "transfer/vcard.h"

namespace vt {

namespace {

int importUsage(const QString& message) {
    return CliContext::Usage(message);
}

// The terminal bar follows the progress strip the import draws.
void showProgress(CliContext& c) {
    // Progress arrives as a fraction, so the bar counts in thousandths: 0.25 is drawn as 250 of
    // 1000. Both callbacks hold c by reference and are stored in its own station.
    c.station.onProgress = [&c](const QString&, double fraction) {
        c.Progress(kImportProgressPrefix, std::llround(fraction * 1000.0), 1000);
    };
    c.station.onProgressClear = [&c] { c.EndProgress(); };
}

// Ends the bar whether or not the import completed; any result but Completed gives 1.
int outcomeStatus(CliContext& c, const ImportOutcome& outcome) {
    c.EndProgress();
    return outcome.result == ImportOutcome::Result::Completed ? 0 : 1;
}

using Encoding = std::shared_ptr<const TextEncoding>;

// The delimiters are checked first because they need no database. An empty field delimiter is
// refused, while an empty text delimiter passes and means none.
int importDelimited(CliContext& c, const QString& file, const QStringList& maps,
                    const QString& fieldDelimiter, const QString& textDelimiter,
                    const Encoding& encoding, bool header) {
    if (fieldDelimiter.size() != 1)
        return importUsage(QStringLiteral("--field-delimiter takes one character"));
    if (textDelimiter.size() > 1)
        return importUsage(QStringLiteral("--text-delimiter takes one character or none"));
    if (!c.OpenDatabase()) return 1;
    // The permitted targets are asked of the station, so names are checked after the opening, and
    // a wrong name is still a usage error with status 2.
    const QStringList known = delimitedTargets(c.station);
    QStringList entries;
    for (const QString& target : maps) {
        if (!known.contains(target))
            return importUsage(QStringLiteral("%1 is not a field the import can fill").arg(target));
        // A duplicate shows by the list not growing: the first --map of a target takes it from 0
        // entries to 1, a second one for the same target leaves it at 1.
        const QStringList added = addMapping(entries, {target});
        if (added.size() == entries.size())
            return importUsage(QStringLiteral("%1 is mapped twice").arg(target));
        entries = added;
    }
    // The import dialog's own check of the file comes first.
    if (!importOk(c.station, file, kTextDelimitedFormat, {}, {})) return 1;
    QStringList targets;
    for (const QString& e : entries) targets << mappingTarget(e);
    // Without --map the column names give the mapping, as they give the dialog's first one.
    if (header && maps.isEmpty())
        targets = headingTargets(c.station, sampleDelimited(c.station, file, fieldDelimiter,
                                                            textDelimiter, true, 0, encoding)
                                                .headings);
    // Hooked after the checks, so a refused mapping or file returns without the bar being set up.
    showProgress(c);
    return outcomeStatus(c, Import_Delimited(c.station, file, targets, fieldDelimiter,
                                             textDelimiter, {}, encoding, header));
}

// Builds the layout one --field at a time, each checked against those already accepted. The record
// length is handed on as the text that was typed; nothing here checks it.
int importFixed(CliContext& c, const QString& file, const QString& recordLength,
                const QStringList& fields, const Encoding& encoding) {
    if (!c.OpenDatabase()) return 1;
    const QStringList known = fixedTargets(c.station);
    QStringList layout;
    for (const QString& field : fields) {
        // The last colon separates the width, so a target may contain colons itself: A:B:20 gives
        // target A:B and width 20. The test for 0 or less covers both a missing colon (-1) and an
        // empty target (0).
        const qsizetype colon = field.lastIndexOf(u':');
        if (colon <= 0) return importUsage(QStringLiteral("--field needs TARGET:WIDTH"));
        const QString target = field.left(colon), width = field.mid(colon + 1);
        if (!known.contains(target))
            return importUsage(QStringLiteral("%1 is not a field the import can fill").arg(target));
        // The layout and width checks of the dialogs, with their messages.
        if (layoutHasTarget(layout, target)) {
            // Refusals that the dialogs would also make exit 1 with the dialogs' text; mistakes in
            // the form of the option exit 2.
            CliContext::Err(kAlreadySelectedMessage);
            return 1;
        }
        if (width.size() > 4)
            return importUsage(QStringLiteral("a width has at most 4 characters"));
        bool clear = false;
        // A non-empty text is the refusal and is printed as it stands. What the call leaves in
        // clear is not used here.
        if (const QString problem = fieldLenProblem(width, clear); !problem.isEmpty()) {
            CliContext::Err(problem);
            return 1;
        }
        // Entries are numbered from 1 in the order of the options: the first --field becomes entry
        // 1, the second entry 2.
        layout << layoutEntry(int(layout.size()) + 1, target, width);
    }
    if (!importOk(c.station, file, kFixedLengthFormat, {}, {})) return 1;
    showProgress(c);
    return outcomeStatus(
        c, Import_Fixed(c.station, file, recordLength, layout, {}, nullptr, encoding));
}

// Format and mapping are checked before the database is opened; table and column names have to
// wait until the source file is open too.
int importExternal(CliContext& c, const QString& file, const QString& format, const QString& table,
                   bool haveTable, const QStringList& maps, const Encoding& encoding) {
    // The choice is the dialog's own format list less the two text formats, so a database format
    // added to that list is accepted here without a change.
    QStringList databaseFormats = importFormats();
    databaseFormats.removeAll(kFixedLengthFormat);
    databaseFormats.removeAll(kTextDelimitedFormat);
    if (!databaseFormats.contains(format))
        return importUsage(QStringLiteral("%1 is not a database format; --format takes \"%2\"")
                               .arg(format, databaseFormats.join(QStringLiteral("\", \""))));
    const QStringList targets = externalTargets();
    // One slot per target, at the same index as in externalTargets(), with an empty string for a
    // target that is not mapped. The constant and that list must therefore agree in length.
    QStringList mapping(kExternalTargetCount);
    for (const QString& m : maps) {
        // The first equals sign separates, so a column name may contain more of them: T=A=B maps
        // target T to column A=B. A missing sign (-1) and an empty target (0) are both refused.
        const qsizetype eq = m.indexOf(u'=');
        if (eq <= 0) return importUsage(QStringLiteral("--map needs TARGET=COLUMN"));
        const qsizetype at = targets.indexOf(m.left(eq));
        if (at < 0)
            return importUsage(
                QStringLiteral("%1 is not a field the import can fill").arg(m.left(eq)));
        if (!mapping[at].isEmpty())
            return importUsage(QStringLiteral("%1 is mapped twice").arg(m.left(eq)));
        mapping[at] = m.mid(eq + 1);
    }
    if (!c.OpenDatabase()) return 1;
    // Starts as failure and is replaced once an import has run, so each early return in the
    // hand-over ends in exit status 1. The hand-over writes to this local by reference, so it has
    // to run before importOk returns.
    int status = 1;
    // The Import dialog's OK opens the file; its hand-over runs the import as the
    // Import_External form's OK does.
    const bool opened = importOk(
        c.station, file, format, {}, {},
        [&](ExternalHandOver& h) {
            // Without --table the table proposed by the hand-over stands. With it, case is ignored
            // and the source's own spelling is taken: people finds People. If several names differ
            // only in case, the last one wins.
            QString chosen = h.table;
            if (haveTable) {
                chosen.clear();
                for (const QString& t : h.tables)
                    if (t.compare(table, Qt::CaseInsensitive) == 0) chosen = t;
                if (chosen.isEmpty()) {
                    CliContext::Err(QStringLiteral("%1 has no table %2").arg(file, table));
                    return;
                }
            }
            const QStringList columns = externalColumns(*h.source, chosen);
            // Unmapped slots are skipped. Unlike the table name, a column must match in case as
            // well.
            for (const QString& column : mapping)
                if (!column.isEmpty() && !columns.contains(column)) {
                    CliContext::Err(
                        QStringLiteral("%1 is not a column of table %2").arg(column, chosen));
                    return;
                }
            showProgress(c);
            status = outcomeStatus(c, Import_External(c.station, *h.source, chosen, mapping, file));
        },
        encoding);
    return opened ? status : 1;
}

// The skip count is no failure: it goes to stderr beside the count on stdout.
int importVcard(CliContext& c, const QString& file) {
    if (!c.OpenDatabase()) return 1;
    showProgress(c);
    const std::optional<ImportOutcome> outcome =
        importVcardOk(c.station, file, [&c](const QString& said) {
            // Ends the bar before the text, since both go to stderr.
            c.EndProgress();
            CliContext::Err(said);
        });
    // Needed for the case without an outcome, which returns 1 without passing through
    // outcomeStatus.
    c.EndProgress();
    return outcome ? outcomeStatus(c, *outcome) : 1;
}

}  // namespace

// Works in two passes: the loop records what was given, and the tests after it judge the
// combination. Because nothing is judged against another option while reading, the order of the
// options does not matter.
int cliImport(CliContext& c) {
    QString external, format, table;
    bool haveExternal = false, haveFormat = false, haveTable = false;
    QString delimited, fixed, recordLength, fieldDelimiter = QStringLiteral(","),
                                            textDelimiter = QStringLiteral("\"");
    bool haveDelimited = false, haveFixed = false, haveLength = false;
    QString vcardFile, encodingName;
    bool haveVcard = false, haveEncoding = false, header = false;
    QStringList maps, fields;
    const QStringList& a = c.args;
    for (int i = 0; i < a.size(); ++i) {
        // Takes the following word as the option's value and moves i onto it, so that the loop
        // does not read it as an option. At the end of the list it returns false and leaves the
        // target as it was. The word is taken as it stands, even when empty or starting with
        // dashes.
        auto value = [&](QString& into) {
            if (i + 1 >= a.size()) return false;
            into = a[++i];
            return true;
        };
        QString v;
        if (a[i] == QLatin1String("--delimited")) {
            if (!value(delimited)) return importUsage(QStringLiteral("--delimited needs a file"));
            // A separate flag records that the option was given, so an empty value still counts.
            // Given twice, the later value replaces the earlier one, whereas --map and --field add
            // up.
            haveDelimited = true;
        } else if (a[i] == QLatin1String("--fixed")) {
            if (!value(fixed)) return importUsage(QStringLiteral("--fixed needs a file"));
            haveFixed = true;
        } else if (a[i] == QLatin1String("--map")) {
            if (!value(v)) return importUsage(QStringLiteral("--map needs a target"));
            maps << v;
        } else if (a[i] == QLatin1String("--field")) {
            if (!value(v)) return importUsage(QStringLiteral("--field needs TARGET:WIDTH"));
            fields << v;
        } else if (a[i] == QLatin1String("--record-length")) {
            if (!value(recordLength))
                return importUsage(QStringLiteral("--record-length needs a number"));
            haveLength = true;
        } else if (a[i] == QLatin1String("--field-delimiter")) {
            if (!value(fieldDelimiter))
                return importUsage(QStringLiteral("--field-delimiter needs a character"));
        } else if (a[i] == QLatin1String("--text-delimiter")) {
            if (!value(textDelimiter))
                return importUsage(QStringLiteral("--text-delimiter needs a character"));
        } else if (a[i] == QLatin1String("--external")) {
            if (!value(external)) return importUsage(QStringLiteral("--external needs a file"));
            haveExternal = true;
        } else if (a[i] == QLatin1String("--format")) {
            if (!value(format)) return importUsage(QStringLiteral("--format needs a format"));
            haveFormat = true;
        } else if (a[i] == QLatin1String("--table")) {
            if (!value(table)) return importUsage(QStringLiteral("--table needs a name"));
            haveTable = true;
        } else if (a[i] == QLatin1String("--encoding")) {
            if (!value(encodingName)) return importUsage(QStringLiteral("--encoding needs a name"));
            haveEncoding = true;
        } else if (a[i] == QLatin1String("--header")) {
            header = true;
        } else if (a[i] == QLatin1String("--vcard")) {
            if (!value(vcardFile)) return importUsage(QStringLiteral("--vcard needs a file"));
            haveVcard = true;
        } else {
            return importUsage(QStringLiteral("import does not take %1").arg(a[i]));
        }
    }
    // The flags are summed to demand exactly one source: none gives 0, --delimited together with
    // --vcard gives 2, and both are refused.
    if (int(haveDelimited) + int(haveFixed) + int(haveExternal) + int(haveVcard) != 1)
        return importUsage(QStringLiteral(
            "import needs one of --delimited FILE, --fixed FILE, --external FILE, --vcard FILE"));
    Encoding encoding;
    // Without --encoding the pointer stays null and is passed on to the import like that.
    if (haveEncoding) {
        encoding = TextEncoding::byName(encodingName);
        if (!encoding)
            return importUsage(
                QStringLiteral("%1 is not an encoding this system can read text in (for example "
                               "UTF-8, Windows-1252, IBM866)")
                    .arg(encodingName));
    }
    if (header && !haveDelimited)
        return importUsage(QStringLiteral("--header goes with --delimited"));
    if (haveVcard) {
        if (!maps.isEmpty() || !fields.isEmpty() || haveLength || haveFormat || haveTable ||
            haveEncoding)
            return importUsage(QStringLiteral("--vcard takes no other import option"));
        return importVcard(c, vcardFile);
    }
    if (haveExternal) {
        if (!fields.isEmpty() || haveLength)
            return importUsage(QStringLiteral("--field and --record-length go with --fixed"));
        if (!haveFormat) return importUsage(QStringLiteral("--external needs --format FORMAT"));
        return importExternal(c, external, format, table, haveTable, maps, encoding);
    }
    // The external branch has returned by now, so either option here was given with a text source.
    if (haveFormat || haveTable)
        return importUsage(QStringLiteral("--format and --table go with --external"));
    if (haveDelimited) {
        if (!fields.isEmpty() || haveLength)
            return importUsage(QStringLiteral("--field and --record-length go with --fixed"));
        return importDelimited(c, delimited, maps, fieldDelimiter, textDelimiter, encoding, header);
    }
    // Exactly one source was given and the other three have returned, so what remains is --fixed.
    if (!maps.isEmpty()) return importUsage(QStringLiteral("--map goes with --delimited"));
    if (!haveLength) return importUsage(QStringLiteral("--fixed needs --record-length N"));
    return importFixed(c, fixed, recordLength, fields, encoding);
}

}  // namespace vt
