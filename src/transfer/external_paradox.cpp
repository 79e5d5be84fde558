// Paradox tables (.db, memos in .mb) through pxlib. pxlib believes whatever the header and
// the block chain say (a block chain that loops hangs it, a table name without its
// terminator runs off its buffer), so the whole header and chain are checked here before
// pxlib opens the file. Memo text is read from the .mb file here too: the packaged
// pxlib's own blob reading crashes.

// paradox.h declares C functions without saying so to C++.
extern "C" {
#include <paradox.h>
}

#include "transfer/encoding.h"
#include "transfer/external_source.h"
#include "transfer/external_values.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace vt {

namespace {

constexpr int kMaxFields = 255;
constexpr int kDataBlockHeader = 6;
constexpr qint64 kMbBlock = 4096;
constexpr qint64 kMaxParadoxMemoBytes = qint64{64} << 20;

int u8(const QByteArray& bytes, qsizetype at) {
    return static_cast<unsigned char>(bytes[at]);
}
int u16(const QByteArray& bytes, qsizetype at) {
    return u8(bytes, at) | u8(bytes, at + 1) << 8;
}
int s16(const QByteArray& bytes, qsizetype at) {
    return static_cast<qint16>(u16(bytes, at));
}
quint32 u32(const QByteArray& bytes, qsizetype at) {
    return static_cast<quint32>(u16(bytes, at)) | static_cast<quint32>(u16(bytes, at + 2)) << 16;
}

// What the checked header says, for the reader's own use.
struct Layout {
    int recordSize = 0;
    int codePage = 0;
    int rows = 0;         // the records pxlib can reach through the block chain
    qint64 declared = 0;  // the records the header counts
    struct Field {
        int type = 0;
        int size = 0;      // bytes in the record
        int decimals = 0;  // BCD only
    };
    std::vector<Field> fields;
};

// The bytes a field of `type` takes in the record: fixed for numbers and dates, given by
// the header for text, bytes and memos (0 when that is for the header to say), -1 for a
// type Paradox does not have. pxlib copies fixed-size values into buffers of their size,
// so a header that says otherwise never reaches it.
int fixedFieldSize(int type) {
    switch (type) {
        case pxfLogical:
            return 1;
        case pxfShort:
            return 2;
        case pxfDate:
        case pxfLong:
        case pxfTime:
        case pxfAutoInc:
            return 4;
        case pxfCurrency:
        case pxfNumber:
        case pxfTimestamp:
            return 8;
        case pxfBCD:
            return 17;
        case pxfAlpha:
        case pxfMemoBLOb:
        case pxfBLOb:
        case pxfFmtMemoBLOb:
        case pxfOLE:
        case pxfGraphic:
        case pxfBytes:
            return 0;
        default:
            return -1;
    }
}

bool isBlob(int type) {
    return type == pxfMemoBLOb || type == pxfBLOb || type == pxfFmtMemoBLOb || type == pxfOLE ||
           type == pxfGraphic;
}

// Checks everything pxlib will read when it opens the table: the fixed header, the field
// list, the names after it, and every data block on the chain. False with `why` set when
// any of it does not hold together.
bool checkTable(QFile& file, Layout* layout, QString* why) {
    const qint64 fileSize = file.size();
    const auto bad = [why](const char* text) {
        *why = QString::fromLatin1(text);
        return false;
    };
    if (fileSize < 0x58) return bad("the file is shorter than a Paradox header");
    file.seek(0);
    const QByteArray head = file.read(std::min<qint64>(fileSize, 0x10000));
    const int recordSize = u16(head, 0x00);
    const int headerSize = u16(head, 0x02);
    const int fileType = u8(head, 0x04);
    const int maxTableSize = u8(head, 0x05);
    const qint64 numRecords = static_cast<qint32>(u32(head, 0x06));
    const int fileBlocks = s16(head, 0x0C);
    const int firstBlock = s16(head, 0x0E);
    const int numFields = s16(head, 0x21);
    const quint32 encryption = u32(head, 0x25);
    const int version = u8(head, 0x39);
    if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB)
        return bad("not a Paradox table");
    if (version < 3 || version > 12) return bad("unknown Paradox version");
    if (maxTableSize != 1 && maxTableSize != 2 && maxTableSize != 3 && maxTableSize != 4 &&
        maxTableSize != 8 && maxTableSize != 16 && maxTableSize != 32)
        return bad("unknown block size");
    const int blockSize = maxTableSize * 0x400;
    if (recordSize < 1 || recordSize > blockSize - kDataBlockHeader)
        return bad("the record size does not fit a block");
    if (numFields < 1 || numFields > kMaxFields) return bad("the field count is not sane");
    if (headerSize > fileSize || headerSize > head.size()) return bad("the header is cut short");
    if (fileBlocks < 0 || firstBlock < 0) return bad("the block counts are not sane");

    // Version 4 tables and later carry a second header with the code page.
    const bool dataHeader = version >= 5;
    const int fieldInfo = dataHeader ? 0x78 : 0x58;
    const int tableNameLength = version >= 12 ? 261 : 79;
    if (dataHeader && u32(head, 0x5C) != 0) return bad("the table is password-protected");
    if (encryption != 0 && encryption != 0xFF00FF00u) return bad("the table is password-protected");
    if (encryption == 0xFF00FF00u && !dataHeader) return bad("the table is password-protected");

    qsizetype at = fieldInfo;
    if (at + numFields * 2 > headerSize) return bad("the field list is cut short");
    int total = 0;
    layout->fields.clear();
    for (int i = 0; i < numFields; ++i, at += 2) {
        const int type = u8(head, at);
        int size = u8(head, at + 1);
        const int fixedSize = fixedFieldSize(type);
        if (fixedSize < 0) return bad("a field has an unknown type");
        int decimals = 0;
        if (type == pxfBCD) {
            // The byte holds the decimals; the value itself is always 17 bytes.
            decimals = size;
            size = 17;
            if (decimals > 32) return bad("a BCD field has more decimals than digits");
        }
        if (size < 1) return bad("a field has no size");
        if (fixedSize > 0 && size != fixedSize) return bad("a field's size does not fit its type");
        if (isBlob(type) && size < 10) return bad("a memo field is too small for its pointer");
        total += size;
        layout->fields.push_back({type, size, decimals});
    }
    if (total != recordSize) return bad("the fields do not add up to the record size");
    // The table name pointer and one pointer per field name, then the table name.
    at += 4 + numFields * 4;
    if (at + tableNameLength > headerSize) return bad("the table name is cut short");
    if (std::memchr(head.constData() + at, 0, static_cast<std::size_t>(tableNameLength)) == nullptr)
        return bad("the table name has no end");
    at += tableNameLength;
    for (int i = 0; i < numFields; ++i) {
        const void* end =
            std::memchr(head.constData() + at, 0, static_cast<std::size_t>(headerSize - at));
        if (!end) return bad("a field name runs past the header");
        const qsizetype length = static_cast<const char*>(end) - (head.constData() + at);
        if (length > 250) return bad("a field name is too long");
        at += length + 1;
    }

    // The chain of data blocks, as pxlib will follow it (a number of 0 or less ends it).
    std::set<int> seen;
    qint64 reachable = 0;
    int counted = 0;
    for (int block = firstBlock; block > 0;) {
        if (!seen.insert(block).second) return bad("the data blocks run in a circle");
        const qint64 position = headerSize + static_cast<qint64>(block - 1) * blockSize;
        if (position + kDataBlockHeader > fileSize) return bad("a data block lies past the end");
        file.seek(position);
        const QByteArray blockHead = file.read(kDataBlockHeader);
        if (blockHead.size() != kDataBlockHeader) return bad("a data block cannot be read");
        const int next = s16(blockHead, 0);
        const int lastOffset = s16(blockHead, 4);
        if (lastOffset != -recordSize && (lastOffset < 0 || lastOffset % recordSize != 0 ||
                                          lastOffset + recordSize > blockSize - kDataBlockHeader))
            return bad("a data block's size is not sane");
        const int records = lastOffset / recordSize + 1;
        if (position + kDataBlockHeader + static_cast<qint64>(records) * recordSize > fileSize)
            return bad("a data block is cut short");
        // pxlib counts the records of the first fileBlocks blocks only.
        if (counted++ < fileBlocks) reachable += records;
        block = next;
    }
    layout->recordSize = recordSize;
    layout->codePage = dataHeader ? u16(head, 0x6A) : 0;
    layout->rows = static_cast<int>(
        std::clamp<qint64>(std::min(numRecords, reachable), 0, std::numeric_limits<int>::max()));
    layout->declared = numRecords;
    return true;
}

struct PxDoc {
    pxdoc_t* doc = nullptr;
    QString lastError;
    ~PxDoc() {
        if (doc) {
            PX_close(doc);
            PX_delete(doc);
        }
    }
};

void keepError(pxdoc_t*, int, const char* message, void* data) {
    static_cast<PxDoc*>(data)->lastError = QString::fromUtf8(message);
}

// The memo file beside the table: the same name with .mb (or .MB) for its extension.
QString memoPath(const QString& tablePath) {
    const QFileInfo info(tablePath);
    const QString base = info.dir().filePath(info.completeBaseName());
    for (const QString& extension : {QStringLiteral(".mb"), QStringLiteral(".MB"),
                                     QStringLiteral(".Mb"), QStringLiteral(".mB")})
        if (QFileInfo::exists(base + extension)) return base + extension;
    return QString();
}

class ParadoxSource;

// The table's code page; Windows-1252 when it names none or one the system lacks.
std::shared_ptr<const TextEncoding> tableEncoding(int codePage) {
    std::shared_ptr<const TextEncoding> e = TextEncoding::byCodePage(codePage);
    return e ? e : TextEncoding::windows1252();
}

class ParadoxRows : public ExternalRows {
  public:
    ParadoxRows(std::shared_ptr<PxDoc> px, std::shared_ptr<Layout> layout,
                std::shared_ptr<const TextEncoding> text, QString memoFile)
        : px_(std::move(px)),
          layout_(std::move(layout)),
          text_(std::move(text)),
          memo_(memoFile),
          record_(static_cast<std::size_t>(layout_->recordSize)) {
        if (!memoFile.isEmpty()) memoOpen_ = memo_.open(QIODevice::ReadOnly);
    }

    bool Next(ExternalRow& row) override {
        if (done_) return false;
        // A block lost to damage breaks the chain: fewer records reachable than counted.
        if (next_ >= layout_->rows) {
            if (layout_->declared > layout_->rows)
                return fail(QStringLiteral("the table counts %1 records; %2 can be reached")
                                .arg(layout_->declared)
                                .arg(layout_->rows));
            return finish();
        }
        if (!PX_get_record(px_->doc, next_, record_.data()))
            return fail(
                QStringLiteral("record %1 cannot be read: %2").arg(next_ + 1).arg(px_->lastError));
        ++next_;
        row.assign(layout_->fields.size(), std::nullopt);
        std::size_t at = 0;
        for (std::size_t i = 0; i < layout_->fields.size(); ++i) {
            const Layout::Field& field = layout_->fields[i];
            if (!readValue(field, record_.data() + at, row[i])) return false;
            at += static_cast<std::size_t>(field.size);
        }
        return true;
    }
    QString Error() const override { return error_; }

  private:
    bool finish() {
        done_ = true;
        return false;
    }
    bool fail(const QString& why) {
        error_ = why;
        return finish();
    }

    bool readValue(const Layout::Field& field, char* data, std::optional<QString>& out) {
        pxdoc_t* doc = px_->doc;
        switch (field.type) {
            case pxfAlpha: {
                const void* end = std::memchr(data, 0, static_cast<std::size_t>(field.size));
                const std::size_t length =
                    end ? static_cast<std::size_t>(static_cast<const char*>(end) - data)
                        : static_cast<std::size_t>(field.size);
                if (length > 0) out = text_->decode(data, static_cast<qsizetype>(length));
                return true;
            }
            case pxfShort: {
                short value = 0;
                if (PX_get_data_short(doc, data, field.size, &value) > 0)
                    out = QString::number(value);
                return true;
            }
            case pxfLong:
            case pxfAutoInc: {
                long value = 0;
                if (PX_get_data_long(doc, data, field.size, &value) > 0)
                    out = QString::number(value);
                return true;
            }
            case pxfNumber:
            case pxfCurrency: {
                double value = 0;
                if (PX_get_data_double(doc, data, field.size, &value) > 0)
                    out = field.type == pxfCurrency ? external::moneyText(value)
                                                    : external::numberText(value);
                return true;
            }
            case pxfLogical: {
                char value = 0;
                if (PX_get_data_byte(doc, data, field.size, &value) > 0)
                    out = value ? QStringLiteral("True") : QStringLiteral("False");
                return true;
            }
            case pxfDate: {
                long days = 0;
                if (PX_get_data_long(doc, data, field.size, &days) > 0)
                    out = external::dateTimeText(QDate::fromJulianDay(days + 1721425), 0);
                return true;
            }
            case pxfTime: {
                long msecs = 0;
                if (PX_get_data_long(doc, data, field.size, &msecs) > 0)
                    out = external::timeText(msecs);
                return true;
            }
            case pxfTimestamp: {
                double msecs = 0;
                if (PX_get_data_double(doc, data, field.size, &msecs) > 0 && std::isfinite(msecs) &&
                    std::fabs(msecs) < 1e15) {
                    const double days = std::floor(msecs / 86400000.0);
                    out = external::dateTimeText(
                        QDate::fromJulianDay(static_cast<qint64>(days) + 1721425),
                        std::llround(msecs - days * 86400000.0));
                }
                return true;
            }
            case pxfBCD: {
                char* value = nullptr;
                if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), field.decimals,
                                    &value) > 0 &&
                    value) {
                    out = QString::fromLatin1(value);
                }
                if (value) doc->free(doc, value);
                return true;
            }
            case pxfMemoBLOb:
                return readMemo(field, data, out);
            default:
                // Pictures, OLE objects and raw bytes are not text to import; nor is a
                // formatted memo, whose blob is the editor's formatting stream.
                return true;
        }
    }

    // The last ten bytes of a memo field point into the .mb file (offset with the slot in
    // its low byte, length, modification number); the bytes before them hold the memo's
    // start, and all of it when it is that short.
    bool readMemo(const Layout::Field& field, const char* data, std::optional<QString>& out) {
        const QByteArray bytes(data, field.size);
        const qsizetype leader = field.size - 10;
        const quint32 offset = u32(bytes, leader);
        const qint64 length = u32(bytes, leader + 4);
        if (length == 0) return true;
        if (length <= leader) {
            out = text_->decode(data, static_cast<qsizetype>(length));
            return true;
        }
        if (!memoOpen_) return fail(QStringLiteral("a memo is kept in a .mb file that is missing"));
        const qint64 mbSize = memo_.size();
        if (length > kMaxParadoxMemoBytes || length > mbSize)
            return fail(QStringLiteral("a memo claims more than its file holds"));
        const qint64 block = offset & 0xFFFFFF00u;
        const int slot = static_cast<int>(offset & 0xFFu);
        if (block + 12 > mbSize || !memo_.seek(block))
            return fail(QStringLiteral("a memo points past the end of its file"));
        const QByteArray head = memo_.read(12 + 64 * 5);
        if (head.size() < 12) return fail(QStringLiteral("a memo's block cannot be read"));
        qint64 start = 0;
        if (slot == 0xFF) {
            // A block of its own: type 2, the value after a nine-byte header.
            if (u8(head, 0) != 2) return fail(QStringLiteral("a memo's block is damaged"));
            start = block + 9;
        } else {
            // A block shared by small memos: type 3, with five bytes per slot from 12 on.
            if (u8(head, 0) != 3 || slot >= 64 || head.size() < 12 + (slot + 1) * 5)
                return fail(QStringLiteral("a memo's block is damaged"));
            const int entry = 12 + slot * 5;
            const int sixteenths = u8(head, entry);
            if (sixteenths == 0 || u8(head, entry + 1) * 16 < length ||
                sixteenths * 16 + length > kMbBlock)
                return fail(QStringLiteral("a memo's slot is damaged"));
            start = block + sixteenths * 16;
        }
        if (start + length > mbSize || !memo_.seek(start))
            return fail(QStringLiteral("a memo runs past the end of its file"));
        const QByteArray value = memo_.read(length);
        if (value.size() != length) return fail(QStringLiteral("a memo cannot be read"));
        out = text_->decode(value);
        return true;
    }

    std::shared_ptr<PxDoc> px_;
    std::shared_ptr<Layout> layout_;
    std::shared_ptr<const TextEncoding> text_;
    QFile memo_;
    bool memoOpen_ = false;
    std::vector<char> record_;
    int next_ = 0;
    bool done_ = false;
    QString error_;
};

class ParadoxSource : public ExternalSource {
  public:
    ParadoxSource(QString table, std::shared_ptr<PxDoc> px, std::shared_ptr<Layout> layout,
                  QString memoFile, std::shared_ptr<const TextEncoding> encoding)
        : table_(std::move(table)),
          px_(std::move(px)),
          layout_(std::move(layout)),
          text_(encoding ? std::move(encoding) : tableEncoding(layout_->codePage)),
          memoFile_(std::move(memoFile)) {
        pxfield_t* fields = PX_get_fields(px_->doc);
        for (std::size_t i = 0; i < layout_->fields.size(); ++i) {
            const char* name = fields[i].px_fname;
            columns_ << (name ? text_->decode(name, static_cast<qsizetype>(std::strlen(name)))
                              : QString());
        }
    }

    QStringList Tables() override { return {table_}; }
    QStringList Columns(const QString& table) override {
        error_.clear();
        if (table != table_) {
            error_ = QStringLiteral("no table ") + table;
            return {};
        }
        return columns_;
    }
    std::unique_ptr<ExternalRows> Rows(const QString& table) override {
        error_.clear();
        if (table != table_) {
            error_ = QStringLiteral("no table ") + table;
            return nullptr;
        }
        return std::make_unique<ParadoxRows>(px_, layout_, text_, memoFile_);
    }
    QString Error() const override { return error_; }

  private:
    QString table_;
    std::shared_ptr<PxDoc> px_;
    std::shared_ptr<Layout> layout_;
    std::shared_ptr<const TextEncoding> text_;
    QString memoFile_;
    QStringList columns_;
    QString error_;
};

}  // namespace

std::unique_ptr<ExternalSource> openParadoxSource(const QString& path, QString* error) {
    return openParadoxSource(path, error, nullptr);
}

std::unique_ptr<ExternalSource> openParadoxSource(const QString& path, QString* error,
                                                  std::shared_ptr<const TextEncoding> encoding) {
    const auto failed = [&](const QString& why) -> std::unique_ptr<ExternalSource> {
        if (error) *error = path + QStringLiteral(": ") + why;
        return nullptr;
    };
    auto layout = std::make_shared<Layout>();
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
        QString why;
        if (!checkTable(file, layout.get(), &why)) return failed(why);
    }
    auto px = std::make_shared<PxDoc>();
    px->doc = PX_new3(keepError, nullptr, nullptr, nullptr, px.get());
    if (!px->doc) return failed(QStringLiteral("pxlib cannot start"));
    if (PX_open_file(px->doc, QFile::encodeName(path).constData()) < 0)
        return failed(QStringLiteral("pxlib cannot open it: ") + px->lastError);
    if (PX_get_num_fields(px->doc) != static_cast<int>(layout->fields.size()) ||
        PX_get_recordsize(px->doc) != layout->recordSize)
        return failed(QStringLiteral("pxlib reads another layout"));
    // The table is the file name up to its first full stop.
    const QString name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    return std::make_unique<ParadoxSource>(name, std::move(px), std::move(layout), memoPath(path),
                                           std::move(encoding));
}

}  // namespace vt
