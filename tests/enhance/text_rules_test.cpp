/*
 * Pins down, with tables of inputs and expected results, how four text functions change the case
 * of words and split a full name into its parts. The string-to-string rules go through ExpectEach,
 * which takes the rule as a function pointer, while name splitting goes through ExpectTitles,
 * which compares a NameParts field by field. Both helpers decode the UTF-8 literals to QString
 * before the call. The tests share no state, so their order does not matter.
 */
#include "enhance/text_rules.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

// The rule must take and return QString exactly as declared here, or its name does not convert to
// the pointer. A wrong row is reported with EXPECT_EQ, so the rows after it still run.
void ExpectEach(QString (*rule)(const QString&), std::initializer_list<TextCase> cases) {
    for (const TextCase& c : cases) {
        // Each row fails at the same source line, so the trace is what tells which input was
        // wrong.
        SCOPED_TRACE(c.input);
        const QString input = QString::fromUtf8(c.input);
        const QString result = rule(input);
        EXPECT_EQ(result, QString::fromUtf8(c.expected));
    }
}

// --- Proper_Case -------------------------------------------------------------------------

TEST(ProperCase, CapitalisesEachWordAndLowersTheRest) {
    // No prefix or abbreviation gets special treatment: MCDONALD loses its inner capital and UK in
    // brackets becomes Uk.
    ExpectEach(Proper_Case, {
                                {"", ""},
                                {"a", "A"},
                                {"12 HIGH ST", "12 High St"},
                                {"john smith", "John Smith"},
                                {"jOHN sMITH", "John Smith"},
                                {"MCDONALD", "Mcdonald"},
                                {"MACLEOD", "Macleod"},
                                {"ACME (UK) LTD", "Acme (Uk) Ltd"},
                                {"O'BRIEN", "O'Brien"},
                                {"JOHN-PAUL", "John-Paul"},
                            });
}

TEST(ProperCase, EveryDelimiterStartsAWord) {
    // The first row passes through every delimiter in turn. Closing brackets count as well as
    // opening ones, so the i after h) is a capital.
    ExpectEach(Proper_Case, {
                                {"a-b c/d(e{f[g'h)i]j}k", "A-B C/D(E{F[G'H)I]J}K"},
                                {"UNIT 4/12 SMITH ST", "Unit 4/12 Smith St"},
                                {"SMITH [TRADING] {NOMINEES}", "Smith [Trading] {Nominees}"},
                            });
}

TEST(ProperCase, FullStopCommaAmpersandAndDigitsAreNoDelimiters) {
    // In P.O. the O follows a full stop, which starts no word, so it is lowered. In 12TH the word
    // starts at the digit 1, which leaves T as a later letter.
    ExpectEach(Proper_Case, {
                                {"P.O. BOX 12", "P.o. Box 12"},
                                {"J.R. EWING", "J.r. Ewing"},
                                {"SMITH,JONES", "Smith,jones"},
                                {"B&Q", "B&q"},
                                {"12TH AVENUE", "12th Avenue"},
                            });
}

TEST(ProperCase, DelimiterAtTheStartStartsAWord) {
    // Capitalising only the first character of the text would miss these, since that character is
    // the delimiter itself.
    ExpectEach(Proper_Case, {
                                {"(abc", "(Abc"},
                                {"(ACME) LTD", "(Acme) Ltd"},
                                {"-abc", "-Abc"},
                                {" abc", " Abc"},
                                {"'TIS", "'Tis"},
                            });
}

TEST(ProperCase, KeepsEverySpaceAndTheLength) {
    // Trimming belongs to Proper_Case_Name, tested below; here even outer spaces must survive.
    ExpectEach(Proper_Case, {
                                {"a  b", "A  B"},
                                {"  MR  ", "  Mr  "},
                                {"a b ", "A B "},
                            });
}

TEST(ProperCase, CasesAccentedAndNonLatinLettersPerCharacter) {
    ExpectEach(Proper_Case, {
                                {"ÉMILE ZOLA", "Émile Zola"},
                                {"são paulo", "São Paulo"},
                                {"STRAßE", "Straße"},
                                {"ÅSA-ØYVIND", "Åsa-Øyvind"},
                                {"ИВАН ПЕТРОВ", "Иван Петров"},
                            });
    // A letter outside the Basic Multilingual Plane is one character, not two halves.
    const QString deseret = QString::fromUtf8("\U00010428\U00010428 \U00010400");
    // The input is small, small, space, capital; only the first letter changes. Each letter takes
    // two UTF-16 units, so the size compared below is 2 + 2 + 1 + 2 = 7.
    EXPECT_EQ(Proper_Case(deseret), QString::fromUtf8("\U00010400\U00010428 \U00010400"));
    EXPECT_EQ(Proper_Case(deseret).size(), deseret.size());
}

TEST(UpperCase, MapsOneCharacterAtATime) {
    ExpectEach(upperCase, {
                              {"", ""},
                              {"sw1a 1aa", "SW1A 1AA"},
                              {"élodie", "ÉLODIE"},
                              // Full case mapping would lengthen this to STRASSE.
                              {"straße", "STRAßE"},
                          });
}

// --- Proper_Case_Name --------------------------------------------------------------------

TEST(ProperCaseName, TwoLetterWordBeforeTheFirstAmpersandIsUpperCase) {
    // The ampersand must stand apart as its own word: AB&CO is one word and becomes Ab&co. Only
    // the word before the first ampersand counts, so CD stays Cd in the row with two.
    ExpectEach(Proper_Case_Name, {
                                     {"SMITH & SONS", "Smith & Sons"},
                                     {"AB & CO", "AB & Co"},
                                     {"PRICE AB & CO", "Price AB & Co"},
                                     {"J & B HOLDINGS", "J & B Holdings"},
                                     {"AB & CD & EF", "AB & Cd & Ef"},
                                     {"AB&CO", "Ab&co"},
                                 });
}

TEST(ProperCaseName, SingleLetterEndingAWordAfterAnApostropheIsLowerCase) {
    // An apostrophe starts a word, which alone would give Joe'S. The letter is lowered only when
    // the word ends right after it, so the two letters of D'OR keep their capital.
    ExpectEach(Proper_Case_Name, {
                                     {"JOE'S CAFE", "Joe's Cafe"},
                                     {"SMITH'S", "Smith's"},
                                     {"O'BRIEN & CO", "O'Brien & Co"},
                                     {"CAFE D'OR", "Cafe D'Or"},
                                     {"SMITH'", "Smith'"},
                                     {"'S", "'s"},
                                 });
}

TEST(ProperCaseName, EveryApostropheIsLookedAt) {
    // In O'BRIEN'S the B has letters after it and stays, while the final S is lowered. The N in
    // 'N' is followed by another apostrophe, not by the end of the word, so it stays too.
    ExpectEach(Proper_Case_Name, {
                                     {"JOE'S AND JIM'S", "Joe's And Jim's"},
                                     {"O'BRIEN'S BAR", "O'Brien's Bar"},
                                     {"ROCK 'N' ROLL", "Rock 'N' Roll"},
                                     {"'' X'", "'' X'"},
                                 });
}

TEST(ProperCaseName, TrimsLeadingAndTrailingSpaces) {
    // Only the outer spaces go; the double space inside ACME  LTD is kept.
    ExpectEach(Proper_Case_Name, {
                                     {"", ""},
                                     {"   ", ""},
                                     {"  ACME  LTD  ", "Acme  Ltd"},
                                     {"  SMITH'S  ", "Smith's"},
                                     {" AB & CO ", "AB & Co"},
                                 });
}

// --- Normalise_Title ---------------------------------------------------------------------

struct TitleCase {
    const char* fullName;
    const char* title;
    const char* forename;
    const char* surname;
};

void ExpectTitles(std::initializer_list<TitleCase> cases) {
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.fullName);
        const NameParts parts = Normalise_Title(QString::fromUtf8(c.fullName));
        EXPECT_EQ(parts.title, QString::fromUtf8(c.title));
        EXPECT_EQ(parts.forename, QString::fromUtf8(c.forename));
        EXPECT_EQ(parts.surname, QString::fromUtf8(c.surname));
        // No row has a field for initials, because the splitter must leave them empty whatever the
        // name.
        EXPECT_TRUE(parts.initials.isEmpty());
    }
}

TEST(NormaliseTitle, SplitsTitleForenameAndSurname) {
    // The last word is the surname and all between it and the title is the forename. Only the
    // title is recased: jane brown stays in lower case.
    ExpectTitles({
        {"Mr John Smith", "Mr", "John", "Smith"},
        {"MRS. Jane Brown", "Mrs", "Jane", "Brown"},
        {"Sir John Paul Brown", "Sir", "John Paul", "Brown"},
        {"Dr Who", "Dr", "", "Who"},
        {"Mr", "Mr", "", ""},
        {"mrs jane brown", "Mrs", "jane", "brown"},
    });
}

TEST(NormaliseTitle, NameWithoutTitleKeepsTheFirstWordUpperCase) {
    // A single word without a title lands in the forename, not the surname.
    ExpectTitles({
        {"John Smith", "", "JOHN", "Smith"},
        {"Smith", "", "SMITH", ""},
        {"élodie Durand", "", "ÉLODIE", "Durand"},
    });
}

TEST(NormaliseTitle, NameWithoutTitleKeepsEveryMiddleWord) {
    // MR. with its full stop is not taken as a title, so it is treated as an ordinary first word,
    // put in upper case and joined to the forename.
    ExpectTitles({
        {"John Paul Smith", "", "JOHN Paul", "Smith"},
        {"John  Paul   George  Smith", "", "JOHN Paul George", "Smith"},
        {"Mr. John Smith", "", "MR. John", "Smith"},
        {"Dr. Jane Foster", "", "DR. Jane", "Foster"},
        {"Ms. Ann Lee", "", "MS. Ann", "Lee"},
    });
}

TEST(NormaliseTitle, TitleIsFoundByItsFirstThreeLetters) {
    // MISTRESS begins with MIS and so becomes Miss, and Doctor becomes Dr through DOC.
    ExpectTitles({
        {"Miss Jane Doe", "Miss", "Jane", "Doe"},
        {"MISTRESS Jane Doe", "Miss", "Jane", "Doe"},
        {"Ms Ann Lee", "Ms", "Ann", "Lee"},
        {"Doctor Jane Foster", "Dr", "Jane", "Foster"},
        {"DOC Brown", "Dr", "", "Brown"},
        {"Reverend Al Green", "Rev", "Al", "Green"},
        {"Rev. Al Green", "Rev", "Al", "Green"},
        {"sir Elton John", "Sir", "Elton", "John"},
    });
}

TEST(NormaliseTitle, MisterIsMr) {
    // Mister shares its first three letters with Miss, so matching on those alone would give the
    // wrong title.
    ExpectTitles({
        {"Mister John Smith", "Mr", "John", "Smith"},
        {"MISTER Smith", "Mr", "", "Smith"},
    });
}

TEST(NormaliseTitle, ExtraSpacesAreTrimmedFromEachPart) {
    // Runs of spaces must not leave empty words or padding in a part, either between words or
    // around the whole name.
    ExpectTitles({
        {"Mr  John   Smith", "Mr", "John", "Smith"},
        {"   Mr John Smith   ", "Mr", "John", "Smith"},
        {"Mr  Smith", "Mr", "", "Smith"},
        {"John  Smith", "", "JOHN", "Smith"},
        {"", "", "", ""},
        {"  ", "", "", ""},
    });
}

}  // namespace
}  // namespace vt
