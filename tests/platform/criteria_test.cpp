/*
 * Checks criteria text at three levels: matching a single LIKE pattern, the error numbers raised
 * while parsing, and searches over a real recordset. The last test creates a small table, then
 * runs FindFirst and FindNext on it and compares the record numbers found.
 */
#include "platform/criteria.h"

#include <gtest/gtest.h>

#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/test_util.h"

using namespace vt;

namespace {

// A pattern must cover the whole value, and case is ignored, accented letters included. For
// "abcabd" against "*abd" the star must be able to try again: "ab" at the start is followed by
// "c", so the match has to begin at the fourth character.
TEST(JetLike, Patterns) {
    struct Case {
        const char* value;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Smith", "S*", true},     {"smith", "S*", true},     {"Asmith", "S*", false},
        {"Smith", "*MIT*", true},  {"Smith", "Sm?th", true},  {"Smth", "Sm?th", false},
        {"A1", "A#", true},        {"AB", "A#", false},       {"Bat", "[a-c]at", true},
        {"Rat", "[a-c]at", false}, {"Rat", "[!a-c]at", true}, {"a*b", "a[*]b", true},
        {"axb", "a[*]b", false},   {"", "*", true},           {"", "?", false},
        {"Élan", "é*", true},      {"abcabd", "*abd", true},  {"x", "x*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jetLike(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern)), c.match)
            << c.value << " LIKE " << c.pattern;
    // An unclosed bracket and a range running backwards are both invalid patterns.
    EXPECT_FALSE(jetPatternValid(QStringLiteral("ab[c")));
    EXPECT_FALSE(jetPatternValid(QStringLiteral("[z-a]")));
}

TEST(Criteria, ParseErrorsAreNumbered) {
    // The column list lets the parser tell an unknown name from bad syntax: Nickname is well
    // formed but not listed.
    const QStringList cols{"Record_Number", "Surname"};
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"Surname =", err::CriteriaSyntax},
        {"Surname = 'abc", err::CriteriaSyntax},
        {"Surname 'x'", err::CriteriaSyntax},
        {"= 'x'", err::CriteriaSyntax},
        {"Surname = 'x' OR", err::CriteriaSyntax},
        {"(Surname = 'x'", err::CriteriaSyntax},
        {"Surname = 'x'; DROP TABLE Records", err::CriteriaSyntax},
        {"Nickname = 'x'", err::UnknownField},
        {"Surname LIKE 'a[b'", err::ExpressionError},
        {"Surname = 'x' @", err::CriteriaSyntax},
    };
    for (const auto& c : cases) {
        // Starting from 0 means that text which parses without throwing is reported as 0 against
        // the expected number.
        int got = 0;
        try {
            parseCriteria(QString::fromUtf8(c.text), cols);
        } catch (const DbError& e) {
            got = e.number();
        }
        EXPECT_EQ(got, c.error) << c.text;
    }
}

TEST(Criteria, FindFirstNextAndNoMatch) {
    test::SharedFolder folder;
    auto db = Database::Create(folder.path());
    db->Execute(QStringLiteral(
        "CREATE TABLE R(Record_Number INTEGER, Surname TEXT (30), Locked_Flag TEXT (10))"));
    const char* rows[][3] = {{"1", "Smith", ""},
                             {"2", "O'Neil", "JSMITH"},
                             {"3", "stone", ""},
                             {"4", "Adams", "BOB"},
                             {"5", "SMYTHE", ""}};
    // Quotes in the surname are doubled for the SQL literal, so O'Neil is sent as O''Neil and
    // stored with one quote.
    for (auto& r : rows)
        db->Execute(QStringLiteral(
                        "INSERT INTO R (Record_Number,Surname,Locked_Flag) VALUES (%1,'%2','%3')")
                        .arg(QLatin1String(r[0]),
                             QString::fromUtf8(r[1]).replace(u'\'', QLatin1String("''")),
                             QLatin1String(r[2])));
    // The sort fixes the order of the hits, which the joined strings below depend on.
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From R ORDER BY Record_Number"));
    // Gathers every hit as a comma-separated list. FindFirst searches from the top wherever the
    // previous search stopped, so calls do not affect each other.
    auto found = [&](const QString& criteria) {
        QStringList out;
        rs->FindFirst(criteria);
        while (!rs->NoMatch()) {
            out << rs->Text(QStringLiteral("Record_Number"));
            rs->FindNext(criteria);
        }
        return out.join(u',');
    };
    EXPECT_EQ(found(QStringLiteral("Record_Number = 3")), QStringLiteral("3"));
    EXPECT_EQ(found(QStringLiteral("Surname LIKE'S*'")), QStringLiteral("1,3,5"));
    EXPECT_EQ(found(QStringLiteral("Surname = 'SMITH'")), QStringLiteral("1"));
    EXPECT_EQ(found(QStringLiteral("Surname = \"o'neil\"")), QStringLiteral("2"));
    EXPECT_EQ(found(QStringLiteral("Surname = 'O''Neil'")), QStringLiteral("2"));
    EXPECT_EQ(found(QStringLiteral("Locked_Flag <> ''")), QStringLiteral("2,4"));
    // Smith, Adams and SMYTHE contain an m; the second condition removes record 1, leaving 4 and
    // 5.
    EXPECT_EQ(found(QStringLiteral("Surname LIKE '*m*' AND Record_Number <> 1")),
              QStringLiteral("4,5"));
    EXPECT_EQ(found(QStringLiteral("Record_Number = 4 OR Surname LIKE 'sto*'")),
              QStringLiteral("3,4"));
    // NoMatch leaves the cursor where it was.
    rs->FindFirst(QStringLiteral("Record_Number = 4"));
    // FindNext starts after the current row, so Adams in record 4 itself is not found again.
    rs->FindNext(QStringLiteral("Surname = 'Adams'"));
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(rs->Text(QStringLiteral("Record_Number")), QStringLiteral("4"));
    // Injection attempts stay literals.
    EXPECT_EQ(found(QStringLiteral("Surname = 'x'' OR ''1''=''1'")), QString());
}

}  // namespace
