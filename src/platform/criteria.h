#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "platform/engine.h"

namespace vt {

// Criteria text as the program writes it ("Record_Number = 12", "Surname LIKE 'Sm*'",
// "Locked_Flag <> ''", joined by AND / OR) parsed into a small tree. The tree is turned
// into an SQLite condition in which every literal is a bound value, so no text from a
// user ever becomes SQL.
struct CriteriaNode {
    enum Kind { And, Or, Not, Compare, Like };
    Kind kind = Compare;
    QString op;        // "=", "<>", "<", ">", "<=", ">=" for Compare
    QString column;    // Compare, Like
    QVariant literal;  // Compare, Like (QString or qlonglong or double)
    std::unique_ptr<CriteriaNode> left, right;
};

// Parses criteria; every column must be one of `columns` (matched ignoring case, the
// stored spelling is used). Throws DbError 3077 on a syntax error, 3070 on an unknown
// column and 3075 on a LIKE pattern the engine cannot use.
std::unique_ptr<CriteriaNode> parseCriteria(const QString& text, const QStringList& columns);

// SQL condition text with ?-placeholders, and the values to bind in order.
struct CompiledCriteria {
    QString sql;
    std::vector<QVariant> binds;
};
class Backend;
CompiledCriteria compileCriteria(const CriteriaNode& node, const Backend& store);
// A Jet pattern as a regular expression for a case-insensitive match (the server's ~*).
QString jetPatternRegex(const QString& pattern);

// Jet pattern matching: * any run, ? one character, # one digit, [list], [!list], ranges
// a-z inside lists. Letter case is ignored. Returns false for a pattern it cannot use.
class JetPattern {
  public:
    explicit JetPattern(const QString& pattern);
    bool valid() const { return valid_; }
    bool matches(const QString& value) const;

    struct Item {
        enum Kind { Any, One, Digit, Set, Literal } kind;
        QString chars;  // Literal: the folded character; Set: ranges as pairs
        bool negated = false;
    };

  private:
    std::vector<Item> items_;
    bool valid_ = false;
    QString containsText_;  // set when the pattern is *text* with no other wildcard
    bool isContains_ = false;
};
bool jetLike(const QString& value, const QString& pattern);
bool jetPatternValid(const QString& pattern);

// Tokens shared by the criteria and the program's fixed SQL statements.
struct Token {
    enum Kind { Ident, Text, Number, Op, LParen, RParen, Comma, Star, End };
    Kind kind = End;
    QString text;
    int pos = 0;
};
// Throws DbError(syntaxError) on an unterminated literal or a stray character.
std::vector<Token> Tokenize(const QString& text, int syntaxError);

}  // namespace vt
