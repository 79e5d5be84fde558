// A bounded random-mutation fuzzer for the vCard reader and the mapping of a card to a
// record's columns. Each input is a fixture card file with bytes changed, cut, repeated or
// added (line ends, folds, encodings, escapes, byte-order marks), written to a fixed name in
// the work folder before it is read: when the reader crashes the process, the input that did
// it is still there for run.sh to keep. A reader that hangs is stopped by an alarm, which
// kills the process the same way; a value holding a NUL ends it too.
//
//   vt_fuzz_vcard --seconds N --seed S --work DIR --fixtures DIR
//
// It prints how many inputs it read without fault.

#include <unistd.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/driver_files.h"
#include "fuzz/vcard_walk.h"

namespace {

using vt::fuzz::argument;
using vt::fuzz::readAll;
using vt::fuzz::writeAll;

// Pieces of real cards that change how the reader cuts and decodes them.
const char* const kTokens[] = {
    "\r",
    "\n",
    "\r\n",
    "\r\r\n",
    "\n ",
    "\r\n\t",
    "=",
    "=\r\n",
    ";",
    ":",
    ",",
    "\\",
    "\\n",
    "\\\"",
    "\"",
    ".",
    "BEGIN:VCARD\r\n",
    "END:VCARD\r\n",
    "VERSION:2.1\r\n",
    "ENCODING=BASE64",
    ";BASE64",
    "ENCODING=b",
    "QUOTED-PRINTABLE",
    "CHARSET=UTF-16",
    "CHARSET=x-unknown",
    "=00",
    "=C3",
    "tel:",
    ";ext=",
    "%",
    "%0",
    "mailto:",
    "TYPE=cell",
    "item1.",
    "\xEF\xBB\xBF",
    "\xFF\xFE",
    "\xFE\xFF",
    "\xC3",
    "\xFF",
    "\x80",
};

class Mutator {
  public:
    explicit Mutator(quint32 seed) : random_(seed) {}
    quint32 below(quint32 n) { return n == 0 ? 0 : random_.bounded(n); }

    void mutate(QByteArray& bytes) {
        const int count = 1 + static_cast<int>(below(8));
        for (int i = 0; i < count; ++i) {
            const auto size = static_cast<quint32>(bytes.size());
            const qsizetype at = below(size + 1);
            switch (below(8)) {
                case 0:
                    if (at < bytes.size())
                        bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                    break;
                case 1:
                    if (at < bytes.size()) bytes[at] = static_cast<char>(below(256));
                    break;
                case 2:
                case 3:
                    bytes.insert(at, kTokens[below(sizeof kTokens / sizeof *kTokens)]);
                    break;
                case 4:
                    bytes.remove(at, 1 + below(32));
                    break;
                case 5: {
                    // A stretch repeated elsewhere: lines and cards come twice.
                    const qsizetype from = below(size);
                    const QByteArray piece = bytes.mid(from, 1 + below(256));
                    bytes.insert(at, piece);
                    break;
                }
                case 6:
                    if (below(4) == 0) bytes.truncate(at);
                    break;
                default:
                    bytes.insert(at, '\0');
                    break;
            }
        }
        // Now and then the whole file as UTF-16, as phones save it.
        if (below(16) == 0) bytes = vt::test::asUtf16(bytes, below(2) == 0);
    }

  private:
    QRandomGenerator random_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = argument(args, "--seconds", QStringLiteral("60")).toInt();
    const quint32 seed = argument(args, "--seed", QStringLiteral("1")).toUInt();
    const QString work = argument(args, "--work");
    const QString fixtures = argument(args, "--fixtures");
    const int hangSeconds = argument(args, "--hang-seconds", QStringLiteral("20")).toInt();
    if (work.isEmpty() || fixtures.isEmpty()) {
        std::fprintf(stderr,
                     "usage: vt_fuzz_vcard --seconds N --seed S --work DIR --fixtures DIR "
                     "[--hang-seconds N]\n");
        return 2;
    }
    std::vector<QByteArray> seeds;
    for (const QString& name : QDir(fixtures).entryList({QStringLiteral("*.vcf")}, QDir::Files))
        seeds.push_back(readAll(QDir(fixtures).filePath(name)));
    if (seeds.empty()) {
        std::fprintf(stderr, "no .vcf files in %s\n", qPrintable(fixtures));
        return 2;
    }

    QDir().mkpath(work);
    Mutator mutator(seed);
    QElapsedTimer clock;
    clock.start();
    long long survived = 0, cards = 0;
    const QString progress = QDir(work).filePath(QStringLiteral("survived"));
    const QString input = QDir(work).filePath(QStringLiteral("input.vcf"));
    while (clock.elapsed() < seconds * 1000LL) {
        QByteArray bytes = seeds[mutator.below(static_cast<quint32>(seeds.size()))];
        mutator.mutate(bytes);
        // The input goes to a fixed name first, so that it outlives a crash.
        writeAll(input, bytes);
        alarm(static_cast<unsigned>(hangSeconds));
        const vt::test::VcardWalk walk = vt::test::walkVcard(bytes);
        alarm(0);
        if (!walk.fault.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(walk.fault));
            std::abort();
        }
        ++survived;
        cards += walk.cards;
        writeAll(progress, QByteArray::number(survived));
    }
    writeAll(progress, QByteArray::number(survived));
    std::printf("vcard: %lld inputs survived (%lld cards read)\n", survived, cards);
    return 0;
}
