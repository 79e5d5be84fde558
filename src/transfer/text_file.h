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

// Each line break inside a value (CR LF, a lone CR or a lone LF) as one space: in the text
// files where a line ends a record, a value must not end it early.
QString lineBreaksAsSpaces(const QString& value);

// Opens `path` for reading without waiting on it: only a regular file (links followed) is
// opened, never a pipe that would wait for a writer or a device that never ends. The
// descriptor, blocking again, or -1.
int openRegularFile(const QString& path);

class TextLineReader {
  public:
    enum class Encoding { Utf8, Windows1252 };

    // The encoding the user chose: no guessing then. Before Open.
    void SetEncoding(std::shared_ptr<const TextEncoding> chosen) { chosen_ = std::move(chosen); }

    // Opens the file and looks through it once for its encoding and for NUL bytes. False
    // when it cannot be opened or read. The descriptor form takes over `fd` (from
    // openRegularFile or a check built on it) and closes it.
    bool Open(const QString& path);
    bool Open(int fd);
    Encoding encoding() const { return encoding_; }
    bool HasNul() const { return hasNul_; }

    // The next line without its line end; false at the end of the file. A last line that
    // ends without a line end is still a line. Sets Failed() when reading fails part-way.
    bool ReadLine(QString& line);
    bool Failed() const { return failed_; }

    qint64 Position() const { return consumed_; }
    // Back (or on) to a byte position that Position() gave; false when the file refuses.
    bool Seek(qint64 position);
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
