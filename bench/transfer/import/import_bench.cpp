// Delimited import benchmark helper: times the import as the program runs it (short
// transactions), or the one-commit-per-record reading (every record its own number
// allocation and Update outside any transaction), on a fresh database in DIR.
//
//   import_bench import DIR FILE             the whole file through Import_Delimited
//   import_bench percommit DIR FILE N        the first N lines, one commit per record
//
// Prints the seconds taken and the records stored. See run.sh.

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "platform/engine.h"
#include "platform/ui.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/schema.h"
#include "store/station.h"
#include "transfer/import.h"
#include "transfer/text_file.h"

using namespace vt;

namespace {

// The mapping of a file that holds every Records column in table order.
QStringList allColumnsMapping() {
    QStringList m = {kDiscardField,
                     "Title",
                     "First Name",
                     "Surname",
                     "Initials",
                     "Address Line 1",
                     "Address Line 2",
                     "Address Line 3",
                     "Town",
                     "County",
                     "Postcode",
                     "Country",
                     "Telephone",
                     "Fax",
                     "Mobile Telephone",
                     "Company Name",
                     "Company Telephone",
                     "Comments",
                     kDiscardField};
    for (int i = 0; i < 10; ++i) m << kDiscardField;
    return m;
}

bool openFresh(Station& s, const QString& dir) {
    s.settings.networkPath = dir.endsWith(u'/') ? dir : dir + u'/';
    createDatabaseFile(s, createFormFields({}));
    return Open_Database(s) == OpenResult::Opened && s.records;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: import_bench import|percommit DIR FILE [N]\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const QString file = QString::fromLocal8Bit(argv[3]);
    ScriptedUi ui;
    Station s(ui);
    s.userLockTag = QStringLiteral("BENCH");
    if (!openFresh(s, dir)) {
        std::fprintf(stderr, "cannot create the database in %s\n", argv[2]);
        return 1;
    }
    const QStringList mapping = allColumnsMapping();
    QElapsedTimer t;
    long long stored = 0;
    if (mode == QLatin1String("import")) {
        t.start();
        stored =
            Import_Delimited(s, file, mapping, QStringLiteral(","), QStringLiteral("\"")).imported;
    } else {
        const long long n = argc > 4 ? std::atoll(argv[4]) : 5000;
        TextLineReader reader;
        if (!reader.Open(file)) return 1;
        auto rs =
            s.db->OpenRecordset(QStringLiteral("SELECT * FROM Records WHERE Record_Number = 0"));
        const QStringList columns = rs->Columns();
        t.start();
        QString line;
        while (stored < n && reader.ReadLine(line)) {
            const QStringList v =
                splitDelimitedLine(line, u',', QStringLiteral("\""), int(mapping.size()));
            QString number = QStringLiteral("0");
            Allocate_Record_Number(s, number);
            rs->AddNew();
            rs->SetField(QStringLiteral("Record_Number"), number);
            for (int i = 1; i < 18; ++i) rs->SetField(columns[i], v[i]);
            rs->Update();
            ++stored;
        }
    }
    std::printf("%.3f s, %lld records\n", double(t.nsecsElapsed()) / 1e9, stored);
    return 0;
}
