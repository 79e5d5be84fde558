/*
 * Takes a typed path through to a finished file on disk. The path is checked first, with a
 * question before an existing file is replaced; bytes then gather in a 64 KB buffer and go to a
 * temporary file beside the target. Only Commit's rename touches the target, so a failure before
 * it leaves the old file as it was. TransferRun goes around the record loop: Step after each
 * record, Finish to commit, then Done, or Fail with the error caught. Done and Fail both release
 * the dialog before their message appears.
 */
#include "transfer/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "enhance/enhance_run.h"
#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/ui.h"
#include "records/edit_buffer.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/station.h"

namespace vt {

namespace {

// The program's messages know a few file-system numbers; the rest keep the system's text.
[[noreturn]] void failWith(int error, const QString& path) {
    // A used-up quota counts as a full disk and a read-only file system as a refused permission.
    // Only the default text names the path.
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            throw DbError(err::DiskFullFs, QStringLiteral("Disk full"));
        case EACCES:
        case EPERM:
        case EROFS:
            throw DbError(err::PermissionDenied, QStringLiteral("Permission denied"));
        case ENOENT:
        case ENOTDIR:
            throw DbError(err::PathNotFound, QStringLiteral("Path not found"));
        default:
            throw DbError(err::Generic, QStringLiteral("%1: %2").arg(
                                            path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kHighHalf[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and 0xA0 to 0xFF have the same numbers in Unicode. The rest is found by its place in the
// table: U+2019 at index 18 becomes 0x80 + 18 = 0x92.
char windows1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; ++i)
        if (kHighHalf[i] != 0 && kHighHalf[i] == c) return char(0x80 + i);
    return '?';
}

}  // namespace

// Without a slash lastIndexOf gives -1, so mid starts at 0. A path ending in a slash gives an
// empty name, which outputPathAccepted refuses.
QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString overwriteQuestion(const QString& path) {
    return path + QStringLiteral(" Already Exists.\nDo You Wish To Overwrite This File");
}

bool outputPathAccepted(Station& station, const QString& path) {
    Ui& ui = station.ui;
    auto refuse = [&](const QString& message) {
        ui.SetBusy(false);
        ui.Notice(message);
        return false;
    };
    if (path.isEmpty() || fileNamePart(path).isEmpty()) return refuse(kNoOutputFilenameMessage);
    const OutputPath target = outputPath(station, path);
    if (target == OutputPath::New) return true;
    if (target != OutputPath::Existing) return refuse(kUnableToOpenFileMessage);
    // The hourglass goes off while the question waits and comes back only on Yes, when writing
    // follows.
    ui.SetBusy(false);
    // No is the default: a careless Enter must not replace a file.
    if (!ui.AskYesNo(overwriteQuestion(path), Answer::No)) return false;
    ui.SetBusy(true);
    return true;
}

QByteArray toWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is joined first, so that an emoji gives one "?" and not two; the byte
        // count then equals characterCount.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.append(windows1252Byte(c));
    }
    return out;
}

qsizetype characterCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return n;
}

QString fitToWidth(const QString& text, int width) {
    QString out = cutToWidth(text, width);
    // Counted in whole characters: size() would take an emoji for two and leave the column one
    // space short.
    const auto chars = qsizetype(QStringView(out).toUcs4().size());
    if (chars < width) out.append(QString(width - chars, u' '));
    return out;
}

OutputFile::OutputFile(const QString& target) {
    // Writing over a link writes the file it points to.
    const QFileInfo info(target);
    // The rename in Commit would replace the link itself, so the real path is used. A link that
    // points nowhere fails exists() and is replaced.
    target_ = info.isSymLink() && info.exists() ? info.canonicalFilePath() : target;
    const QFileInfo where(target_);
    // The same folder keeps both names on one file system, which rename needs. mkstemp writes the
    // final name over the X's, so the pattern is read back afterwards.
    QByteArray pattern = QFile::encodeName(where.absolutePath() + QStringLiteral("/.") +
                                           where.fileName() + QStringLiteral(".XXXXXX"));
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) failWith(errno, target);
    temp_ = QFile::decodeName(pattern);
    // The new file keeps the old one's permissions, or gets a new file's usual ones.
    struct stat old {};
    mode_t mode;
    if (::stat(QFile::encodeName(target_).constData(), &old) == 0) {
        // Drops the file type bits and keeps the permissions, which mkstemp's owner-only file
        // lacks.
        mode = old.st_mode & 07777;
    } else {
        // The mask can be read only by setting one, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    buffer_.reserve(1 << 16);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    // Without Commit, bytes still in the buffer are dropped along with the file.
    if (!committed_ && !temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
}

void OutputFile::Write(const QByteArray& bytes) {
    Write(bytes.constData(), bytes.size());
}

void OutputFile::Write(const char* data, qsizetype size) {
    buffer_.append(data, size);
    if (buffer_.size() >= (1 << 16)) flush();
}

void OutputFile::flush() {
    const char* p = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd_, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith(errno, target_);
        }
        p += n;
        left -= n;
    }
    buffer_.clear();
}

void OutputFile::Commit() {
    flush();
    // The contents must reach the disk before the rename, or a crash could leave the target name
    // on an incomplete file.
    if (::fsync(fd_) != 0) failWith(errno, target_);
    const int closed = ::close(fd_);
    // Cleared before the result is checked, so that the destructor does not close the same number
    // twice.
    fd_ = -1;
    if (closed != 0) failWith(errno, target_);
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0)
        failWith(errno, target_);
    committed_ = true;
}

// The hooks are held by reference and must outlive the run.
TransferRun::TransferRun(Station& station, const TransferHooks& hooks, QString routine)
    : station_(station), hooks_(hooks), routine_(std::move(routine)) {
    station_.ui.SetBusy(true);
    if (hooks_.setEnabled) hooks_.setEnabled(false);
    total = station_.header.RecordCount();
    bool ok = false;
    shownNumber_ = station_.buffer.label22.trimmed().toLongLong(&ok);
    // 0 means that no numbered record was on show; ReturnToRecord then gives a blank one.
    if (!ok) shownNumber_ = 0;
}

TransferRun::~TransferRun() {
    restore();
}

void TransferRun::restore() {
    // Done and Fail restore early; the flag keeps the destructor from doing it again later.
    if (restored_) return;
    restored_ = true;
    if (hooks_.setEnabled) hooks_.setEnabled(true);
    station_.ui.SetBusy(false);
}

void TransferRun::Step(KeysetWalk& walk) {
    ++written;
    if (hooks_.progress && total > 0) {
        // Redrawn only when the whole-number percentage moves: the same picture, far
        // fewer paints on a long file.
        const long long done = std::min(written, total);
        // With 1000 records, 6 done is 0.6 and shows as 1. Records beyond total are capped, so the
        // bar stays within 100%.
        const long long percent = std::llrint(100.0 * double(done) / double(total));
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            hooks_.progress(done, total);
        }
    }
    station_.ui.ProcessEvents();
    // Comes after the events, so that it sees whatever they changed.
    walk.Recheck();
}

void TransferRun::Finish(OutputFile& out) {
    if (hooks_.progress && total > 0) hooks_.progress(total, total);
    out.Commit();
}

TransferOutcome TransferRun::Fail(const DbError& error) {
    restore();
    Report_Error(station_, error.number(), error.description(), routine_, false);
    TransferOutcome outcome;
    outcome.result = TransferOutcome::Result::Failed;
    outcome.written = written;
    return outcome;
}

void TransferRun::ReturnToRecord() {
    if (shownNumber_ > 0 && station_.records) {
        try {
            station_.records->FindFirst(QStringLiteral("Record_Number = ") +
                                        QString::number(shownNumber_));
            if (!station_.records->NoMatch()) {
                Display_Record(station_);
                return;
            }
        } catch (const DbError&) {
            // Deleted meanwhile, or unreadable: the blank record stands in for it.
        }
    }
    // Reached when no number was known, the search found nothing or a DbError was caught.
    New_Record(station_);
}

TransferOutcome TransferRun::Done(const QString& path, const QString& note) {
    restore();
    // The message quotes the count taken when the run began; the outcome carries the number of
    // Step calls.
    station_.ui.Message(QString::number(total) + QStringLiteral(" Records Written To ") +
                            fileNamePart(path).toUpper() + note,
                        Buttons::Ok, Icon::Information);
    TransferOutcome outcome;
    outcome.result = TransferOutcome::Result::Written;
    outcome.written = written;
    return outcome;
}

}  // namespace vt
