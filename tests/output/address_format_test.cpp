/*
 * Checks the two renderings of an address record: a block whose lines are parted by TABs, and a
 * list of columns of fixed width for a mail merge. A table pairs each record and its settings with
 * both expected results, and a parameterised fixture runs every row through both functions. A
 * second table varies only the edition and the stored country, to pin down when the home country
 * is left out. The remaining tests cover the helpers underneath: reading one digit of a setting,
 * and the count and names of the columns, which must match the length of the list.
 */
#include "output/address_format.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using vt::AddressRecord;

// Show tabs and spaces at the ends so a failing rendering can be read.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
    // GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
    // namespace beside QString; inside the unnamed namespace below it would not be found. A copy
    // is changed because the raw text is printed too.
    QString shown = s;
    shown.replace(u'\t', u"<TAB>"_s);
    if (shown != s) *os << " i.e. \"" << shown.toStdString() << '"';
}

namespace {

const QString kTab = u"\t"_s;

// A typical UK record: name parts, one street line, a full locality, the home country.
AddressRecord ukPerson() {
    // Designated initialisers have to follow the order in which AddressRecord declares its
    // members. The company and the second and third street lines are not named, so they stay empty
    // until a case sets them. The country is the home country of the UK edition, which is why
    // cases with this record show no country line.
    return AddressRecord{.title = u"Mr"_s,
                         .firstName = u"John"_s,
                         .initials = u"J.R."_s,
                         .surname = u"Smith"_s,
                         .addressLine1 = u"1 High Street"_s,
                         .suburb = u"Guildford"_s,
                         .state = u"Surrey"_s,
                         .postcode = u"GU1 1AA"_s,
                         .country = u"United Kingdom"_s};
}

// Keeps a case down to what differs from the usual record. The edit must take its argument by
// reference, as it works on the local copy that is returned; a lambda taking the record by value
// would compile and change nothing.
template <typename Edit>
AddressRecord ukPersonWith(Edit edit) {
    AddressRecord r = ukPerson();
    edit(r);
    return r;
}

// One row of the table below. The rows are filled by position, so a change of order here shifts
// the meaning of the strings in every row, and a swap among the four neighbouring QString members
// would still compile.
struct RenderCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    AddressRecord record;
    // One digit per name part, in the order surname, initials, first name, title, which is the
    // reverse of the order shown: 1100 gives J.R. Smith and 1110 gives John J.R. Smith. The
    // surname wants exactly 1, while the others take any digit but 0.
    QString nameFormat;
    // By position: layout of the locality, country, company, tooltip. So 1110 is layout 1 with
    // country and company on. Layout 1 puts suburb, state and postcode on one line, 2 starts a new
    // line at the state, 3 gives each part its own line, and other digits leave the locality out.
    QString addressFormat;
    // Decides which country counts as home and is left out; an edition that is not known leaves
    // none out.
    QString edition;
    // Parts of the locality are joined by space, comma, space here, and a locality line that ends
    // with the suburb or the state keeps a trailing space.
    QString block;       // line form
    // Padded with empty strings to the width the address format fixes, with the values packed to
    // the left inside the address columns. Parts of the locality are joined by a single space,
    // with no comma.
    QStringList fields;  // column form
};

// Each case gives both renderings of one record, so every difference between the line form
// and the column form is shown side by side.
const RenderCase kRenderCases[] = {
    // --- Default settings -------------------------------------------------------------
    {"DefaultsUkHomeAddress",
     ukPerson(),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s,
      u""_s, u""_s}},
    {"DefaultsForeignCountryIsLast",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA\tFrance"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s,
      u""_s, u"France"_s}},
    {"ValuesAreTrimmedOfSpaces",
     AddressRecord{.title = u" Mr "_s,
                   .firstName = u"  John"_s,
                   .initials = u"J.R.  "_s,
                   .surname = u" Smith "_s,
                   .companyName = u"  Acme Ltd "_s,
                   .addressLine1 = u" 1 High Street "_s,
                   .addressLine2 = u"   "_s,
                   .addressLine3 = u" Old Town "_s,
                   .suburb = u" Guildford"_s,
                   .state = u"   "_s,
                   .postcode = u"GU1 1AA "_s,
                   .country = u" France "_s},
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\tAcme Ltd\t1 High Street\tOld Town\tGuildford , GU1 1AA\tFrance"_s,
     {u"Mr John J.R. Smith"_s, u"Acme Ltd"_s, u"1 High Street"_s, u"Old Town"_s,
      u"Guildford GU1 1AA"_s, u""_s, u"France"_s}},

    // --- Name parts ---------------------------------------------------------------------
    {"NameWithoutTitle",
     ukPerson(),
     u"1110"_s,
     u"1100"_s,
     u"UK"_s,
     u"John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"John J.R. Smith"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s,
      u""_s}},
    // Without the surname the line-form name keeps the space after the initials.
    {"NameWithoutSurname",
     ukPerson(),
     u"0111"_s,
     u"1100"_s,
     u"UK"_s,
     u"Mr John J.R. \t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R."_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s, u""_s}},
    {"SurnameNeedsExactlyOne",
     ukPerson(),
     u"2111"_s,
     u"0000"_s,
     u"UK"_s,
     u"Mr John J.R. \t1 High Street"_s,
     {u"Mr John J.R."_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    {"OtherNamePartsTakeAnyNonZeroDigit",
     ukPerson(),
     u"1292"_s,
     u"0000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    {"SurnameAndInitialsOnly",
     ukPerson(),
     u"1100"_s,
     u"0000"_s,
     u"UK"_s,
     u"J.R. Smith\t1 High Street"_s,
     {u"J.R. Smith"_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    // Absent parts leave no doubled space in either form.
    {"MissingMiddleNameParts",
     ukPersonWith([](AddressRecord& r) {
         // One part is empty and the other holds only spaces; both count as absent, so the name is
         // Mr Smith with one space.
         r.firstName.clear();
         r.initials = u"  "_s;
     }),
     u"1111"_s,
     u"0000"_s,
     u"UK"_s,
     u"Mr Smith\t1 High Street"_s,
     {u"Mr Smith"_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    {"NoNamePartWanted",
     ukPerson(),
     u"0000"_s,
     u"1110"_s,
     u"UK"_s,
     u"\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u""_s, u""_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s, u""_s}},
    // A short or non-digit setting reads as 0 where characters are missing or not digits.
    {"EmptySettingsSelectNothing",
     ukPerson(),
     u""_s,
     u""_s,
     u"UK"_s,
     u"\t1 High Street"_s,
     {u""_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    {"NonDigitSettingCharacters",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1x"_s,
     u"a11"_s,
     u"UK"_s,
     u"Smith\t1 High Street\tFrance"_s,
     {u"Smith"_s, u""_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u"France"_s}},

    // --- Company --------------------------------------------------------------------------
    {"CompanyLineAfterName",
     ukPersonWith([](AddressRecord& r) { r.companyName = u"Acme Ltd"_s; }),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\tAcme Ltd\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"Acme Ltd"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s,
      u""_s, u""_s, u""_s}},
    {"CompanyOffDropsLineAndColumn",
     ukPersonWith([](AddressRecord& r) { r.companyName = u"Acme Ltd"_s; }),
     u"1111"_s,
     u"1100"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s,
      u""_s}},
    {"CompanyOnNeedsExactlyOne",
     ukPersonWith([](AddressRecord& r) { r.companyName = u"Acme Ltd"_s; }),
     u"1111"_s,
     u"1020"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s}},
    // Only a company: the empty name line and the empty first street line both remain.
    {"OnlyCompany",
     AddressRecord{.companyName = u"Acme Ltd"_s},
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"\tAcme Ltd\t"_s,
     {u""_s, u"Acme Ltd"_s, u""_s, u""_s, u""_s, u""_s, u""_s}},

    // --- Street lines ---------------------------------------------------------------------
    {"EmptyFirstStreetLineKeepsItsLine",
     ukPersonWith([](AddressRecord& r) {
         // The first street line keeps its place even when empty, so the block shows two TABs in a
         // row before Flat 2. In the column form the gap closes and Flat 2 moves into
         // Address_Line_1.
         r.addressLine1.clear();
         r.addressLine2 = u"Flat 2"_s;
     }),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t\tFlat 2\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"Flat 2"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s,
      u""_s}},
    {"StreetLinesPackedInColumns",
     ukPersonWith([](AddressRecord& r) {
         // An empty second line, unlike the first, leaves no trace in the block, and Old Town
         // takes Address_Line_2 rather than Address_Line_3 in the columns.
         r.addressLine2.clear();
         r.addressLine3 = u"Old Town"_s;
     }),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tOld Town\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Old Town"_s,
      u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s}},
    // Only the name: the block ends with the TAB before the empty first street line.
    {"OnlyName",
     AddressRecord{.title = u"Mrs"_s, .surname = u"Jones"_s},
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mrs Jones\t"_s,
     {u"Mrs Jones"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    {"EmptyRecord",
     AddressRecord{},
     u"1111"_s,
     u"1111"_s,
     u"UK"_s,
     u"\t"_s,
     {u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}},

    // --- Layout 1 -------------------------------------------------------------------------
    {"Layout1FullWidth",
     ukPersonWith([](AddressRecord& r) {
         // Three street lines and one locality line fill the four address columns of layout 1, so
         // with name, company and country there are seven values, and the only empty one is the
         // company.
         r.addressLine2 = u"Old Town"_s;
         r.addressLine3 = u"Upper Quarter"_s;
         r.country = u"France"_s;
     }),
     u"1111"_s,
     u"1110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tOld Town\tUpper Quarter\tGuildford , Surrey , GU1 1AA\tFrance"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Old Town"_s, u"Upper Quarter"_s,
      u"Guildford Surrey GU1 1AA"_s, u"France"_s}},
    {"Layout1StateAndPostcode",
     ukPersonWith([](AddressRecord& r) { r.suburb.clear(); }),
     u"1111"_s,
     u"1000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tSurrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Surrey GU1 1AA"_s, u""_s, u""_s}},
    // A lone suburb keeps its trailing space inside the block; the country line follows it.
    {"Layout1SuburbOnly",
     ukPersonWith([](AddressRecord& r) {
         // With neither state nor postcode there is no comma to write, yet the space after the
         // suburb is kept in the block. The column form gives Guildford without it.
         r.state.clear();
         r.postcode.clear();
         r.country = u"France"_s;
     }),
     u"1111"_s,
     u"1100"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford \tFrance"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford"_s, u""_s, u""_s, u"France"_s}},
    {"Layout1NoLocality",
     ukPersonWith([](AddressRecord& r) {
         r.suburb.clear();
         r.state.clear();
         // A postcode of one space counts as empty, so the whole locality is absent and the block
         // ends after the street line with no further TAB.
         r.postcode = u" "_s;
     }),
     u"1111"_s,
     u"1000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u""_s, u""_s, u""_s}},

    // --- Layout 2 -------------------------------------------------------------------------
    {"Layout2Full",
     ukPerson(),
     u"1111"_s,
     u"2110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford \tSurrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford"_s, u"Surrey GU1 1AA"_s,
      u""_s, u""_s, u""_s}},
    {"Layout2NoStateKeepsPostcodeOnSuburbLine",
     ukPersonWith([](AddressRecord& r) { r.state.clear(); }),
     u"1111"_s,
     u"2110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford"_s, u"GU1 1AA"_s, u""_s,
      u""_s, u""_s}},
    {"Layout2StateWithoutSuburb",
     ukPersonWith([](AddressRecord& r) { r.suburb.clear(); }),
     u"1111"_s,
     u"2000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tSurrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Surrey GU1 1AA"_s, u""_s, u""_s, u""_s}},
    {"Layout2SuburbAndState",
     ukPersonWith([](AddressRecord& r) { r.postcode.clear(); }),
     u"1111"_s,
     u"2000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford \tSurrey "_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford"_s, u"Surrey"_s, u""_s, u""_s}},
    {"Layout2FullWidth",
     ukPersonWith([](AddressRecord& r) {
         r.addressLine2 = u"Old Town"_s;
         r.addressLine3 = u"Upper Quarter"_s;
     }),
     u"1111"_s,
     u"2000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tOld Town\tUpper Quarter\tGuildford \tSurrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Old Town"_s, u"Upper Quarter"_s,
      u"Guildford"_s, u"Surrey GU1 1AA"_s}},

    // --- Layout 3 -------------------------------------------------------------------------
    {"Layout3Full",
     ukPerson(),
     u"1111"_s,
     u"3110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford \tSurrey \tGU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford"_s, u"Surrey"_s, u"GU1 1AA"_s,
      u""_s, u""_s, u""_s}},
    {"Layout3SuburbAndPostcode",
     ukPersonWith([](AddressRecord& r) { r.state.clear(); }),
     u"1111"_s,
     u"3000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford \tGU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford"_s, u"GU1 1AA"_s, u""_s, u""_s,
      u""_s}},
    {"Layout3PostcodeOnly",
     ukPersonWith([](AddressRecord& r) {
         // Missing parts leave no empty lines in layout 3: the postcode follows the street line
         // directly, and in the columns it moves up to Address_Line_2.
         r.suburb.clear();
         r.state.clear();
     }),
     u"1111"_s,
     u"3000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"GU1 1AA"_s, u""_s, u""_s, u""_s, u""_s}},
    // Layout 3 and company and country off: Name plus six address columns.
    {"Layout3FullWidth",
     ukPersonWith([](AddressRecord& r) {
         // Company and France are filled in here, yet the zeros in 3000 keep them out of both
         // forms, and no column is set aside for them.
         r.companyName = u"Acme Ltd"_s;
         r.addressLine2 = u"Old Town"_s;
         r.addressLine3 = u"Upper Quarter"_s;
         r.country = u"France"_s;
     }),
     u"1111"_s,
     u"3000"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tOld Town\tUpper Quarter\tGuildford \tSurrey \tGU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Old Town"_s, u"Upper Quarter"_s,
      u"Guildford"_s, u"Surrey"_s, u"GU1 1AA"_s}},

    // --- Other layouts --------------------------------------------------------------------
    {"Layout4HasNoLocality",
     ukPersonWith([](AddressRecord& r) { r.addressLine2 = u"Flat 2"_s; }),
     u"1111"_s,
     u"4110"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tFlat 2"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Flat 2"_s, u""_s, u""_s, u""_s, u""_s,
      u""_s}},
    {"Layout0HasNoLocality",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1111"_s,
     u"0100"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tFrance"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u"France"_s}},

    // --- Country and tooltip switches -----------------------------------------------------
    {"CountryOff",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1111"_s,
     u"1010"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s,
      u""_s}},
    {"CountryOnNeedsExactlyOne",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1111"_s,
     u"1900"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s}},
    {"CountryOnButAbsent",
     ukPersonWith([](AddressRecord& r) { r.country = u"  "_s; }),
     u"1111"_s,
     u"1100"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA"_s,
     {u"Mr John J.R. Smith"_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s, u""_s,
      u""_s}},
    {"TooltipSwitchDoesNotChangeOutput",
     ukPersonWith([](AddressRecord& r) { r.country = u"France"_s; }),
     u"1111"_s,
     u"1111"_s,
     u"UK"_s,
     u"Mr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA\tFrance"_s,
     {u"Mr John J.R. Smith"_s, u""_s, u"1 High Street"_s, u"Guildford Surrey GU1 1AA"_s, u""_s,
      u""_s, u"France"_s}},
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, LineForm) {
    const RenderCase& c = GetParam();
    EXPECT_EQ(vt::Build_Address_Block(c.record, c.nameFormat, c.addressFormat, c.edition), c.block);
}

TEST_P(RenderTest, ColumnForm) {
    const RenderCase& c = GetParam();
    const QStringList fields =
        vt::Build_Merge_Fields(c.record, c.nameFormat, c.addressFormat, c.edition);
    EXPECT_EQ(fields, c.fields);
    // Ties the width written out in the table to the one mergeFieldCount works out from the
    // setting alone: 1110 gives name, company, four address lines and country, seven in all.
    EXPECT_EQ(fields.size(), vt::mergeFieldCount(c.addressFormat));
}

// Without the name function GoogleTest would number the rows; with it a single case can be run by
// a filter such as Cases/RenderTest.LineForm/OnlyName.
INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// --- Leaving out the home country --------------------------------------------------------

struct CountryCase {
    const char* name;
    QString edition;
    QString storedCountry;
    QString rendered;  // what both forms show; empty when left out
};

// The stored value is upper-cased but not trimmed before it is compared with the home
// country; what is shown is the trimmed value.
const CountryCase kCountryCases[] = {
    {"UkExactCase", u"UK"_s, u"UNITED KINGDOM"_s, u""_s},
    {"UkMixedCase", u"UK"_s, u"United Kingdom"_s, u""_s},
    {"UkLowerCase", u"UK"_s, u"united kingdom"_s, u""_s},
    {"UkLeadingSpaceIsKept", u"UK"_s, u" United Kingdom"_s, u"United Kingdom"_s},
    {"UkTrailingSpaceIsKept", u"UK"_s, u"united kingdom "_s, u"united kingdom"_s},
    {"UkAbbreviationIsKept", u"UK"_s, u"UK"_s, u"UK"_s},
    {"UkForeignCountry", u"UK"_s, u"Australia"_s, u"Australia"_s},
    {"AustHome", u"AUST"_s, u"Australia"_s, u""_s},
    {"AustForeign", u"AUST"_s, u"United Kingdom"_s, u"United Kingdom"_s},
    {"UsaHome", u"USA"_s, u"usa"_s, u""_s},
    {"UsaForeign", u"USA"_s, u"United States"_s, u"United States"_s},
    {"UnknownEditionKeepsEveryCountry", u"NZ"_s, u"United Kingdom"_s, u"United Kingdom"_s},
    {"EditionCodeIsCaseSensitive", u"uk"_s, u"United Kingdom"_s, u"United Kingdom"_s},
    {"UnknownEditionAbsentCountry", u"NZ"_s, u""_s, u""_s},
};

class CountryTest : public ::testing::TestWithParam<CountryCase> {};

TEST_P(CountryTest, BothForms) {
    const CountryCase& c = GetParam();
    // A surname and one street line give a block with a known start, leaving the country as the
    // only thing that can follow.
    const AddressRecord record{
        .surname = u"Smith"_s, .addressLine1 = u"1 High Street"_s, .country = c.storedCountry};

    // In 0100 layout 0 leaves the locality out, the second digit turns the country on and the
    // company stays off.
    const QString block = vt::Build_Address_Block(record, u"1111"_s, u"0100"_s, c.edition);
    // The TAB belongs to the country line, so it is expected only along with a country: the block
    // stops after 1 High Street for the home country, and goes on with a TAB and Australia for a
    // foreign one.
    const QString expectedBlock =
        u"Smith\t1 High Street"_s + (c.rendered.isEmpty() ? QString() : kTab + c.rendered);
    EXPECT_EQ(block, expectedBlock);

    const QStringList fields = vt::Build_Merge_Fields(record, u"1111"_s, u"0100"_s, c.edition);
    // Name, six address columns for layout 0 and the country make eight. The test stops here if
    // the number is wrong, because last() must not be called on an empty list.
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields.last(), c.rendered);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountryTest, ::testing::ValuesIn(kCountryCases),
                         [](const ::testing::TestParamInfo<CountryCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The names are in upper case because the stored country is upper-cased before the comparison; a
// name returned as United Kingdom could match no record.
TEST(HomeCountryName, ByEdition) {
    EXPECT_EQ(vt::Home_Country_Name(u"UK"_s), u"UNITED KINGDOM"_s);
    EXPECT_EQ(vt::Home_Country_Name(u"AUST"_s), u"AUSTRALIA"_s);
    EXPECT_EQ(vt::Home_Country_Name(u"USA"_s), u"USA"_s);
    // An empty name stands for no home country, and then no stored country is left out.
    EXPECT_TRUE(vt::Home_Country_Name(u"NZ"_s).isEmpty());
    EXPECT_TRUE(vt::Home_Country_Name(u""_s).isEmpty());
    // The edition this program is built for has a home country to leave out.
    EXPECT_FALSE(vt::Home_Country_Name(QStringLiteral(VANTROPE_EDITION)).isEmpty());
}

// --- Reading the settings -----------------------------------------------------------------

TEST(FormatDigit, ReadsAsciiDigitsOnly) {
    EXPECT_EQ(vt::formatDigit(u"1290"_s, 1), 1);
    EXPECT_EQ(vt::formatDigit(u"1290"_s, 3), 9);
    // A 0 that is really there and a position past the end give the same result, so a caller
    // cannot tell a short setting from one that switches the part off.
    EXPECT_EQ(vt::formatDigit(u"1290"_s, 4), 0);
    EXPECT_EQ(vt::formatDigit(u"12"_s, 3), 0);  // missing position
    EXPECT_EQ(vt::formatDigit(u"12"_s, 0), 0);
    EXPECT_EQ(vt::formatDigit(u""_s, 1), 0);
    EXPECT_EQ(vt::formatDigit(u"x-. "_s, 1), 0);
    EXPECT_EQ(vt::formatDigit(u"x-. "_s, 2), 0);
    EXPECT_EQ(vt::formatDigit(u"x-. "_s, 4), 0);
    // QChar::digitValue would give 3 for this character, so the check must be for the range 0 to 9
    // itself.
    EXPECT_EQ(vt::formatDigit(u"\u0663"_s, 1), 0);  // a non-ASCII digit is not a digit here
}

// --- The column form's fixed width ---------------------------------------------------------

TEST(MergeColumns, CountAndNamesByAddressFormat) {
    struct Row {
        QString addressFormat;
        int addressColumns;
        QStringList names;
    };
    // The first digit alone sets the number of address columns: 4 for layout 1, 5 for 2, 6 for 3
    // and also for an unknown layout or a missing digit. Country and company add one column each.
    // The last digit of 4011 adds none: name, company and six lines make eight.
    const Row rows[] = {
        {u"1110"_s,
         4,
         {u"Name"_s, u"Company_Name"_s, u"Address_Line_1"_s, u"Address_Line_2"_s,
          u"Address_Line_3"_s, u"Address_Line_4"_s, u"Country"_s}},
        {u"2000"_s,
         5,
         {u"Name"_s, u"Address_Line_1"_s, u"Address_Line_2"_s, u"Address_Line_3"_s,
          u"Address_Line_4"_s, u"Address_Line_5"_s}},
        {u"3000"_s,
         6,
         {u"Name"_s, u"Address_Line_1"_s, u"Address_Line_2"_s, u"Address_Line_3"_s,
          u"Address_Line_4"_s, u"Address_Line_5"_s, u"Address_Line_6"_s}},
        {u"4011"_s,
         6,
         {u"Name"_s, u"Company_Name"_s, u"Address_Line_1"_s, u"Address_Line_2"_s,
          u"Address_Line_3"_s, u"Address_Line_4"_s, u"Address_Line_5"_s, u"Address_Line_6"_s}},
        {u""_s,
         6,
         {u"Name"_s, u"Address_Line_1"_s, u"Address_Line_2"_s, u"Address_Line_3"_s,
          u"Address_Line_4"_s, u"Address_Line_5"_s, u"Address_Line_6"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.addressFormat.toStdString());
        EXPECT_EQ(vt::addressColumnCount(row.addressFormat), row.addressColumns);
        EXPECT_EQ(vt::mergeFieldNames(row.addressFormat), row.names);
        EXPECT_EQ(vt::mergeFieldCount(row.addressFormat), row.names.size());
    }
}

// Whatever a record holds, every record gives the same number of values for given settings,
// so mail-merge lines always line up with their header.
TEST(MergeColumns, SameLengthForEveryRecord) {
    // The records differ in what they leave empty: nothing filled in, the usual record, a company
    // alone, every member set, and one with only a third street line and a state, whose values
    // have to be packed.
    const AddressRecord records[] = {
        AddressRecord{},
        ukPerson(),
        AddressRecord{.companyName = u"Acme Ltd"_s},
        AddressRecord{.title = u"Dr"_s,
                      .firstName = u"Ann"_s,
                      .initials = u"A"_s,
                      .surname = u"Lee"_s,
                      .companyName = u"Acme Ltd"_s,
                      .addressLine1 = u"Unit 4"_s,
                      .addressLine2 = u"Park Road"_s,
                      .addressLine3 = u"Industrial Estate"_s,
                      .suburb = u"Sydney"_s,
                      .state = u"NSW"_s,
                      .postcode = u"2000"_s,
                      .country = u"Australia"_s},
        AddressRecord{.addressLine3 = u"Farm Lane"_s, .state = u"Kent"_s},
    };
    // Covers layouts 0 to 4, an empty setting and one with a letter in front. The last, x1, reads
    // as layout 0 with the country on.
    const QString addressFormats[] = {u"1110"_s, u"1000"_s, u"2110"_s, u"2011"_s, u"3110"_s,
                                      u"3000"_s, u"4110"_s, u"0111"_s, u""_s,     u"x1"_s};
    // The edition must not change the width: the UK record loses its country under UK and the
    // Sydney one under AUST, yet both keep an empty Country column where the format has one.
    const QString editions[] = {u"UK"_s, u"AUST"_s, u"USA"_s, u"NZ"_s};
    for (const QString& format : addressFormats) {
        for (const QString& edition : editions) {
            for (const AddressRecord& record : records) {
                // Ten formats, four editions and five records make 200 checks in one test, so a
                // failure has to say which it was.
                SCOPED_TRACE(
                    QString(format + u' ' + edition + u' ' + record.surname).toStdString());
                EXPECT_EQ(vt::Build_Merge_Fields(record, u"1111"_s, format, edition).size(),
                          vt::mergeFieldCount(format));
            }
        }
    }
}

}  // namespace
