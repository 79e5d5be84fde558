// A bounded random-mutation fuzzer for the external readers. Each input is a fixture with
// bytes changed, cut or added (and its memo file too, now and then), written to fixed
// names in the work folder before it is read: when a reader crashes the process, the
// input that did it is still there for run.sh to keep. A reader that hangs is stopped by
// an alarm, which kills the process the same way.
//
//   vt_fuzz_external --family access|paradox|dbf --seconds N --seed S --work DIR --fixtures DIR
//
// It prints how many inputs it read without crashing.

#include <unistd.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/driver_files.h"
#include "fuzz/external_walk.h"

namespace {

using vt::fuzz::argument;
using vt::fuzz::readAll;
using vt::fuzz::writeAll;

using vt::test::OpenExternal;

// File names are relative to the folder given by --fixtures; main reads both files into memory
// before the first round.
struct Seed {
    const char* file;
    const char* companion;  // a memo file read with it, or null
};

// One kind of external source: the function that opens it, the fixtures to start from and the two
// sizes that steer Mutator::position.
struct Family {
    const char* name;
    OpenExternal open;
    std::vector<Seed> seeds;
    int hotBytes;  // where the structure lives: mutations favour the first bytes
    // Must not be zero, since position() divides by it.
    int pageSize;  // mutations also favour the start of each page or block
};

const std::vector<Family>& families() {
    // Built on the first call and kept until the process ends, so the pointer in main and the
    // reference in Mutator stay valid.
    static const std::vector<Family> table = {
        {"access",
         vt::openAccessSource,
         {{"jet3-employees.mdb", nullptr}, {"jet4-actors.mdb", nullptr}},
         3 * 4096,
         2048},
        {"paradox",
         vt::openParadoxSource,
         {{"paradox7-customer.db", "paradox7-customer.mb"},
          {"paradox7-contacts.db", nullptr},
          {"paradox3-states.db", nullptr}},
         0x400,
         0x400},
        {"dbf",
         vt::openDbfSource,
         {{"dbase3-people.dbf", nullptr},
          {"dbase3-memo.dbf", "dbase3-memo.dbt"},
          {"dbase4-memo.dbf", "dbase4-memo.dbt"},
          {"foxpro2-notes.dbf", "foxpro2-notes.fpt"},
          {"vfp-contacts.dbf", "vfp-contacts.fpt"}},
         0x200,
         0x200},
    };
    return table;
}

// Makes every random choice of the run from one generator, so the same seed and fixtures give the
// same sequence of inputs. How far the sequence gets depends on the time allowed.
class Mutator {
  public:
    Mutator(quint32 seed, const Family& family) : random_(seed), family_(family) {}

    // A number from 0 to n - 1, or 0 when n is 0, in which case nothing is drawn from the
    // generator.
    quint32 below(quint32 n) { return n == 0 ? 0 : random_.bounded(n); }

    // Chooses one of three ways with equal chance: near the start of the file, near the start of a
    // page, or anywhere. For a non-empty buffer the result is a valid index; for an empty one it
    // is 0, which callers must not use.
    qsizetype position(const QByteArray& bytes) {
        const auto size = static_cast<quint32>(bytes.size());
        switch (below(3)) {
            case 0:
                return below(std::min<quint32>(size, static_cast<quint32>(family_.hotBytes)));
            case 1: {
                // The extra one counts a partial last page. When the size is an exact multiple, it
                // names a page past the end: 4096 bytes in pages of 2048 give 3, and page 2 starts
                // at 4096, which the clamp below brings back to 4095.
                const quint32 pages = size / static_cast<quint32>(family_.pageSize) + 1;
                return std::min<qsizetype>(
                    static_cast<qsizetype>(below(pages)) * family_.pageSize + below(64),
                    std::max<qsizetype>(0, bytes.size() - 1));
            }
            default:
                return below(size);
        }
    }

    void mutate(QByteArray& bytes) {
        const int count = 1 + static_cast<int>(below(8));
        // Emptiness is checked before each change because a truncation at 0 can leave nothing to
        // index.
        for (int i = 0; i < count && !bytes.isEmpty(); ++i) {
            const qsizetype at = position(bytes);
            switch (below(10)) {
                case 0:
                case 1:
                    // Flips a single bit: 0x03 with bit 2 chosen becomes 0x07.
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                    break;
                case 2:
                case 3: {
                    static const unsigned char values[] = {0, 1, 2, 0x7f, 0x80, 0xfe, 0xff};
                    // One time in three any byte, otherwise one from the edges of the signed and
                    // unsigned ranges.
                    bytes[at] = static_cast<char>(below(3) == 0 ? below(256)
                                                                : values[below(sizeof values)]);
                    break;
                }
                case 4:
                case 5: {
                    static const quint32 values[] = {0,          1,          0xff,      0x100,
                                                     0x7fff,     0x8000,     0xffff,    0x10000,
                                                     0x7fffffff, 0x80000000, 0xffffffff};
                    // The bound 11 is the length of the table above and must change with it.
                    quint32 value = below(3) == 0 ? random_.generate() : values[below(11)];
                    const int width = below(2) == 0 ? 2 : 4;
                    // Writes the low byte first, so 0x100 at width 2 becomes 00 01. At the end of
                    // the buffer the rest of the value is dropped, and the size never grows.
                    for (int b = 0; b < width && at + b < bytes.size(); ++b, value >>= 8)
                        bytes[at + b] = static_cast<char>(value & 0xff);
                    break;
                }
                case 6: {
                    // Copy a stretch from elsewhere in the file over this place.
                    const qsizetype from = below(static_cast<quint32>(bytes.size()));
                    // Limited by what remains after both the source and the target, so the copy
                    // stays inside the buffer and the file keeps its size.
                    const qsizetype length =
                        std::min<qsizetype>({static_cast<qsizetype>(1 + below(64)),
                                             bytes.size() - from, bytes.size() - at});
                    // The two stretches may overlap, which memcpy does not allow.
                    std::memmove(bytes.data() + at, bytes.constData() + from,
                                 static_cast<std::size_t>(length));
                    break;
                }
                case 7:
                    // Later changes in the same call work on the shortened file.
                    if (below(3) == 0) bytes.truncate(at);
                    break;
                case 8:
                    if (below(3) == 0) {
                        QByteArray tail(static_cast<qsizetype>(1 + below(8192)), '\0');
                        for (auto& c : tail) c = static_cast<char>(below(256));
                        bytes.append(tail);
                    }
                    break;
                default:
                    bytes[at] = '\0';
                    break;
            }
        }
    }

  private:
    QRandomGenerator random_;
    // Not owned; the family must outlive the mutator.
    const Family& family_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString familyName = argument(args, "--family");
    const int seconds = argument(args, "--seconds", QStringLiteral("60")).toInt();
    const quint32 seed = argument(args, "--seed", QStringLiteral("1")).toUInt();
    const QString work = argument(args, "--work");
    const QString fixtures = argument(args, "--fixtures");
    const int hangSeconds = argument(args, "--hang-seconds", QStringLiteral("20")).toInt();
    const Family* family = nullptr;
    for (const Family& f : families())
        if (familyName == QLatin1String(f.name)) family = &f;
    if (!family || work.isEmpty() || fixtures.isEmpty()) {
        std::fprintf(stderr,
                     "usage: vt_fuzz_external --family access|paradox|dbf --seconds N --seed S "
                     "--work DIR --fixtures DIR [--hang-seconds N]\n");
        return 2;
    }

    // A fixture held in memory, so that each round starts again from unchanged bytes.
    struct Loaded {
        QString suffix;
        // Stays empty when the fixture has no memo file; the main loop goes by this to decide
        // whether to write one.
        QString companionSuffix;
        QByteArray bytes;
        QByteArray companion;
    };
    std::vector<Loaded> seeds;
    for (const Seed& s : family->seeds) {
        Loaded loaded;
        loaded.suffix = QFileInfo(QLatin1String(s.file)).suffix();
        loaded.bytes = readAll(QDir(fixtures).filePath(QLatin1String(s.file)));
        if (s.companion) {
            loaded.companionSuffix = QFileInfo(QLatin1String(s.companion)).suffix();
            loaded.companion = readAll(QDir(fixtures).filePath(QLatin1String(s.companion)));
        }
        seeds.push_back(std::move(loaded));
    }

    QDir().mkpath(work);
    Mutator mutator(seed, *family);
    QElapsedTimer clock;
    clock.start();
    long long survived = 0;
    long long opened = 0;
    long long rows = 0;
    const QString progress = QDir(work).filePath(QStringLiteral("survived"));
    // The clock is read only between rounds, so a run can go over its time by the length of its
    // last round.
    while (clock.elapsed() < seconds * 1000LL) {
        const Loaded& base = seeds[mutator.below(static_cast<quint32>(seeds.size()))];
        // These copies share their data with the fixture until mutate() writes to them, which
        // detaches them and leaves the fixture as it was.
        QByteArray bytes = base.bytes;
        QByteArray companion = base.companion;
        // With a memo file, one round in four changes that file alone. Of the other three
        // quarters, a quarter change both, so the memo file is changed in 1/4 + 3/16 = 7/16 of
        // rounds.
        const bool companionOnly = !companion.isEmpty() && mutator.below(4) == 0;
        if (!companionOnly) mutator.mutate(bytes);
        if (!companion.isEmpty() && (companionOnly || mutator.below(4) == 0))
            mutator.mutate(companion);
        // The input goes to fixed names first, so that it outlives a crash.
        const QString input = QDir(work).filePath(QStringLiteral("input.") + base.suffix);
        writeAll(input, bytes);
        // The memo file has the same base name as the main one and differs only in its suffix.
        const QString companionPath =
            QDir(work).filePath(QStringLiteral("input.") + base.companionSuffix);
        if (!base.companionSuffix.isEmpty())
            writeAll(companionPath, companion);
        else
            QFile::remove(QDir(work).filePath(QStringLiteral("input.mb")));

        // Unhandled, SIGALRM ends the process, leaving the input on disk. A --hang-seconds of 0
        // sets no alarm at all.
        alarm(static_cast<unsigned>(hangSeconds));
        const vt::test::ExternalWalk walk = vt::test::walkExternal(family->open, input);
        alarm(0);
        // Too many rows count as a reader that never ends. A walk that merely failed is accepted,
        // since a damaged file may rightly be refused.
        if (walk.rowsBeyondCap) {
            std::fprintf(stderr, "a walk did not end\n");
            std::abort();
        }
        // Counts inputs that could not be opened as well; opened tells how many got further.
        ++survived;
        opened += walk.opened;
        rows += walk.rows;
        // Rewritten after each round, so the count is still there if the next input ends the
        // process.
        writeAll(progress, QByteArray::number(survived));
    }
    // Also leaves a count of 0 when the time allowed no round at all.
    writeAll(progress, QByteArray::number(survived));
    std::printf("%s: %lld inputs survived (%lld opened, %lld rows read)\n", family->name, survived,
                opened, rows);
    return 0;
}
