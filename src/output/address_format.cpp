#include "output/address_format.h"

#include "platform/text.h"

#include <initializer_list>

namespace vt {

namespace {

const QChar kSpace = u' ';
const QChar kTab = u'\t';

// What the two settings select, read once per rendering.
struct Selection {
    bool title = false;
    bool forename = false;
    bool initials = false;
    bool surname = false;
    int layout = 0;
    bool country = false;
    bool company = false;
};

Selection readSelection(const QString& nameFormat, const QString& addressFormat) {
    Selection s;
    // The surname alone needs exactly 1; the other name parts take any non-zero digit.
    s.surname = formatDigit(nameFormat, 1) == 1;
    s.initials = formatDigit(nameFormat, 2) != 0;
    s.forename = formatDigit(nameFormat, 3) != 0;
    s.title = formatDigit(nameFormat, 4) != 0;
    s.layout = formatDigit(addressFormat, 1);
    s.country = formatDigit(addressFormat, 2) == 1;
    s.company = formatDigit(addressFormat, 3) == 1;
    return s;
}

// The record's values as rendered: trimmed of spaces.
struct Values {
    QString title, forename, initials, surname, company, line1, line2, line3, suburb, state,
        postcode, country;
};

Values Trimmed(const AddressRecord& r) {
    return Values{
        trimSpaces(r.title),        trimSpaces(r.firstName),    trimSpaces(r.initials),
        trimSpaces(r.surname),      trimSpaces(r.companyName),  trimSpaces(r.addressLine1),
        trimSpaces(r.addressLine2), trimSpaces(r.addressLine3), trimSpaces(r.suburb),
        trimSpaces(r.state),        trimSpaces(r.postcode),     trimSpaces(r.country)};
}

// The stored value is compared as stored, only upper-cased: a country saved with stray
// spaces around it is not recognised as the home country.
bool isHomeCountry(const QString& storedCountry, const QString& editionCountry) {
    const QString home = Home_Country_Name(editionCountry);
    return !home.isEmpty() && storedCountry.toUpper() == home;
}

// The country as rendered, or empty when it is absent or is the home country.
QString renderedCountry(const AddressRecord& record, const Values& v,
                        const QString& editionCountry) {
    if (v.country.isEmpty() || isHomeCountry(record.country, editionCountry)) return {};
    return v.country;
}

// The name parts in the order they are rendered; a part is used when wanted and present.
QStringList usedNameParts(const Values& v, const Selection& s) {
    QStringList parts;
    if (s.title && !v.title.isEmpty()) parts << v.title;
    if (s.forename && !v.forename.isEmpty()) parts << v.forename;
    if (s.initials && !v.initials.isEmpty()) parts << v.initials;
    if (s.surname && !v.surname.isEmpty()) parts << v.surname;
    return parts;
}

// Line form of the name: every part before the surname carries its own trailing space, so
// a name without a surname ends in one.
QString lineName(const Values& v, const Selection& s) {
    QString name;
    if (s.title && !v.title.isEmpty()) name += v.title + kSpace;
    if (s.forename && !v.forename.isEmpty()) name += v.forename + kSpace;
    if (s.initials && !v.initials.isEmpty()) name += v.initials + kSpace;
    if (s.surname && !v.surname.isEmpty()) name += v.surname;
    return name;
}

// Line form of the locality; it may hold TABs, which split it over several lines.
QString lineLocality(const Values& v, int layout) {
    if (layout < 1 || layout > 3) return {};
    const QString stateSeparator = layout == 1 ? QStringLiteral(", ") : QString(kTab);
    const QString postcodeSeparator = layout == 3 ? QString(kTab) : QStringLiteral(", ");
    QString locality;
    if (!v.suburb.isEmpty()) locality += v.suburb + kSpace;
    if (!v.state.isEmpty()) {
        if (!locality.isEmpty()) locality += stateSeparator;
        locality += v.state + kSpace;
    }
    if (!v.postcode.isEmpty()) {
        if (!locality.isEmpty()) locality += postcodeSeparator;
        locality += v.postcode;
    }
    return locality;
}

QString joinPresent(std::initializer_list<QString> values) {
    QStringList present;
    for (const QString& value : values)
        if (!value.isEmpty()) present << value;
    return present.join(kSpace);
}

// Column form of the locality: the address columns it fills for the layout.
QStringList localityColumns(const Values& v, int layout) {
    QStringList columns;
    switch (layout) {
        case 1: {
            const QString all = joinPresent({v.suburb, v.state, v.postcode});
            if (!all.isEmpty()) columns << all;
            break;
        }
        case 2: {
            if (!v.suburb.isEmpty()) columns << v.suburb;
            const QString statePostcode = joinPresent({v.state, v.postcode});
            if (!statePostcode.isEmpty()) columns << statePostcode;
            break;
        }
        case 3:
            for (const QString& value : {v.suburb, v.state, v.postcode})
                if (!value.isEmpty()) columns << value;
            break;
        default:
            break;
    }
    return columns;
}

}  // namespace

int formatDigit(const QString& setting, int position) {
    if (position < 1 || position > setting.size()) return 0;
    const char16_t c = setting.at(position - 1).unicode();
    if (c < u'0' || c > u'9') return 0;
    return c - u'0';
}

QString Home_Country_Name(const QString& edition) {
    if (edition == u"UK") return QStringLiteral("UNITED KINGDOM");
    if (edition == u"AUST") return QStringLiteral("AUSTRALIA");
    if (edition == u"USA") return QStringLiteral("USA");
    return {};
}

int addressColumnCount(const QString& addressFormat) {
    switch (formatDigit(addressFormat, 1)) {
        case 1:
            return 4;
        case 2:
            return 5;
        default:
            return 6;
    }
}

QStringList addressSourceColumns() {
    QStringList names;
    for (const AddressSource& s : kAddressSources) names << columnName(s.column);
    return names;
}

int mergeFieldCount(const QString& addressFormat) {
    const Selection s = readSelection(QString(), addressFormat);
    return 1 + (s.company ? 1 : 0) + addressColumnCount(addressFormat) + (s.country ? 1 : 0);
}

QStringList mergeFieldNames(const QString& addressFormat) {
    const Selection s = readSelection(QString(), addressFormat);
    QStringList names{QStringLiteral("Name")};
    if (s.company) names << QStringLiteral("Company_Name");
    const int count = addressColumnCount(addressFormat);
    for (int i = 1; i <= count; ++i) names << QStringLiteral("Address_Line_%1").arg(i);
    if (s.country) names << QStringLiteral("Country");
    return names;
}

QString Build_Address_Block(const AddressRecord& record, const QString& nameFormat,
                            const QString& addressFormat, const QString& editionCountry) {
    const Selection s = readSelection(nameFormat, addressFormat);
    const Values v = Trimmed(record);

    // The name line is always there, even empty, so a reader can rely on it being first.
    QString block = lineName(v, s) + kTab;
    if (s.company && !v.company.isEmpty()) block += v.company + kTab;
    // The first street line is always there too, even empty.
    block += v.line1;
    if (!v.line2.isEmpty()) block += kTab + v.line2;
    if (!v.line3.isEmpty()) block += kTab + v.line3;
    const QString locality = lineLocality(v, s.layout);
    if (!trimSpaces(locality).isEmpty()) block += kTab + locality;
    if (s.country) {
        const QString country = renderedCountry(record, v, editionCountry);
        if (!country.isEmpty()) block += kTab + country;
    }
    return block;
}

QStringList Build_Merge_Fields(const AddressRecord& record, const QString& nameFormat,
                               const QString& addressFormat, const QString& editionCountry) {
    const Selection s = readSelection(nameFormat, addressFormat);
    const Values v = Trimmed(record);

    QStringList fields{usedNameParts(v, s).join(kSpace)};
    if (s.company) fields << v.company;

    // Street lines are packed, then the locality, then empty filler up to the fixed count;
    // three street lines plus the largest locality of a layout exactly fill it.
    QStringList address;
    for (const QString& line : {v.line1, v.line2, v.line3})
        if (!line.isEmpty()) address << line;
    address << localityColumns(v, s.layout);
    const int count = addressColumnCount(addressFormat);
    while (address.size() < count) address << QString();
    fields << address;

    if (s.country) fields << renderedCountry(record, v, editionCountry);
    return fields;
}

}  // namespace vt
