// dBASE III/IV and FoxPro 2.x tables (.dbf) with their memo files (.dbt, .fpt), read
// directly: the format is a fixed header, fixed-width records and numbered memo blocks,
// and the libraries packaged for it either trim the values or know no memo files.
//
// Every offset and length read from a file is checked against the file's size before use,
// so a damaged or hostile file can neither crash the reader nor make it allocate more than
// the file holds, and every loop advances through a bounded range.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "transfer/encoding.h"
#include "transfer/external_source.h"
#include "transfer/text_file.h"

namespace vt {

namespace {

// ---- code pages ------------------------------------------------------------------------

// The code page a language-driver mark (header byte 29) names, as dBASE, FoxPro and Visual
// FoxPro define the marks; 0 for no mark or one they do not define.
int codePageOf(uint8_t mark) {
    struct Mark {
        uint8_t mark;
        int page;
    };
    static constexpr Mark kMarks[] = {
        {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},   {0x09, 437},
        {0x0A, 850},  {0x0B, 437},  {0x0D, 437},  {0x0E, 850},   {0x0F, 437},   {0x10, 850},
        {0x11, 437},  {0x12, 850},  {0x13, 932},  {0x14, 850},   {0x15, 437},   {0x16, 850},
        {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},   {0x1B, 437},   {0x1C, 863},
        {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},   {0x24, 860},   {0x25, 850},
        {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x4D, 936},   {0x4E, 949},   {0x4F, 950},
        {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252},  {0x64, 852},   {0x65, 866},
        {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},   {0x78, 950},
        {0x79, 949},  {0x7A, 936},  {0x7B, 932},  {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},
        {0x86, 737},  {0x87, 852},  {0x88, 857},  {0x96, 10007}, {0x97, 10029}, {0x98, 10006},
        {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},  {0xCC, 1257},
    };
    for (const Mark& m : kMarks)
        if (m.mark == mark) return m.page;
    return 0;
}

// The Macintosh pages are known to iconv by name only.
std::shared_ptr<const TextEncoding> encodingOfPage(int page) {
    switch (page) {
        case 0:
        case 1252:
            return TextEncoding::windows1252();
        case 10000:
            return TextEncoding::byName(QStringLiteral("MACINTOSH"));
        case 10006:
            return TextEncoding::byName(QStringLiteral("MAC-GREEK"));
        case 10007:
            return TextEncoding::byName(QStringLiteral("MAC-CYRILLIC"));
        case 10029:
            return TextEncoding::byName(QStringLiteral("MAC-CENTRALEUROPE"));
        default:
            return TextEncoding::byCodePage(page);
    }
}

// The table's text decoder.
struct TextCodec {
    std::shared_ptr<const TextEncoding> encoding;  // set before the header is read
    QString decode(const uint8_t* data, qsizetype size) const {
        return encoding->decode(reinterpret_cast<const char*>(data), size);
    }
};

// ---- the bytes of a file ---------------------------------------------------------------

// A file's bytes, mapped when the system allows it, else read whole (never more than the
// file holds).
class Bytes {
  public:
    bool Open(const QString& path) {
        // A memo file beside the table may be a pipe or a device: never wait on one.
        const int fd = openRegularFile(path);
        if (fd < 0) return false;
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        size_ = file_.size();
        if (size_ == 0) return true;
        data_ = file_.map(0, size_);
        if (!data_) {
            copy_ = file_.readAll();
            if (copy_.size() != size_) return false;
            data_ = reinterpret_cast<uchar*>(copy_.data());
        }
        return true;
    }
    qint64 Size() const { return size_; }
    const uint8_t* At(qint64 offset) const { return data_ + offset; }
    // Whether [offset, offset + length) lies inside the file.
    bool Holds(qint64 offset, qint64 length) const {
        return offset >= 0 && length >= 0 && offset <= size_ && length <= size_ - offset;
    }
    uint16_t Le16(qint64 o) const { return uint16_t(data_[o] | data_[o + 1] << 8); }
    uint32_t Le32(qint64 o) const {
        return uint32_t(data_[o]) | uint32_t(data_[o + 1]) << 8 | uint32_t(data_[o + 2]) << 16 |
               uint32_t(data_[o + 3]) << 24;
    }
    uint32_t Be32(qint64 o) const {
        return uint32_t(data_[o]) << 24 | uint32_t(data_[o + 1]) << 16 |
               uint32_t(data_[o + 2]) << 8 | uint32_t(data_[o + 3]);
    }
    uint16_t Be16(qint64 o) const { return uint16_t(data_[o] << 8 | data_[o + 1]); }

  private:
    QFile file_;
    QByteArray copy_;
    uchar* data_ = nullptr;
    qint64 size_ = 0;
};

// ---- memo files ------------------------------------------------------------------------

enum class MemoKind { None, Dbase3, Dbase4, FoxPro };

// What a memo field's block number points at: text, nothing (Null), or a fault.
struct MemoValue {
    enum class Kind { Text, Null, Damaged } kind = Kind::Null;
    const uint8_t* data = nullptr;
    qsizetype size = 0;
};

class MemoFile {
  public:
    bool Open(const QString& path, MemoKind kind, QString& error) {
        kind_ = kind;
        if (!bytes_.Open(path)) {
            error = path + QStringLiteral(": the memo file cannot be read");
            return false;
        }
        if (kind == MemoKind::FoxPro) {
            if (!bytes_.Holds(0, 8)) {
                error = path + QStringLiteral(": the memo file has no header");
                return false;
            }
            block_ = bytes_.Be16(6);
        } else if (kind == MemoKind::Dbase4) {
            if (!bytes_.Holds(0, 22)) {
                error = path + QStringLiteral(": the memo file has no header");
                return false;
            }
            block_ = bytes_.Le16(20);
            if (block_ == 0) block_ = 512;
        } else {
            block_ = 512;
        }
        if (block_ == 0) {
            error = path + QStringLiteral(": the memo file names no block size");
            return false;
        }
        return true;
    }

    MemoValue Read(uint32_t block) const {
        MemoValue v;
        if (block == 0) return v;
        const qint64 at = qint64(block) * block_;
        if (!bytes_.Holds(at, 0) || at == bytes_.Size()) {
            v.kind = MemoValue::Kind::Damaged;
            return v;
        }
        const qint64 left = bytes_.Size() - at;
        const uint8_t* p = bytes_.At(at);
        if (kind_ == MemoKind::FoxPro) {
            if (left < 8) return damaged();
            const uint32_t type = bytes_.Be32(at), length = bytes_.Be32(at + 4);
            if (qint64(length) > left - 8) return damaged();
            if (type != 1) return v;  // a picture or an OLE object: no text to take
            return text(p + 8, length);
        }
        if (kind_ == MemoKind::Dbase4 && left >= 8 && p[0] == 0xFF && p[1] == 0xFF &&
            p[2] == 0x08 && p[3] == 0x00) {
            // The length counts the eight bytes of the block's own header.
            const uint32_t length = bytes_.Le32(at + 4);
            if (length < 8 || qint64(length) - 8 > left - 8) return damaged();
            return text(p + 8, length - 8);
        }
        // dBASE III: the text runs to the end-of-text mark (or the end of the file).
        const void* end = std::memchr(p, 0x1A, size_t(left));
        return text(p, end ? static_cast<const uint8_t*>(end) - p : qsizetype(left));
    }

  private:
    static MemoValue damaged() { return {MemoValue::Kind::Damaged, nullptr, 0}; }
    static MemoValue text(const uint8_t* data, qsizetype size) {
        return {MemoValue::Kind::Text, data, size};
    }
    Bytes bytes_;
    MemoKind kind_ = MemoKind::None;
    uint32_t block_ = 512;
};

// ---- the table -------------------------------------------------------------------------

struct Field {
    QString name;
    char type = 'C';
    int offset = 0;  // within the record, after the deletion mark
    int length = 0;
    int decimals = 0;
};

// The table as its header describes it, checked against the file.
struct Table {
    QString name;
    uint8_t version = 0;
    TextCodec text;
    qint64 headerLength = 0, recordLength = 0, records = 0;
    std::vector<Field> fields;  // the user's columns (system columns left out)
    MemoKind memo = MemoKind::None;
    bool hasMemoFields = false;
    QString missingMemo;  // the memo file, when the table has memo columns and it cannot be read
};

bool knownVersion(uint8_t v) {
    switch (v) {
        case 0x02:  // FoxBASE
        case 0x03:  // dBASE III / IV / FoxPro without memo
        case 0x04:  // dBASE IV without memo (some writers)
        case 0x30:  // Visual FoxPro
        case 0x31:
        case 0x32:
        case 0x43:  // dBASE IV with SQL table files
        case 0x63:
        case 0x83:  // dBASE III with memo
        case 0x8B:  // dBASE IV with memo
        case 0x8E:
        case 0xCB:
        case 0xF5:  // FoxPro 2.x with memo
        case 0xFB:
            return true;
        default:
            return false;
    }
}

QString trailingTrimmed(const uint8_t* p, qsizetype n, const TextCodec& text) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
    return text.decode(p, n);
}

// The value of a field as text; nullopt for a blank number, date or logical, or a memo
// field pointing nowhere. `damaged` is set when a memo block cannot be read.
std::optional<QString> fieldValue(const Table& t, const Field& f, const uint8_t* rec,
                                  const MemoFile* memo, bool& damaged) {
    const uint8_t* p = rec + f.offset;
    const qsizetype n = f.length;
    switch (f.type) {
        case 'C':
            return trailingTrimmed(p, n, t.text);
        case 'N':
        case 'F': {
            QString s = trailingTrimmed(p, n, t.text).trimmed();
            if (s.isEmpty() || s.startsWith(u'*')) return std::nullopt;  // blank or overflow
            return s;
        }
        case 'D': {
            QString s = trailingTrimmed(p, n, t.text).trimmed();
            if (s.size() != 8) return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
            return s.left(4) + u'-' + s.mid(4, 2) + u'-' + s.mid(6, 2);
        }
        case 'L':
            switch (p[0]) {
                case 'T':
                case 't':
                case 'Y':
                case 'y':
                    return QStringLiteral("True");
                case 'F':
                case 'f':
                case 'N':
                case 'n':
                    return QStringLiteral("False");
                default:
                    return std::nullopt;
            }
        case 'M': {
            if (!memo) return std::nullopt;
            uint32_t block = 0;
            if (n == 4) {  // Visual FoxPro: a binary block number
                block = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                        uint32_t(p[3]) << 24;
            } else {
                for (qsizetype i = 0; i < n; ++i) {
                    if (p[i] >= '0' && p[i] <= '9') {
                        if (block > 400000000u) {  // more blocks than any file could hold
                            damaged = true;
                            return std::nullopt;
                        }
                        block = block * 10 + uint32_t(p[i] - '0');
                    }
                }
            }
            const MemoValue v = memo->Read(block);
            if (v.kind == MemoValue::Kind::Damaged) damaged = true;
            if (v.kind != MemoValue::Kind::Text) return std::nullopt;
            // Writers also store pictures as text blocks; text never holds a NUL byte.
            if (std::memchr(v.data, 0, size_t(v.size))) return std::nullopt;
            return t.text.decode(v.data, v.size);
        }
        case 'I': {
            if (n != 4) return std::nullopt;
            const int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                      uint32_t(p[3]) << 24);
            return QString::number(v);
        }
        case 'Y': {
            if (n != 8) return std::nullopt;
            int64_t v = 0;
            std::memcpy(&v, p, 8);  // little-endian, as the files are written on x86
            return QString::number(double(v) / 10000.0, 'f', 4);
        }
        case 'B': {
            if (n != 8) return std::nullopt;
            double v = 0;
            std::memcpy(&v, p, 8);
            return QString::number(v, 'g', 15);
        }
        case 'T': {
            if (n != 8) return std::nullopt;
            const int64_t day = int64_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                        uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
            const uint32_t ms =
                uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
            if (day == 0 && ms == 0) return std::nullopt;
            // Julian day number to the civil date.
            const int64_t a = day + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
            const int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
            const int64_t dd = e - (153 * m + 2) / 5 + 1, mm = m + 3 - 12 * (m / 10),
                          yy = 100 * b + d - 4800 + m / 10;
            const uint32_t secs = (ms % 86400000u) / 1000u;
            return QStringLiteral("%1-%2-%3 %4:%5:%6")
                .arg(yy, 4, 10, QLatin1Char('0'))
                .arg(mm, 2, 10, QLatin1Char('0'))
                .arg(dd, 2, 10, QLatin1Char('0'))
                .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(secs % 60, 2, 10, QLatin1Char('0'));
        }
        case 'G':
        case 'P':
            return std::nullopt;  // OLE objects and pictures hold no text
        default:
            return trailingTrimmed(p, n, t.text);
    }
}

class DbfRows : public ExternalRows {
  public:
    DbfRows(std::shared_ptr<const Bytes> bytes, std::shared_ptr<const MemoFile> memo,
            std::shared_ptr<const Table> table)
        : bytes_(std::move(bytes)), memo_(std::move(memo)), table_(std::move(table)) {}

    bool Next(ExternalRow& row) override {
        const Table& t = *table_;
        while (next_ < t.records) {
            const qint64 at = t.headerLength + next_ * t.recordLength;
            ++next_;
            if (!bytes_->Holds(at, t.recordLength)) {
                error_ = QStringLiteral("the table ends inside record %1").arg(next_);
                next_ = t.records;
                return false;
            }
            const uint8_t* rec = bytes_->At(at);
            if (rec[0] == '*') continue;  // marked deleted
            row.assign(t.fields.size(), std::nullopt);
            bool damaged = false;
            for (size_t i = 0; i < t.fields.size(); ++i)
                row[i] = fieldValue(t, t.fields[i], rec + 1, memo_.get(), damaged);
            if (damaged) {
                error_ = QStringLiteral("a memo of record %1 cannot be read").arg(next_);
                next_ = t.records;
                return false;
            }
            return true;
        }
        return false;
    }
    QString Error() const override { return error_; }
    std::pair<qint64, qint64> Progress() const override { return {next_, table_->records}; }

  private:
    std::shared_ptr<const Bytes> bytes_;
    std::shared_ptr<const MemoFile> memo_;
    std::shared_ptr<const Table> table_;
    qint64 next_ = 0;
    QString error_;
};

class DbfSource : public ExternalSource {
  public:
    DbfSource(std::shared_ptr<const Bytes> bytes, std::shared_ptr<const MemoFile> memo,
              std::shared_ptr<const Table> table)
        : bytes_(std::move(bytes)), memo_(std::move(memo)), table_(std::move(table)) {}

    QStringList Tables() override { return {table_->name}; }
    QStringList Columns(const QString& table) override {
        if (!isMine(table)) return {};
        QStringList out;
        for (const Field& f : table_->fields) out << f.name;
        return out;
    }
    std::unique_ptr<ExternalRows> Rows(const QString& table) override {
        if (!isMine(table)) return nullptr;
        return std::make_unique<DbfRows>(bytes_, memo_, table_);
    }
    QString Error() const override { return error_; }
    QString MissingFile(const QStringList& columns) const override {
        if (table_->missingMemo.isEmpty()) return QString();
        for (const Field& f : table_->fields)
            if (f.type == 'M' && columns.contains(f.name)) return table_->missingMemo;
        return QString();
    }

  private:
    bool isMine(const QString& table) {
        if (table.compare(table_->name, Qt::CaseInsensitive) == 0) return true;
        error_ = QStringLiteral("no table named ") + table;
        return false;
    }
    std::shared_ptr<const Bytes> bytes_;
    std::shared_ptr<const MemoFile> memo_;
    std::shared_ptr<const Table> table_;
    QString error_;
};

// The memo file beside `path`: same name, the memo extension in either letter case.
QString memoPath(const QString& path, MemoKind kind) {
    const QFileInfo info(path);
    const QString ext = kind == MemoKind::FoxPro ? QStringLiteral("fpt") : QStringLiteral("dbt");
    const QString base = info.path() + u'/' + info.completeBaseName() + u'.';
    for (const QString& e : {ext, ext.toUpper()})
        if (QFileInfo::exists(base + e)) return base + e;
    // Any other mixture of letter cases.
    const QStringList found = QDir(info.path())
                                  .entryList({info.completeBaseName() + u'.' + ext}, QDir::Files,
                                             QDir::Name | QDir::IgnoreCase);
    return found.isEmpty() ? QString(base + ext) : QString(info.path() + u'/' + found.first());
}

bool fail(QString* error, const QString& path, const QString& why) {
    if (error) *error = path + QStringLiteral(": ") + why;
    return false;
}

bool readHeader(const Bytes& b, const QString& path, Table& t, QString* error) {
    if (!b.Holds(0, 32)) return fail(error, path, QStringLiteral("too short for a table header"));
    t.version = b.At(0)[0];
    if (!knownVersion(t.version))
        return fail(error, path, QStringLiteral("not a dBASE or FoxPro table"));
    t.records = b.Le32(4);
    t.headerLength = b.Le16(8);
    t.recordLength = b.Le16(10);
    // A page the system lacks reads as the default, as an unmarked table does.
    if (!t.text.encoding) t.text.encoding = encodingOfPage(codePageOf(b.At(29)[0]));
    if (!t.text.encoding) t.text.encoding = TextEncoding::windows1252();
    if (t.headerLength < 33 || !b.Holds(0, t.headerLength))
        return fail(error, path, QStringLiteral("the header is damaged"));
    if (t.recordLength < 1) return fail(error, path, QStringLiteral("the record length is 0"));
    // The descriptors run from byte 32 to their 0x0D terminator, inside the header.
    int offset = 0;  // after the deletion mark
    for (qint64 at = 32; at + 32 <= t.headerLength && b.At(at)[0] != 0x0D; at += 32) {
        const uint8_t* d = b.At(at);
        Field f;
        qsizetype nameLength = 0;
        while (nameLength < 11 && d[nameLength] != 0) ++nameLength;
        f.name = t.text.decode(d, nameLength).trimmed();
        f.type = char(d[11]);
        f.length = d[16];
        f.decimals = d[17];
        // FoxPro and Clipper keep a character field's length above 255 in the next byte.
        if (f.type == 'C') {
            f.length += f.decimals * 256;
            f.decimals = 0;
        }
        f.offset = offset;
        offset += f.length;
        if (f.type == 'M') t.hasMemoFields = true;
        // Visual FoxPro's hidden null-flags column is no column of the user's.
        const bool system =
            f.type == '0' || (t.version >= 0x30 && t.version <= 0x32 && (d[18] & 0x01) != 0);
        if (!system) t.fields.push_back(f);
    }
    if (t.fields.empty()) return fail(error, path, QStringLiteral("the table has no columns"));
    if (qint64(offset) + 1 > t.recordLength)
        return fail(error, path, QStringLiteral("the columns do not fit the record length"));
    for (const Field& f : t.fields)
        if (f.length < 1) return fail(error, path, QStringLiteral("a column of no width"));
    // A table whose records run past the end of the file has lost its end.
    const qint64 room = (b.Size() - t.headerLength) / t.recordLength;
    if (t.records > room) return fail(error, path, QStringLiteral("the file is truncated"));
    return true;
}

}  // namespace

std::unique_ptr<ExternalSource> openDbfSource(const QString& path, QString* error) {
    return openDbfSource(path, error, nullptr);
}

std::unique_ptr<ExternalSource> openDbfSource(const QString& path, QString* error,
                                              std::shared_ptr<const TextEncoding> encoding) {
    auto bytes = std::make_shared<Bytes>();
    if (!bytes->Open(path)) {
        if (error) *error = path + QStringLiteral(": cannot be read");
        return nullptr;
    }
    auto table = std::make_shared<Table>();
    table->text.encoding = std::move(encoding);
    if (!readHeader(*bytes, path, *table, error)) return nullptr;
    // The table is the file's name up to its first full stop.
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.indexOf(u'.');
    table->name = dot < 0 ? file : file.left(dot);

    std::shared_ptr<MemoFile> memo;
    if (table->hasMemoFields) {
        switch (table->version) {
            case 0x8B:
            case 0x8E:
            case 0xCB:
                table->memo = MemoKind::Dbase4;
                break;
            case 0xF5:
            case 0xFB:
            case 0x30:
            case 0x31:
            case 0x32:
                table->memo = MemoKind::FoxPro;
                break;
            default:
                table->memo = MemoKind::Dbase3;
                break;
        }
        memo = std::make_shared<MemoFile>();
        QString why;
        const QString memoFile = memoPath(path, table->memo);
        if (!memo->Open(memoFile, table->memo, why)) {
            // The other columns can still be read; the import refuses a mapped memo column.
            table->missingMemo = memoFile;
            memo.reset();
        }
    }
    return std::make_unique<DbfSource>(std::move(bytes), std::move(memo), std::move(table));
}

}  // namespace vt
