#pragma once

// The columns of Records, once: each one's name, declared type and width, the edit box and
// caption that show it, its names in the transfer field lists, the widths the transfers
// use and the card property that carries it. Every layer that names a column reads it here.

#include <QString>
#include <QStringList>
#include <array>

#include "platform/records_query.h"

namespace vt {

// The table of the address records.
inline const QString kRecordsTable = QStringLiteral("Records");

// The columns in table order; the value is the column's position in the table.
enum class Column {
    RecordNumber,
    Title,
    FirstName,
    Surname,
    Initials,
    AddressLine1,
    AddressLine2,
    AddressLine3,
    Suburb,
    State,
    Postcode,
    Country,
    Telephone,
    Fax,
    MobileTelephone,
    CompanyName,
    CompanyTelephone,
    Comments,
    LockedFlag,
    ExtraField1,  // ExtraField1 + n - 1 is extra field n
};
inline constexpr int kRecordColumnCount = 29;
inline constexpr int kExtraFieldCount = 10;

constexpr Column extraField(int n) {  // n = 1 .. 10
    return Column(int(Column::ExtraField1) + n - 1);
}

enum class ColumnType {
    Integer,
    Text,      // TEXT (width)
    LongText,  // unbounded in the file
    Extra,     // TEXT (length chosen when the database was created, kept in the Header row)
};

struct RecordColumn {
    const char* name;
    ColumnType type;
    // Characters the column holds: the declared TEXT width. Comments, unbounded in the
    // file, takes at most this many in its box and from an import. 0: no fixed width
    // (Record_Number; an extra field's is its Header length).
    int width;
    const char* box;      // the main window's edit box showing it; nullptr for none
    const char* label;    // that box's label control
    const char* caption;  // the label's caption as designed (the edition may rename it)
    const char* keyName;  // what the box passes to Lock_Record: the column name but Forename
    int page;             // the record page of the box
    // The name in the export's and the text imports' field lists ("First Name"); nullptr
    // for a column those lists do not offer. The UK and USA editions rename three of them
    // in the import lists and the captions.
    const char* fieldLabel;
    const char* ukLabel;
    const char* usaLabel;
    // The external import's caption where it differs from fieldLabel: its form says
    // "Facsimile" where the text imports say "Fax".
    const char* externalLabel;
    // Width of the field in the fixed-length export; 0 when the export does not offer it.
    int exportWidth;
    // Characters an import keeps. Initials alone differ from the column: every import
    // (delimited, fixed-length, external, card) has always kept three, the first letters of
    // up to three names, although the column and the box take five.
    int importCut;
    // The vCard property (with its TYPE for telephones) that carries the column in a card.
    const char* vcard;
};

const std::array<RecordColumn, kRecordColumnCount>& recordColumns();
const RecordColumn& recordColumn(Column c);
// The column's name as text.
QString columnName(Column c);
// The names of the columns from `first` to `last`, both included, in table order.
QStringList columnNames(Column first, Column last);
// The column of that name (case counts), or -1.
int columnIndex(const QString& name);

// The field list label of a column in an edition: "Town" for Suburb in "UK" and so on.
QString editionLabel(const RecordColumn& c, const QString& edition);

// The definition of Records, the extra fields declared with the given lengths (as the
// create form's text).
TableDefinition recordsTable(const std::array<QString, kExtraFieldCount>& lengths);

}  // namespace vt
