/*
 * Prints records to stdout as tab-separated rows, either the whole list or the matches of a text
 * search. Both commands check their arguments before opening the database, so a usage error opens
 * nothing. The list pulls rows from a reader in a loop, while the search pushes each match into a
 * callback; either way the text gathers in one string that is sent on in pieces.
 */
#include "app/cli.h"
#include "browse/find.h"
#include "browse/index_list.h"
#include "store/open_database.h"

namespace vt {

int cliList(CliContext& c) {
    if (!c.args.isEmpty()) return CliContext::Usage(QStringLiteral("list takes no arguments"));
    // The command shows no record: the book's key set is never read, and the rows come
    // straight from one walk of the list's query.
    if (!c.OpenDatabase(kNoStoredRecord)) return 1;
    Station& s = c.station;
    const ListColumns columns = listColumns(s, s.Records().Columns());
    QString out;
    for (size_t i = 0; i < columns.size(); ++i) {
        // A warning, not a failure: the list is still printed, with that column empty.
        if (columns[i].kind == ListColumn::Kind::Missing)
            CliContext::Err(badListColumnMessage(int(i) + 1, columns[i].setting));
        out += (i ? QStringLiteral("\t") : QString()) + columns[i].heading;
    }
    out += u'\n';
    ListRowReader reader(*s.db, kRecordsTable, recordsOrder(s.settings.sortSequence), columns);
    ListRow row;
    while (reader.Next(row)) {
        out += row.number;
        for (const QString& cell : row.cells) out += u'\t' + cell;
        out += u'\n';
        // Sent only between rows, once past 65536 characters, so memory does not grow with the
        // number of records.
        if (out.size() > 65536) {
            CliContext::Out(out);
            out.clear();
        }
    }
    CliContext::Out(out);
    return 0;
}

int cliFind(CliContext& c) {
    FindMode mode = FindMode::Containing;
    QStringList words;
    for (const QString& a : c.args) {
        if (a == QLatin1String("--matching"))
            mode = FindMode::Matching;
        else
            words << a;
    }
    // The text must arrive as one argument: "find --matching Ann" leaves one word, "find Ann Lee"
    // leaves two and is refused.
    if (words.size() != 1) return CliContext::Usage(QStringLiteral("find takes [--matching] TEXT"));
    if (!c.OpenDatabase()) return 1;
    Station& s = c.station;
    if (s.header.label21 == QLatin1String("0")) {
        s.ui.Notice(kNoRecordsInDatabase);
        return 1;
    }
    QString out;
    const SearchOutcome outcome =
        runSearch(s, words.front(), mode, ResultDisplay::Address, [&out](const FindMatch& m) {
            out += m.number + u'\t' + m.name + u'\t' + m.address + u'\n';
            if (out.size() > 65536) {
                CliContext::Out(out);
                out.clear();
            }
            return true;
        });
    // Sends the rows still held back, whatever the outcome.
    CliContext::Out(out);
    return outcome == SearchOutcome::Found ? 0 : 1;
}

}  // namespace vt
