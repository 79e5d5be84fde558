/*
 * Holds the one table that describes the columns of the address records, and the small functions
 * that read it. The rows stand in the order of the Column enum, so a Column value doubles as an
 * index, and the lookups from column to row, from a range to names and from a name to a position
 * all rest on that match. The same rows give the labels shown for an edition and the definition
 * from which a database table is declared. Nothing here changes after compilation, so the
 * functions share no mutable state and can be called in any order.
 */
#include "store/record_table.h"

namespace vt {

// The order of the rows must follow the Column enum: Surname is value 3 and so the fourth row. A
// column added in one place needs the same position in the other, and kRecordColumnCount raised
// with it. One row too many does not compile, but one too few does: the last entry is then
// zero-filled, with a null name. The array is a constexpr static, so the returned reference stays
// valid for the whole run.
const std::array<RecordColumn, kRecordColumnCount>& recordColumns() {
    using T = ColumnType;
    // clang-format off
    static constexpr std::array<RecordColumn, kRecordColumnCount> columns{{
//   name                 type        width  box       label      caption              keyName              page fieldLabel           uk      usa        external     export import vcard
    {"Record_Number",     T::Integer,     0, nullptr,  nullptr,   nullptr,             nullptr,             0, nullptr,             nullptr, nullptr,  nullptr,        0,     0, "UID"},
    {"Title",             T::Text,       10, "Text2",  "Label2",  "Title",             "Title",             1, "Title",             nullptr, nullptr,  nullptr,       10,    10, "N prefix"},
    {"First_Name",        T::Text,       20, "Text3",  "Label3",  "Forename",          "Forename",          1, "First Name",        nullptr, nullptr,  nullptr,       20,    20, "N given"},
    {"Surname",           T::Text,       30, "Text4",  "Label4",  "Surname",           "Surname",           1, "Surname",           nullptr, nullptr,  nullptr,       30,    30, "N family"},
    {"Initials",          T::Text,        5, "Text5",  "Label5",  "Initials",          "Initials",          1, "Initials",          nullptr, nullptr,  nullptr,        5,     3, "N additional"},
    {"Address_Line_1",    T::Text,       30, "Text6",  "Label6",  "Address Line 1",    "Address_Line_1",    1, "Address Line 1",    nullptr, nullptr,  nullptr,       30,    30, "ADR street"},
    {"Address_Line_2",    T::Text,       30, "Text7",  "Label7",  "Address Line 2",    "Address_Line_2",    1, "Address Line 2",    nullptr, nullptr,  nullptr,       30,    30, "ADR street"},
    {"Address_Line_3",    T::Text,       30, "Text8",  "Label8",  "Address Line 3",    "Address_Line_3",    1, "Address Line 3",    nullptr, nullptr,  nullptr,       30,    30, "ADR street"},
    {"Suburb",            T::Text,       20, "Text9",  "Label9",  "Suburb",            "Suburb",            1, "Suburb",            "Town",  nullptr,  nullptr,       20,    20, "ADR locality"},
    {"State",             T::Text,       20, "Text10", "Label10", "State",             "State",             1, "State",             "County", nullptr, nullptr,       20,    20, "ADR region"},
    {"Postcode",          T::Text,       20, "Text11", "Label12", "Postcode",          "Postcode",          1, "Postcode",          nullptr, "Zipcode", nullptr,      20,    20, "ADR code"},
    {"Country",           T::Text,       20, "Text12", "Label11", "Country",           "Country",           1, "Country",           nullptr, nullptr,  nullptr,       20,    20, "ADR country"},
    {"Telephone",         T::Text,       20, "Text13", "Label13", "Telephone",         "Telephone",         1, "Telephone",         nullptr, nullptr,  nullptr,       20,    20, "TEL;TYPE=home,voice"},
    {"Fax",               T::Text,       20, "Text14", "Label14", "Facsimile",         "Fax",               1, "Fax",               nullptr, nullptr,  "Facsimile",   20,    20, "TEL;TYPE=fax"},
    {"Mobile_Telephone",  T::Text,       20, "Text15", "Label15", "Mobile Telephone",  "Mobile_Telephone",  1, "Mobile Telephone",  nullptr, nullptr,  nullptr,       20,    20, "TEL;TYPE=cell"},
    {"Company_Name",      T::Text,       50, "Text17", "Label19", "Company Name",      "Company_Name",      1, "Company Name",      nullptr, nullptr,  nullptr,       50,    50, "ORG"},
    {"Company_Telephone", T::Text,       20, "Text16", "Label18", "Company Telephone", "Company_Telephone", 1, "Company Telephone", nullptr, nullptr,  nullptr,       20,    20, "TEL;TYPE=work,voice"},
    {"Comments",          T::LongText, 5000, "Text18", "Label16", "Comments",          "Comments",          2, "Comments",          nullptr, nullptr,  nullptr,        0,  5000, "NOTE"},
    {"Locked_Flag",       T::Text,       10, nullptr,  nullptr,   nullptr,             nullptr,             0, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    // An extra field's caption and length are the Header row's; its card property (EMAIL,
    // URL) follows from the caption.
    {"Extra_Field_1",     T::Extra,       0, "Text23", "Label23", "Unused",            "Extra_Field_1",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_2",     T::Extra,       0, "Text24", "Label24", "Unused",            "Extra_Field_2",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_3",     T::Extra,       0, "Text25", "Label25", "Unused",            "Extra_Field_3",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_4",     T::Extra,       0, "Text26", "Label26", "Unused",            "Extra_Field_4",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_5",     T::Extra,       0, "Text27", "Label27", "Unused",            "Extra_Field_5",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_6",     T::Extra,       0, "Text28", "Label28", "Unused",            "Extra_Field_6",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_7",     T::Extra,       0, "Text29", "Label29", "Unused",            "Extra_Field_7",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_8",     T::Extra,       0, "Text30", "Label30", "Unused",            "Extra_Field_8",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_9",     T::Extra,       0, "Text31", "Label31", "Unused",            "Extra_Field_9",     3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    {"Extra_Field_10",    T::Extra,       0, "Text32", "Label32", "Unused",            "Extra_Field_10",    3, nullptr,             nullptr, nullptr,  nullptr,        0,     0, nullptr},
    }};
    // clang-format on
    return columns;
}

// The index is not checked, so `c` must be a real column. A value built with extraField(n) stays
// inside the table only for n from 1 to 10, which are positions 19 to 28.
const RecordColumn& recordColumn(Column c) {
    return recordColumns()[size_t(c)];
}

QString columnName(Column c) {
    return QLatin1String(recordColumn(c).name);
}

// Walks the positions from one column to the other, so the result follows the table's order.
// extraField(1) to extraField(10) gives Extra_Field_1 to Extra_Field_10; when `last` comes before
// `first` the list is empty.
QStringList columnNames(Column first, Column last) {
    QStringList names;
    for (int i = int(first); i <= int(last); ++i)
        names << QLatin1String(recordColumns()[size_t(i)].name);
    return names;
}

// A linear search with an exact comparison: "Surname" gives 3, while "surname" and an empty name
// give -1. Test for -1 before turning the result into a Column, since the table lookups do not
// check their index.
int columnIndex(const QString& name) {
    for (int i = 0; i < kRecordColumnCount; ++i)
        if (name == QLatin1String(recordColumns()[size_t(i)].name)) return i;
    return -1;
}

// An edition's own label wins only where the row has one, so Postcode is "Zipcode" in "USA" but
// stays "Postcode" in "UK". The edition must match in case; other texts get the common label.
QString editionLabel(const RecordColumn& c, const QString& edition) {
    if (c.ukLabel && edition == QLatin1String("UK")) return QLatin1String(c.ukLabel);
    if (c.usaLabel && edition == QLatin1String("USA")) return QLatin1String(c.usaLabel);
    // Columns without a list label, such as Record_Number, Locked_Flag and the extra fields, give
    // a null string.
    return c.fieldLabel ? QLatin1String(c.fieldLabel) : QString();
}

// Builds the definition in table order, so the positions in the created table agree with the
// Column values. The texts in `lengths` are passed on as they are, without a check that they are
// numbers.
TableDefinition recordsTable(const std::array<QString, kExtraFieldCount>& lengths) {
    TableDefinition table{kRecordsTable, {}};
    for (int i = 0; i < kRecordColumnCount; ++i) {
        const RecordColumn& c = recordColumns()[size_t(i)];
        // Starts as Text with no length, so the Text and Extra cases below need to set only the
        // length.
        ColumnDefinition column{QLatin1String(c.name), ColumnKind::Text, {}};
        switch (c.type) {
            case ColumnType::Integer:
                column.kind = ColumnKind::Integer;
                break;
            case ColumnType::Text:
                column.length = QString::number(c.width);
                break;
            case ColumnType::LongText:
                // The width of 5000 in the Comments row is not declared here; it limits only what
                // the box and an import take.
                column.kind = ColumnKind::LongText;
                break;
            case ColumnType::Extra:
                // Extra fields begin at position 19, so Extra_Field_1 takes lengths[0] and
                // Extra_Field_10, at position 28, takes lengths[9]. This needs the extra fields to
                // stay together at the end of the table.
                column.length = lengths[size_t(i - int(Column::ExtraField1))];
                break;
        }
        table.columns.push_back(std::move(column));
    }
    return table;
}

}  // namespace vt
