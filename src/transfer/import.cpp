/*
 * Imports records from delimited and fixed-length text files, and serves the dialogs that choose
 * the format, map the fields and preview the rows. importOk tests that the file opens and passes
 * control to the callback for its format. An import resolves the target texts to column numbers,
 * cuts each record into fields, gathers them in a Values and hands that to a RecordWriter, which
 * commits along the way. It then ends in finish, readFailed or storeFailed, which report the
 * committed count. The samples use the same readers and cutting functions as the imports, but
 * store nothing and show no message.
 */
#include "transfer/import.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "enhance/edition.h"
#include "enhance/enhance_run.h"
#include "enhance/text_rules.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"
#include "records/locks.h"
#include "store/database_file.h"
#include "store/schema.h"
#include "store/station.h"
#include "transfer/encoding.h"
#include "transfer/import_external.h"
#include "transfer/record_writer.h"
#include "transfer/text_file.h"

namespace vt {

namespace {
using namespace importing;

// ---- targets and columns ---------------------------------------------------------------

constexpr int kDiscardTarget = -1, kFullnameTarget = -2;

// Pairs the text shown to the user with the place it fills. Columns below kStandardColumns are the
// standard fields, those from there up are the ten captioned extra fields, and the negative values
// are the special targets, so a column must be tested for those before it is used as an index.
struct Target {
    QString text;
    int column;  // index into the record's columns, or one of the two special targets
};

// Builds the choices in display order, with the full name after the initials and the discard
// choice last. The order also decides ties: resolve takes the first equal text, so a standard
// field wins over an extra field with the same caption.
std::vector<Target> targetList(const Station& station, const QString& discard) {
    std::vector<Target> t;
    for (int i = 0; i < kStandardColumns; ++i) {
        t.push_back({editionLabel(recordColumn(valueColumn(i)), kEditionCountry), i});
        if (i == kInitials) t.push_back({kFullname, kFullnameTarget});
    }
    for (int n = 0; n < 10; ++n) {
        const QString caption = trimSpaces(station.header.captions[size_t(n)]);
        // Skipping an unused caption does not shift the others, because the column comes from the
        // slot number n: if only slot 3 has a caption, its column is still kStandardColumns + 3.
        if (caption.isEmpty() || caption == kNotUsed) continue;
        t.push_back({caption, kStandardColumns + n});
    }
    t.push_back({discard, kDiscardTarget});
    return t;
}

QStringList texts(const std::vector<Target>& targets) {
    QStringList out;
    for (const Target& t : targets) out << t.text;
    return out;
}

// The column each target fills; the first of equal texts wins, an unknown text is dropped.
std::vector<int> resolve(const Station& station, const QStringList& wanted,
                         const QString& discard) {
    const std::vector<Target> all = targetList(station, discard);
    std::vector<int> out;
    for (const QString& w : wanted) {
        // An unknown text keeps this value and still gets an entry, so the result runs parallel to
        // `wanted` and columns[i] belongs to the i-th field of the file.
        int column = kDiscardTarget;
        for (const Target& t : all)
            if (t.text == w) {
                column = t.column;
                break;
            }
        out.push_back(column);
    }
    return out;
}

}  // namespace

namespace importing {

// Redraws only when the whole percentage changes, since the imports call this for each record.
// With a total of 2000, 30 and 39 both give 1 and draw once; 40 gives 2 and draws again. A total
// of zero, as for an empty file, returns before the division.
void Progress::Show(qint64 done) {
    if (total_ <= 0) return;
    const int percent = int(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    Show_Progress(station_, kImportProgressPrefix, done, total_);
}

void tellImportedBeforeFailure(Station& station, long long kept) {
    station.ui.Notice(QStringLiteral("%1 Records Were Imported Before The Failure").arg(kept));
}

// The engine errors the imports meet while storing: a full disk stops the import with its
// message; anything else ends the program. What was committed stays either way.
ImportOutcome storeFailed(Station& station, RecordWriter& writer, const DbError& e,
                          const ImportCount& onCount) {
    // Salvage comes before the first use of Committed(), so that the callback, the outcome and the
    // notice all give the count as it stands afterwards.
    writer.Salvage();
    if (onCount) onCount(writer.Committed());
    ImportOutcome out;
    out.imported = writer.Committed();
    station.ui.SetBusy(false);
    if (e.number() == err::DiskFull) {
        station.ui.Notice(
            QStringLiteral("There Is Insufficient Disk Space\nTo Perform This Operation"));
        tellImportedBeforeFailure(station, out.imported);
        out.result = ImportOutcome::Result::DiskFull;
        return out;
    }
    station.ui.Message(
        QStringLiteral("Database Error No. %1\nUnable To Continue Processing").arg(e.number()),
        Buttons::Ok, Icon::Critical);
    tellImportedBeforeFailure(station, out.imported);
    station.ui.SetBusy(false);
    // This path returns no value, so EndProgram must not come back to the caller.
    station.EndProgram();
}

// Common end of a successful import, to be called after the last Commit so that Committed() is the
// full count. The imports call it outside their own try block, so a DbError from repositioning has
// to be caught here or it would escape after the records are already in. `note` is appended
// directly to the message and brings its own separator.
ImportOutcome finish(Station& station, RecordWriter& writer, const QString& note) {
    try {
        Reposition_Record(station);
    } catch (const DbError&) {
        // The records are in; the cursor is read again at the next move.
    }
    clearProgress(station);
    station.ui.SetBusy(false);
    station.ui.Message(
        QString::number(writer.Committed()) + QStringLiteral(" Records Imported") + note,
        Buttons::Ok, Icon::Information);
    return {ImportOutcome::Result::Completed, writer.Committed()};
}

// Keeps the records read before the failure by committing them, then reports Failed with their
// count. The text imports call it inside their try block, so a DbError from this Commit goes on to
// storeFailed.
ImportOutcome readFailed(Station& station, RecordWriter& writer, const QString& fileName,
                         const ImportCount& onCount) {
    writer.Commit();
    if (onCount) onCount(writer.Committed());
    station.ui.SetBusy(false);
    station.ui.Notice(QStringLiteral("Unable To Read ") + fileName);
    tellImportedBeforeFailure(station, writer.Committed());
    return {ImportOutcome::Result::Failed, writer.Committed()};
}

}  // namespace importing

// ---- the Import dialog -----------------------------------------------------------------

QStringList importFormats() {
    // These texts are also keys: importOk compares the chosen format with them, formatForFile
    // returns two of them, and openExternalSource picks the reader by the database ones. A changed
    // wording has to change in all those places.
    return {kFixedLengthFormat,
            kTextDelimitedFormat,
            QStringLiteral("Microsoft Access"),
            QStringLiteral("FoxPro version 2.0"),
            QStringLiteral("FoxPro version 2.5"),
            QStringLiteral("dBASE III"),
            QStringLiteral("dBASE IV"),
            QStringLiteral("Paradox")};
}

// Suggests a format from the last four characters, in either case: clients.mdb gives Microsoft
// Access. A .DBF ending gives dBASE IV even when `current` is one of the other formats that use
// it; any other ending leaves the choice as it was.
QString formatForFile(const QString& fileName, const QString& current) {
    const QString ending = fileName.right(4).toUpper();
    if (ending == QLatin1String(".MDB")) return QStringLiteral("Microsoft Access");
    if (ending == QLatin1String(".DBF")) return QStringLiteral("dBASE IV");
    return current;
}

QString unableToOpenMessage(const QString& fileName) {
    return QStringLiteral("Unable To Open ") + fileName +
           QStringLiteral("\nPlease Re-Enter Filename");
}

// Returns a descriptor the caller owns, or -1. A database the station has open is refused as a
// source, tested both through the descriptor and through the name, and the descriptor is closed
// before the refusal.
int openImportSource(const Station& station, const QString& fileName) {
    const int fd = openRegularFile(fileName);
    if (fd < 0) return -1;
    if (isOpenDatabase(station, fd) || namesOpenDatabase(station, fileName)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool openImportSource(const Station& station, const QString& fileName, QFile& file) {
    const int fd = openImportSource(station, fileName);
    if (fd < 0) return false;
    // The descriptor belongs to this function until open succeeds; from then on AutoCloseHandle
    // makes `file` close it. Closing it here after a success would pull it from under the QFile.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Runs when the dialog is confirmed. False means that no import was started: no name, a file that
// cannot be opened, or a database file that could not be prepared. The busy state is lifted before
// a callback runs, and a callback that is not set is skipped.
bool importOk(Station& station, const QString& fileName, const QString& format,
              const std::function<void()>& fixed, const std::function<void()>& delimited,
              const std::function<void(ExternalHandOver&)>& external,
              const std::shared_ptr<const TextEncoding>& encoding) {
    Ui& ui = station.ui;
    if (fileName.isEmpty()) {
        ui.Notice(kNoImportFileMessage);
        return false;
    }
    ui.SetBusy(true);
    // Only a test that the file can be opened. `source` lives for this if statement, so it is
    // closed again before a callback opens the file for itself.
    if (QFile source; !openImportSource(station, fileName, source)) {
        ui.SetBusy(false);
        ui.Notice(unableToOpenMessage(fileName));
        return false;
    }
    const QStringList formats = importFormats();
    if (format == kFixedLengthFormat) {
        ui.SetBusy(false);
        if (fixed) fixed();
    } else if (format == kTextDelimitedFormat) {
        ui.SetBusy(false);
        if (delimited) delimited();
    } else if (formats.contains(format)) {
        std::optional<ExternalHandOver> handOver =
            prepareExternalImport(station, fileName, format, encoding);
        if (!handOver) return false;
        ui.SetBusy(false);
        if (external) external(*handOver);
    }
    ui.SetBusy(false);
    return true;
}

QStringList encodingChoices() {
    return {QStringLiteral("Windows-1252"), QStringLiteral("UTF-8"),
            QStringLiteral("IBM437"),       QStringLiteral("IBM850"),
            QStringLiteral("IBM852"),       QStringLiteral("IBM866"),
            QStringLiteral("Windows-1250"), QStringLiteral("Windows-1251"),
            QStringLiteral("Windows-1253"), QStringLiteral("Windows-1254"),
            QStringLiteral("Windows-1257"), QStringLiteral("ISO-8859-1"),
            QStringLiteral("ISO-8859-15"),  QStringLiteral("Shift_JIS"),
            QStringLiteral("GBK"),          QStringLiteral("Big5"),
            QStringLiteral("EUC-KR")};
}

// ---- shared ----------------------------------------------------------------------------

QStringList delimitedTargets(const Station& station) {
    // This list and the one for fixed-length files differ only in the wording of the discard
    // choice. addMapping compares with kDiscardField and fieldLenPrompt with kDiscard, so the
    // lists are not interchangeable.
    return texts(targetList(station, kDiscardField));
}

QStringList fixedTargets(const Station& station) {
    return texts(targetList(station, kDiscard));
}

// Reads the whole number at the start of the text and ignores what follows: " 12.5" gives 12 and
// "-7x" gives -7. Text without leading digits gives 0, which the callers here treat as no usable
// length, so they need no separate sign of failure.
long long numericValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i].unicode() - u'0');
        if (n > 1000000000000LL) n = 1000000000000LL;  // far beyond any length; no overflow
    }
    return negative ? -n : n;
}

// ---- delimited -------------------------------------------------------------------------

QString mappingEntry(int number, const QString& target) {
    // Pads the number to two digits, so entry 3 starts with "Field 03 - "; from 100 on the number
    // simply takes more room. mappingTarget undoes this.
    return QStringLiteral("Field %1 - ").arg(number, 2, 10, QLatin1Char('0')) + target;
}

QString mappingTarget(const QString& entry) {
    // Searching for the separator, not counting characters, also handles numbers of three digits.
    // The first match is the one after the number, so a caption that contains " - " itself comes
    // back whole. Without a separator the usual prefix length is cut: "Field 01 - " has 11
    // characters.
    const qsizetype dash = entry.indexOf(QLatin1String(" - "));
    return dash < 0 ? entry.mid(11) : entry.mid(dash + 3);
}

// Appends the selected targets, each mapped at most once; the discard choice may repeat, because a
// file can have several columns to skip. The test looks at `out`, which already holds the targets
// added in this call, so a target selected twice is also added once.
QStringList addMapping(const QStringList& entries, const QStringList& selected) {
    QStringList out = entries;
    for (const QString& target : selected) {
        if (target != kDiscardField) {
            bool mapped = false;
            for (const QString& e : out) mapped = mapped || mappingTarget(e) == target;
            if (mapped) continue;
        }
        out << mappingEntry(int(out.size()) + 1, target);
    }
    return out;
}

// Rebuilds the remaining entries with new numbers, because an entry's number is its field position
// in the file: after the second of three is removed, the third becomes Field 02. An index outside
// the list removes nothing.
QStringList removeMapping(const QStringList& entries, int index) {
    QStringList out;
    for (int i = 0; i < entries.size(); ++i)
        if (i != index) out << mappingEntry(int(out.size()) + 1, mappingTarget(entries[i]));
    return out;
}

namespace {

// Looks through the whole file for a NUL byte and puts the read position back at the start.
bool fileHasNulByte(QFile& file) {
    bool found = false;
    for (;;) {
        const QByteArray chunk = file.read(1 << 16);
        // An empty chunk means either the end of the file or a read error; the caller tells them
        // apart through file.error().
        if (chunk.isEmpty()) break;
        if (chunk.contains('\0')) {
            found = true;
            break;
        }
    }
    // After a failed read the file is left alone, so that the error is still there when
    // FixedBlocks::Open looks at it.
    if (file.error() == QFileDevice::NoError) file.seek(0);
    return found;
}

}  // namespace

QString notATextFileMessage(const QString& fileName) {
    return fileName + QStringLiteral(" Is Not A Text File");
}

// Nothing is stored until the delimiter, the file and the NUL test have passed; each of those
// refusals shows its notice and returns a default outcome. After that the records go one by one
// from the reader to the writer. `onCount` hears the stored count while the loop runs and the
// committed count when the import breaks off.
ImportOutcome Import_Delimited(Station& station, const QString& fileName,
                               const QStringList& targets, const QString& fieldDelimiter,
                               const QString& textDelimiter, const ImportCount& onCount,
                               const std::shared_ptr<const TextEncoding>& encoding, bool header) {
    Ui& ui = station.ui;
    if (fieldDelimiter.isEmpty()) {
        ui.Notice(kNoFieldDelimiterMessage);
        return {};
    }
    // Only the first character of the field delimiter counts.
    const QChar d = fieldDelimiter[0];
    const std::vector<int> columns = resolve(station, targets, kDiscardField);
    ImportGuard guard(station);
    ui.SetBusy(true);
    if (onCount) onCount(0);
    TextLineReader reader;
    reader.SetEncoding(encoding);
    if (!reader.Open(openImportSource(station, fileName))) {
        ui.SetBusy(false);
        ui.Notice(unableToOpenMessage(fileName));
        return {};
    }
    if (reader.HasNul()) {
        ui.SetBusy(false);
        ui.Notice(notATextFileMessage(fileName));
        return {};
    }
    station.Records();  // no database open: the engine's error, before anything is read
    RecordWriter writer(station);
    Progress progress(station, reader.Size());
    try {
        DelimitedReader records(reader, d, textDelimiter);
        QString record;
        while (records.Next(record)) {
            ui.ProcessEvents();
            progress.Show(reader.Position());
            if (trimSpaces(record).isEmpty()) continue;
            // `header` is this call's own copy, so exchange skips one record and then stays off.
            // Standing after the blank test, it takes the first record with content as the names,
            // even when empty lines come before it.
            if (std::exchange(header, false)) continue;  // the column names
            // Passing the number of columns ties the values to the targets by position; the loop
            // below reads values[i] for each column without a further check.
            const QStringList values =
                splitDelimitedLine(record, d, textDelimiter, int(columns.size()));
            Values v;
            bool hasData = false;
            for (size_t i = 0; i < columns.size(); ++i) {
                const QString& value = values[qsizetype(i)];
                if (value.isEmpty()) continue;
                // Set before the discard test, so a record counts as soon as one of its values is
                // not empty, even one that is then dropped. A record of delimiters only has no
                // data and is skipped.
                hasData = true;
                if (columns[i] == kDiscardTarget) continue;
                // A quoted value's line breaks stay only where the edit box shows lines.
                if (columns[i] == kFullnameTarget)
                    v.PutFullname(lineBreaksAsSpaces(value));
                else
                    v.Put(columns[i],
                          columns[i] == kCommentsColumn ? value : lineBreaksAsSpaces(value));
            }
            if (!hasData) continue;
            writer.Store(v);
            if (onCount) onCount(writer.Stored());
            writer.CommitIfDue();
        }
        // The loop ends in the same way at the end of the file and on a read error. Without this
        // test a file that broke off halfway would be reported as completely imported.
        if (reader.Failed()) return readFailed(station, writer, fileName, onCount);
        // Stores the records that came after the last CommitIfDue. It stays inside the try block
        // so that a full disk at this point is also handled by storeFailed.
        writer.Commit();
    } catch (const DbError& e) {
        return storeFailed(station, writer, e, onCount);
    }
    return finish(station, writer);
}

// Reads the first `count` records for a preview, split as the import would split them. A missing
// delimiter, a file that cannot be opened or one with a NUL gives an empty sample without a
// message.
DelimitedSample sampleDelimited(const Station& station, const QString& fileName,
                                const QString& fieldDelimiter, const QString& textDelimiter,
                                bool header, int count,
                                const std::shared_ptr<const TextEncoding>& encoding) {
    DelimitedSample out;
    if (fieldDelimiter.isEmpty()) return out;
    const QChar d = fieldDelimiter[0];
    TextLineReader reader;
    reader.SetEncoding(encoding);
    if (!reader.Open(openImportSource(station, fileName)) || reader.HasNul()) return out;
    DelimitedReader records(reader, d, textDelimiter);
    QString record;
    // While `header` is still set the loop goes on whatever the count, so the headings are read
    // even for a count of 0. They are not counted among the rows.
    while ((header || out.rows.size() < count) && records.Next(record)) {
        if (trimSpaces(record).isEmpty()) continue;
        const QStringList values = splitDelimitedLine(record, d, textDelimiter, -1);
        if (std::exchange(header, false))
            out.headings = values;
        else
            out.rows << values;
    }
    return out;
}

namespace {

// A column name as it is compared: letters and digits only, in lower case, so that
// "E-mail Address", "EMAIL_ADDRESS" and "email address" are one.
QString headingKey(const QString& heading) {
    QString key;
    for (const QChar c : heading)
        if (c.isLetterOrNumber()) key += c.toLower();
    return key;
}

// The names spreadsheets and mail programs (Outlook, Thunderbird, Google and web mail
// exports) give the standard fields, as keys between spaces, by column; each target's own
// name matches too.
struct HeadingAliases {
    int column;
    const char* keys;
};
// The keys must be written as headingKey returns them, in lower case without spaces or
// punctuation, or they can never match. The rows are searched from the top, so a key listed twice
// would go to the upper row.
const HeadingAliases kHeadingAliases[] = {
    {kTitle, "title prefix nameprefix salutation honorificprefix"},
    {kFirstName, "firstname givenname forename forenames first"},
    {kSurname, "surname lastname familyname last"},
    {kInitials, "initials middleinitial middleinitials"},
    {kFullnameTarget, "fullname name displayname contactname"},
    {valueIndex(Column::AddressLine1),
     "addressline1 address1 address street streetaddress streetaddress1 homestreet homeaddress "
     "businessstreet workaddress address1street mailingstreet"},
    {valueIndex(Column::AddressLine2),
     "addressline2 address2 street2 streetaddress2 homestreet2 homeaddress2 businessstreet2 "
     "workaddress2"},
    {valueIndex(Column::AddressLine3),
     "addressline3 address3 street3 streetaddress3 homestreet3 homeaddress3 businessstreet3"},
    {valueIndex(Column::Suburb),
     "town suburb city locality homecity businesscity workcity address1city mailingcity"},
    {valueIndex(Column::State),
     "county state province region homestate businessstate workstate address1region "
     "stateprovince mailingstate"},
    {valueIndex(Column::Postcode),
     "postcode zipcode postalcode zip homepostalcode businesspostalcode homezipcode workzipcode "
     "address1postalcode mailingpostalcode"},
    {valueIndex(Column::Country),
     "country countryregion homecountry homecountryregion businesscountry "
     "businesscountryregion workcountry address1country mailingcountry"},
    {valueIndex(Column::Telephone),
     "telephone phone telephonenumber phonenumber homephone primaryphone phone1value"},
    {valueIndex(Column::Fax), "fax facsimile faxnumber homefax businessfax"},
    {valueIndex(Column::MobileTelephone),
     "mobiletelephone mobile mobilephone mobilenumber cellphone cellular cell cellularnumber"},
    {valueIndex(Column::CompanyName),
     "companyname company organization organisation organizationname organization1name"},
    {valueIndex(Column::CompanyTelephone),
     "companytelephone companyphone businessphone workphone companymainphone officephone"},
    {kCommentsColumn, "comments comment notes note"},
};

// Extra fields are the user's own: a caption matches a column of its own name, or of any
// name of the family it belongs to.
const char* const kExtraFamilies[] = {
    "email emailaddress email1 emailaddress1 email1value primaryemail homeemail workemail "
    "personalemail businessemail",
    "web webpage website webaddress url homepage website1value",
    "birthday dateofbirth birthdate dob",
};

// Compares whole words of the list, so "last" does not match inside "lastname". The words must be
// parted by exactly one space: a double space would add an empty word.
bool hasKey(const char* keys, const QString& key) {
    return QString::fromLatin1(keys).split(u' ').contains(key);
}

// True when both keys stand in the same row: a caption "Email" and a heading "E-mail Address"
// become email and emailaddress, both in the first row. Equal keys that stand in no row give
// false, but headingTargets has compared the names directly before it asks.
bool sameFamily(const QString& a, const QString& b) {
    for (const char* family : kExtraFamilies)
        if (hasKey(family, a) && hasKey(family, b)) return true;
    return false;
}

}  // namespace

// Proposes one target per heading, in file order, with the discard choice where nothing fits. A
// column is given to the first heading that names it: with "Home Phone" and "Phone", which are
// both aliases of the telephone, the second one is discarded unless an extra field carries its
// name.
QStringList headingTargets(const Station& station, const QStringList& headings) {
    const std::vector<Target> all = targetList(station, kDiscardField);
    // The column a heading names, or kDiscardTarget.
    auto columnOf = [&](const QString& key) {
        if (key.isEmpty()) return kDiscardTarget;
        // The targets' own names come before the aliases, so an extra field captioned "Notes"
        // receives a "Notes" column that would otherwise go to the comments. The families come
        // last and apply to extra fields only.
        for (const Target& t : all)
            if (t.column != kDiscardTarget && headingKey(t.text) == key) return t.column;
        for (const HeadingAliases& a : kHeadingAliases)
            if (hasKey(a.keys, key)) return a.column;
        for (const Target& t : all)
            if (t.column >= kStandardColumns && sameFamily(headingKey(t.text), key))
                return t.column;
        return kDiscardTarget;
    };
    QStringList out;
    std::vector<int> taken;
    qsizetype matched = 0;
    for (const QString& heading : headings) {
        const int column = columnOf(headingKey(heading));
        QString target = kDiscardField;
        if (column != kDiscardTarget &&
            std::find(taken.begin(), taken.end(), column) == taken.end()) {
            for (const Target& t : all)
                if (t.column == column) target = t.text;
            if (target != kDiscardField) taken.push_back(column);
        }
        out << target;
        // Remembers the length up to the last match. Discards between matches must stay, since
        // they hold the positions of later fields, but those after the last match are cut off:
        // matches at the first and third of five headings give three targets.
        if (target != kDiscardField) matched = out.size();
    }
    return out.first(matched);
}

// ---- fixed-length ----------------------------------------------------------------------

QString layoutEntry(int number, const QString& target, const QString& width) {
    // The three parts are joined by tabs and Split_Layout_Entry takes them apart again, so neither
    // the number nor the target may contain a tab.
    return QString::number(number) + u'\t' + target + u'\t' + width;
}

// Cuts at the first two tabs: for "3", "Surname" and "20" they stand at 1 and 9, which leaves 7
// characters for the target. A part that is missing stays empty; an empty width then reads as 0,
// and Import_Fixed refuses the layout.
LayoutParts Split_Layout_Entry(const QString& entry) {
    LayoutParts p;
    const qsizetype first = entry.indexOf(u'\t');
    if (first < 0) {
        p.number = entry;
        return p;
    }
    p.number = entry.left(first);
    const qsizetype second = entry.indexOf(u'\t', first + 1);
    if (second < 0) {
        p.target = entry.mid(first + 1);
        return p;
    }
    p.target = entry.mid(first + 1, second - first - 1);
    p.width = entry.mid(second + 1);
    return p;
}

bool layoutHasTarget(const QStringList& entries, const QString& target) {
    for (const QString& e : entries)
        if (Split_Layout_Entry(e).target.trimmed() == target) return true;
    return false;
}

QString fieldLenPrompt(const QString& target) {
    if (target == kDiscard) return QStringLiteral("Enter The Number Of Characters To Skip");
    return QStringLiteral("Enter Length Of ") + target + QStringLiteral(" Field");
}

// Returns the message to show, or an empty string when the typed length will do. `clearBox` is set
// only for text that has to be typed again, not for an empty box.
QString fieldLenProblem(const QString& typed, bool& clearBox) {
    clearBox = false;
    if (typed.isEmpty()) return kNumberMustBeEnteredMessage;
    // A width below 1 can cut nothing; it is refused like text that is no number.
    if (numericValue(typed) <= 0) {
        clearBox = true;
        return kNumericOnlyMessage;
    }
    return {};
}

namespace {

// The blocks of a fixed-length file: `length` bytes each in a single-byte encoding; in one
// of more bytes per character the whole file is decoded first and cut into `length`
// characters each.
class FixedBlocks {
  public:
    // Keeps references, so the file and the encoding must outlive this object. Open has to run
    // before Next: it rewinds the file after the NUL search, or fills characters_, from which Next
    // cuts. The length must be above zero, which both users check first.
    FixedBlocks(QFile& file, const TextEncoding& encoding, long long length)
        : file_(file), encoding_(encoding), length_(length) {}

    // Reads what comes before the first block and looks through the file for a NUL, the
    // mark of a binary file. False when reading failed.
    bool Open(bool& hasNul) {
        if (encoding_.singleByte()) {
            hasNul = fileHasNulByte(file_);
            return file_.error() == QFileDevice::NoError;
        }
        const QByteArray all = file_.readAll();
        if (file_.error() != QFileDevice::NoError) return false;
        const QString text = encoding_.decode(all, &bad_);
        // UTF-32 makes one element of each code point. In a QString a character beyond U+FFFF
        // takes two units, so cutting there could split it and would shift the fields behind it.
        for (char32_t c : QStringView(text).toUcs4()) characters_.push_back(c);
        hasNul = std::find(characters_.begin(), characters_.end(), U'\0') != characters_.end();
        return true;
    }

    // The next block, `bad` set when it holds bytes the encoding does not define; false at
    // the end of the file or when reading failed (Failed()).
    bool Next(QString& block, bool& bad) {
        bad = false;
        if (encoding_.singleByte()) {
            // The last read may return fewer bytes than `length_`. Such a short block is still
            // handed out, and cutFixedFields gives empty texts for the fields it does not reach.
            const QByteArray bytes = file_.read(length_);
            if (bytes.isEmpty()) {
                failed_ = file_.error() != QFileDevice::NoError;
                return false;
            }
            block = encoding_.decode(bytes, &bad);
            return true;
        }
        if (next_ >= characters_.size()) return false;
        const size_t take = std::min(characters_.size() - next_, size_t(length_));
        block = QString::fromUcs4(characters_.data() + next_, qsizetype(take));
        next_ += take;
        // bad_ speaks for the whole file, which was decoded at once. Looking for the replacement
        // character in the block narrows that down to the blocks concerned.
        bad = bad_ && block.contains(QChar(0xFFFD));
        return true;
    }

    // Set only while a single-byte file is read block by block; for the other encodings a read
    // error already makes Open return false.
    bool Failed() const { return failed_; }
    // Counts bytes for a single-byte encoding and characters otherwise. Size uses the same unit,
    // which the percentage in Progress depends on.
    qint64 Position() const { return encoding_.singleByte() ? file_.pos() : qint64(next_); }
    qint64 Size() const {
        return encoding_.singleByte() ? file_.size() : qint64(characters_.size());
    }

  private:
    QFile& file_;
    const TextEncoding& encoding_;
    long long length_;
    std::vector<char32_t> characters_;
    size_t next_ = 0;
    bool bad_ = false;
    bool failed_ = false;
};

// A block of spaces only, or one that starts with a NUL, holds no record.
bool emptyBlock(const QString& block) {
    const QString trimmed = trimSpaces(block);
    return trimmed.isEmpty() || trimmed[0] == QChar(0);
}

}  // namespace

// Returns one text per width, and one more for what is left when `rest` is set. "ABCDE" with
// widths 2, 2 and 4 gives "AB", "CD" and "E"; with the single width 2 and `rest` it gives "AB" and
// "CDE". Widths count code points, and a negative width is taken as 0.
QStringList cutFixedFields(const QString& block, const QList<long long>& widths, bool rest) {
    const QList<uint> chars = QStringView(block).toUcs4();
    const auto* data = reinterpret_cast<const char32_t*>(chars.constData());
    QStringList fields;
    qsizetype at = 0;
    for (long long width : widths) {
        const qsizetype w = qsizetype(std::max(width, 0LL));
        fields << (at < chars.size() ? QString::fromUcs4(data + at, std::min(w, chars.size() - at))
                                     : QString());
        // Comparing with what is left keeps `at` from passing the end, so the pointer and the
        // remaining length stay valid for the next field and for the rest.
        at = w < chars.size() - at ? at + w : chars.size();
    }
    if (rest) fields << QString::fromUcs4(data + at, chars.size() - at);
    return fields;
}

// With a record length the file is cut into blocks as the import cuts it; without one, its lines
// are shown. Both add the uncut remainder as a last column. The widths are not checked against the
// record length here, so an unfinished layout can be previewed, and a width that is no number
// gives an empty field.
QList<QStringList> sampleFixed(const Station& station, const QString& fileName,
                               const QString& recordLength, const QStringList& layout, int count,
                               const std::shared_ptr<const TextEncoding>& chosenEncoding) {
    QList<long long> widths;
    for (const QString& entry : layout) widths << numericValue(Split_Layout_Entry(entry).width);
    const std::shared_ptr<const TextEncoding> encoding =
        chosenEncoding ? chosenEncoding : TextEncoding::windows1252();
    QList<QStringList> rows;
    const long long length = numericValue(recordLength);
    if (length > 0) {
        QFile file;
        if (!openImportSource(station, fileName, file)) return {};
        FixedBlocks blocks(file, *encoding, length);
        bool hasNul = false;
        if (!blocks.Open(hasNul) || hasNul) return {};
        QString block;
        bool bad = false;
        while (rows.size() < count && blocks.Next(block, bad))
            if (!emptyBlock(block)) rows << cutFixedFields(block, widths, true);
        return rows;
    }
    // No record length yet: the lines show where the fields stand.
    TextLineReader lines;
    lines.SetEncoding(encoding);
    if (!lines.Open(openImportSource(station, fileName)) || lines.HasNul()) return {};
    QString line;
    while (rows.size() < count && lines.ReadLine(line))
        if (!emptyBlock(line)) rows << cutFixedFields(line, widths, true);
    return rows;
}

// The record length and the layout are checked before the file is opened. `clearLength` is set
// only when the typed length is not a positive number. Line breaks get no special treatment: if
// each record ends in CR LF, those two characters belong to the record length and need a field of
// their own, such as a discard.
ImportOutcome Import_Fixed(Station& station, const QString& fileName, const QString& recordLength,
                           const QStringList& layout, const ImportCount& onCount, bool* clearLength,
                           const std::shared_ptr<const TextEncoding>& chosenEncoding) {
    Ui& ui = station.ui;
    if (clearLength) *clearLength = false;
    if (recordLength.isEmpty()) {
        ui.Notice(kRecordLengthMissingMessage);
        return {};
    }
    const long long length = numericValue(recordLength);
    if (length <= 0) {
        if (clearLength) *clearLength = true;
        ui.Notice(kRecordLengthNumericMessage);
        return {};
    }
    ImportGuard guard(station);
    ui.SetBusy(true);
    QList<long long> widths;
    QStringList targets;
    long long sum = 0;
    bool widthsValid = true;
    for (const QString& entry : layout) {
        const LayoutParts p = Split_Layout_Entry(entry);
        const long long w = numericValue(p.width);
        if (w <= 0) widthsValid = false;
        sum += w;
        targets << p.target.trimmed();
        widths << w;
    }
    // The widths must fill the record exactly, so a length of 80 accepts 30, 30 and 20 but refuses
    // 30, 30 and 10. A width of zero or less is refused even when the sum happens to fit.
    if (!widthsValid || sum != length) {
        ui.SetBusy(false);
        ui.Notice(kLengthsDifferMessage);
        return {};
    }
    const std::vector<int> columns = resolve(station, targets, kDiscard);

    if (onCount) onCount(0);
    QFile file;
    if (!openImportSource(station, fileName, file)) {
        ui.SetBusy(false);
        ui.Notice(unableToOpenMessage(fileName));
        return {};
    }
    const TextEncoding& encoding = chosenEncoding ? *chosenEncoding : *TextEncoding::windows1252();
    FixedBlocks blocks(file, encoding, length);
    // The delimited import's test: a NUL anywhere marks a binary file, whose bytes would
    // otherwise be cut into junk records.
    bool hasNul = false;
    if (!blocks.Open(hasNul)) {
        ui.SetBusy(false);
        ui.Notice(unableToOpenMessage(fileName));
        return {};
    }
    if (hasNul) {
        ui.SetBusy(false);
        ui.Notice(notATextFileMessage(fileName));
        return {};
    }
    station.Records();
    RecordWriter writer(station);
    Progress progress(station, blocks.Size());
    long long changed = 0;
    try {
        QString block;
        bool blockBad = false;
        while (blocks.Next(block, blockBad)) {
            progress.Show(blocks.Position());
            ui.ProcessEvents();
            if (emptyBlock(block)) continue;
            // Fields are cut by characters, filler spaces kept.
            const QStringList fields = cutFixedFields(block, widths, false);
            Values v;
            bool hasData = false;
            for (qsizetype i = 0; i < fields.size(); ++i) {
                const QString& field = fields[i];
                // The fields, widths, targets and columns all have one entry per layout line, so
                // one index serves them all.
                const int column = columns[size_t(i)];
                // All widths are above zero here, so a field is empty only when a short last block
                // ended before it. A field of spaces is not empty and is stored with its spaces.
                if (field.isEmpty()) continue;
                hasData = true;
                if (column == kDiscardTarget) continue;
                // Counts fields, not characters: a field with three undefined bytes adds 1.
                // Discarded fields have already been passed over, so the closing note speaks only
                // of values that were kept.
                if (blockBad && field.contains(QChar(0xFFFD))) ++changed;
                if (column == kFullnameTarget)
                    v.PutFullname(field);
                else
                    v.Put(column, field);
            }
            if (!hasData) continue;
            // Fills missing initials from the first name, cut to a width of 1. This has to wait
            // until all fields are in, because the layout may place the initials after the first
            // name.
            if (!v.set[kInitials] && v.set[kFirstName])
                v.Put(kInitials, cutToWidth(v.text[kFirstName], 1));
            writer.Store(v);
            if (onCount) onCount(writer.Stored());
            writer.CommitIfDue();
        }
        // A read error ends the loop just as the end of the file does, so it is tested before the
        // last Commit and the success message.
        if (blocks.Failed()) return readFailed(station, writer, fileName, onCount);
        writer.Commit();
    } catch (const DbError& e) {
        return storeFailed(station, writer, e, onCount);
    }
    return finish(station, writer, valuesChangedNote(changed, encoding, true));
}

}  // namespace vt
