// A bounded random-mutation fuzzer for the delimited reader: each input is one of the
// delimited fixtures with bytes changed, cut, repeated or added (quotes, delimiters, line
// ends, NUL and bytes that are no UTF-8 favoured), written to a fixed name in the work
// folder before it is read, so that run.sh keeps the input that ended the process. A walk
// that hangs is stopped by an alarm; one that breaks what must hold aborts.
//
//   vt_fuzz_delimited --family delimited --seconds N --seed S --work DIR --fixtures DIR
//
// It prints how many inputs it read.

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

#include "fuzz/delimited_walk.h"
#include "fuzz/driver_files.h"

namespace {

using vt::fuzz::argument;
using vt::fuzz::readAll;
using vt::fuzz::writeAll;

void mutate(QRandomGenerator& rng, QByteArray& bytes) {
    static const char kHot[] = {'"', '"', ',', ';', '\t', '\r', '\n', '\0', '\'', ' '};
    const int count = 1 + int(rng.bounded(8));
    for (int i = 0; i < count; ++i) {
        const auto at = qsizetype(rng.bounded(quint32(bytes.size() + 1)));
        switch (rng.bounded(8)) {
            case 0:
            case 1:
                bytes.insert(at, kHot[rng.bounded(quint32(sizeof kHot))]);
                break;
            case 2:
                if (at < bytes.size()) bytes[at] = kHot[rng.bounded(quint32(sizeof kHot))];
                break;
            case 3:
                if (at < bytes.size()) bytes[at] = char(rng.bounded(256));
                break;
            case 4:
                if (at < bytes.size()) bytes.remove(at, 1 + qsizetype(rng.bounded(16)));
                break;
            case 5: {
                // A stretch of the file again: long files, many records, repeated quotes.
                const qsizetype from = bytes.isEmpty() ? 0 : rng.bounded(quint32(bytes.size()));
                const QByteArray piece = bytes.mid(from, 1 + qsizetype(rng.bounded(256)));
                const int times = 1 + int(rng.bounded(rng.bounded(4) == 0 ? 2000 : 4));
                bytes.insert(at, piece.repeated(times));
                break;
            }
            case 6:
                if (rng.bounded(4) == 0) bytes.truncate(at);
                break;
            default:
                bytes.insert(at, QByteArray("\xEF\xBB\xBF\xC3\xA9\x80\xFF").mid(rng.bounded(7), 2));
                break;
        }
    }
}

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
                     "usage: vt_fuzz_delimited [--family delimited] --seconds N --seed S "
                     "--work DIR --fixtures DIR [--hang-seconds N]\n");
        return 2;
    }
    std::vector<QByteArray> seeds;
    for (const QString& name : QDir(fixtures).entryList(
             {QStringLiteral("*.csv"), QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        seeds.push_back(readAll(QDir(fixtures).filePath(name)));
    if (seeds.empty()) {
        std::fprintf(stderr, "no delimited fixtures in %s\n", qPrintable(fixtures));
        return 2;
    }

    QDir().mkpath(work);
    QRandomGenerator rng(seed);
    QElapsedTimer clock;
    clock.start();
    long long survived = 0, records = 0;
    const QString input = QDir(work).filePath(QStringLiteral("input.csv"));
    const QString progress = QDir(work).filePath(QStringLiteral("survived"));
    static const char kDelimiters[] = {',', ';', '\t', '"'};
    static const char* const kQuotes[] = {"\"", "\"", "'", ""};
    while (clock.elapsed() < seconds * 1000LL) {
        QByteArray bytes = seeds[rng.bounded(quint32(seeds.size()))];
        mutate(rng, bytes);
        writeAll(input, bytes);
        const QChar d = QLatin1Char(kDelimiters[rng.bounded(4)]);
        const QString q = QLatin1String(kQuotes[rng.bounded(4)]);
        const int count = int(rng.bounded(24));
        alarm(static_cast<unsigned>(hangSeconds));
        const vt::test::DelimitedWalk walk = vt::test::walkDelimited(input, d, q, count);
        alarm(0);
        if (!walk.broken.isEmpty()) {
            std::fprintf(stderr, "ERROR: %s (delimiter %d, quote \"%s\", %d entries)\n",
                         qPrintable(walk.broken), d.unicode(), qPrintable(q), count);
            std::abort();
        }
        ++survived;
        records += walk.records;
        writeAll(progress, QByteArray::number(survived));
    }
    writeAll(progress, QByteArray::number(survived));
    std::printf("delimited: %lld inputs survived (%lld records read)\n", survived, records);
    return 0;
}
