// Access databases (Jet 3 and Jet 4 .mdb files) through mdbtools' libmdb. The library
// trusts the file; the checks here keep a damaged or hostile file from reaching the parts
// of it that would misbehave (a header that is not Jet's, a memo chain that runs in a
// circle), and the walk stops at a sane number of rows.

// mdbtools.h includes glib inside its extern "C" block; glib goes first, as C++ allows.
#include <glib.h>
#include <mdbtools.h>

#include "transfer/external_source.h"
#include "transfer/external_values.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace vt {

namespace {

constexpr long long kSystemObject = 0x80000002L;
constexpr int kMaxColumns = MDB_MAX_COLS;
constexpr int kMemoHeader = MDB_MEMO_OVERHEAD;
// Memo text is asked for in one piece; this bounds what one value may claim.
constexpr std::size_t kMaxMemoBytes = std::size_t{64} << 20;

QString notAccess(const QString& path, const QString& why) {
    return path + QStringLiteral(": ") + why;
}

// The first page names the engine and its version; anything else is not an Access file,
// and libmdb is not asked to look further.
bool checkHeader(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    const QByteArray head = file.read(0x20);
    if (head.size() < 0x20 || head.at(0) != 0 ||
        (std::memcmp(head.constData() + 4, "Standard Jet DB", 16) != 0 &&
         std::memcmp(head.constData() + 4, "Standard ACE DB", 16) != 0)) {
        *why = QStringLiteral("not a Jet database");
        return false;
    }
    const int version = static_cast<unsigned char>(head.at(0x14));
    if (version > MDB_VER_ACCDB_2019) {
        *why = QStringLiteral("unknown Jet version");
        return false;
    }
    const qint64 pageSize = version == MDB_VER_JET3 ? 2048 : 4096;
    // The catalogue lives on page 2; a file cut anywhere but at a page end is damaged.
    if (size < 3 * pageSize || size % pageSize != 0) {
        *why = QStringLiteral("the file is cut short");
        return false;
    }
    return true;
}

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableCloser {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;
using TablePtr = std::unique_ptr<MdbTableDef, TableCloser>;

// The table's definition with its columns read; null with `why` set when it is damaged.
TablePtr readTable(MdbCatalogEntry* entry, QString* why) {
    TablePtr table(mdb_read_table(entry));
    if (!table) {
        *why = QStringLiteral("the table's definition cannot be read");
        return nullptr;
    }
    // libmdb finds the table's data pages through this map and reads its first byte
    // without asking whether there is one.
    if (!table->usage_map || table->map_sz < 1) {
        *why = QStringLiteral("the table's page map cannot be read");
        return nullptr;
    }
    if (table->num_cols == 0 || table->num_cols > kMaxColumns) {
        *why = QStringLiteral("the table's column count is not sane");
        return nullptr;
    }
    if (!mdb_read_columns(table.get()) || table->columns->len != table->num_cols) {
        *why = QStringLiteral("the table's columns cannot be read");
        return nullptr;
    }
    return table;
}

QString takeText(char* text) {
    if (!text) return QString();
    QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

// Follows a memo's chain of pages the way libmdb will, and says whether that walk ends;
// `bytes` is how much text it gathers, and `out` (when given) gets the stored bytes. A
// chain that comes back to a page it has already visited is damage, not a memo.
bool memoWalkEnds(MdbHandle* mdb, int start, int size, std::size_t* bytes,
                  QByteArray* out = nullptr) {
    *bytes = 0;
    if (size < kMemoHeader) return true;
    const auto memoLength = static_cast<guint32>(mdb_get_int32(mdb->pg_buf, start));
    const std::size_t wanted = memoLength & 0x3FFFFFFFu;
    if (memoLength & 0x80000000u) {
        *bytes = std::min(static_cast<std::size_t>(size - kMemoHeader), wanted);
        if (out)
            *out = QByteArray(reinterpret_cast<const char*>(mdb->pg_buf) + start + kMemoHeader,
                              static_cast<qsizetype>(*bytes));
        return true;
    }
    if (memoLength & 0x40000000u) {
        *bytes = static_cast<std::size_t>(mdb->fmt->pg_size);
        if (!out) return true;
        *bytes = 0;
        void* buffer = nullptr;
        int rowStart = 0;
        std::size_t length = 0;
        const auto pageRow = static_cast<guint32>(mdb_get_int32(mdb->pg_buf, start + 4));
        if (mdb_find_pg_row(mdb, static_cast<int>(pageRow), &buffer, &rowStart, &length) != 0)
            return true;
        length = std::min(length, wanted);
        if (rowStart < 0 || rowStart + static_cast<qint64>(length) > mdb->fmt->pg_size) return true;
        *out =
            QByteArray(static_cast<const char*>(buffer) + rowStart, static_cast<qsizetype>(length));
        *bytes = length;
        return true;
    }
    if ((memoLength & 0xff000000u) != 0) return true;
    std::set<guint32> seen;
    std::size_t gathered = 0;
    auto pageRow = static_cast<guint32>(mdb_get_int32(mdb->pg_buf, start + 4));
    do {
        if (!seen.insert(pageRow).second) return false;
        void* buffer = nullptr;
        int rowStart = 0;
        std::size_t length = 0;
        if (mdb_find_pg_row(mdb, static_cast<int>(pageRow), &buffer, &rowStart, &length)) break;
        if (length < 4 || gathered + length - 4 > memoLength) break;
        if (rowStart < 0 || rowStart + static_cast<qint64>(length) > mdb->fmt->pg_size) break;
        if (out)
            out->append(static_cast<const char*>(buffer) + rowStart + 4,
                        static_cast<qsizetype>(length - 4));
        gathered += length - 4;
        pageRow = static_cast<guint32>(mdb_get_int32(buffer, rowStart));
    } while (pageRow != 0);
    *bytes = gathered;
    return true;
}

// Jet 4 text as stored: UTF-16LE, or "compressed" (FF FE, then one byte per character
// until a 0x00 switches to two bytes per character, and the next 0x00 back). Read here
// because libmdb's conversion goes through UCS-2 and loses every character outside the
// Basic Multilingual Plane.
QString jet4Text(const unsigned char* p, std::size_t n) {
    QString out;
    out.reserve(static_cast<qsizetype>(n));
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // As Access reads it: a 0x00 byte toggles the mode wherever it stands.
        bool compressed = true;
        for (std::size_t i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out += QChar(char16_t(p[i++]));
            } else if (i + 1 < n) {
                out += QChar(char16_t(p[i] | p[i + 1] << 8));
                i += 2;
            } else {
                break;
            }
        }
        return out;
    }
    for (std::size_t i = 0; i + 1 < n; i += 2) out += QChar(char16_t(p[i] | p[i + 1] << 8));
    return out;
}

// The columns whose values cannot be read as text: Access 2010's calculated columns (the
// extended flags of the column's entry in the table definition). Indexed like
// table->columns.
std::vector<bool> calculatedColumns(MdbHandle* mdb, MdbTableDef* table) {
    std::vector<bool> calculated(table->columns->len, false);
    if (mdb->f->jet_version == MDB_VER_JET3 || !table->entry) return calculated;
    const MdbFormatConstants& fmt = *mdb->fmt;
    // The definition, over as many pages as it takes (each next one after its 8-byte head).
    QByteArray definition;
    std::set<unsigned long> seen;
    for (unsigned long page = table->entry->table_pg; page != 0 && definition.size() < (1 << 20);) {
        if (!seen.insert(page).second || mdb_read_pg(mdb, page) != fmt.pg_size) break;
        const auto* bytes = reinterpret_cast<const char*>(mdb->pg_buf);
        if (definition.isEmpty())
            definition.append(bytes, static_cast<qsizetype>(fmt.pg_size));
        else
            definition.append(bytes + 8, static_cast<qsizetype>(fmt.pg_size - 8));
        page = static_cast<unsigned long>(static_cast<guint32>(mdb_get_int32(mdb->pg_buf, 4)));
    }
    const qsizetype first =
        fmt.tab_cols_start_offset + qsizetype(table->num_real_idxs) * fmt.tab_ridx_entry_size;
    for (unsigned e = 0; e < table->num_cols; ++e) {
        const qsizetype at = first + qsizetype(e) * fmt.tab_col_entry_size;
        if (at + fmt.tab_col_entry_size > definition.size()) break;
        const auto* entry = reinterpret_cast<const unsigned char*>(definition.constData() + at);
        const int number = entry[fmt.col_num_offset] | entry[fmt.col_num_offset + 1] << 8;
        const bool isCalculated = (entry[fmt.col_flags_offset + 1] & 0xC0) != 0;
        for (guint i = 0; i < table->columns->len; ++i)
            if (static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->col_num == number)
                calculated[i] = calculated[i] || isCalculated;
    }
    return calculated;
}

// Walks one table's rows and turns each into text. Nothing is bound: libmdb's bound copies
// cannot tell Null from empty text, they cut memos at the bind size, and its catalogue
// reader copies names into buffers smaller than that. Each row is taken apart here from
// the page libmdb has just fetched it from.
class RowWalk {
  public:
    RowWalk(MdbHandle* mdb, MdbTableDef* table, qint64 maxRows)
        : mdb_(mdb),
          table_(table),
          maxRows_(maxRows),
          fields_(table->num_cols),
          jet3_(mdb->f->jet_version == MDB_VER_JET3),
          calculated_(calculatedColumns(mdb, table)) {
        mdb_rewind_table(table_);
        defaultBindSize_ = mdb_->bind_size;
    }

    // False at the end, or on damage with `why` set.
    bool next(ExternalRow& row, QString* why) {
        if (!mdb_fetch_row(table_)) {
            // libmdb passes over a page it cannot read as the table's own: rows go missing.
            if (rows_ < static_cast<qint64>(table_->num_rows))
                *why = QStringLiteral("the table counts %1 rows; %2 could be read")
                           .arg(table_->num_rows)
                           .arg(rows_);
            return false;
        }
        if (++rows_ > maxRows_) {
            *why = QStringLiteral("the table claims more rows than the file can hold");
            return false;
        }
        int rowStart = 0;
        std::size_t rowSize = 0;
        // The row just fetched is still on the page buffer.
        if (table_->cur_row == 0 ||
            mdb_find_row(mdb_, static_cast<int>(table_->cur_row - 1), &rowStart, &rowSize) != 0) {
            *why = QStringLiteral("a row cannot be found again on its page");
            return false;
        }
        const int count = mdb_crack_row(table_, rowStart & 0x1fff, rowSize, fields_.data());
        if (count < static_cast<int>(table_->num_cols)) {
            *why = QStringLiteral("a row cannot be read");
            return false;
        }
        row.assign(table_->num_cols, std::nullopt);
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            const MdbField& field = fields_[i];
            if (field.colnum < 0 || field.colnum >= static_cast<int>(table_->num_cols)) {
                *why = QStringLiteral("a row names a column the table does not have");
                return false;
            }
            auto* column =
                static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, field.colnum));
            if (calculated_[static_cast<std::size_t>(field.colnum)]) continue;
            if (!readValue(*column, field, row[static_cast<std::size_t>(field.colnum)], why))
                return false;
        }
        return true;
    }

  private:
    bool readValue(const MdbColumn& column, const MdbField& field, std::optional<QString>& out,
                   QString* why) {
        MdbHandle* mdb = mdb_;
        // Yes/No lives in the null bit: set means Yes, and it is never Null.
        if (column.col_type == MDB_BOOL) {
            out = field.is_null ? QStringLiteral("No") : QStringLiteral("Yes");
            return true;
        }
        if (field.is_null) return true;
        const int start = field.start;
        const auto needs = [&](int bytes) {
            if (start >= 0 && bytes >= 0 && field.siz >= bytes &&
                start + bytes <= mdb->fmt->pg_size)
                return true;
            *why = QStringLiteral("a value lies outside its page");
            return false;
        };
        switch (column.col_type) {
            case MDB_TEXT:
                if (!needs(field.siz)) return false;
                if (!jet3_) {
                    out = jet4Text(mdb->pg_buf + start, static_cast<std::size_t>(field.siz));
                    return true;
                }
                out = takeText(mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_TEXT, field.siz));
                return true;
            case MDB_MEMO: {
                if (!needs(std::min(field.siz, kMemoHeader))) return false;
                std::size_t bytes = 0;
                QByteArray stored;
                if (!memoWalkEnds(mdb, start, field.siz, &bytes, jet3_ ? nullptr : &stored)) {
                    *why = QStringLiteral("a memo's pages run in a circle");
                    return false;
                }
                if (!jet3_) {
                    out = jet4Text(reinterpret_cast<const unsigned char*>(stored.constData()),
                                   static_cast<std::size_t>(stored.size()));
                    return true;
                }
                // The library cuts text at its bind size; a memo is read whole.
                const std::size_t wanted =
                    std::min(std::max(bytes * 3 + 64, defaultBindSize_), kMaxMemoBytes);
                mdb_set_bind_size(mdb, wanted);
                out = takeText(mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_MEMO, field.siz));
                mdb_set_bind_size(mdb, defaultBindSize_);
                return true;
            }
            case MDB_BYTE:
                if (!needs(1)) return false;
                out = QString::number(mdb_get_byte(mdb->pg_buf, start));
                return true;
            case MDB_INT:
                if (!needs(2)) return false;
                out = QString::number(static_cast<qint16>(mdb_get_int16(mdb->pg_buf, start)));
                return true;
            case MDB_LONGINT:
                if (!needs(4)) return false;
                out = QString::number(static_cast<qint32>(mdb_get_int32(mdb->pg_buf, start)));
                return true;
            case MDB_FLOAT:
                if (!needs(4)) return false;
                out = external::numberText(mdb_get_single(mdb->pg_buf, start));
                return true;
            case MDB_DOUBLE:
                if (!needs(8)) return false;
                out = external::numberText(mdb_get_double(mdb->pg_buf, start));
                return true;
            case MDB_MONEY: {
                if (!needs(8)) return false;
                std::int64_t money = 0;
                std::memcpy(&money, mdb->pg_buf + start, sizeof money);  // little-endian
                out = external::scaledText(money, 4, 2);
                return true;
            }
            case MDB_NUMERIC:
                if (!needs(17)) return false;
                out =
                    takeText(mdb_numeric_to_string(mdb, start, column.col_scale, column.col_prec));
                return true;
            case MDB_DATETIME:
                if (!needs(8)) return false;
                out = dateText(mdb_get_double(mdb->pg_buf, start));
                return true;
            case MDB_REPID:
                if (!needs(16)) return false;
                out = takeText(mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_REPID, field.siz));
                return true;
            default:
                // Binary data (OLE objects, binary columns) is not text to import, nor are
                // multi-value and attachment columns (MDB_COMPLEX: a key into a hidden
                // table).
                return true;
        }
    }

    // Days since 30 December 1899; before that date the fraction still counts forward.
    static std::optional<QString> dateText(double stored) {
        if (!std::isfinite(stored) || std::fabs(stored) > 3e6) return std::nullopt;
        const double days = std::trunc(stored);
        const double fraction = std::fabs(stored - days);
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
        return external::dateTimeText(date, std::llround(fraction * 86400000.0));
    }

    MdbHandle* mdb_;
    MdbTableDef* table_;
    qint64 maxRows_;
    qint64 rows_ = 0;
    std::vector<MdbField> fields_;
    bool jet3_;
    std::vector<bool> calculated_;
    std::size_t defaultBindSize_ = MDB_BIND_SIZE;
};

// An open file with its user tables, in catalogue order.
struct AccessFile {
    MdbPtr mdb;
    std::vector<std::unique_ptr<MdbCatalogEntry>> tables;
    qint64 maxRows = 0;

    MdbCatalogEntry* find(const QString& name) const {
        for (const auto& entry : tables)
            if (QString::fromUtf8(entry->object_name) == name) return entry.get();
        return nullptr;
    }
};

// Opens the file and reads its table list from MSysObjects (on page 2): the name, type
// and attribute flags of each object. libmdb's own catalogue reader is not used: it also
// parses every object's property blob, where a damaged length makes it loop for ever.
std::unique_ptr<AccessFile> openAccess(const QString& path, QString* why) {
    if (!checkHeader(path, why)) return nullptr;
    auto file = std::make_unique<AccessFile>();
    file->mdb.reset(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!file->mdb) {
        *why = QStringLiteral("libmdb cannot open it");
        return nullptr;
    }
    // Every row takes at least two bytes of its page's offset table.
    file->maxRows = std::max<qint64>(1000, QFileInfo(path).size() / 2);
    MdbCatalogEntry objects{};
    objects.mdb = file->mdb.get();
    objects.object_type = MDB_TABLE;
    objects.table_pg = 2;
    std::strcpy(objects.object_name, "MSysObjects");
    TablePtr table = readTable(&objects, why);
    if (!table) return nullptr;
    int id = -1, name = -1, type = -1, flags = -1;
    for (guint i = 0; i < table->columns->len; ++i) {
        const char* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->name;
        const int at = static_cast<int>(i);
        if (std::strcmp(column, "Id") == 0) id = at;
        if (std::strcmp(column, "Name") == 0) name = at;
        if (std::strcmp(column, "Type") == 0) type = at;
        if (std::strcmp(column, "Flags") == 0) flags = at;
    }
    if (id < 0 || name < 0 || type < 0 || flags < 0) {
        *why = QStringLiteral("the table list has not got its columns");
        return nullptr;
    }
    RowWalk walk(file->mdb.get(), table.get(), file->maxRows);
    ExternalRow row;
    QString damage;
    while (walk.next(row, &damage)) {
        const auto at = [&row](int column) { return row[static_cast<std::size_t>(column)]; };
        if (!at(id) || !at(name) || !at(type) || !at(flags)) continue;
        if ((at(type)->toInt() & 0x7F) != MDB_TABLE) continue;
        // Jet keeps system objects out of a user's view with these attribute bits.
        if ((at(flags)->toLongLong() & kSystemObject) != 0) continue;
        const QByteArray utf8 = at(name)->toUtf8();
        if (utf8.isEmpty() || utf8.size() > MDB_MAX_OBJ_NAME) continue;
        auto entry = std::make_unique<MdbCatalogEntry>();
        *entry = MdbCatalogEntry{};
        entry->mdb = file->mdb.get();
        entry->object_type = MDB_TABLE;
        entry->table_pg = static_cast<unsigned long>(at(id)->toLongLong() & 0x00FFFFFF);
        entry->flags = static_cast<int>(at(flags)->toLongLong());
        std::memcpy(entry->object_name, utf8.constData(), static_cast<std::size_t>(utf8.size()));
        file->tables.push_back(std::move(entry));
    }
    if (!damage.isEmpty()) {
        *why = QStringLiteral("the table list cannot be read: ") + damage;
        return nullptr;
    }
    return file;
}

class AccessRows : public ExternalRows {
  public:
    AccessRows(std::unique_ptr<AccessFile> file, TablePtr table)
        : file_(std::move(file)),
          table_(std::move(table)),
          walk_(file_->mdb.get(), table_.get(), file_->maxRows) {}
    ~AccessRows() override {
        // The table definition refers to the handle: it goes first.
        table_.reset();
        file_.reset();
    }

    bool Next(ExternalRow& row) override {
        if (done_) return false;
        if (walk_.next(row, &error_)) return true;
        done_ = true;
        return false;
    }
    QString Error() const override { return error_; }

  private:
    std::unique_ptr<AccessFile> file_;
    TablePtr table_;
    RowWalk walk_;
    bool done_ = false;
    QString error_;
};

class AccessSource : public ExternalSource {
  public:
    AccessSource(QString path, std::unique_ptr<AccessFile> file)
        : path_(std::move(path)), file_(std::move(file)) {
        for (const auto& entry : file_->tables) tables_ << QString::fromUtf8(entry->object_name);
    }

    QStringList Tables() override { return tables_; }

    QStringList Columns(const QString& name) override {
        error_.clear();
        MdbCatalogEntry* entry = file_->find(name);
        if (!entry) {
            error_ = QStringLiteral("no table ") + name;
            return {};
        }
        TablePtr table = readTable(entry, &error_);
        if (!table) return {};
        QStringList names;
        for (guint i = 0; i < table->columns->len; ++i)
            names << QString::fromUtf8(
                static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->name);
        return names;
    }

    std::unique_ptr<ExternalRows> Rows(const QString& name) override {
        error_.clear();
        // A walk has a handle of its own: libmdb keeps the current page in the handle, and
        // a second walk (or a column listing) would otherwise move it.
        std::unique_ptr<AccessFile> file = openAccess(path_, &error_);
        if (!file) return nullptr;
        MdbCatalogEntry* entry = file->find(name);
        if (!entry) {
            error_ = QStringLiteral("no table ") + name;
            return nullptr;
        }
        TablePtr table = readTable(entry, &error_);
        if (!table) return nullptr;
        return std::make_unique<AccessRows>(std::move(file), std::move(table));
    }

    QString Error() const override { return error_; }

  private:
    QString path_;
    std::unique_ptr<AccessFile> file_;
    QStringList tables_;
    QString error_;
};

}  // namespace

std::unique_ptr<ExternalSource> openAccessSource(const QString& path, QString* error) {
    QString why;
    std::unique_ptr<AccessFile> file = openAccess(path, &why);
    if (!file) {
        if (error) *error = notAccess(path, why);
        return nullptr;
    }
    return std::make_unique<AccessSource>(path, std::move(file));
}

}  // namespace vt
