/*
 * Checks vCard reading, vCard writing, and the import and export built on them. The reading tests
 * turn a card's bytes into a map from column name to text and compare whole maps, so a column too
 * many fails just as a missing one does. The writing tests compare bytes and then often read the
 * result back. The database tests run on an Office, whose scripted UI collects messages in order
 * and needs its answers queued before the call that asks. The tests of the book's identifier run
 * on both the file and the server store.
 */
#include "transfer/vcard.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>
#include <map>

#include "fuzz/vcard_walk.h"
#include "open_office.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"
#include "server_database.h"
#include "station_fixture.h"
#include "store/book_identity.h"
#include "stored_rows.h"
#include "transfer/record_writer.h"

namespace vt {
namespace {

using test::SharedFolder;
using test::storedRows;
using test::StoreKind;
using test::TestStation;
using Row = std::map<QString, QString>;

// The columns a card fills, by column name (extra field 1 takes e-mail, 2 the web address).
Row fill(const vcard::Card& card) {
    importing::Values v;
    // The targets are zero-based: 0 sends the e-mail address to Extra_Field_1 and 1 sends the web
    // address to Extra_Field_2.
    vcard::cardValues(card, {0, 1}, v);
    Row row;
    for (int i = 0; i < importing::kColumnCount; ++i) {
        // A column the card does not set stays out of the map, while one set to empty text is
        // kept. The two therefore compare as different: a card with an address but no second
        // street line has Address_Line_2 as "", and a card without an address has no such key.
        if (!v.set[size_t(i)]) continue;
        row[columnName(importing::valueColumn(i))] = v.text[size_t(i)];
    }
    return row;
}

// Reads one card and demands that nothing was skipped on the way to it, so the text must start
// with a well-formed card. Both checks are EXPECT, which lets the caller's comparison run and
// report as well.
Row firstCard(const QByteArray& text) {
    vcard::Reader reader(text);
    vcard::Card card;
    EXPECT_TRUE(reader.Next(card)) << text.toStdString();
    EXPECT_EQ(reader.Skipped(), 0);
    return fill(card);
}

// Each line of the body must bring its own CRLF, since END:VCARD is joined straight on to it. An
// empty body is allowed.
QByteArray card(const QByteArray& version, const QByteArray& body) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// ---- reading ---------------------------------------------------------------------------

TEST(VcardRead, ContentLinesToColumns) {
    struct Case {
        const char* what;
        QByteArray text;
        Row want;
    };
    // A hex escape runs on for as long as hex digits follow. These end where they should because l
    // and r are none; before a letter from a to f the literal would have to be split.
    const QByteArray cp1252 = "N;CHARSET=windows-1252:M\xfcller;J\xfcrgen;;;\r\n";
    // Some results need working out. Initials take the first letter of the given name and of each
    // additional name: John with Paul,Peter gives JPP, but Mary,Ann gives only M. In the
    // quoted-printable note =0D=0A becomes one line feed, and the soft break joins "die" to the
    // next line with its leading space kept. Of the bare telephones, HOME:3 fills Telephone before
    // the untyped 4 is met. The base64 company is still split at its semicolon after decoding. The
    // first address has four street lines for three columns, so Back Lane is dropped.
    const Case cases[] = {
        {"3.0 names, initials from given and additional names",
         card("3.0", "N:Smith;John;Paul,Peter;Mr;\r\nFN:Mr John Smith\r\n"),
         {{"Title", "Mr"}, {"First_Name", "John"}, {"Surname", "Smith"}, {"Initials", "JPP"}}},
        {"a suffix joins the surname; lists join with spaces",
         card("4.0", "N:Smith;Mary,Ann;;Dr,Prof;Jr\r\n"),
         {{"Title", "Dr Prof"},
          {"First_Name", "Mary Ann"},
          {"Surname", "Smith Jr"},
          {"Initials", "M"}}},
        {"no N: FN through the title rules",
         card("3.0", "FN:Mrs Jane Brown\r\n"),
         {{"Title", "Mrs"}, {"First_Name", "Jane"}, {"Surname", "Brown"}, {"Initials", "J"}}},
        {"an empty N counts as none",
         card("3.0", "N:;;;;\r\nFN:Dr Who\r\n"),
         {{"Title", "Dr"}, {"Surname", "Who"}}},
        {"a company's card names no person",
         card("3.0", "N:;;;;\r\nFN:Acme Ltd\r\nORG:Acme Ltd;Sales\r\n"),
         {{"Company_Name", "Acme Ltd"}}},
        {"folding: CRLF space and LF tab",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smi\r\n th;Jo\n\thn;;;\r\nNOTE:one\r\n  "
         "two\r\nEND:VCARD\r\n",
         {{"First_Name", "John"},
          {"Surname", "Smith"},
          {"Initials", "J"},
          {"Comments", "one two"}}},
        {"escapes",
         card("3.0", "N:O\\;Neil;A\\,B;;;\r\nNOTE:a\\\\b\\nc\\Nd\\,e\\;f\\tg\r\n"),
         {{"First_Name", "A,B"},
          {"Surname", "O;Neil"},
          {"Initials", "A"},
          {"Comments", "a\\b\nc\nd,e;f\\tg"}}},
        {"2.1 quoted-printable with a soft line break and CHARSET",
         card("2.1",
              "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Gr=FC=DFe=0D=0Aan die=\r\n"
              " Familie=3D\r\n"),
         {{"Comments", "Grüße\nan die Familie="}}},
        {"2.1 bare QUOTED-PRINTABLE, UTF-8 bytes without CHARSET",
         card("2.1", "ORG;QUOTED-PRINTABLE:Caf=C3=A9\r\n"),
         {{"Company_Name", "Café"}}},
        {"CHARSET on raw bytes",
         card("2.1", cp1252),
         {{"First_Name", "Jürgen"}, {"Surname", "Müller"}, {"Initials", "J"}}},
        {"bytes that are no UTF-8 read as Windows-1252",
         card("3.0", "ORG:Caf\xe9 \x80\r\n"),
         {{"Company_Name", "Café €"}}},
        {"base64, ENCODING=b and ENCODING=BASE64",
         card("3.0", "NOTE;ENCODING=b;CHARSET=UTF-8:" + QByteArray("Zürich").toBase64() +
                         "\r\nORG;ENCODING=BASE64:" + QByteArray("Acme; Ltd").toBase64() + "\r\n"),
         {{"Comments", "Zürich"}, {"Company_Name", "Acme"}}},
        {"groups, X- properties and unknown ones ignored",
         card("3.0",
              "item1.EMAIL;type=INTERNET;type=pref:a@b.c\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
              "X-EVOLUTION-FILE-AS:Smith\\, "
              "John\r\nitem2.URL:http://x.test/a\r\nBDAY:1970-01-01\r\n"),
         {{"Extra_Field_1", "a@b.c"}, {"Extra_Field_2", "http://x.test/a"}}},
        {"2.1 bare types; the first of each kind wins",
         card("2.1",
              "TEL;CELL:1\r\nTEL;WORK;FAX:2\r\nTEL;HOME:3\r\nTEL:4\r\nTEL;WORK;VOICE:5\r\n"
              "TEL;CELL:6\r\n"),
         {{"Mobile_Telephone", "1"}, {"Fax", "2"}, {"Telephone", "3"}, {"Company_Telephone", "5"}}},
        {"3.0 and 4.0 types, a tel: URI and a mailto: one",
         card("4.0",
              "TEL;TYPE=\"cell,voice\";VALUE=uri:tel:+44-7700-900123\r\nTEL;TYPE=home,voice:0113"
              "\r\nTEL;type=WORK;type=VOICE:0161\r\nTEL;TYPE=fax:0114\r\nEMAIL:mailto:x@y.z\r\n"),
         {{"Mobile_Telephone", "+44 7700 900123"},
          {"Telephone", "0113"},
          {"Company_Telephone", "0161"},
          {"Fax", "0114"},
          {"Extra_Field_1", "x@y.z"}}},
        {"the first ADR; street lines from line breaks and from a list",
         card("3.0",
              "ADR;TYPE=home:PO Box 7;Flat 3;12 High St\\nBack Lane;Leeds;West Yorkshire;LS1 "
              "1AA;UK\r\nADR;TYPE=work:;;Elsewhere;York;;;\r\n"),
         {{"Address_Line_1", "PO Box 7"},
          {"Address_Line_2", "Flat 3"},
          {"Address_Line_3", "12 High St"},
          {"Suburb", "Leeds"},
          {"State", "West Yorkshire"},
          {"Postcode", "LS1 1AA"},
          {"Country", "UK"}}},
        {"a street list, an escaped comma staying in its line",
         card("4.0", "ADR:;;1 Mill St,Unit 4\\, Yard;;;;\r\n"),
         {{"Address_Line_1", "1 Mill St"}, {"Address_Line_2", "Unit 4, Yard"}}},
        {"lower-case names and a byte-order mark",
         "\xEF\xBB\xBF"
         "begin:vcard\r\nversion:3.0\r\nn:Lee;Ann;;;\r\nend:vcard\r\n",
         {{"First_Name", "Ann"}, {"Surname", "Lee"}, {"Initials", "A"}}},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT line, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstCard(c.text), c.want);
    }
}

// Shapes that phones, mail programs and other exporters write.
TEST(VcardRead, RealWorldShapes) {
    struct Case {
        const char* what;
        QByteArray text;
        Row want;
    };
    // The ORG label says Windows-1252, but the bytes C3 A9 are é in UTF-8. Once the whole file has
    // been decoded from UTF-16, obeying the label would turn the é into two wrong characters.
    const QByteArray mailCard =
        card("3.0", "N:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\nORG;CHARSET=windows-1252:Caf\xC3\xA9\r\n");
    // Shared by the little-endian and the big-endian case, which must give the same columns.
    const Row mailRow = {{"First_Name", "Jürgen"},
                         {"Surname", "Müller"},
                         {"Initials", "J"},
                         {"Company_Name", "Café"}};
    // In the base64 case the PHOTO data goes on in lines without a leading space until the blank
    // line, and the LOGO data until NOTE. Taken as ordinary lines they would have no colon, and
    // the card would be skipped. When FN is split, the last word is the surname and the rest the
    // first name, and the initial is a capital even for jean-paul. FN 0113 4 equals tel:0113-4
    // because the hyphen becomes a space before the two are compared. The NOTE with a NUL needs
    // its length of 10 spelled out, as the literal would otherwise end at the NUL.
    const Case cases[] = {
        {"every line ending CR CR LF",
         "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nN:Doe;John;;;Sr.\r\r\nEMAIL;INTERNET:j@d.test\r\r\n"
         "TEL;CELL:07700 1\r\r\nNOTE:one\r\r\n two\r\r\nEND:VCARD\r\r\n",
         {{"First_Name", "John"},
          {"Surname", "Doe Sr."},
          {"Initials", "J"},
          {"Mobile_Telephone", "07700 1"},
          {"Extra_Field_1", "j@d.test"},
          {"Comments", "onetwo"}}},
        {"every line ending CR alone",
         "BEGIN:VCARD\rVERSION:3.0\rN:Lee;Ann;;;\rNOTE:x\r y\rEND:VCARD\r",
         {{"First_Name", "Ann"}, {"Surname", "Lee"}, {"Initials", "A"}, {"Comments", "xy"}}},
        {"UTF-16 LE with a byte-order mark (CHARSET on raw text means nothing there)",
         test::asUtf16(mailCard, true), mailRow},
        {"UTF-16 BE with a byte-order mark", test::asUtf16(mailCard, false), mailRow},
        {"2.1 base64 running on unindented to a blank line, or to the next property",
         card("2.1",
              "N:Doe;Jo;;;\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:QUJD\r\nREVG\r\nR0g=\r\n\r\n"
              "TEL;HOME:0113\r\nLOGO;BASE64:QUJD\r\nREVG\r\nNOTE:after\r\n"),
         {{"First_Name", "Jo"},
          {"Surname", "Doe"},
          {"Initials", "J"},
          {"Telephone", "0113"},
          {"Comments", "after"}}},
        {"tel: URIs: separators as spaces, the extension written out",
         card("4.0",
              "TEL;VALUE=uri;TYPE=work:tel:+1-418-656-9254;ext=102\r\n"
              "TEL;VALUE=uri;TYPE=cell:tel:+44.7700.900123\r\n"
              "TEL;VALUE=uri;TYPE=home:tel:0113%20496;phone-context=example.test\r\n"),
         {{"Company_Telephone", "+1 418 656 9254 ext. 102"},
          {"Mobile_Telephone", "+44 7700 900123"},
          {"Telephone", "0113 496"}}},
        {"\\\" as two widespread exporters write a quote",
         card("3.0", "ORG:The \\\"Anchor\\\" Inn\r\nNOTE:Say \\\"hi\\\"\\, then go\r\n"),
         {{"Company_Name", "The \"Anchor\" Inn"}, {"Comments", "Say \"hi\", then go"}}},
        {"FN and no N (4.0): split, the letter case as written",
         card("4.0", "FN:Frank Miller\r\n"),
         {{"First_Name", "Frank"}, {"Surname", "Miller"}, {"Initials", "F"}}},
        {"FN and no N, more words in small letters",
         card("4.0", "FN:jean-paul van Dyke\r\n"),
         {{"First_Name", "jean-paul van"}, {"Surname", "Dyke"}, {"Initials", "J"}}},
        {"FN standing in for the e-mail address names no person",
         card("4.0", "FN:a@b.test\r\nEMAIL:a@b.test\r\n"),
         {{"Extra_Field_1", "a@b.test"}}},
        {"FN standing in for a telephone number names no person",
         card("4.0", "FN:0113 4\r\nTEL;VALUE=uri:tel:0113-4\r\n"),
         {{"Telephone", "0113 4"}}},
        {"FN without a letter (a record number) names no person",
         card("4.0", "FN:42\r\nNOTE:n\r\n"),
         {{"Comments", "n"}}},
        {"NUL in a NOTE, raw and quoted-printable, stored as a space",
         card("2.1", QByteArray("NOTE:a\0b\r\n", 10) + "ORG;ENCODING=QUOTED-PRINTABLE:X=00Y\r\n"),
         {{"Comments", "a b"}, {"Company_Name", "X Y"}}},
        {"a photo alone: nothing to store", card("3.0", "PHOTO;ENCODING=b;TYPE=JPEG:QUJD\r\n"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstCard(c.text), c.want);
    }
}

// One damaged stretch must not cost the cards around it. A BEGIN inside an open card ends that
// card and starts the next, so Two survives the card without an END. Garbage between cards counts
// once for a run, however many lines it has: the two lines at the start add one to the total.
TEST(VcardRead, MalformedCardsAreSkippedAndCounted) {
    // The lone NUL is built by length, because a string literal holding it would end there when
    // converted.
    const QByteArray text =
        "garbage before\r\nmore garbage\r\n" + card("3.0", "FN:Mr One\r\n") +
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No end\r\n" +  // the next BEGIN cuts it short
        card("3.0", "FN:Mr Two\r\n") +                   //
        card("3.0", "FN:Three\r\nthis line has no colon\r\n") +
        card("3.0", "FN:Four\r\nBAD NAME:x\r\n") + card("3.0", "FN:Mr Five\r\n") +
        QByteArray(1, '\0') + "\x01\xff binary\r\n" + "BEGIN:VCARD\r\nFN:Cut off at the end\r\n";
    vcard::Reader reader(text);
    vcard::Card c;
    // A card without a surname would add an empty string here, because the map's operator[]
    // creates the missing entry. Such a card therefore shows up in the comparison instead of
    // vanishing from it.
    QStringList read;
    while (reader.Next(c)) read << fill(c)[QStringLiteral("Surname")];
    EXPECT_EQ(read, QStringList({"One", "Two", "Five"}));
    // Two runs of garbage, the card without END, two with bad lines, the one cut off.
    EXPECT_EQ(reader.Skipped(), 6);
}

// ---- writing ---------------------------------------------------------------------------

TEST(VcardWrite, EscapingAndFolding) {
    // CR LF counts as one line break and gives a single \n, while a lone LF and a lone CR give one
    // each.
    EXPECT_EQ(vcard::escapeText(QStringLiteral("a\\b,c;d\r\ne\nf\rg")),
              QStringLiteral("a\\\\b\\,c\\;d\\ne\\nf\\ng"));
    // The round trip uses LF only. The escaped form no longer tells CR from LF, so a text with CR
    // could not come back as it was.
    EXPECT_EQ(vcard::unescapeText(vcard::escapeText(QStringLiteral("a\\b,c;d\ne"))),
              QStringLiteral("a\\b,c;d\ne"));
    // The limit of 75 octets leaves out the closing CRLF. A line of 75 therefore stays whole, and
    // one of 76 puts its last octet on a second line behind a space.
    EXPECT_EQ(vcard::foldedLine(QByteArray(75, 'x')), QByteArray(75, 'x') + "\r\n");
    EXPECT_EQ(vcard::foldedLine(QByteArray(76, 'x')), QByteArray(75, 'x') + "\r\n x\r\n");
    // Random lines of one- to four-byte characters: no line over 75 octets, every line whole
    // UTF-8, and unfolding gives the line back.
    QRandomGenerator rng(7);
    // These take 1, 2, 3, 4 and 1 octets in UTF-8, so folds fall at every offset inside a
    // character sooner or later. The plain space is there because it may land right after a fold,
    // where it must not be mistaken for the folding space.
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("é"), QStringLiteral("€"),
                              QStringLiteral("\U0001F600"), QStringLiteral(" ")};
    for (int round = 0; round < 500; ++round) {
        QString text;
        // Between 0 and 199 pieces, so the empty line is among the possible inputs.
        const int n = int(rng.bounded(200));
        for (int i = 0; i < n; ++i) text += pieces[rng.bounded(5)];
        const QByteArray folded = vcard::foldedLine(text.toUtf8());
        ASSERT_TRUE(folded.endsWith("\r\n"));
        QByteArray unfolded;
        // The final CRLF is taken off first, or the split would end in an extra empty piece. The
        // text itself has no line feed, so each split point is a fold.
        const QList<QByteArray> lines = folded.chopped(2).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            // The last line lost its CR with the chopped CRLF; the others still carry theirs. It
            // goes before the length check, which is about the octets ahead of the line ending.
            // The leading space of a continuation does count, which leaves 74 octets for text.
            if (i + 1 < lines.size()) {
                ASSERT_TRUE(l.endsWith('\r'));
                l.chop(1);
            }
            ASSERT_LE(l.size(), 75) << text.toStdString();
            if (i > 0) {
                ASSERT_TRUE(l.startsWith(' '));
                // Exactly one space is removed, since a second one belongs to the text.
                l = l.mid(1);
            }
            // A fresh, stateless decoder for every piece keeps nothing back for the next call. A
            // character cut in two by a fold is thus noticed in its own line, where joining the
            // pieces before decoding would hide it.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString piece = utf8.decode(l);
            ASSERT_FALSE(utf8.hasError()) << text.toStdString();
            ASSERT_FALSE(piece.contains(QChar::ReplacementCharacter)) << text.toStdString();
            unfolded += l;
        }
        ASSERT_EQ(QString::fromUtf8(unfolded), text);
    }
}

// The pattern pins a UUID of version 5, the name-based kind: a 5 opens the third group, and the
// variant digit 8, 9, a or b opens the fourth. Files already exported rely on the same book and
// number giving the same UID, so a change to how it is derived would make known contacts look new.
TEST(VcardWrite, UidIsStablePerRecordAndPerBook) {
    const QUuid book = QUuid::fromString(QStringLiteral("0b6f2e4e-8f0a-4a57-9d6b-1c1f3f1f2a10"));
    const QUuid other = QUuid::fromString(QStringLiteral("5d2c1a3e-0000-4000-8000-00000000000a"));
    const QString uid = vcard::cardUid(book, 123);
    EXPECT_EQ(uid, vcard::cardUid(book, 123));
    EXPECT_NE(uid, vcard::cardUid(book, 124));
    EXPECT_NE(uid, vcard::cardUid(other, 123));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]"
                                   "{3}-[0-9a-f]{12}$"))
                    .match(uid)
                    .hasMatch())
        << uid.toStdString();
}

// FN must hold text: a record without a name takes the first of what else it has.
TEST(VcardWrite, FormattedNameIsNeverEmpty) {
    // The member fill prepares the record, while the plain call fill(back) further down is the
    // free function that turns a card into columns.
    struct Case {
        const char* what;
        std::function<void(vcard::Record&)> fill;
        QString want;
    };
    // Each case fills one source only. The table shows which fields can stand in for a name, not
    // which of them wins when several are filled.
    const Case cases[] = {
        {"the rendered name", [](vcard::Record& r) { r.formattedName = QStringLiteral("Ann Lee"); },
         QStringLiteral("Ann Lee")},
        {"the company", [](vcard::Record& r) { r.companyName = QStringLiteral("Acme"); },
         QStringLiteral("Acme")},
        {"the e-mail address", [](vcard::Record& r) { r.email = QStringLiteral("a@b.test"); },
         QStringLiteral("a@b.test")},
        {"a telephone number", [](vcard::Record& r) { r.mobile = QStringLiteral("07700 1"); },
         QStringLiteral("07700 1")},
        {"nothing at all: the record number", [](vcard::Record&) {}, QStringLiteral("7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vcard::Record r;
        // Set in every case, so the first four also show that the number gives way to anything
        // else the record has.
        r.number = 7;
        c.fill(r);
        const QByteArray text = vcard::cardText(r, 4);
        // With a line ending on both sides the match covers the whole FN line, not just its
        // beginning.
        EXPECT_TRUE(
            text.contains(QByteArray("\r\nFN:" + vcard::escapeText(c.want).toUtf8() + "\r\n")))
            << text.toStdString();
        // Read back, FN names no person unless it is a name.
        vcard::Reader reader(text);
        vcard::Card back;
        ASSERT_TRUE(reader.Next(back));
        EXPECT_EQ(fill(back).count(QStringLiteral("Surname")),
                  c.want == QLatin1String("Ann Lee") ? 1u : 0u);
    }
}

// The values are picked to need care: a comma in the surname, a semicolon in the third address
// line, no second address line, a line break in the comments and a comma in the web address. State
// and country stay empty. Book and number are fixed, so the UID can be computed again for the
// expected text.
vcard::Record sampleRecord() {
    vcard::Record r;
    r.book = QUuid::fromString(QStringLiteral("0b6f2e4e-8f0a-4a57-9d6b-1c1f3f1f2a10"));
    r.number = 42;
    r.formattedName = QStringLiteral("Mr John JP Smith");
    r.title = QStringLiteral("Mr");
    r.firstName = QStringLiteral("John");
    r.surname = QStringLiteral("Smith, Jr");
    r.initials = QStringLiteral("JP");
    r.addressLine1 = QStringLiteral("12 High St");
    r.addressLine3 = QStringLiteral("Back; Lane");
    r.suburb = QStringLiteral("Leeds");
    r.postcode = QStringLiteral("LS1 1AA");
    r.telephone = QStringLiteral("0113 1");
    r.fax = QStringLiteral("0113 2");
    r.mobile = QStringLiteral("07700 3");
    r.companyTelephone = QStringLiteral("0113 4");
    r.companyName = QStringLiteral("Acme");
    r.comments = QStringLiteral("two\nlines");
    r.email = QStringLiteral("j@x.test");
    r.web = QStringLiteral("http://x.test/a,b");
    return r;
}

TEST(VcardWrite, CardsOfBothVersions) {
    const QByteArray uid = vcard::cardUid(sampleRecord().book, 42).toUtf8();
    EXPECT_EQ(vcard::cardText(sampleRecord(), 4),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + uid +
                  "\r\nFN:Mr John JP Smith\r\nN:Smith\\, Jr;John;P;Mr;\r\nORG:Acme\r\n"
                  "ADR:;;12 High St\\n\\nBack\\; Lane;Leeds;;LS1 1AA;\r\n"
                  "TEL;VALUE=text;TYPE=home,voice:0113 1\r\nTEL;VALUE=text;TYPE=fax:0113 2\r\n"
                  "TEL;VALUE=text;TYPE=cell:07700 3\r\nTEL;VALUE=text;TYPE=work,voice:0113 4\r\n"
                  "EMAIL:j@x.test\r\nURL:http://x.test/a,b\r\nNOTE:two\\nlines\r\nEND:VCARD\r\n");
    // Version 3.0 differs from 4.0 in three places: the VERSION line, the telephones without
    // VALUE=text, and the e-mail address with TYPE=internet.
    EXPECT_EQ(vcard::cardText(sampleRecord(), 3),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid +
                  "\r\nFN:Mr John JP Smith\r\nN:Smith\\, Jr;John;P;Mr;\r\nORG:Acme\r\n"
                  "ADR:;;12 High St\\n\\nBack\\; Lane;Leeds;;LS1 1AA;\r\n"
                  "TEL;TYPE=home,voice:0113 1\r\nTEL;TYPE=fax:0113 2\r\nTEL;TYPE=cell:07700 3\r\n"
                  "TEL;TYPE=work,voice:0113 4\r\nEMAIL;TYPE=internet:j@x.test\r\n"
                  "URL:http://x.test/a,b\r\nNOTE:two\\nlines\r\nEND:VCARD\r\n");
    // What is written reads back as the record it came from.
    vcard::Reader reader(vcard::cardText(sampleRecord(), 4));
    vcard::Card c;
    ASSERT_TRUE(reader.Next(c));
    // JP is put together again from John and the P in N. Address_Line_2 is present but empty,
    // because the address did set it, whereas the empty state and country give no entry at all.
    EXPECT_EQ(fill(c), Row({{"Title", "Mr"},
                            {"First_Name", "John"},
                            {"Surname", "Smith, Jr"},
                            {"Initials", "JP"},
                            {"Address_Line_1", "12 High St"},
                            {"Address_Line_2", ""},
                            {"Address_Line_3", "Back; Lane"},
                            {"Suburb", "Leeds"},
                            {"Postcode", "LS1 1AA"},
                            {"Telephone", "0113 1"},
                            {"Fax", "0113 2"},
                            {"Mobile_Telephone", "07700 3"},
                            {"Company_Telephone", "0113 4"},
                            {"Company_Name", "Acme"},
                            {"Comments", "two\nlines"},
                            {"Extra_Field_1", "j@x.test"},
                            {"Extra_Field_2", "http://x.test/a,b"}}));
}

TEST(VcardWrite, ExtraFieldsByCaption) {
    std::array<QString, 10> captions;
    // Starts with all ten fields unused, for which both targets must be -1.
    captions.fill(QStringLiteral("#NOT USED#"));
    EXPECT_EQ(vcard::extraTargets(captions).email, -1);
    EXPECT_EQ(vcard::extraTargets(captions).web, -1);
    // Captions match without regard to letter case or surrounding spaces, and the first match
    // wins: " E-Mail " at index 3 is taken and "Email" at 6 is not. A caption that is neither,
    // like Birthday, is passed over.
    captions[2] = QStringLiteral("Birthday");
    captions[3] = QStringLiteral(" E-Mail ");
    captions[5] = QStringLiteral("WEB SITE");
    captions[6] = QStringLiteral("Email");
    EXPECT_EQ(vcard::extraTargets(captions).email, 3);
    EXPECT_EQ(vcard::extraTargets(captions).web, 5);
}

// ---- the import and the export on a real database ---------------------------------------

QString fixture() {
    return QStringLiteral(VCARD_FIXTURES "/contacts.vcf");
}

// Extra fields: a birthday, and the e-mail address and web page a card may carry.
Ui::CreateFormText cardFields(bool mailAndWeb) {
    // Birthday comes first on purpose. The e-mail address then belongs in Extra_Field_2 and the
    // web address in Extra_Field_3, so an import that simply took the first fields would fail. The
    // web field's length of 20 is short enough to show the cut.
    Ui::CreateFormText form;
    form.descriptions[0] = QStringLiteral("Birthday");
    form.lengths[0] = QStringLiteral("10");
    if (mailAndWeb) {
        form.descriptions[1] = QStringLiteral("E-mail");
        form.lengths[1] = QStringLiteral("40");
        form.descriptions[2] = QStringLiteral("Website");
        form.lengths[2] = QStringLiteral("20");
    }
    return form;
}

struct Office : test::OpenOffice {
    // By default the book has fields for e-mail and web and lies in the file store; tests override
    // either one.
    explicit Office(bool mailAndWeb = true, StoreKind kind = StoreKind::File)
        : OpenOffice(QStringLiteral("CARDS"), cardFields(mailAndWeb), kind) {}
    // Stored rows in number order, without the number.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (auto& [n, r] : storedRows(s())) {
            // Number and key belong to one database. Without them, rows of two databases can be
            // compared directly.
            r.erase(QStringLiteral("Record_Number"));
            r.erase(QStringLiteral("Row_Key"));
            out.push_back(r);
        }
        return out;
    }
};

// Only the columns that hold something.
Row filled(const Row& r) {
    // A stored row also carries its empty columns. Dropping them lets an expected row list just
    // what the card supplied, and an unexpected value still fails the comparison.
    Row out;
    for (const auto& [c, v] : r)
        if (!v.isEmpty()) out[c] = v;
    return out;
}

TEST(VcardImport, FixtureOfAMailProgram) {
    Office o;
    const ImportOutcome out = Import_Vcard(o.s(), fixture());
    EXPECT_EQ(out.result, ImportOutcome::Result::Completed);
    EXPECT_EQ(out.imported, 4);
    // An ASSERT, because the lines below index both messages. The warning about skipped cards
    // comes before the total.
    ASSERT_EQ(o.ui().said.size(), 2u);
    EXPECT_EQ(o.ui().said[0].text, QStringLiteral("1 Unreadable Cards Skipped"));
    EXPECT_EQ(o.ui().said[0].icon, Icon::Exclamation);
    EXPECT_EQ(o.ui().said[1].text, QStringLiteral("4 Records Imported"));
    EXPECT_EQ(o.ui().said[1].icon, Icon::Information);
    EXPECT_FALSE(o.ui().Busy());
    const std::vector<Row> rows = o.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(filled(rows[0]),
              Row({{"Title", "Mr"},
                   {"First_Name", "John"},
                   {"Surname", "Smith"},
                   {"Initials", "JP"},
                   {"Company_Name", "Acme Widgets Ltd"},
                   {"Address_Line_1", "12 High Street"},
                   {"Address_Line_2", "Flat 3"},
                   {"Suburb", "Leeds"},
                   {"State", "West Yorkshire"},
                   {"Postcode", "LS1 1AA"},
                   {"Country", "United Kingdom"},
                   {"Telephone", "0113 496 0000"},
                   {"Fax", "0113 496 0998"},
                   {"Mobile_Telephone", "07700 900123"},
                   {"Company_Telephone", "0113 496 0999"},
                   {"Comments",
                    "Met at the trade fair, stand 12.\nPrefers calls after 10am; never on Fridays. "
                    "Ask for the catalogue of 2024 first."},
                   {"Extra_Field_2", "john.smith@example.co.uk"},
                   {"Extra_Field_3", "https://www.example."}}));  // cut to the field's 20
    // No title, first name, surname or initials: a company's card must not turn the company into a
    // person.
    EXPECT_EQ(filled(rows[1]), Row({{"Company_Name", "Northern Gas Supplies"},
                                    {"Company_Telephone", "0161 496 0123"},
                                    {"Address_Line_1", "Unit 4, Trafford Park"},
                                    {"Suburb", "Manchester"},
                                    {"Postcode", "M17 1AA"},
                                    {"Country", "United Kingdom"}}));
    EXPECT_EQ(filled(rows[2]), Row({{"Title", "Dr"},
                                    {"First_Name", "Siobhán"},
                                    {"Surname", "O’Brien"},
                                    {"Initials", "S"},
                                    {"Address_Line_1", "Trinity College"},
                                    {"Address_Line_2", "College Green"},
                                    {"Address_Line_3", "East Wing"},
                                    {"Suburb", "Dublin"},
                                    {"Postcode", "D02 PN40"},
                                    {"Country", "Ireland"},
                                    {"Mobile_Telephone", "+353 87 555 0101"},
                                    {"Extra_Field_2", "siobhan@example.ie"}}));
    EXPECT_EQ(filled(rows[3]),
              Row({{"First_Name", "Jürgen"},
                   {"Surname", "Müller"},
                   {"Initials", "J"},
                   {"Company_Name", "Café Zürich AG"},
                   {"Address_Line_1", "Bahnhofstraße 1"},
                   {"Address_Line_2", "2. Stock"},
                   {"Suburb", "Zürich"},
                   {"State", "ZH"},
                   {"Postcode", "8001"},
                   {"Country", "Schweiz"},
                   {"Company_Telephone", "+41 44 668 18 00"},
                   {"Mobile_Telephone", "+41 79 123 45 67"},
                   {"Fax", "+41 44 668 18 01"},
                   {"Comments",
                    "Grüße an die Familie.\nRechnungen bitte an die Buchhaltung, nicht an ihn "
                    "persönlich."},
                   {"Extra_Field_2", "juergen.mueller@example.ch"}}));
}

// A phone's 2.1 file (see fixtures/vcard/README): no CR is left in a value, the card with
// an unindented photo is kept, and the card with a photo alone is counted as skipped.
TEST(VcardImport, PhoneFileWithCrCrLfAndUnindentedPhoto) {
    Office o;
    const ImportOutcome out =
        Import_Vcard(o.s(), QStringLiteral(VCARD_FIXTURES "/phone-crcrlf.vcf"));
    EXPECT_EQ(out.imported, 2);
    ASSERT_EQ(o.ui().said.size(), 2u);
    EXPECT_EQ(o.ui().said[0].text, QStringLiteral("1 Unreadable Cards Skipped"));
    EXPECT_EQ(o.ui().said[1].text, QStringLiteral("2 Records Imported"));
    const std::vector<Row> rows = o.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(filled(rows[0]), Row({{"First_Name", "John"},
                                    {"Surname", "Doe Sr."},
                                    {"Initials", "J"},
                                    {"Mobile_Telephone", "+44 7700 900456"},
                                    {"Extra_Field_2", "john.doe@example.org"},
                                    {"Address_Line_1", "5 Mill Lane"},
                                    {"Suburb", "Bath"},
                                    {"Postcode", "BA1 1AA"},
                                    {"Country", "United Kingdom"},
                                    {"Comments", "Neighbour\nspare key"}}));
    EXPECT_EQ(filled(rows[1]), Row({{"First_Name", "Jane"},
                                    {"Surname", "Roe"},
                                    {"Initials", "J"},
                                    {"Telephone", "01225 000111"}}));
    // And nothing of a CR goes on into an export.
    const QString path = o.folder.path(QStringLiteral("again.vcf"));
    // Exports the rows just imported, since a stray CR that the import let through would show up
    // here again.
    ASSERT_EQ(exportVcard(o.s(), path).written, 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("\r\r")) << text.toStdString();
    // The suffix became part of the surname on import, so it is written in the first part of N and
    // the fifth stays empty. The third part is empty too, because the only initial, J, is the
    // forename's.
    EXPECT_TRUE(text.contains("\r\nN:Doe Sr.;John;;;\r\n")) << text.toStdString();
}

// A card of a photo alone is no record, and the message says it was passed over.
TEST(VcardImport, CardWithNothingToStoreIsCountedAsSkipped) {
    Office o;
    const QString path = o.folder.path(QStringLiteral("photo.vcf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The reader itself accepts a card with nothing but a photo and does not count it as skipped.
    // It is the import that finds no column to store and adds it to the skipped cards.
    f.write(card("3.0", "PHOTO;ENCODING=b;TYPE=JPEG:QUJD\r\n REVG\r\n") +
            card("3.0", "N:Lee;Ann;;;\r\n"));
    // Closed before the import, so that the buffered bytes are in the file when it is read.
    f.close();
    EXPECT_EQ(Import_Vcard(o.s(), path).imported, 1);
    ASSERT_EQ(o.ui().said.size(), 2u);
    EXPECT_EQ(o.ui().said[0].text, QStringLiteral("1 Unreadable Cards Skipped"));
    EXPECT_EQ(o.ui().said[1].text, QStringLiteral("1 Records Imported"));
}

// A mail program's UTF-16 file (see fixtures/vcard/README): every card read.
TEST(VcardImport, Utf16MailFile) {
    Office o;
    const ImportOutcome out =
        Import_Vcard(o.s(), QStringLiteral(VCARD_FIXTURES "/mail-utf16le.vcf"));
    EXPECT_EQ(out.imported, 2);
    // A single message: with no card skipped there is no warning ahead of the total.
    EXPECT_EQ(o.ui().said.size(), 1u);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("2 Records Imported"));
    const std::vector<Row> rows = o.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(filled(rows[0]), Row({{"First_Name", "Jürgen"},
                                    {"Surname", "Müller"},
                                    {"Initials", "J"},
                                    {"Company_Name", "Café Zürich AG"},
                                    {"Company_Telephone", "+41 44 668 18 00"}}));
    EXPECT_EQ(filled(rows[1]), Row({{"First_Name", "Frank"},
                                    {"Surname", "Miller"},
                                    {"Initials", "F"},
                                    {"Extra_Field_2", "frank@example.ch"}}));
}

TEST(VcardImport, AddressesAreDroppedWithoutTheirFields) {
    // Birthday is the only extra field in this book, so neither address has a target. Both must be
    // dropped rather than end up in a field meant for something else.
    Office o(false);
    EXPECT_EQ(Import_Vcard(o.s(), fixture()).imported, 4);
    for (const Row& r : o.rows()) {
        // at() throws on a missing column, so this asks for a column that exists and is empty.
        EXPECT_EQ(r.at(QStringLiteral("Extra_Field_1")), QString());
        EXPECT_EQ(r.at(QStringLiteral("Extra_Field_2")), QString());
    }
}

TEST(VcardImport, UnreadableFileSaysSo) {
    Office o;
    const ImportOutcome out = Import_Vcard(o.s(), o.folder.path(QStringLiteral("missing.vcf")));
    EXPECT_EQ(out.result, ImportOutcome::Result::Refused);
    EXPECT_EQ(o.ui().LastText(), unableToOpenMessage(o.folder.path(QStringLiteral("missing.vcf"))));
    // A refused import leaves the database as it was.
    EXPECT_TRUE(o.rows().empty());
    // The Import dialog's OK: an empty name is refused before anything is read.
    EXPECT_FALSE(importVcardOk(o.s(), QString()).has_value());
    EXPECT_EQ(o.ui().LastText(), kNoImportFileMessage);
}

// What the export writes, the import reads back into the same columns, but for what a card
// cannot carry (initials that are not the forename's, extra fields other than the two).
TEST(VcardExport, RoundTripThroughAnotherDatabase) {
    Office from;
    ASSERT_EQ(Import_Vcard(from.s(), fixture()).imported, 4);
    // Both versions are exported from the same source rows, so each has to carry the same columns.
    for (int version : {4, 3}) {
        SCOPED_TRACE(version);
        const QString path = from.folder.path(QStringLiteral("out%1.vcf").arg(version));
        from.ui().said.clear();
        const TransferOutcome out = exportVcard(from.s(), path, version);
        EXPECT_EQ(out.result, TransferOutcome::Result::Written);
        EXPECT_EQ(out.written, 4);
        EXPECT_EQ(from.ui().LastText(),
                  QStringLiteral("4 Records Written To OUT%1.VCF").arg(version));
        // A new database for each version. Otherwise the second pass would also find the four
        // records of the first.
        Office to;
        EXPECT_EQ(Import_Vcard(to.s(), path).imported, 4);
        // The cursor's order is by surname, the numbers of the copies follow it.
        auto sorted = [](std::vector<Row> rows) {
            // Ordered by content, since the rows no longer hold a number to match them by.
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        EXPECT_EQ(sorted(to.rows()), sorted(from.rows()));
        EXPECT_EQ(to.ui().LastText(), QStringLiteral("4 Records Imported"));
    }
}

TEST(VcardExport, ExistingFileIsAskedAbout) {
    Office o;
    ASSERT_EQ(Import_Vcard(o.s(), fixture()).imported, 4);
    const QString path = o.folder.path(QStringLiteral("cards.vcf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // Queued before the export asks. After a No the old content must still be there, not an
    // emptied file.
    o.ui().SetNextAnswers({Answer::No});
    EXPECT_EQ(exportVcard(o.s(), path).result, TransferOutcome::Result::Refused);
    EXPECT_EQ(o.ui().LastText(), overwriteQuestion(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // Needed for the second open below, which fails on a QFile that is still open.
    f.close();
    o.ui().SetNextAnswers({Answer::Yes});
    EXPECT_EQ(exportVcard(o.s(), path).written, 4);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Four cards show that the export went through after the Yes.
    EXPECT_EQ(f.readAll().count("BEGIN:VCARD\r\n"), 4);
}

TEST(VcardImport, FileEndingsAskForTheFormat) {
    // The ending is recognised in any letter case. For any other ending the format passed in comes
    // back unchanged, so choosing a text file does not override the user's choice.
    EXPECT_EQ(vcardFormatForFile(QStringLiteral("a/Contacts.VCF"), kTextDelimitedFormat),
              kVcardFormat);
    EXPECT_EQ(vcardFormatForFile(QStringLiteral("x.vcard"), kTextDelimitedFormat), kVcardFormat);
    EXPECT_EQ(vcardFormatForFile(QStringLiteral("x.txt"), kTextDelimitedFormat),
              kTextDelimitedFormat);
}

// Every input the fuzz driver kept (fixtures/vcard/fuzz-found): each reads to its end
// without a fault.
TEST(VcardRead, InputsTheFuzzDriverFoundReadCleanly) {
    const QDir found(QStringLiteral(VCARD_FIXTURES "/fuzz-found"));
    // Inputs are found by listing the folder, so a new one is covered as soon as its file is put
    // there.
    const QStringList inputs = found.entryList({QStringLiteral("*.vcf")}, QDir::Files);
    for (const QString& name : inputs) {
        SCOPED_TRACE(name.toStdString());
        QFile f(found.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // walkVcard reports a fault as text, and an empty string means it found none.
        EXPECT_EQ(test::walkVcard(f.readAll()).fault, QString());
    }
}

// ---- the book's identifier, on both stores ------------------------------------------------

QStringList uidsIn(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty list, so callers check the size before they
    // compare or index.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList uids;
    // Splitting at LF leaves a CR on each line, which trimmed() removes, and mid(4) drops "UID:".
    // A UID line has 4 + 9 + 36 = 49 octets, well within the 75 at which lines are folded, so no
    // continuation has to be joined.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("UID:")) uids << QString::fromUtf8(line.mid(4).trimmed());
    return uids;
}

// Each test of this class runs once per store kind, which it hands on to the offices it creates.
class VcardBook : public ::testing::TestWithParam<StoreKind> {
  protected:
    // An office with records 1 and 2, exported to `name` in its folder; the UIDs written.
    static QStringList exported(Office& o, const QString& name) {
        const QString path = o.folder.path(name);
        // Answers the overwrite question in case the name is already taken.
        o.ui().SetNextAnswers({Answer::Yes});
        EXPECT_EQ(exportVcard(o.s(), path).result, TransferOutcome::Result::Written);
        return uidsIn(path);
    }
    static void addTwo(Office& o) {
        // Smith becomes record 1 and Jones record 2, the reverse of surname order. Two stations
        // may therefore export the same records in different orders.
        o.st->Add({{kSurnameBox, QStringLiteral("Smith")}});
        o.st->Add({{kSurnameBox, QStringLiteral("Jones")}});
    }
};

// Two offices' books give record 1 different UIDs; one book gives the same ones every time,
// also to another station whose connection was open before the identifier was made.
TEST_P(VcardBook, EachBookHasItsOwnUidsAndKeepsThem) {
    // Both books get the same two records with the same numbers, so the book is the only thing
    // that can make their UIDs differ.
    Office a(true, GetParam()), b(true, GetParam());
    addTwo(a);
    addTwo(b);
    // Opened before the first export, so its connection has to find a table that another station
    // creates later.
    TestStation other(a.folder, QStringLiteral("OTHER"));
    ASSERT_TRUE(other.Open());
    // A database made before the identifier existed: no table until the first export.
    EXPECT_FALSE(a.s().db->HasTable(kBookTable));
    EXPECT_FALSE(other->db->HasTable(kBookTable));

    const QStringList first = exported(a, QStringLiteral("a1.vcf"));
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first[0], first[1]);
    EXPECT_TRUE(a.s().db->HasTable(kBookTable));
    // The second export must read the stored identifier; a newly made one would change both UIDs.
    EXPECT_EQ(exported(a, QStringLiteral("a2.vcf")), first);
    const QString otherPath = a.folder.path(QStringLiteral("other.vcf"));
    ASSERT_EQ(exportVcard(other.station, otherPath).written, 2);
    // Its cursor holds the records in another order.
    QStringList others = uidsIn(otherPath), sortedFirst = first;
    // Sorted on both sides, because only the set of UIDs has to agree between stations.
    others.sort();
    sortedFirst.sort();
    EXPECT_EQ(others, sortedFirst);
    // One row, however many stations asked.
    EXPECT_EQ(a.s().db->OpenRecordset(QStringLiteral("SELECT * FROM Vantrope_Book"))->RecordCount(),
              1);

    const QStringList second = exported(b, QStringLiteral("b.vcf"));
    ASSERT_EQ(second.size(), 2);
    // Comparing by position works because both offices were filled and exported in the same way.
    EXPECT_NE(second[0], first[0]);
    EXPECT_NE(second[1], first[1]);
}

// A book that cannot be written still exports, without a word, with UIDs that stay put.
TEST_P(VcardBook, ReadOnlyDatabaseStillExports) {
    Office o(true, GetParam());
    // Added first, while the database still takes writes.
    addTwo(o);
    std::unique_ptr<TestStation> reader;
    // Points to the station that does the exporting: the office's own on the file store, a second
    // one on the server.
    Station* s = &o.s();
    if (o.folder.server) {
        o.folder.server->MakeReadOnly();
        reader = std::make_unique<TestStation>(o.folder, QStringLiteral("READER"));
        ASSERT_TRUE(reader->Open());
        s = &reader->station;
    } else {
        // From here on SQLite refuses writes on this connection, so the office's own station can
        // serve as the read-only one. The server store instead needs a station that connects after
        // the switch.
        ASSERT_EQ(sqlite3_exec(EngineAccess::sqliteHandle(*o.s().db), "PRAGMA query_only = 1",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // Must belong to the same station as s, or the messages checked below would be those of the
    // wrong one.
    ScriptedUi& ui = reader ? reader->ui : o.ui();
    QStringList uids[2];
    // Two exports, because no identifier can be stored: equal UIDs show that the one in use is not
    // made up afresh each time.
    for (int i = 0; i < 2; ++i) {
        const QString path = o.folder.path(QStringLiteral("ro%1.vcf").arg(i));
        ui.said.clear();
        EXPECT_EQ(exportVcard(*s, path).written, 2);
        // Exactly one message, the total. The failed attempt to store an identifier must not reach
        // the user.
        ASSERT_EQ(ui.said.size(), 1u);
        EXPECT_EQ(ui.said[0].text, QStringLiteral("2 Records Written To RO%1.VCF").arg(i));
        uids[i] = uidsIn(path);
    }
    // Checked before the comparison, since two empty lists would also be equal.
    EXPECT_EQ(uids[0].size(), 2);
    EXPECT_EQ(uids[0], uids[1]);
    // Confirms that the exports really had to do without a stored identifier.
    EXPECT_FALSE(s->db->HasTable(kBookTable));
}

// The name generator puts the store kind into the test name, so a failure tells which store it
// happened on.
INSTANTIATE_TEST_SUITE_P(Stores, VcardBook, ::testing::Values(StoreKind::File, StoreKind::Server),
                         test::StoreParamName());

}  // namespace
}  // namespace vt
