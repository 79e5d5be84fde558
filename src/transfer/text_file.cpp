/*
 * Reads a text file as decoded lines, ended by CR, LF or CR LF. Opening accepts regular files only
 * and reads the file through once to settle the encoding and notice NUL bytes, then returns to the
 * start. From there fill adds chunks to buf_, at_ marks the first byte not yet handed out, and
 * ReadLine cuts at the raw line-end bytes before it decodes. consumed_ is the file position that
 * belongs to at_, so Open, Seek and ReadLine must move the two together.
 */
#include "transfer/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "transfer/encoding.h"

namespace vt {

namespace {

constexpr qint64 kChunk = 1 << 16;

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where the code page has none
// (the byte then stands for the control character of the same number).
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Checks UTF-8 from p; returns how many bytes form whole valid sequences. Sets `bad` on an
// invalid sequence; an incomplete sequence at the end is left for the next chunk.
qsizetype validUtf8(const unsigned char* p, qsizetype n, bool& bad) {
    // The bytes 41 C3 return 1 with `bad` untouched, as C3 may be completed by the next chunk; 41
    // C3 28 also returns 1 but sets `bad`.
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        // These limits hold for the second byte only. The raised lower ones, after E0 and F0, shut
        // out characters spelled longer than needed; 8F after F4 stops at U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            bad = true;
            return i;
        }
        for (int k = 1; k < len; ++k) {
            // Tested byte by byte, so a wrong second byte is caught even when the third has not
            // arrived.
            if (i + k >= n) return i;  // incomplete: wait for more bytes
            const unsigned char b = p[i + k];
            const unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) {
                bad = true;
                return i;
            }
        }
        i += len;
    }
    return i;
}

}  // namespace

QString decodeWindows1252(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);
    QChar* o = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        char16_t c = b;
        // 0x80 becomes U+20AC, while 0x81 has a 0 in the table and stays U+0081.
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) c = kHigh[b - 0x80];
        o[i] = QChar(c);
    }
    return out;
}

QString lineBreaksAsSpaces(const QString& value) {
    qsizetype first = 0;
    while (first < value.size() && value[first] != u'\r' && value[first] != u'\n') ++first;
    // Text without a break comes back as it is, with no copy built.
    if (first == value.size()) return value;
    QString out = value.left(first);
    out.reserve(value.size());
    for (qsizetype i = first; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\r' || c == u'\n') {
            // CR LF gives one space, but LF CR gives two.
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Returns a descriptor that the caller owns, or -1.
int openRegularFile(const QString& path) {
    if (path.isEmpty()) return -1;
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening some devices already does something.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Without O_NONBLOCK the open could hang if the name had become a pipe since the check. The
    // flag is taken off again below, so reads are ordinary.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // What was opened is what counts: the name may have been pointed elsewhere meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TextLineReader::Open(const QString& path) {
    return Open(openRegularFile(path));
}

// Takes over `fd`: it is closed here if file_ cannot open it, and by file_ otherwise.
bool TextLineReader::Open(int fd) {
    if (fd < 0) return false;
    if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    size_ = file_.size();
    // One pass over the whole file decides the encoding: valid UTF-8 throughout, or not.
    bool bad = false;
    // Holds the start of a sequence that a chunk edge cut, at most three bytes while the text is
    // valid.
    QByteArray carry;
    for (;;) {
        QByteArray chunk = file_.read(kChunk);
        if (chunk.isEmpty()) {
            if (file_.error() != QFileDevice::NoError) return false;
            break;
        }
        // Runs on after the text has proved not to be UTF-8, since a NUL may come later.
        if (!hasNul_ && std::memchr(chunk.constData(), 0, size_t(chunk.size()))) hasNul_ = true;
        if (!bad) {
            carry += chunk;
            const qsizetype ok = validUtf8(
                reinterpret_cast<const unsigned char*>(carry.constData()), carry.size(), bad);
            carry.remove(0, ok);
        }
    }
    if (!carry.isEmpty()) bad = true;  // the file ends inside a sequence
    encoding_ = bad ? Encoding::Windows1252 : Encoding::Utf8;
    // A chosen encoding overrules the finding. decode asks chosen_ first, so here the mark only
    // decides whether a byte order mark is looked for.
    if (chosen_)
        encoding_ = chosen_->name().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
                        ? Encoding::Utf8
                        : Encoding::Windows1252;
    if (!file_.seek(0)) return false;
    buf_.clear();
    at_ = 0;
    eof_ = false;
    consumed_ = 0;
    if (encoding_ == Encoding::Utf8) {
        fill();
        if (buf_.startsWith("\xEF\xBB\xBF")) {
            at_ = 3;
            // The mark is kept out of the first line but counted, so that positions still match
            // the file.
            consumed_ = 3;
        }
    }
    return true;
}

QString TextLineReader::decode(const char* data, qsizetype size) const {
    if (chosen_) return chosen_->decode(data, size);
    return encoding_ == Encoding::Utf8 ? QString::fromUtf8(data, size)
                                       : decodeWindows1252(data, size);
}

bool TextLineReader::Seek(qint64 position) {
    if (!file_.seek(position)) {
        failed_ = true;
        return false;
    }
    // The buffered bytes belong to the old place, and the end may lie ahead again.
    buf_.clear();
    at_ = 0;
    eof_ = false;
    consumed_ = position;
    return true;
}

bool TextLineReader::fill() {
    if (eof_) return false;
    if (at_ > 0) {
        // Moves the unread bytes to the front, so pointers and indexes into buf_ taken before a
        // call are stale; only distances from at_ survive.
        buf_.remove(0, at_);
        at_ = 0;
    }
    const QByteArray more = file_.read(kChunk);
    if (more.isEmpty()) {
        // False means the end or a read error; failed_ tells them apart.
        if (file_.error() != QFileDevice::NoError) failed_ = true;
        eof_ = true;
        return false;
    }
    buf_ += more;
    return true;
}

// "a\nb" gives two lines and "a\n" only one: a last line needs no break, and a final break adds no
// empty line.
bool TextLineReader::ReadLine(QString& line) {
    qsizetype scanFrom = at_;
    for (;;) {
        const char* base = buf_.constData();
        qsizetype end = -1;
        for (qsizetype i = scanFrom; i < buf_.size(); ++i)
            if (base[i] == '\r' || base[i] == '\n') {
                end = i;
                break;
            }
        if (end >= 0) {
            // A CR at the end of the buffer may be the first half of a CR LF.
            if (base[end] == '\r' && end + 1 == buf_.size() && !eof_) {
                // With "ab\r" buffered and "\ncd" arriving, the scan resumes at the CR, takes the
                // LF with it and counts four bytes.
                const qsizetype offset = end - at_;
                if (fill()) {
                    scanFrom = at_ + offset;
                    continue;
                }
                // Even a fill that found nothing may have moved the bytes, so pointer and index
                // are worked out again.
                base = buf_.constData();
                end = at_ + offset;
            }
            const qsizetype len = end - at_;
            line = decode(base + at_, len);
            qsizetype next = end + 1;
            if (base[end] == '\r' && next < buf_.size() && base[next] == '\n') ++next;
            consumed_ += next - at_;
            at_ = next;
            return true;
        }
        // What was already searched is skipped after the fill, so a long line is not scanned from
        // its start for each chunk.
        const qsizetype offset = buf_.size() - at_;
        if (!fill()) {
            // Nothing is left to give; otherwise the remaining bytes form the last line, also
            // after a read error.
            if (at_ >= buf_.size()) return false;
            const char* b = buf_.constData();
            const qsizetype len = buf_.size() - at_;
            line = decode(b + at_, len);
            consumed_ += len;
            at_ = buf_.size();
            return true;
        }
        scanFrom = at_ + offset;
    }
}

}  // namespace vt
