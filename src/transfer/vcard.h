#pragma once

// Address cards in the vCard format (versions 2.1, 3.0 and 4.0 in, 3.0 and 4.0 out): the
// reader of card files, the mapping between a card and a record's columns, and the import
// and export that the Import and Export dialogs and the command line both call.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "store/station.h"
#include "transfer/import.h"
#include "transfer/output_file.h"

namespace vt {

class Station;

namespace importing {
struct Values;
}

inline const QString kVcardFormat = QStringLiteral("vCard");

namespace vcard {

// One content line of a card, its value still as written (encoded, escaped).
struct Property {
    QByteArray group;  // "item1" of "item1.EMAIL", empty when none
    QByteArray name;   // upper case
    struct Param {
        QByteArray name;  // upper case; a 2.1 bare value ("CELL") is filed under TYPE
        std::vector<QByteArray> values;
    };
    std::vector<Param> params;
    QByteArray raw;

    // The first value of a parameter, or empty.
    QByteArray ParamValue(const char* name) const;
    // Every TYPE value, lower case ("home", "voice", "cell" ...).
    QStringList Types() const;
};

struct Card {
    std::vector<Property> properties;
};

// Reads the cards of a file one at a time: UTF-8 with or without a byte-order mark, or
// UTF-16 with one; lines end in LF, CR LF, CR CR LF or CR. A card without its END line, a
// content line that is no property, or text outside any card is passed over and counted.
class Reader {
  public:
    explicit Reader(QByteArray data);
    bool Next(Card& card);  // false at the end of the data
    long long Skipped() const { return skipped_; }
    qsizetype Position() const { return at_; }
    qsizetype Size() const { return data_.size(); }

  private:
    bool physicalLine(QByteArrayView& line);
    bool logicalLine(QByteArray& line);
    QByteArray data_;
    qsizetype at_ = 0;
    long long skipped_ = 0;
    bool transcoded_ = false;  // read from UTF-16: raw values are UTF-8 now, whatever CHARSET says
};

// The value of a property as text: quoted-printable or base64 undone, bytes decoded by the
// CHARSET parameter (UTF-8 when valid, else Windows-1252, without one). Escapes stay.
QString decodedValue(const Property& p);
// The parts of a structured value split at unescaped `separator`, each unescaped.
QStringList components(const QString& value, QChar separator = u';');
// \\ \, \; \: \" \n and \N undone (\" and \: from widespread writers); any other
// backslash stays as it is.
QString unescapeText(const QString& value);
// Backslash, comma, semicolon and line breaks escaped for a text value.
QString escapeText(const QString& value);

// The extra fields (by number 0 to 9) that take e-mail addresses and web addresses: the
// first whose caption reads like one, -1 when none does.
struct ExtraTargets {
    int email = -1, web = -1;
};
ExtraTargets extraTargets(const std::array<QString, 10>& captions);

// The columns a card fills. False when it fills none.
bool cardValues(const Card& card, const ExtraTargets& extras, importing::Values& v);

// What a record puts on its card, values trimmed.
struct Record {
    QUuid book;  // the database's identifier (store/book_identity.h)
    long long number = 0;
    QString formattedName;  // the name as the name format renders it
    QString title, firstName, surname, initials;
    QString addressLine1, addressLine2, addressLine3, suburb, state, postcode, country;
    QString telephone, fax, mobile, companyName, companyTelephone, comments;
    QString email, web;
};

// "urn:uuid:" and a name-based UUID of the record number under the book's identifier: the
// same record gives the same UID in every export, and no two books give the same ones.
QString cardUid(const QUuid& book, long long number);
// FN: the name as the name format renders it, else the first of the company, the e-mail
// address and the telephone numbers that is there, else the record number (FN holds text).
QString formattedNameOf(const Record& r);
// One content line with CRLF, folded so that no line is longer than 75 octets; a UTF-8
// character is never split.
QByteArray foldedLine(const QByteArray& line);
// The whole card, version 4 or 3.
QByteArray cardText(const Record& r, int version);

// The cards of one book's records under the station's name format, as the export writes
// them: the columns to read (Record_Number first) and the card of one row of them.
class RecordCards {
  public:
    explicit RecordCards(Station& station);
    const QStringList& Columns() const { return columns_; }
    QByteArray Card(const std::function<QString(int)>& text, int version) const;

  private:
    QUuid book_;
    QString nameFormat_, addressFormat_;
    QStringList columns_;
    int emailAt_ = -1, webAt_ = -1;
};

// What a card puts into the edit boxes of a record: the boxes it speaks for (the standard
// ones, and the extra fields that take e-mail and web addresses) with their values cut to
// the widths an import keeps. Nullopt when the data holds no card that fills anything.
struct CardBoxes {
    std::array<QString, kBoxCount> text;
    std::array<bool, kBoxCount> covered{};
};
std::optional<CardBoxes> cardBoxes(const QByteArray& data, const Station& station);

}  // namespace vcard

// The skip count said after an import met cards it could not read or that held nothing
// to store (a photo alone).
QString skippedCardsMessage(long long skipped);

// Every card of `fileName` stored as a new record, batched and committed as the text
// imports do, ending with the count message. Cards that cannot be read or hold nothing to
// store are passed over; their count goes to `saySkipped` (by default a notice) before the
// count message.
ImportOutcome Import_Vcard(Station& station, const QString& fileName,
                           const ImportCount& onCount = {},
                           const std::function<void(const QString&)>& saySkipped = {});

// OK of the Import dialog with "vCard" chosen: the dialog's checks of the file, then the
// import. Nothing (after the message) when the dialog stays open.
std::optional<ImportOutcome> importVcardOk(
    Station& station, const QString& fileName,
    const std::function<void(const QString&)>& saySkipped = {});

// The extension rule for card files: ".vcf" and ".vcard" ask for "vCard".
QString vcardFormatForFile(const QString& fileName, const QString& current);

// OK of the Export dialog with "vCard" chosen: every record as one card (version 4 or 3)
// with the same path checks, overwrite question and count message as the other export.
TransferOutcome exportVcard(Station& station, const QString& path, int version = 4,
                            const TransferHooks& hooks = {});

}  // namespace vt
