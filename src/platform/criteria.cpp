/*
 * Turns criteria text into a tree and the tree into an SQL condition with bound values, and
 * matches text against wildcard patterns. Criteria pass through Tokenize, then Parser, which
 * checks column names and LIKE patterns, then compile, which walks the tree and leaves the wording
 * of each comparison to the Backend. Patterns go through compilePattern, whose items are used in
 * two ways: JetPattern matches a value in memory, and jetPatternRegex writes them as a regular
 * expression. A change to the pattern rules there reaches both, but a new kind of item must be
 * handled in each.
 */
#include "platform/criteria.h"

#include "platform/backend.h"
#include "platform/db_error.h"

namespace vt {

namespace {

// Letters of any script count, not just A to Z. A digit can't start a name, and a name with a
// space in it has to be written in brackets.
bool isIdentStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

// Each branch moves i past what it took or throws, so the loop always advances. A token's text
// comes without its brackets or outer quotes, while pos is the index where it starts in the
// source, bracket or quote included.
std::vector<Token> Tokenize(const QString& text, int syntaxError) {
    std::vector<Token> out;
    const int n = int(text.size());
    int i = 0;
    auto fail = [&](const QString& why) {
        throw DbError(syntaxError,
                      QStringLiteral("Syntax error in expression '%1': %2").arg(text, why));
    };
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (isIdentStart(c)) {
            int j = i;
            while (j < n && isIdentChar(text[j])) ++j;
            t.kind = Token::Ident;
            t.text = text.mid(i, j - i);
            i = j;
        } else if (c == u'[') {
            // The name runs to the first closing bracket, with no way to escape one inside it.
            // Spaces and punctuation are kept, so [Last Name] gives one Ident token with the text
            // Last Name.
            const int close = int(text.indexOf(u']', i + 1));
            if (close < 0) fail(QStringLiteral("unclosed ["));
            t.kind = Token::Ident;
            t.text = text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == u'\'' || c == u'"') {
            QString value;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                // Two quotes of the opening kind in a row stand for one: 'O''Brien' gives O'Brien.
                // The other kind of quote is plain text, so "O'Brien" gives the same value.
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text[j++];
            }
            if (!closed) fail(QStringLiteral("unterminated text"));
            t.kind = Token::Text;
            t.text = value;
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            // Takes every digit and point in a row without judging them. 1.2.3 is therefore one
            // Number token here, and it is parseLiteral that refuses it when the conversion fails.
            int j = i;
            while (j < n && (text[j].isDigit() || text[j] == u'.')) ++j;
            t.kind = Token::Number;
            t.text = text.mid(i, j - i);
            i = j;
        } else if (c == u'<' || c == u'>' || c == u'=') {
            int j = i + 1;
            if (j < n && ((c == u'<' && (text[j] == u'>' || text[j] == u'=')) ||
                          (c == u'>' && text[j] == u'=')))
                ++j;
            t.kind = Token::Op;
            t.text = text.mid(i, j - i);
            i = j;
        } else if (c == u'-') {
            // The sign is a token of its own, never part of a number, so "A=-5" gives Ident, =, -
            // and Number 5. Parser::parseLiteral puts the two together.
            t.kind = Token::Op;
            t.text = QStringLiteral("-");
            ++i;
        } else if (c == u'(') {
            t.kind = Token::LParen;
            ++i;
        } else if (c == u')') {
            t.kind = Token::RParen;
            ++i;
        } else if (c == u',') {
            t.kind = Token::Comma;
            ++i;
        } else if (c == u'*') {
            t.kind = Token::Star;
            ++i;
        } else if (c == u';' && i == n - 1) {
            ++i;  // a final semicolon is harmless
            continue;
        } else {
            fail(QStringLiteral("unexpected character '%1'").arg(c));
        }
        out.push_back(std::move(t));
    }
    // The list always ends with an End token, even for empty text. Parser relies on it to look at
    // the current token without a bounds check.
    Token end;
    end.kind = Token::End;
    end.pos = n;
    out.push_back(end);
    return out;
}

namespace {

// Recursive descent with one method per level of precedence: parseOr calls parseAnd, which calls
// parseNot, which calls parsePrimary. Each method leaves pos_ on the first token it didn't use.
class Parser {
  public:
    Parser(const QString& text, const QStringList& columns)
        : text_(text), columns_(columns), tokens_(Tokenize(text, err::CriteriaSyntax)) {}

    // The whole text has to be used up. "A = 1 B = 2" parses as far as B and then fails here,
    // while empty text already fails in parsePrimary, which wants a column.
    std::unique_ptr<CriteriaNode> parseAll() {
        auto node = parseOr();
        if (peek().kind != Token::End) fail();
        return node;
    }

  private:
    const Token& peek() const { return tokens_[pos_]; }
    // Stops on the End token instead of running past it, so pos_ stays a valid index however often
    // this is called.
    Token next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool keyword(const char* word) const {
        return peek().kind == Token::Ident &&
               peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void fail() const {
        throw DbError(
            err::CriteriaSyntax,
            QStringLiteral("Syntax error (missing operator) in expression '%1'.").arg(text_));
    }

    std::unique_ptr<CriteriaNode> binary(CriteriaNode::Kind kind, std::unique_ptr<CriteriaNode> l,
                                         std::unique_ptr<CriteriaNode> r) {
        auto node = std::make_unique<CriteriaNode>();
        node->kind = kind;
        node->left = std::move(l);
        node->right = std::move(r);
        return node;
    }

    // Loops rather than recursing on the right, so a chain groups from the left. AND binds tighter
    // because its operands are read one level down: "A = 1 OR B = 2 AND C = 3" becomes Or(A,
    // And(B, C)).
    std::unique_ptr<CriteriaNode> parseOr() {
        auto left = parseAnd();
        while (keyword("OR")) {
            next();
            left = binary(CriteriaNode::Or, std::move(left), parseAnd());
        }
        return left;
    }
    std::unique_ptr<CriteriaNode> parseAnd() {
        auto left = parseNot();
        while (keyword("AND")) {
            next();
            left = binary(CriteriaNode::And, std::move(left), parseNot());
        }
        return left;
    }
    // Binds tighter than AND, so "NOT A = 1 AND B = 2" negates only the first comparison. Calling
    // itself allows NOT to be repeated.
    std::unique_ptr<CriteriaNode> parseNot() {
        if (keyword("NOT")) {
            next();
            auto node = std::make_unique<CriteriaNode>();
            node->kind = CriteriaNode::Not;
            node->left = parseNot();
            return node;
        }
        return parsePrimary();
    }
    QVariant parseLiteral() {
        bool negative = false;
        if (peek().kind == Token::Op && peek().text == QLatin1String("-")) {
            next();
            negative = true;
            if (peek().kind != Token::Number) fail();
        }
        Token t = next();
        if (t.kind == Token::Text && !negative) return t.text;
        if (t.kind != Token::Number) fail();
        bool ok = false;
        // Whole numbers stay integers, so 12 is bound as an integer and 1.5 as a double. A whole
        // number too large for 64 bits fails this conversion and also goes on as a double.
        const qlonglong whole = t.text.toLongLong(&ok);
        if (ok) return negative ? -whole : whole;
        const double real = t.text.toDouble(&ok);
        if (!ok) fail();
        return negative ? -real : real;
    }
    // The name returned is the one from the caller's list, not the one typed. Column names end up
    // in the SQL text itself and can't be bound like values, so nothing outside that list may get
    // through.
    QString column(const QString& name) const {
        for (const QString& c : columns_)
            if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
        throw DbError(err::UnknownField,
                      QStringLiteral("'%1' isn't a valid field name in the expression.").arg(name));
    }
    // Reads a group in parentheses or one comparison. The left side must be a column and the right
    // side a literal; two columns can't be compared.
    std::unique_ptr<CriteriaNode> parsePrimary() {
        if (peek().kind == Token::LParen) {
            next();
            auto inner = parseOr();
            if (next().kind != Token::RParen) fail();
            return inner;
        }
        if (peek().kind != Token::Ident) fail();
        auto node = std::make_unique<CriteriaNode>();
        node->column = column(next().text);
        bool negate = false;
        if (keyword("NOT")) {
            next();
            negate = true;
            // After a column, NOT is accepted only as part of NOT LIKE. The Not node is wrapped
            // around the Like node at the end, so compile needs no separate case for it.
            if (!keyword("LIKE")) fail();
        }
        if (keyword("LIKE")) {
            next();
            node->kind = CriteriaNode::Like;
            node->literal = parseLiteral();
            const QString pattern = node->literal.toString();
            if (!jetPatternValid(pattern))
                throw DbError(
                    err::ExpressionError,
                    QStringLiteral("Invalid pattern string in expression '%1'.").arg(text_));
            // Stored as text even when a number was written, so LIKE 12 searches with the pattern
            // "12".
            node->literal = pattern;
        } else if (peek().kind == Token::Op && peek().text != QLatin1String("-")) {
            // The minus sign is an Op token too, but it belongs to a literal and can't compare,
            // hence the exclusion above.
            node->kind = CriteriaNode::Compare;
            node->op = next().text;
            node->literal = parseLiteral();
        } else {
            fail();
        }
        if (negate) {
            auto outer = std::make_unique<CriteriaNode>();
            outer->kind = CriteriaNode::Not;
            outer->left = std::move(node);
            return outer;
        }
        return node;
    }

    QString text_;
    QStringList columns_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// Appends to out.sql and out.binds in one left-to-right walk, so the values stand in the order of
// their placeholders. A new kind of node must add both in step. And and Or need both children, Not
// only left. The parentheses keep the tree's grouping whatever precedence SQL would apply.
void compile(const CriteriaNode& node, CompiledCriteria& out, const Backend& store) {
    switch (node.kind) {
        case CriteriaNode::And:
        case CriteriaNode::Or:
            out.sql += u'(';
            compile(*node.left, out, store);
            out.sql +=
                node.kind == CriteriaNode::And ? QLatin1String(" AND ") : QLatin1String(" OR ");
            compile(*node.right, out, store);
            out.sql += u')';
            break;
        case CriteriaNode::Not:
            out.sql += QLatin1String("(NOT ");
            compile(*node.left, out, store);
            out.sql += u')';
            break;
        case CriteriaNode::Compare:
            out.sql += store.compareCondition(node.column, node.op,
                                              node.literal.typeId() == QMetaType::QString);
            out.binds.push_back(node.literal);
            break;
        case CriteriaNode::Like:
            out.sql += store.likeCondition(node.column);
            out.binds.push_back(store.likeValue(node.literal.toString()));
            break;
    }
}

// One pattern element; every element but Any matches exactly one character.
using PatternItem = JetPattern::Item;

// Folds the pattern's case once, so the value must be folded as well before it is compared.
// Returns false for an unclosed [ or a range that runs backwards, and items may then be partly
// filled.
bool compilePattern(const QString& pattern, std::vector<PatternItem>& items) {
    const QString p = pattern.toCaseFolded();
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'*') {
            // A run of stars becomes one item, since ** matches just what * does. The test for
            // *text* in JetPattern relies on two Any items never being neighbours.
            if (items.empty() || items.back().kind != PatternItem::Any)
                items.push_back({PatternItem::Any, {}, false});
        } else if (c == u'?') {
            items.push_back({PatternItem::One, {}, false});
        } else if (c == u'#') {
            items.push_back({PatternItem::Digit, {}, false});
        } else if (c == u'[') {
            const int close = int(p.indexOf(u']', i + 1));
            if (close < 0) return false;
            QString body = p.mid(i + 1, close - i - 1);
            PatternItem item{PatternItem::Set, {}, false};
            // A lone ! is an ordinary member of the list, so [!] matches an exclamation mark,
            // while [!a] matches anything but a.
            if (body.startsWith(u'!') && body.size() > 1) {
                item.negated = true;
                body.remove(0, 1);
            }
            for (int k = 0; k < body.size(); ++k) {
                // Each member is stored as a pair of first and last character, a single one as a
                // pair with itself: [a-cx] gives "acxx". A dash at either end of the list has no
                // neighbour on one side and stands for itself.
                if (k + 2 < body.size() && body[k + 1] == u'-') {
                    if (body[k] > body[k + 2]) return false;
                    item.chars += body[k];
                    item.chars += body[k + 2];
                    k += 2;
                } else {
                    item.chars += body[k];
                    item.chars += body[k];
                }
            }
            items.push_back(item);
            i = close;
        } else {
            items.push_back({PatternItem::Literal, QString(c), false});
        }
    }
    return true;
}

bool matchOne(const PatternItem& item, QChar c) {
    switch (item.kind) {
        case PatternItem::One:
            return true;
        case PatternItem::Digit:
            return c.isDigit();
        case PatternItem::Literal:
            return item.chars[0] == c;
        case PatternItem::Set: {
            bool in = false;
            // Steps over the pairs: with "acxx", b lies between a and c and is in the set, while d
            // is in neither range.
            for (int k = 0; k + 1 < item.chars.size(); k += 2)
                if (c >= item.chars[k] && c <= item.chars[k + 1]) in = true;
            return in != item.negated;
        }
        // A star has no single character to test; JetPattern::matches deals with it before it
        // calls this.
        case PatternItem::Any:
            break;
    }
    return false;
}

}  // namespace

std::unique_ptr<CriteriaNode> parseCriteria(const QString& text, const QStringList& columns) {
    return Parser(text, columns).parseAll();
}

CompiledCriteria compileCriteria(const CriteriaNode& node, const Backend& store) {
    CompiledCriteria out;
    compile(node, out, store);
    return out;
}

namespace {

// One character as a regular expression takes it literally, inside or outside brackets.
QString regexChar(QChar c) {
    // A backslash before a letter or digit would make an escape of it.
    if (c.isLetterOrNumber()) return QString(c);
    // The backslash keeps characters such as . and * literal outside brackets, and ], ^ and -
    // literal inside them.
    return QStringLiteral("\\") + c;
}

}  // namespace

QString jetPatternRegex(const QString& pattern) {
    std::vector<PatternItem> items;
    // An expression that asks for a character after the end of the text, so an unusable pattern
    // matches no value, just as JetPattern::matches returns false for it.
    if (!compilePattern(pattern, items)) return QStringLiteral("$.^");
    QString re = QStringLiteral("^");
    for (const PatternItem& item : items) {
        switch (item.kind) {
            case PatternItem::Any:
                re += QLatin1String(".*");
                break;
            case PatternItem::One:
                re += u'.';
                break;
            case PatternItem::Digit:
                re += QLatin1String("[[:digit:]]");
                break;
            case PatternItem::Literal:
                re += regexChar(item.chars[0]);
                break;
            case PatternItem::Set: {
                re += item.negated ? QLatin1String("[^") : QLatin1String("[");
                for (int k = 0; k + 1 < item.chars.size(); k += 2) {
                    re += regexChar(item.chars[k]);
                    // A pair of equal characters is written once, so "acxx" comes out as a-cx.
                    if (item.chars[k + 1] != item.chars[k])
                        re += u'-' + regexChar(item.chars[k + 1]);
                }
                re += u']';
                break;
            }
        }
    }
    return re + u'$';
}

JetPattern::JetPattern(const QString& pattern) {
    valid_ = compilePattern(pattern, items_);
    // Detects the common form *text*, which needs only a substring search. With runs of stars
    // merged, two outer Any items must have something between them, so containsText_ is never
    // empty when isContains_ stays true.
    if (valid_ && items_.size() >= 2 && items_.front().kind == Item::Any &&
        items_.back().kind == Item::Any) {
        isContains_ = true;
        for (size_t i = 1; i + 1 < items_.size(); ++i) {
            if (items_[i].kind != Item::Literal) {
                isContains_ = false;
                break;
            }
            containsText_ += items_[i].chars;
        }
    }
}

bool JetPattern::matches(const QString& value) const {
    if (!valid_) return false;
    const QString v = value.toCaseFolded();
    // Both sides are case-folded by now, so a plain search is enough.
    if (isContains_) return v.contains(containsText_);
    // Classic wildcard walk: remember the last * and retry from one character further.
    size_t pi = 0, vi = 0, starP = SIZE_MAX, starV = 0;
    const size_t vn = size_t(v.size());
    while (vi < vn) {
        if (pi < items_.size() && items_[pi].kind == Item::Any) {
            starP = pi++;
            starV = vi;
        } else if (pi < items_.size() && matchOne(items_[pi], v[qsizetype(vi)])) {
            ++pi;
            ++vi;
        } else if (starP != SIZE_MAX) {
            // Lets the last star take one more character and tries the rest again. With a*bc and
            // "abbc", b matches at index 1 but c fails at 2; the retry starts at index 2 and
            // succeeds. Earlier stars needn't be revisited.
            pi = starP + 1;
            vi = ++starV;
        } else {
            return false;
        }
    }
    while (pi < items_.size() && items_[pi].kind == Item::Any) ++pi;
    // Stars left over match nothing and were skipped. Any other item left over means that the
    // value ended too soon.
    return pi == items_.size();
}

bool jetPatternValid(const QString& pattern) {
    return JetPattern(pattern).valid();
}

bool jetLike(const QString& value, const QString& pattern) {
    return JetPattern(pattern).matches(value);
}

}  // namespace vt
