#include "enhance/text_rules.h"

#include "platform/text.h"

#include <QStringList>

#include <array>

namespace vt {

namespace {

// One character of text: a whole surrogate pair counts as one, so that letters outside the
// Basic Multilingual Plane are cased as letters rather than left alone as two halves.
struct CodePoint {
    char32_t value;
    qsizetype units;
};

CodePoint CodePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    }
    return {c.unicode(), 1};
}

void AppendCodePoint(QString& out, char32_t value) {
    if (QChar::requiresSurrogates(value)) {
        out.append(QChar(QChar::highSurrogate(value)));
        out.append(QChar(QChar::lowSurrogate(value)));
    } else {
        out.append(QChar(static_cast<char16_t>(value)));
    }
}

bool IsWordDelimiter(char32_t c) {
    switch (c) {
        case U'-':
        case U' ':
        case U'/':
        case U'(':
        case U'{':
        case U'[':
        case U'\'':
        case U')':
        case U']':
        case U'}':
            return true;
        default:
            return false;
    }
}

struct TitleKey {
    const char16_t* key;
    const char16_t* title;
};

// Looked up by the first three characters of the first word, so that the long forms (MISS,
// DOCTOR, REVEREND) and a trailing full stop after a three-letter key (MRS.) are found too.
constexpr std::array<TitleKey, 8> kTitleKeys = {{
    {u"MR", u"Mr"},
    {u"MRS", u"Mrs"},
    {u"MIS", u"Miss"},
    {u"MS", u"Ms"},
    {u"DR", u"Dr"},
    {u"DOC", u"Dr"},
    {u"REV", u"Rev"},
    {u"SIR", u"Sir"},
}};

QString TitleFor(const QString& upperFirstWord) {
    // MISTER shares its first three letters with MISS but is a man's title.
    if (upperFirstWord == u"MISTER") return QStringLiteral("Mr");
    const QString key = trimSpaces(upperFirstWord.left(3));
    for (const TitleKey& row : kTitleKeys) {
        if (key == QStringView(row.key)) return QString::fromUtf16(row.title);
    }
    return {};
}

}  // namespace

QString upperCase(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = CodePointAt(text, i);
        AppendCodePoint(result, QChar::toUpper(cp.value));
        i += cp.units;
    }
    return result;
}

QString Proper_Case(const QString& text) {
    QString result;
    result.reserve(text.size());
    // The start of the text starts a word, and so does a delimiter standing there: "(acme) ltd"
    // becomes "(Acme) Ltd", not "(acme) Ltd".
    bool capitaliseNext = true;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = CodePointAt(text, i);
        AppendCodePoint(result,
                        capitaliseNext ? QChar::toUpper(cp.value) : QChar::toLower(cp.value));
        capitaliseNext = IsWordDelimiter(cp.value);
        i += cp.units;
    }
    return result;
}

QString Proper_Case_Name(const QString& text) {
    // The leading space lets a two-letter word at the very start count as a word.
    QString result = QLatin1Char(' ') + Proper_Case(text);

    const qsizetype amp = result.indexOf(QLatin1String(" & "));
    if (amp >= 3 && result.at(amp - 3) == u' ') {
        result[amp - 1] = result.at(amp - 1).toUpper();
    }

    result = trimSpaces(result);

    // A single letter closing a word after an apostrophe is a possessive or a contraction
    // (Joe's), not the start of a name (O'Brien, D'Or). Every apostrophe counts, so that
    // "Joe's And Jim's" has no capital S.
    for (qsizetype apostrophe = result.indexOf(u'\''); apostrophe >= 0;
         apostrophe = result.indexOf(u'\'', apostrophe + 1)) {
        const qsizetype letter = apostrophe + 1;
        if (letter >= result.size()) break;
        if (letter + 1 == result.size() || result.at(letter + 1) == u' ') {
            result[letter] = result.at(letter).toLower();
        }
    }
    return result;
}

NameParts Normalise_Title(const QString& fullName) {
    NameParts parts;
    QString name = trimSpaces(fullName);

    const qsizetype lastSpace = name.lastIndexOf(u' ');
    if (lastSpace >= 0) {
        parts.surname = name.mid(lastSpace + 1);
        name.truncate(lastSpace);
    }

    QString firstWord;
    QString middle;
    const qsizetype firstSpace = name.indexOf(u' ');
    if (firstSpace >= 0) {
        firstWord = upperCase(name.left(firstSpace));
        middle = name.mid(firstSpace + 1);
    } else {
        firstWord = upperCase(name);
    }

    parts.title = TitleFor(firstWord);
    if (!parts.title.isEmpty()) {
        parts.forename = middle;
    } else {
        // No title: the first word is a forename too, and no word of the name may be lost.
        QStringList words{firstWord};
        words += middle.split(u' ', Qt::SkipEmptyParts);
        parts.forename = words.join(u' ');
    }

    parts.title = trimSpaces(parts.title);
    parts.forename = trimSpaces(parts.forename);
    parts.surname = trimSpaces(parts.surname);
    return parts;
}

}  // namespace vt
