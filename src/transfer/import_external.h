#pragma once

// Importing from another product's database file: what the Import dialog does with the five
// database formats, and the import of one table by a mapping of its columns. The window's
// Import_External form and the command line both call these.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "enhance/edition.h"
#include "transfer/external_source.h"
#include "transfer/import.h"

namespace vt {

class Station;

inline const QString kAccessFormat = QStringLiteral("Microsoft Access");
inline const QString kDbase3Format = QStringLiteral("dBASE III");
inline constexpr int kExternalTargetCount = 18;

// The captions of the mapping lists Combo2 .. Combo19, in the order the import fills them
// (edition names for suburb, state and postcode).
QStringList externalTargets(const QString& edition = kEditionCountry);

// "NAME is not a valid FORMAT Database".
QString notValidDatabaseMessage(const QString& fileName, const QString& format);

// The table of a one-table file: the file part of the name (after the last colon or
// backslash, or slash) up to its first full stop.
QString externalTableName(const QString& fileName);

// What the Import dialog hands to Import_External: the open source, whether it offers a
// list of tables (Access) or its one table, the list, and the table chosen at first.
struct ExternalHandOver {
    std::shared_ptr<ExternalSource> source;
    bool tableList = false;
    QStringList tables;
    QString table;
};

// "NAME Holds No Tables": an Access file with no table of the user's.
QString noTablesMessage(const QString& fileName);

// OK of the Import dialog for a database format, after the file was found readable: opens
// it as `format` (its text in `encoding` when given, else as the table says); on a failure
// says the format's message and returns nothing.
std::optional<ExternalHandOver> prepareExternalImport(
    Station& station, const QString& fileName, const QString& format,
    const std::shared_ptr<const TextEncoding>& encoding = nullptr);

// The columns of `table` that the mapping lists offer, in table order.
QStringList externalColumns(ExternalSource& source, const QString& table);

// The import (OK of Import_External): every row of `table` stored as a new record by
// `mapping`, one source column name per target of externalTargets() (empty: not
// imported). `onCount` is called with the running count every 10 records and at the end.
// `fileName` names the source in a read failure's message. Records are committed on the
// text imports' clock; a read failure keeps what was read before it.
ImportOutcome Import_External(Station& station, ExternalSource& source, const QString& table,
                              const QStringList& mapping, const QString& fileName,
                              const ImportCount& onCount = {});

// The running count is shown after every so many records.
inline constexpr int kExternalCountStep = 10;

}  // namespace vt
