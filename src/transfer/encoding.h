#pragma once

// The character encoding of a file the imports read or the fixed-length export writes:
// Windows-1252 unless the user or the file says otherwise. Single-byte code pages go
// through a table made once; UTF-8 through Qt; the double-byte pages (932, 936, 949, 950)
// through iconv.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace vt {

class TextEncoding {
  public:
    // "UTF-8", "Windows-1252", "IBM866", "CP936", ... (letter case aside); nullptr for a
    // name the system does not know, or an encoding in which plain ASCII text is not
    // itself (UTF-16 and the like: lines and fixed widths could not be found in it).
    static std::shared_ptr<const TextEncoding> byName(const QString& name);
    // A Windows or DOS code page number; nullptr when the system has none by that number.
    static std::shared_ptr<const TextEncoding> byCodePage(int codePage);
    static std::shared_ptr<const TextEncoding> windows1252();
    static std::shared_ptr<const TextEncoding> utf8();

    ~TextEncoding();
    TextEncoding(const TextEncoding&) = delete;
    TextEncoding& operator=(const TextEncoding&) = delete;

    // The name as the user gave it (or as the code page is known).
    const QString& name() const { return name_; }
    // One byte per character: a fixed-length record's widths count bytes too.
    bool singleByte() const { return !table_.empty(); }

    // Bytes the encoding does not define become U+FFFD and set `bad`.
    QString decode(const char* data, qsizetype size, bool* bad = nullptr) const;
    QString decode(const QByteArray& bytes, bool* bad = nullptr) const {
        return decode(bytes.constData(), bytes.size(), bad);
    }
    // A character the encoding cannot hold becomes "?" and sets `changed`.
    QByteArray encode(const QString& text, bool* changed = nullptr) const;

  private:
    TextEncoding() = default;
    static std::shared_ptr<const TextEncoding> open(const QByteArray& iconvName,
                                                    const QString& name);
    QString name_;
    bool utf8_ = false;
    std::vector<char16_t> table_;      // single-byte: the character of each byte, 0xFFFF none
    std::vector<unsigned char> back_;  // single-byte: the byte of each BMP character, 0 none
    QByteArray iconvName_;             // double-byte pages
};

// What a completion message adds when values had to change: "; N Values Changed,
// Characters Not In ENCODING" (writing) or "..., Bytes Not In ENCODING" (reading); nothing
// for none. One line, so that the command line's completion stays one line.
QString valuesChangedNote(long long changed, const TextEncoding& encoding, bool reading);

}  // namespace vt
