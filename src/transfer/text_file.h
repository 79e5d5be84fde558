#pragma once

// Reading the text files the imports take in: lines that end at CR LF, a lone CR or a lone
// LF, and text that is UTF-8 when the whole file is valid UTF-8 and Windows-1252 otherwise.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

namespace vt {

class TextEncoding;

// One byte one character: the bytes 0x80 to 0x9F take Windows-1252's characters, the rest
// are the Latin-1 characters of the same code (the five undefined bytes included).
QString decodeWindows1252(const char* data, qsizetype size);
inline QString decodeWindows1252(const QByteArray& bytes) {
    return decodeWindows1252(bytes.constData(), bytes.size());
}

// True when the file is a readable regular file (not a folder, not missing).
bool canReadFile(const QString& path);

class TextLineReader {
  public:
    enum class Encoding { Utf8, Windows1252 };

    // The encoding the user chose: no guessing then. Before Open.
    void SetEncoding(std::shared_ptr<const TextEncoding> chosen) { chosen_ = std::move(chosen); }

    // Opens the file and looks through it once for its encoding and for NUL bytes. False
    // when it cannot be opened or read.
    bool Open(const QString& path);
    Encoding encoding() const { return encoding_; }
    bool HasNul() const { return hasNul_; }

    // The next line without its line end; false at the end of the file. A last line that
    // ends without a line end is still a line. Sets Failed() when reading fails part-way.
    bool ReadLine(QString& line);
    bool Failed() const { return failed_; }

    qint64 Position() const { return consumed_; }
    qint64 Size() const { return size_; }

  private:
    bool fill();  // reads more bytes; false at the end or on failure
    QString decode(const char* data, qsizetype size) const;

    QFile file_;
    QByteArray buf_;
    qsizetype at_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool hasNul_ = false;
    Encoding encoding_ = Encoding::Utf8;
    std::shared_ptr<const TextEncoding> chosen_;
    qint64 consumed_ = 0;
    qint64 size_ = 0;
};

}  // namespace vt
