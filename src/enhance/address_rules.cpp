#include "enhance/address_rules.h"

#include "platform/text.h"

#include "enhance/text_rules.h"

#include <QList>

namespace vt {

namespace {

struct StreetWord {
    QString from;
    QString to;
};

// Every street word in its three casings. The abbreviations are plain ASCII, so the casing of
// whole strings is the casing of each character.
const QList<StreetWord>& StreetWordsInAllCasings() {
    static const QList<StreetWord> words = [] {
        QList<StreetWord> list;
        for (const TextReplacement& row : kStreetWords) {
            const QString from = row.from.toString();
            const QString to = row.to.toString();
            list.append({from, to});
            list.append({from.toUpper(), to.toUpper()});
            list.append({from.toLower(), to.toLower()});
        }
        return list;
    }();
    return words;
}

// Spells out the street word at the end of the line. A key without a leading space must be a
// word of its own, so that Cave, Grave or Wave keep their last letters.
QString ExpandStreetWord(const QString& line) {
    if (line.size() < 3) return line;
    const QStringView lastThree = QStringView(line).right(3);
    for (const StreetWord& word : StreetWordsInAllCasings()) {
        if (lastThree != word.from) continue;
        const qsizetype keep = line.size() - 3;
        if (!word.from.startsWith(u' ') && keep > 0 && line.at(keep - 1).isLetterOrNumber()) {
            return line;
        }
        return line.left(keep) + word.to;
    }
    return line;
}

QString ExpandLongStreetEndings(QString line) {
    for (const TextReplacement& row : kLongStreetEndings) {
        if (line.endsWith(row.from)) {
            line.replace(line.size() - row.from.size(), row.from.size(), row.to.toString());
        }
    }
    return line;
}

QString NormalisePostOfficePrefix(QString line) {
    for (const TextReplacement& row : kPostOfficePrefixes) {
        if (line.startsWith(row.from)) line.replace(0, row.from.size(), row.to.toString());
    }
    return line;
}

QString AustralianStateForPostcode(const QString& postcode) {
    for (const TextReplacement& row : kAustralianPostcodeStates) {
        if (postcode.startsWith(row.from)) return row.to.toString();
    }
    return {};
}

void ReplaceFirst(QString& text, QStringView from, QStringView to) {
    const qsizetype at = text.indexOf(from);
    if (at >= 0) text.replace(at, from.size(), to.toString());
}

QString Padded(const QString& text) {
    return QLatin1Char(' ') + trimSpaces(text) + u' ';
}

bool IsUnitedKingdom(const QString& country) {
    for (QStringView name : kUnitedKingdomNames) {
        if (country == name) return true;
    }
    return country.startsWith(u"ENGL");
}

}  // namespace

AddressFields Normalise_Address(AddressFields fields, const QString& edition) {
    // Postcode rules of the edition.
    QString australianState;
    if (edition == u"AUST") {
        australianState = AustralianStateForPostcode(fields.postcode);
    } else if (edition == u"UK") {
        fields.postcode = upperCase(fields.postcode);
        if (Find_Postcode(fields.postcode) && trimSpaces(fields.country).isEmpty()) {
            fields.country = QStringLiteral("United Kingdom");
        }
    }

    // First address line: street word at the end, post-office prefix at the start.
    fields.addressLine1 = ExpandStreetWord(fields.addressLine1);
    fields.addressLine1 = ExpandLongStreetEndings(fields.addressLine1);
    fields.addressLine1 = NormalisePostOfficePrefix(fields.addressLine1);

    if (!australianState.isEmpty()) {
        fields.state = australianState;
        fields.country = QStringLiteral("AUSTRALIA");
    }

    // Compass words and punctuation of the suburb. The padding spaces let a word at either
    // end match as a whole word.
    QString suburb = Padded(fields.suburb);
    ReplaceFirst(suburb, u" NTH ", u" NORTH ");
    ReplaceFirst(suburb, u" STH ", u" SOUTH ");
    ReplaceFirst(suburb, u",", u" ");
    ReplaceFirst(suburb, u".", u" ");

    // A state word at the end of the suburb moves to the state; it is applied after the
    // postcode rule, so what the user typed wins.
    suburb = Padded(suburb);
    QString stateFound;
    for (QStringView ending : kSuburbStateEndings) {
        if (suburb.endsWith(ending)) {
            stateFound = ending.mid(1, 3).toString();
            suburb.chop(4);
            break;
        }
    }
    for (QStringView ending : kSuburbShortStateEndings) {
        if (suburb.endsWith(ending)) {
            stateFound = ending.mid(1, 2).toString();
            suburb.chop(3);
            break;
        }
    }
    fields.suburb = trimSpaces(suburb);
    if (!stateFound.isEmpty()) fields.state = stateFound;

    if (IsUnitedKingdom(fields.country)) fields.country = QStringLiteral("UNITED KINGDOM");
    return fields;
}

bool Find_Postcode(const QString& postcode) {
    QString outward;
    QString inward;
    const qsizetype space = postcode.indexOf(u' ');
    if (space >= 0) {
        outward = postcode.left(space);
        inward = trimSpaces(postcode.mid(space + 1));
    } else {
        inward = trimSpaces(postcode);
    }

    bool outwardMatched = false;
    for (QStringView shape : kOutwardCodeShapes) {
        if (Postcode_Shape(outward, shape)) {
            outwardMatched = true;
            break;
        }
    }
    const bool inwardPassed = inward.isEmpty() || Postcode_Shape(inward, kInwardCodeShape);
    return outwardMatched && inwardPassed;
}

bool Postcode_Shape(QStringView value, QStringView shape) {
    // Only the shape's length of the value is examined, so a longer value that begins with
    // the shape matches; a shorter one is padded with spaces, which match nothing. "Letters"
    // are the codes 65 to 122, which takes in the six signs between the capitals and the
    // small letters.
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const char16_t c = i < value.size() ? value.at(i).unicode() : u' ';
        const bool letter = c >= 65 && c <= 122;
        const bool digit = c >= u'0' && c <= u'9';
        if (shape.at(i) == u'X' ? !letter : !digit) return false;
    }
    return true;
}

}  // namespace vt
