#pragma once

// A read-only "begins with, ignoring case" query over text columns, shaped so that the
// file's case-insensitive indexes answer it with a range scan instead of reading every row.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/engine.h"

namespace vt {

// True when `value` begins with `prefix`, ignoring letter case. ASCII letters match their
// other case; any other character matches the characters with the same Unicode case
// folding that are not ASCII themselves (so "é" matches "É", but the Kelvin sign is not a
// "k"). Every other character, including NUL, tab and the pattern characters * ? # [,
// matches only itself.
bool beginsWithIgnoringCase(const QString& value, const QString& prefix);

// The index range that holds every value beginning with a text, as NOCASE orders values.
// `lower` is always set; `upper` is empty when the range is open above. `whole` is set
// when no range narrows the search (an empty text, or one that begins with NUL).
struct PrefixRange {
    QByteArray lower, upper;
    bool whole = false;
};
PrefixRange prefixRange(const QString& text);

// Calls `row` once for every row of `table` whose value in at least one of `columns`
// begins with `text` (beginsWithIgnoringCase); a row matching in several columns comes
// once. The values arrive in the table's column order (Database::Columns), Null as
// nullopt, in the order the engine finds them. The text is only ever a bound value.
// Reads in one statement, so the rows come from one consistent state of the file; takes
// no transaction of its own and writes nothing. Failures throw DbError, possibly after
// some rows were passed to `row`.
void selectRowsBeginningWith(Database& db, const QString& table, const QStringList& columns,
                             const QString& text,
                             const std::function<void(const std::vector<FieldValue>&)>& row);

// How the engine means to run that query: one line per step (e.g. "SEARCH Records USING
// INDEX Surname_Index (Surname>? AND Surname<?)"). For checks and benchmarks.
QStringList prefixQueryPlan(Database& db, const QString& table, const QStringList& columns,
                            const QString& text);

}  // namespace vt
