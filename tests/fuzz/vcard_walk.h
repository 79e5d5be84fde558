#pragma once

// Reads every card of a file the way the import does, maps each to a record's columns,
// writes those as a card again and reads that back. Shared by the fuzz driver and the
// regression test that replays the inputs the driver found. `fault` says what went wrong:
// a NUL in a value, a reader that went backwards, or a written card that does not read back
// as one whole card.

#include <QStringEncoder>

#include "transfer/record_writer.h"
#include "transfer/vcard.h"

namespace vt::test {

struct VcardWalk {
    long long cards = 0;
    QString fault;
};

// `utf8` as UTF-16 behind its byte-order mark.
inline QByteArray asUtf16(const QByteArray& utf8, bool littleEndian) {
    QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return (littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) +
           QByteArray(encoder.encode(QString::fromUtf8(utf8)));
}

inline vcard::Record recordOf(const importing::Values& v, long long number) {
    auto t = [&](int column) { return v.text[size_t(column)]; };
    vcard::Record r;
    r.number = number;
    r.title = t(0);
    r.firstName = t(1);
    r.surname = t(2);
    r.initials = t(3);
    r.addressLine1 = t(4);
    r.addressLine2 = t(5);
    r.addressLine3 = t(6);
    r.suburb = t(7);
    r.state = t(8);
    r.postcode = t(9);
    r.country = t(10);
    r.telephone = t(11);
    r.fax = t(12);
    r.mobile = t(13);
    r.companyName = t(14);
    r.companyTelephone = t(15);
    r.comments = t(16);
    r.email = t(importing::kStandardColumns);
    r.web = t(importing::kStandardColumns + 1);
    r.formattedName = QString(r.firstName + u' ' + r.surname).trimmed();
    return r;
}

inline VcardWalk walkVcard(const QByteArray& bytes) {
    VcardWalk walk;
    vcard::Reader reader(bytes);
    vcard::Card card;
    qsizetype at = reader.Position();
    while (reader.Next(card)) {
        if (reader.Position() <= at) {
            walk.fault = QStringLiteral("the reader went backwards");
            return walk;
        }
        at = reader.Position();
        ++walk.cards;
        importing::Values v;
        if (!vcard::cardValues(card, {0, 1}, v)) continue;
        for (const QString& text : v.text)
            if (text.contains(QChar(0))) {
                walk.fault = QStringLiteral("a value holds a NUL");
                return walk;
            }
        for (int version : {4, 3}) {
            vcard::Reader again(vcard::cardText(recordOf(v, walk.cards), version));
            vcard::Card back;
            const bool one = again.Next(back);
            const bool more = again.Next(back);
            if (!one || more || again.Skipped() != 0) {
                walk.fault = QStringLiteral("a written card does not read back whole");
                return walk;
            }
        }
    }
    return walk;
}

}  // namespace vt::test
