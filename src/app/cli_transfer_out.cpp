/*
 * Runs the export and the mail merge from the command line. Each command parses its arguments,
 * opens the database with the first record on show, checks that there is something to write and
 * hands the station to the writer. The writer reports progress and asks its questions through the
 * context set up by terminalHooks, and exitStatus turns its outcome into the process exit code.
 */
#include <algorithm>

#include "app/cli.h"
#include "records/edit_buffer.h"
#include "transfer/encoding.h"
#include "transfer/export.h"
#include "transfer/mmerge.h"
#include "transfer/vcard.h"

namespace vt {

namespace {

// The dialog's progress bar becomes the terminal's; a question is answered Yes only for the
// overwrite that --overwrite asks for (the only question these runs ask).
TransferHooks terminalHooks(CliContext& c, const QString& prefix) {
    if (c.overwrite) c.ui.defaultAnswer = Answer::Yes;
    TransferHooks hooks;
    // The context is held by reference and must outlive the hooks; the prefix is copied, because
    // callers pass a temporary.
    hooks.progress = [&c, prefix](long long done, long long total) {
        c.Progress(prefix, done, total);
    };
    return hooks;
}

// The menus refuse before their dialogs when no saved record is on show; the command shows
// the first record as the window does after opening, then asks the same.
bool firstRecordShown(CliContext& c) {
    if (!c.OpenDatabase()) return false;
    Display_Record(c.station);
    return true;
}

// Written gives 0 and every other outcome gives 1. The progress display is ended before a message
// can be written. A refusal with no failure noted in the context is taken as a declined overwrite
// and gets its own message here.
int exitStatus(CliContext& c, const TransferOutcome& outcome, const QString& path) {
    c.EndProgress();
    if (outcome.result == TransferOutcome::Result::Written) return 0;
    // A declined overwrite says nothing in the window: the dialog just stays open.
    if (outcome.result == TransferOutcome::Result::Refused && !c.Failed())
        CliContext::Err(
            QStringLiteral("vantrope: %1 already exists; --overwrite replaces it").arg(path));
    return 1;
}

}  // namespace

int cliExport(CliContext& c) {
    QString out;
    QStringList labels;
    QString encodingName;
    // The have flags are kept apart from the values, so an empty string given as a file or
    // encoding name still counts as given.
    bool fixed = false, haveOut = false, haveEncoding = false;
    // 0 stands for no vCard; otherwise this is the version passed to the writer, 4 unless
    // --vcard=3 asks for the older one.
    int vcardVersion = 0;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        // An option that comes last without its value fails the i + 1 test and falls through to
        // the usage message. The value itself is taken as it stands, even with a leading dash, and
        // a repeated --out keeps the last one.
        if (a == QLatin1String("--out") && i + 1 < c.args.size()) {
            out = c.args[++i];
            haveOut = true;
        } else if (a == QLatin1String("--field") && i + 1 < c.args.size()) {
            labels << c.args[++i];
        } else if (a == QLatin1String("--fixed-length")) {
            fixed = true;
        } else if (a == QLatin1String("--encoding") && i + 1 < c.args.size()) {
            encodingName = c.args[++i];
            haveEncoding = true;
        } else if (a == QLatin1String("--vcard") || a == QLatin1String("--vcard=4")) {
            vcardVersion = 4;
        } else if (a == QLatin1String("--vcard=3")) {
            vcardVersion = 3;
        } else {
            return CliContext::Usage(
                QStringLiteral("export takes --out FILE, --field LABEL..., --fixed-length, "
                               "--encoding NAME, --vcard[=3] and --overwrite"));
        }
    }
    if (!haveOut) return CliContext::Usage(QStringLiteral("export needs --out FILE"));
    std::shared_ptr<const TextEncoding> encoding;
    if (haveEncoding) {
        // Together with the vCard check below, which refuses --fixed-length, this also keeps
        // --encoding from being combined with --vcard.
        if (!fixed) return CliContext::Usage(QStringLiteral("--encoding goes with --fixed-length"));
        encoding = TextEncoding::byName(encodingName);
        if (!encoding)
            return CliContext::Usage(
                QStringLiteral("%1 is not an encoding this system can write text in (for example "
                               "UTF-8, Windows-1252, IBM866)")
                    .arg(encodingName));
    }
    if (vcardVersion != 0) {
        if (!labels.isEmpty() || fixed)
            return CliContext::Usage(
                QStringLiteral("--vcard writes whole cards: no --field or --fixed-length"));
        // The order matters: firstRecordShown opens the database that exportHasRecords then looks
        // at.
        if (!firstRecordShown(c) || !exportHasRecords(c.station)) return 1;
        const TransferOutcome outcome =
            exportVcard(c.station, out, vcardVersion, terminalHooks(c, QStringLiteral("Export (")));
        return exitStatus(c, outcome, out);
    }
    if (!firstRecordShown(c) || !exportHasRecords(c.station)) return 1;
    const std::vector<ExportField> fields = exportFields(c.station);
    // Labels can be checked only now, since the list of fields comes from the opened station. The
    // comparison is exact, letter case included, and one unknown label stops the run before
    // anything is exported.
    for (const QString& label : labels) {
        const bool listed = std::any_of(fields.begin(), fields.end(),
                                        [&](const ExportField& f) { return f.label == label; });
        if (!listed)
            return CliContext::Usage(
                QStringLiteral("%1 is not a field the export lists").arg(label));
    }
    QStringList chosen;
    addChosen(chosen, labels);
    const TransferOutcome outcome = exportRecords(
        c.station, out, chosen, fixed, terminalHooks(c, QStringLiteral("Export (")), encoding);
    return exitStatus(c, outcome, out);
}

// Follows the same course as cliExport, with the Word for Windows flavour unless --wordperfect is
// given.
int cliMailmerge(CliContext& c) {
    QString out;
    bool haveOut = false;
    MergeFlavour flavour = MergeFlavour::WordForWindows;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        if (a == QLatin1String("--out") && i + 1 < c.args.size()) {
            out = c.args[++i];
            haveOut = true;
        } else if (a == QLatin1String("--wordperfect")) {
            flavour = MergeFlavour::WordPerfect;
        } else {
            return CliContext::Usage(
                QStringLiteral("mailmerge takes --out FILE, --wordperfect and --overwrite"));
        }
    }
    if (!haveOut) return CliContext::Usage(QStringLiteral("mailmerge needs --out FILE"));
    if (!firstRecordShown(c) || !mergeHasRecords(c.station)) return 1;
    const TransferOutcome outcome =
        writeMergeFile(c.station, out, flavour, terminalHooks(c, QStringLiteral("Mailmerge (")));
    return exitStatus(c, outcome, out);
}

}  // namespace vt
