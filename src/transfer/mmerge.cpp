#include "transfer/mmerge.h"

#include "enhance/edition.h"
#include "output/address_format.h"
#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "store/station.h"
#include "transfer/text_file.h"

namespace vt {

QString mergeHeaderLine(const QString& addressFormat) {
    QString line = QStringLiteral("Name,");
    if (formatDigit(addressFormat, 3) == 1) line += QStringLiteral("Company_Name,");
    // The space before the third name is what Word's merge documents have always been
    // written against.
    line += QStringLiteral("Address_Line_1,Address_Line_2, Address_Line_3,");
    switch (formatDigit(addressFormat, 1)) {
        case 1:
            line += QStringLiteral("Address_Line_4");
            break;
        case 2:
            line += QStringLiteral("Address_Line_4,Address_Line_5");
            break;
        default:
            line += QStringLiteral("Address_Line_4,Address_Line_5,Address_Line_6");
    }
    if (formatDigit(addressFormat, 2) == 1) line += QStringLiteral(",Country");
    return line;
}

bool mergeHasRecords(Station& station) {
    if (station.buffer.label22.toLongLong() != 0) return true;
    station.ui.Notice(kNoRecordsToMergeMessage);
    return false;
}

TransferOutcome writeMergeFile(Station& station, const QString& path, MergeFlavour flavour,
                               const TransferHooks& hooks) {
    TransferOutcome outcome;
    // No database transaction is held while the file is written: the run only reads, and
    // a write transaction would keep every other station from saving until it ended.
    if (!outputPathAccepted(station, path)) {
        station.ui.SetBusy(false);
        outcome.focus = TransferOutcome::Focus::Path;
        return outcome;
    }

    TransferRun run(station, hooks, QStringLiteral("MMerge"));
    try {
        // The settings in force when OK was pressed apply to the whole file.
        const QString nameFormat = station.settings.nameFormat;
        const QString addressFormat = station.settings.addressFormat;
        const QString edition = kEditionCountry;
        Recordset& rs = station.Records();
        const QStringList columns = addressSourceColumns();

        OutputFile out(path);
        if (flavour == MergeFlavour::WordForWindows)
            out.Write((mergeHeaderLine(addressFormat) + QLatin1String("\r\n")).toUtf8());
        KeysetWalk walk(rs, columns);
        AddressRecord r;
        QString line;
        for (; !walk.Eof(); walk.MoveNext()) {
            if (walk.RowGone()) continue;  // deleted by another station meanwhile
            for (size_t i = 0; i < kAddressSources.size(); ++i)
                r.*kAddressSources[i].field = walk.Text(int(i));
            const QStringList values = Build_Merge_Fields(r, nameFormat, addressFormat, edition);
            line.clear();
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (i > 0) line += u',';
                // Commas and line breaks would both move the values after them.
                line += lineBreaksAsSpaces(values[i]).remove(u',');
            }
            line += QLatin1String("\r\n");
            out.Write(line.toUtf8());
            run.Step(walk);
        }
        run.Finish(out);
    } catch (const DbError& e) {
        return run.Fail(e);
    }
    // The shared cursor never moved, so the record on show is still its current row.
    return run.Done(path);
}

}  // namespace vt
