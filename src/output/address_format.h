#pragma once

// Rendering of a record's name and postal address for letters, driven by the two
// four-character settings "Name Format" and "Address Format".
//
// Two renderings share the same selections but join the pieces differently:
//  - the line form (Build_Address_Block): lines separated by TAB, for the DDE look-up;
//  - the column form (Build_Merge_Fields): a fixed-length list of values, for mail-merge.
// Both are read by other programs that split on TAB or on the column positions, so every
// space and tab is deliberate.

#include <QString>
#include <QStringList>
#include <array>

#include "store/record_table.h"

namespace vt {

// One row of Records as the renderers need it. Pass values as stored, untrimmed (a null
// column arrives as empty): the renderers trim them themselves, and the home-country test
// looks at the country exactly as stored.
struct AddressRecord {
    // Default member initialisers let callers name only the fields they fill.
    QString title{}, firstName{}, initials{}, surname{}, companyName{}, addressLine1{},
        addressLine2{}, addressLine3{}, suburb{}, state{}, postcode{}, country{};
};

// The columns of Records a rendering reads, in the order AddressRecord lists them, and the
// field each one fills.
struct AddressSource {
    Column column;
    QString AddressRecord::*field;
};
inline constexpr std::array<AddressSource, 12> kAddressSources{{
    {Column::Title, &AddressRecord::title},
    {Column::FirstName, &AddressRecord::firstName},
    {Column::Initials, &AddressRecord::initials},
    {Column::Surname, &AddressRecord::surname},
    {Column::CompanyName, &AddressRecord::companyName},
    {Column::AddressLine1, &AddressRecord::addressLine1},
    {Column::AddressLine2, &AddressRecord::addressLine2},
    {Column::AddressLine3, &AddressRecord::addressLine3},
    {Column::Suburb, &AddressRecord::suburb},
    {Column::State, &AddressRecord::state},
    {Column::Postcode, &AddressRecord::postcode},
    {Column::Country, &AddressRecord::country},
}};
// Their names, in that order.
QStringList addressSourceColumns();

// Numeric value of the character at 1-based `position` of a format setting: 0 when the
// position is missing or the character is not an ASCII digit.
int formatDigit(const QString& setting, int position);

// The country that address output leaves out for an edition ("UK", "AUST", "USA");
// empty for any other edition, which never leaves the country out.
QString Home_Country_Name(const QString& edition);

// Address columns of the column form for the locality layout (first digit of the address
// format): 4 for layout 1, 5 for layout 2, 6 otherwise.
int addressColumnCount(const QString& addressFormat);

// Length of every Build_Merge_Fields list for this address format: name, company when on,
// the address columns, country when on.
int mergeFieldCount(const QString& addressFormat);

// Names of the column-form values, in order: "Name", "Company_Name" (company on),
// "Address_Line_1" ... "Address_Line_<count>", "Country" (country on). The names carry no
// separators; the mail-merge header line adds its own punctuation.
QStringList mergeFieldNames(const QString& addressFormat);

// Line form: name, company, street and locality lines and country, joined by TAB.
// Trailing spaces are left for the caller to remove.
QString Build_Address_Block(const AddressRecord& record, const QString& nameFormat,
                            const QString& addressFormat, const QString& editionCountry);

// Column form: always mergeFieldCount(addressFormat) values, empty where the record has
// nothing for a column.
QStringList Build_Merge_Fields(const AddressRecord& record, const QString& nameFormat,
                               const QString& addressFormat, const QString& editionCountry);

}  // namespace vt
