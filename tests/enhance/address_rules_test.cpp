/*
 * Checks Normalise_Address, which takes the fields of an address and an edition name and returns
 * the tidied fields, and the two postcode helpers Find_Postcode and Postcode_Shape. Small builders
 * fill just the fields a rule looks at, and table-driven helpers run each case in the UK, AUST and
 * USA editions where the rule is common to them. Later tests cover what an edition does with the
 * postcode: UK upper-cases it and may fill the country, AUST derives state and country, USA leaves
 * it alone. The last test sends one record through several rules at once.
 */
#include "enhance/address_rules.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// These name the edition passed as the second argument. The same text "UK" also occurs below as a
// country value, where it is input to the country rule and has nothing to do with the edition.
const QString kUK = QStringLiteral("UK");
const QString kAust = QStringLiteral("AUST");
const QString kUSA = QStringLiteral("USA");

AddressFields WithLine(const char* line) {
    AddressFields fields;
    fields.addressLine1 = QString::fromUtf8(line);
    return fields;
}

AddressFields WithSuburb(const char* suburb, const char* state = "") {
    AddressFields fields;
    fields.suburb = QString::fromUtf8(suburb);
    fields.state = QString::fromUtf8(state);
    return fields;
}

// The country comes before the state here, so a call that sets just the state must pass an empty
// country first, as in WithPostcode("3000", "", "KENT").
AddressFields WithPostcode(const char* postcode, const char* country = "", const char* state = "") {
    AddressFields fields;
    fields.postcode = QString::fromUtf8(postcode);
    fields.country = QString::fromUtf8(country);
    fields.state = QString::fromUtf8(state);
    return fields;
}

// A pair of texts for a rule that reads and writes a single field; used for the first address line
// and for the country.
struct Case {
    const char* input;
    const char* expected;
};

// The rules of the first line, the suburb and the country apply in every edition.
void ExpectFirstLines(std::initializer_list<Case> cases) {
    for (const QString& edition : {kUK, kAust, kUSA}) {
        for (const Case& c : cases) {
            // The cases share one expectation inside nested loops, so a failure would point to the
            // same source line for all of them. The trace adds the input and the edition.
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(c.input, edition).toStdString());
            EXPECT_EQ(Normalise_Address(WithLine(c.input), edition).addressLine1,
                      QString::fromUtf8(c.expected));
        }
    }
}

// --- First address line: street words --------------------------------------------------

TEST(StreetWord, SpelledOutInTheCasingOfTheAbbreviation) {
    // The casing of the abbreviation alone picks the casing of the full word: St gives Street, ST
    // gives STREET and st gives street. The rest of the line is kept as typed. Several
    // abbreviations may lead to one word, as Gr and Gve both give Grove.
    ExpectFirstLines({
        {"12 Main St", "12 Main Street"},   {"12 MAIN ST", "12 MAIN STREET"},
        {"12 main st", "12 main street"},   {"4 Rose Tce", "4 Rose Terrace"},
        {"9 Park Ave", "9 Park Avenue"},    {"9 PARK AVE", "9 PARK AVENUE"},
        {"1 Station Rd", "1 Station Road"}, {"1 Pacific Hwy", "1 Pacific Highway"},
        {"8 Ocean Pde", "8 Ocean Parade"},  {"2 Marine Esp", "2 Marine Esplanade"},
        {"5 Oak Gr", "5 Oak Grove"},        {"5 Oak Gve", "5 Oak Grove"},
        {"5 Kings Ct", "5 Kings Court"},    {"5 Kings Crt", "5 Kings Court"},
        {"6 Smith Dr", "6 Smith Drive"},    {"6 smith drv", "6 smith drive"},
        {"6 Elm Pl", "6 Elm Place"},        {"6 ELM PLC", "6 ELM PLACE"},
        {"3 Long Wy", "3 Long Way"},        {"3 Green Cl", "3 Green Close"},
        {"3 Green Cls", "3 Green Close"},   {"7 Hyde Pk", "7 Hyde Park"},
    });
}

TEST(StreetWord, CrescentIsSpelledInFull) {
    // Crs is known in three casings, but Cres in two, so "3 hill crs" is expanded while "3 Hill
    // cres" comes back unchanged.
    ExpectFirstLines({
        {"3 Hill Crs", "3 Hill Crescent"},
        {"3 HILL CRS", "3 HILL CRESCENT"},
        {"3 hill crs", "3 hill crescent"},
        {"3 Hill Cres", "3 Hill Crescent"},
        {"3 HILL CRES", "3 HILL CRESCENT"},
        // The longer endings have no small-letter forms.
        {"3 Hill cres", "3 Hill cres"},
    });
}

TEST(StreetWord, QuadrantIsSpelledInFull) {
    // Qdrnt follows the pattern of Cres: mixed case and capitals are expanded, small letters are
    // left.
    ExpectFirstLines({
        {"7 Kings Qdrnt", "7 Kings Quadrant"},
        {"7 KINGS QDRNT", "7 KINGS QUADRANT"},
        {"7 kings qdrnt", "7 kings qdrnt"},
    });
}

TEST(StreetWord, OnlyAWholeAbbreviationAtTheEndIsReplaced) {
    // Lines that already end in the full word must come back unchanged, so that tidying an address
    // twice does no harm. Mixed casing such as sT matches no known form. Two-letter and
    // three-letter abbreviations differ when they are the whole line: "Ave" becomes "Avenue", but
    // "St" stays "St".
    ExpectFirstLines({
        {"12 Main Street", "12 Main Street"},
        {"12 Main Road", "12 Main Road"},
        {"12 St Kilda Road", "12 St Kilda Road"},
        {"Ave Maria Lodge", "Ave Maria Lodge"},
        {"12 Main sT", "12 Main sT"},
        {"12 Mainst", "12 Mainst"},
        // A three-letter abbreviation must be a word of its own.
        {"The Cave", "The Cave"},
        {"1 Old Grave", "1 Old Grave"},
        {"4 Ocean Wave", "4 Ocean Wave"},
        {"4 OCEAN WAVE", "4 OCEAN WAVE"},
        {"Seaesp", "Seaesp"},
        // ... standing alone or after punctuation it is one.
        {"Ave", "Avenue"},
        {"2 Marine-Esp", "2 Marine-Esplanade"},
        {"2 Marine.esp", "2 Marine.esplanade"},
        {"", ""},
        {"St", "St"},
    });
}

// --- First address line: post-office prefixes ------------------------------------------

TEST(PostOfficePrefix, WrittenInOneForm) {
    // The prefix counts only with more of the line behind it: "Po" alone and "Pole Farm" are kept.
    // Forms with full stops are kept too, so "P.O. Box 12" is not brought to the common form.
    ExpectFirstLines({
        {"Po Box 12", "PO Box 12"},
        {"P O Box 12", "PO Box 12"},
        {"Gpo Box 4", "GPO Box 4"},
        {"PO Box 12", "PO Box 12"},
        {"P.O. Box 12", "P.O. Box 12"},
        {"Pole Farm", "Pole Farm"},
        {"Po", "Po"},
    });
}

TEST(PostOfficePrefix, CombinesWithAStreetWordWithoutLosingCharacters) {
    // Both ends of the line change in one call. "P O" becoming "PO" shortens the front by one
    // character while the ending grows, so a length or position taken before the one replacement
    // would not fit the other.
    ExpectFirstLines({
        {"Po Box 3 Smith St", "PO Box 3 Smith Street"},
        {"P O Box 9 Hill Cres", "PO Box 9 Hill Crescent"},
        {"Gpo Box 4 Ann Ave", "GPO Box 4 Ann Avenue"},
    });
}

// The input has 31 characters and the result 37; the full word must survive even though the line
// grew.
TEST(FirstLine, IsNotCutToTheColumnWidth) {
    const QString line = QStringLiteral("Unit 1234 Broadbeach Waters Esp");
    const QString expanded =
        Normalise_Address(AddressFields{line, {}, {}, {}, {}}, kUK).addressLine1;
    EXPECT_EQ(expanded, QStringLiteral("Unit 1234 Broadbeach Waters Esplanade"));
}

// --- Suburb: compass words, punctuation, state words -----------------------------------

struct SuburbCase {
    // The state is given as well as expected, so that a case can show whether an existing state is
    // kept or replaced.
    const char* suburb;
    const char* state;
    const char* expectedSuburb;
    const char* expectedState;
};

// Suburb and state are checked together because one rule moves text from the first to the second;
// checking one alone would miss a word that was lost or left in both.
void ExpectSuburbs(std::initializer_list<SuburbCase> cases) {
    for (const QString& edition : {kUK, kAust, kUSA}) {
        for (const SuburbCase& c : cases) {
            SCOPED_TRACE(QStringLiteral("'%1' in %2").arg(c.suburb, edition).toStdString());
            const AddressFields out = Normalise_Address(WithSuburb(c.suburb, c.state), edition);
            EXPECT_EQ(out.suburb, QString::fromUtf8(c.expectedSuburb));
            EXPECT_EQ(out.state, QString::fromUtf8(c.expectedState));
        }
    }
}

TEST(Suburb, CompassWordsAreSpelledOut) {
    // A compass word is replaced at the start, at the end or alone, but only as a whole word in
    // capitals: NTHSIDE and "melbourne nth" stay. Outer spaces are trimmed, so "  NTH  " gives
    // "NORTH".
    ExpectSuburbs({
        {"MELBOURNE NTH", "", "MELBOURNE NORTH", ""},
        {"NTH MELBOURNE", "", "NORTH MELBOURNE", ""},
        {"STH YARRA", "", "SOUTH YARRA", ""},
        {"BALLARAT NTH", "", "BALLARAT NORTH", ""},
        {"  NTH  ", "", "NORTH", ""},
        {"NTHSIDE", "", "NTHSIDE", ""},
        {"melbourne nth", "", "melbourne nth", ""},
    });
}

TEST(Suburb, StateWordAtTheEndMovesToTheState) {
    // Punctuation turns into a space before the last word is judged, which is why "PERTH.WA"
    // splits into PERTH and WA. The word found replaces a state already present, as NT replaces X.
    // When the suburb is nothing but a state word, it ends up empty.
    ExpectSuburbs({
        {"MELBOURNE, VIC", "", "MELBOURNE", "VIC"},
        {"ADELAIDE SA", "", "ADELAIDE", "SA"},
        {"DARWIN NT", "X", "DARWIN", "NT"},
        {"PERTH.WA", "", "PERTH", "WA"},
        {"HOBART TAS", "", "HOBART", "TAS"},
        {"CANBERRA ACT", "", "CANBERRA", "ACT"},
        {"BRISBANE QLD   ", "", "BRISBANE", "QLD"},
        {"NTH MELBOURNE, VIC", "", "NORTH MELBOURNE", "VIC"},
        {"VIC", "NSW", "", "VIC"},
        {"SA", "", "", "SA"},
    });
}

TEST(Suburb, TwoLetterStateWordWinsOverAThreeLetterOne) {
    // Both words leave the suburb, which fixes the order of the steps: VIC is taken off first and
    // leaves "KATHERINE NT", then NT is at the end and overwrites VIC in the state. With the
    // two-letter words tried first, NT would not yet be at the end and would stay in the suburb.
    ExpectSuburbs({
        {"KATHERINE NT VIC", "", "KATHERINE", "NT"},
    });
}

TEST(Suburb, LeftAloneWithoutAStateWordAtTheEnd) {
    // A state word at the front, or letters that merely begin a longer word such as SALISBURY,
    // must not be taken. The given state then passes through, while the suburb is still trimmed.
    ExpectSuburbs({
        {"VICTORIA PARK", "WA", "VICTORIA PARK", "WA"},
        {"NSW BORDER TOWN", "", "NSW BORDER TOWN", ""},
        {"SALISBURY", "WILTSHIRE", "SALISBURY", "WILTSHIRE"},
        {"  LEEDS  ", "", "LEEDS", ""},
        {"", "KENT", "", "KENT"},
        {"melbourne vic", "", "melbourne vic", ""},
    });
}

TEST(Suburb, OnlyTheFirstCommaAndFullStopBecomeSpaces) {
    // "ST. KILDA" ends up with two spaces, since the full stop becomes a space next to the one
    // already there and runs inside the text are not closed up.
    ExpectSuburbs({
        {"ST. KILDA", "", "ST  KILDA", ""},
        {"A,B,C", "", "A B,C", ""},
        {"A.B.C", "", "A B.C", ""},
    });
}

// --- Country names ----------------------------------------------------------------------

TEST(Country, ShortNamesOfTheUnitedKingdomBecomeOne) {
    // The whole value must equal one of the known names in capitals: "ENG", "U.K." and "uk" are
    // left as they are. SCOTLAND is not folded into the common name.
    const std::initializer_list<Case> cases = {
        {"ENGLAND", "UNITED KINGDOM"},
        {"ENGL", "UNITED KINGDOM"},
        {"UK", "UNITED KINGDOM"},
        {"GB", "UNITED KINGDOM"},
        {"GREAT BRITAIN", "UNITED KINGDOM"},
        {"BRITAIN", "UNITED KINGDOM"},
        {"UNITED KINGDOM", "UNITED KINGDOM"},
        {"SCOTLAND", "SCOTLAND"},
        {"U.K.", "U.K."},
        {"ENG", "ENG"},
        {"uk", "uk"},
        {"FRANCE", "FRANCE"},
    };
    for (const QString& edition : {kUK, kAust, kUSA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(c.input, edition).toStdString());
            AddressFields fields;
            fields.country = QString::fromUtf8(c.input);
            EXPECT_EQ(Normalise_Address(fields, edition).country, QString::fromUtf8(c.expected));
        }
    }
}

// --- Edition "UK": British postcodes ----------------------------------------------------

TEST(UkEdition, RecognisedPostcodeIsUpperCasedAndFillsAnEmptyCountry) {
    const AddressFields out = Normalise_Address(WithPostcode("sw1a 1aa"), kUK);
    EXPECT_EQ(out.postcode, QStringLiteral("SW1A 1AA"));
    // The spelling tells which rule wrote the country. The postcode rule fills in "United
    // Kingdom", whereas the country rule turns short names into "UNITED KINGDOM"; code that
    // compares countries will meet both.
    EXPECT_EQ(out.country, QStringLiteral("United Kingdom"));
    EXPECT_EQ(out.state, QString());
}

TEST(UkEdition, CountryAlreadyPresentIsKept) {
    // The postcode is a recognised one in both calls, so these show that recognition fills the
    // country only when it is empty.
    EXPECT_EQ(Normalise_Address(WithPostcode("M1 1AA", "FRANCE"), kUK).country,
              QStringLiteral("FRANCE"));
    // A short name is still turned into the one country name.
    EXPECT_EQ(Normalise_Address(WithPostcode("M1 1AA", "ENGLAND"), kUK).country,
              QStringLiteral("UNITED KINGDOM"));
}

TEST(UkEdition, UnrecognisedPostcodeLeavesTheCountryEmpty) {
    // Upper-casing does not depend on recognition: "sw1a1aa" lacks the space and is not
    // recognised, yet it comes back as "SW1A1AA".
    for (const char* postcode : {"SW1A1AA", "GIR 0AA", "3000", "", "sw1a1aa"}) {
        SCOPED_TRACE(postcode);
        const AddressFields out = Normalise_Address(WithPostcode(postcode), kUK);
        EXPECT_EQ(out.country, QString());
        EXPECT_EQ(out.state, QString());
        EXPECT_EQ(out.postcode, QString::fromUtf8(postcode).toUpper());
    }
}

TEST(FindPostcode, AcceptsEveryBritishOutwardShape) {
    // Only the shape's length is examined: a longer outward or inward code that begins with a
    // shape is recognised, and the signs between Z and a count as letters.
    for (const char* postcode :
         {"M1 1AA", "M60 1NW", "CR2 6XH", "DN55 1PT", "W1A 1HQ", "EC1A 1BB", "B33 8TH", "SW1A 1AA",
          "sw1a 1aa", "SW1A  1AA", "BS1 4DJ EXTRA", "SW1A 1AA.", "M1 1AAA", "SW1AB 1AA", "M123 1AA",
          "[1 1AA", "M1 1A_", "K1A 0BB"}) {
        SCOPED_TRACE(postcode);
        // "SW1AB 1AA" passes because its first part begins with the shape XX9X, and "M1 1AAA"
        // because its second part begins with 9XX. A double space between the parts is accepted as
        // well.
        EXPECT_TRUE(Find_Postcode(QString::fromUtf8(postcode)));
    }
}

TEST(FindPostcode, RejectsOtherTexts) {
    for (const char* postcode : {"", "SW1A1AA", "GIR 0AA", "1A 1AA", "M1 AAA", "M1 1A", "3000",
                                 "K1A 0B1", " M1 1AA", "{1 1AA", "@1 1AA", "ÉC1 1AA", "M1 1A{"}) {
        SCOPED_TRACE(postcode);
        // Each text breaks one demand: no space between the parts, no digit in GIR, a digit at the
        // start in 1A, a second part that is too short in "M1 1A", or a leading space. The signs @
        // and { have the codes 64 and 123, just outside the range taken as letters.
        EXPECT_FALSE(Find_Postcode(QString::fromUtf8(postcode)));
    }
}

TEST(PostcodeShape, ExaminesTheShapesLengthOfTheValue) {
    // In a shape, X stands for a letter of either case and 9 for a digit.
    EXPECT_TRUE(Postcode_Shape(u"SW1", u"XX9"));
    EXPECT_TRUE(Postcode_Shape(u"sw1", u"XX9"));
    EXPECT_TRUE(Postcode_Shape(u"1AA", u"9XX"));
    EXPECT_TRUE(Postcode_Shape(u"", u""));
    // A longer value matches when it begins with the shape; a shorter one is padded with
    // spaces, which are neither letters nor digits.
    EXPECT_TRUE(Postcode_Shape(u"SW1A", u"XX9"));
    // This is what lets "BS1 4DJ EXTRA" count as a postcode: only the first three characters are
    // compared.
    EXPECT_TRUE(Postcode_Shape(u"4DJ EXTRA", u"9XX"));
    // The value is padded to three characters, and the added space fails against the 9.
    EXPECT_FALSE(Postcode_Shape(u"SW", u"XX9"));
    EXPECT_FALSE(Postcode_Shape(u"", u"X9"));
    // Codes 65 to 122 are letters, the six signs between Z and a among them.
    for (const char16_t* letter : {u"[1", u"\\1", u"]1", u"^1", u"_1", u"`1", u"A1", u"z1"})
        EXPECT_TRUE(Postcode_Shape(letter, u"X9")) << QString::fromUtf16(letter).toStdString();
    for (const char16_t* notALetter : {u"@1", u"{1", u"11", u"É1", u" 1"})
        EXPECT_FALSE(Postcode_Shape(notALetter, u"X9"))
            << QString::fromUtf16(notALetter).toStdString();
    EXPECT_FALSE(Postcode_Shape(u"AA", u"X9"));
    // Only the digits 0 to 9 count; a test for any Unicode digit, such as QChar::isDigit, would
    // accept this one.
    EXPECT_FALSE(Postcode_Shape(u"A١", u"X9"));  // an Arabic-Indic digit
}

// --- Edition "AUST": state and country from the postcode --------------------------------

TEST(AustEdition, PostcodeGivesStateAndCountry) {
    struct AustCase {
        const char* postcode;
        const char* state;
    };
    // Codes that start with 2 are shared by ACT and NSW, so 2600 against 2000 and 2750 shows that
    // the first digit alone does not decide. "0800" needs its leading zero, which it keeps because
    // postcodes are held as text.
    for (const AustCase& c : std::initializer_list<AustCase>{{"2600", "ACT"},
                                                             {"2000", "NSW"},
                                                             {"2750", "NSW"},
                                                             {"3000", "VIC"},
                                                             {"4000", "QLD"},
                                                             {"5000", "SA"},
                                                             {"6000", "WA"},
                                                             {"7000", "TAS"},
                                                             {"0800", "NT"}}) {
        SCOPED_TRACE(c.postcode);
        const AddressFields out =
            Normalise_Address(WithPostcode(c.postcode, "NEW ZEALAND", "X"), kAust);
        EXPECT_EQ(out.state, QString::fromUtf8(c.state));
        EXPECT_EQ(out.country, QStringLiteral("AUSTRALIA"));
        EXPECT_EQ(out.postcode, QString::fromUtf8(c.postcode));
    }
}

TEST(AustEdition, PostcodeWithoutAStateChangesNothing) {
    // The value is not trimmed before the lookup, so " 3000" finds no state although "3000" is
    // VIC.
    for (const char* postcode : {"8000", "9000", "", "A123", " 3000"}) {
        SCOPED_TRACE(postcode);
        const AddressFields out = Normalise_Address(WithPostcode(postcode, "FIJI", "SUVA"), kAust);
        EXPECT_EQ(out.state, QStringLiteral("SUVA"));
        EXPECT_EQ(out.country, QStringLiteral("FIJI"));
    }
}

TEST(AustEdition, StateWordInTheSuburbWinsOverThePostcode) {
    // The postcode alone would give NSW. The word in the suburb decides the state, but the
    // postcode still supplies the country.
    AddressFields fields = WithPostcode("2000");
    fields.suburb = QStringLiteral("MELBOURNE VIC");
    const AddressFields out = Normalise_Address(fields, kAust);
    EXPECT_EQ(out.suburb, QStringLiteral("MELBOURNE"));
    EXPECT_EQ(out.state, QStringLiteral("VIC"));
    EXPECT_EQ(out.country, QStringLiteral("AUSTRALIA"));
}

// --- The editions side by side ----------------------------------------------------------

TEST(Editions, OnlyTheirOwnPostcodeRulesApply) {
    // A British postcode: only the UK edition upper-cases it and fills the country.
    const AddressFields british = WithPostcode("sw1a 1aa");
    EXPECT_EQ(Normalise_Address(british, kUK).postcode, QStringLiteral("SW1A 1AA"));
    EXPECT_EQ(Normalise_Address(british, kUK).country, QStringLiteral("United Kingdom"));
    for (const QString& edition : {kAust, kUSA}) {
        SCOPED_TRACE(edition.toStdString());
        EXPECT_EQ(Normalise_Address(british, edition).postcode, QStringLiteral("sw1a 1aa"));
        EXPECT_EQ(Normalise_Address(british, edition).country, QString());
    }

    // An Australian postcode: only the AUST edition sets state and country.
    const AddressFields australian = WithPostcode("3000", "", "KENT");
    // The derived state replaces KENT here, while the other two editions below must hand KENT
    // back.
    EXPECT_EQ(Normalise_Address(australian, kAust).state, QStringLiteral("VIC"));
    for (const QString& edition : {kUK, kUSA}) {
        SCOPED_TRACE(edition.toStdString());
        EXPECT_EQ(Normalise_Address(australian, edition).state, QStringLiteral("KENT"));
        EXPECT_EQ(Normalise_Address(australian, edition).country, QString());
    }

    // The USA edition has no postcode rule at all.
    const AddressFields american = WithPostcode("90210", "", "CA");
    // UK would fill in no country for this value either, but AUST and UK rules are not what is
    // tested: all three fields must come back just as given.
    const AddressFields out = Normalise_Address(american, kUSA);
    EXPECT_EQ(out.postcode, QStringLiteral("90210"));
    EXPECT_EQ(out.state, QStringLiteral("CA"));
    EXPECT_EQ(out.country, QString());
}

TEST(Editions, StateNamesAreNeverAbbreviated) {
    for (const QString& edition : {kUK, kAust, kUSA}) {
        for (const char* state : {"VICTORIA", "QUEENSLAND", "NORFOLK", "SOMERSET"}) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(state, edition).toStdString());
            // The postcode is left empty so that the AUST edition has nothing from which to derive
            // another state.
            EXPECT_EQ(Normalise_Address(WithPostcode("", "", state), edition).state,
                      QString::fromUtf8(state));
        }
    }
}

// --- A whole record ---------------------------------------------------------------------

TEST(WholeRecord, EveryFieldIsTidiedTogether) {
    // The fields are given by position: first address line, postcode, suburb, state, country.
    // Reordering the members of AddressFields would silently put these texts in the wrong fields,
    // since all are strings.
    const AddressFields out =
        Normalise_Address({QStringLiteral("Po Box 7 High St"), QStringLiteral("b33 8th"),
                           QStringLiteral("BALLARAT NTH"), QString(), QStringLiteral("ENGLAND")},
                          kUK);
    EXPECT_EQ(out.addressLine1, QStringLiteral("PO Box 7 High Street"));
    EXPECT_EQ(out.postcode, QStringLiteral("B33 8TH"));
    EXPECT_EQ(out.suburb, QStringLiteral("BALLARAT NORTH"));
    EXPECT_EQ(out.state, QString());
    // The capitals show that ENGLAND was converted by the country rule; the recognised postcode
    // did not fill in its own spelling, because the country was not empty.
    EXPECT_EQ(out.country, QStringLiteral("UNITED KINGDOM"));
}

}  // namespace
}  // namespace vt
