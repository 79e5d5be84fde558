/*
 * Converts between file bytes and QString text for one encoding. open() probes the encoding once
 * and settles on one of three ways: Qt for UTF-8, a 256-entry table for a single-byte page, or
 * iconv for the rest. decode() and encode() choose their branch in the same order, utf8_ first,
 * then a filled table_, then iconvName_, so open() must leave just one of them set. The object is
 * handed out const and is not altered afterwards; convert() opens a fresh iconv handle on each
 * call.
 */
#include "transfer/encoding.h"

#include <iconv.h>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vt {

namespace {

// 0xFFFF is a Unicode noncharacter, so the mark cannot be mistaken for a character that a page
// defines.
constexpr char16_t kNone = 0xFFFF;

// Owns the handle for one scope. Copying is deleted because two owners would close the same handle
// twice.
struct Iconv {
    iconv_t handle;
    Iconv(const char* to, const char* from) : handle(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(handle);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool ok() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// Runs iconv over the whole input; a sequence it cannot convert is replaced and skipped
// (one byte of input, or one whole UTF-8 sequence when `fromUtf8`).
QByteArray convert(const char* to, const char* from, const char* data, std::size_t size,
                   const QByteArray& replacement, bool fromUtf8, bool* replaced) {
    Iconv cd(to, from);
    if (!cd.ok()) return {};
    // A first guess that the loop can enlarge: 6 bytes of input get 40 bytes of room.
    QByteArray out(static_cast<qsizetype>(size * 4 + 16), Qt::Uninitialized);
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    char* outPtr = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    while (inLeft > 0) {
        // iconv moves the pointers and remaining counts itself, so after an error the loop resumes
        // exactly at the sequence that stopped it. Success means that the whole input was
        // consumed.
        if (iconv(cd.handle, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // Only room ran out. Resizing may move the buffer, so outPtr is rebuilt from its offset.
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<std::size_t>(out.size() - used);
            continue;
        }
        if (outLeft < std::size_t(replacement.size())) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<std::size_t>(out.size() - used);
        }
        std::memcpy(outPtr, replacement.constData(), std::size_t(replacement.size()));
        outPtr += replacement.size();
        outLeft -= std::size_t(replacement.size());
        if (replaced) *replaced = true;
        // EILSEQ: an undefined sequence; EINVAL: the input ends inside one.
        std::size_t skip = 1;
        if (fromUtf8) {
            const auto lead = static_cast<unsigned char>(*in);
            // The lead byte gives the length of the sequence: 0xE2 starts three bytes, so a euro
            // sign that the target lacks becomes one replacement, not three. The minimum below
            // keeps a cut-off sequence from running past the input.
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            skip = std::min(skip, inLeft);
        }
        in += skip;
        inLeft -= skip;
        // Calling with null buffers returns iconv to its initial state, so nothing of the skipped
        // sequence affects the next one.
        iconv(cd.handle, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(static_cast<qsizetype>(outPtr - out.data()));
    return out;
}

}  // namespace

std::shared_ptr<const TextEncoding> TextEncoding::open(const QByteArray& iconvName,
                                                       const QString& name) {
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<TextEncoding> e(new TextEncoding);
    e->name_ = name;
    const QByteArray upper = iconvName.toUpper();
    if (upper == "UTF-8" || upper == "UTF8") {
        e->utf8_ = true;
        return e;
    }
    // Naming the byte order keeps iconv from writing a byte order mark, which would be counted as
    // an extra character in the probe.
    Iconv cd("UTF-16LE", iconvName.constData());
    if (!cd.ok()) return nullptr;
    // Each byte alone: a lead byte of a double-byte page is an incomplete sequence.
    std::vector<char16_t> table(256, kNone);
    bool single = true;
    for (int b = 0; b < 256 && single; ++b) {
        char byte = char(b);
        char16_t out[4] = {};
        char* in = &byte;
        std::size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = sizeof out;
        iconv(cd.handle, nullptr, nullptr, nullptr, nullptr);
        const std::size_t r = iconv(cd.handle, &in, &inLeft, &outPtr, &outLeft);
        if (r == static_cast<std::size_t>(-1)) {
            // EINVAL means that the byte only begins a longer sequence, so the page is not
            // single-byte. After another error the byte is merely undefined and keeps kNone.
            if (errno == EINVAL) single = false;
            continue;
        }
        // Pages with combining marks (1255, 1258) hold a letter back until the next one.
        iconv(cd.handle, nullptr, nullptr, &outPtr, &outLeft);
        // A byte that makes two characters, or none, is no single-byte page either.
        if (sizeof out - outLeft != 2) {
            single = sizeof out - outLeft == 0 && b != 0;
            continue;
        }
        table[size_t(b)] = out[0];
    }
    // ASCII has to be itself, or no line end or width can be found in the file.
    for (char16_t c : {u'\n', u'\r', u' ', u'A', u'0', u','}) {
        if (single && table[c] != c) return nullptr;
    }
    if (single) {
        e->table_ = std::move(table);
        // One entry for every char16_t value, so encode() can index it without a range check.
        e->back_.assign(0x10000, 0);
        // Runs downwards so that the lowest byte wins when two bytes share a character. Byte 0 is
        // left out because 0 means "none" here.
        for (int b = 255; b >= 1; --b)
            if (e->table_[size_t(b)] != kNone) e->back_[e->table_[size_t(b)]] = uchar(b);
        return e;
    }
    // The same ASCII test for pages without a table. UTF-16 fails here: the six bytes pair up into
    // three other characters.
    const QByteArray probe =
        convert("UTF-8", iconvName.constData(), "\r\n A0,", 6, "?", false, nullptr);
    if (probe != "\r\n A0,") return nullptr;
    e->iconvName_ = iconvName;
    return e;
}

TextEncoding::~TextEncoding() = default;

std::shared_ptr<const TextEncoding> TextEncoding::byName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return nullptr;
    // What remains is printable ASCII, so toLatin1() loses nothing. A slash would let an iconv
    // suffix such as //TRANSLIT through, and characters would then be substituted without an error
    // for convert() to report.
    for (QChar c : name)
        if (c.unicode() > 0x7E || c.unicode() <= 0x20 || c == u'/') return nullptr;
    return open(name.toLatin1(), name);
}

std::shared_ptr<const TextEncoding> TextEncoding::byCodePage(int codePage) {
    if (codePage <= 0) return nullptr;
    // 65001 is the Windows number for UTF-8.
    if (codePage == 65001) return utf8();
    return open("CP" + QByteArray::number(codePage), QStringLiteral("CP%1").arg(codePage));
}

std::shared_ptr<const TextEncoding> TextEncoding::windows1252() {
    static const std::shared_ptr<const TextEncoding> e =
        open("CP1252", QStringLiteral("Windows-1252"));
    return e;
}

std::shared_ptr<const TextEncoding> TextEncoding::utf8() {
    static const std::shared_ptr<const TextEncoding> e = open("UTF-8", QStringLiteral("UTF-8"));
    return e;
}

QString TextEncoding::decode(const char* data, qsizetype size, bool* bad) const {
    if (size <= 0) return QString();
    if (utf8_) {
        // Stateless: a sequence cut off at the end of one call is not completed by the next, so
        // callers must pass whole characters. `bad` is set but never cleared, which lets one flag
        // gather over many calls.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(data, size));
        if (decoder.hasError() && bad) *bad = true;
        return text;
    }
    if (!table_.empty()) {
        // Each byte gives exactly one UTF-16 unit, so the length is known beforehand.
        QString out(size, Qt::Uninitialized);
        QChar* o = out.data();
        bool undefined = false;
        for (qsizetype i = 0; i < size; ++i) {
            char16_t c = table_[static_cast<unsigned char>(data[i])];
            if (c == kNone) {
                c = 0xFFFD;
                undefined = true;
            }
            o[i] = QChar(c);
        }
        if (undefined && bad) *bad = true;
        return out;
    }
    // The replacement is U+FFFD spelled in UTF-8, because convert() copies it into the output
    // unconverted.
    const QByteArray utf8 = convert("UTF-8", iconvName_.constData(), data, std::size_t(size),
                                    "\xEF\xBF\xBD", false, bad);
    return QString::fromUtf8(utf8);
}

QByteArray TextEncoding::encode(const QString& text, bool* changed) const {
    if (utf8_) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        QByteArray out = encoder.encode(text);
        if (encoder.hasError() && changed) *changed = true;
        return out;
    }
    if (!table_.empty()) {
        QByteArray out;
        out.reserve(text.size());
        bool lost = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;  // one character, and no code page here has it
            // Either half of a surrogate pair maps to no byte. With the low half skipped above, an
            // emoji gives one "?" rather than two.
            const unsigned char b = QChar::isSurrogate(c) ? 0 : back_[c];
            // 0 means "no byte" except for U+0000, which is itself byte 0.
            if (b == 0 && c != 0) {
                out.append('?');
                lost = true;
            } else {
                out.append(char(b));
            }
        }
        if (lost && changed) *changed = true;
        return out;
    }
    const QByteArray utf8 = text.toUtf8();
    return convert(iconvName_.constData(), "UTF-8", utf8.constData(), std::size_t(utf8.size()), "?",
                   true, changed);
}

QString valuesChangedNote(long long changed, const TextEncoding& encoding, bool reading) {
    if (changed <= 0) return QString();
    // For 3 and Windows-1252 when writing: "; 3 Values Changed, Characters Not In Windows-1252".
    // The name is filled in last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("; %1 %2 Changed, %3 %4")
        .arg(changed)
        .arg(changed == 1 ? QStringLiteral("Value") : QStringLiteral("Values"))
        .arg(reading ? QStringLiteral("Bytes Not In") : QStringLiteral("Characters Not In"))
        .arg(encoding.name());
}

}  // namespace vt
