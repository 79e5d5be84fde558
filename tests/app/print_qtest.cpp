#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

#include "app/gui/main_window.h"
#include "app/gui/print_dialogs.h"
#include "find_widget.h"
#include "output/print_page.h"
#include "platform/test_util.h"
#include "station_fixture.h"

using namespace vt;

namespace {

QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return QStringLiteral("(unreadable)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The dialogs as a person would answer them: each records that it was shown; the print
// dialog is accepted (pointed at `pdf` when set, as "Print to File (PDF)" does) or cancelled.
struct Dialogs {
    QStringList printers = {QStringLiteral("Office")};
    bool accept = true;
    QString pdf;
    int printShown = 0, previewShown = 0;
    bool pdfWhenShown = false;

    PrintDialogs hooks() {
        PrintDialogs d;
        d.printers = [this] { return printers; };
        d.print = [this](QPrinter& printer, QWidget*) {
            ++printShown;
            pdfWhenShown = printer.outputFormat() == QPrinter::PdfFormat;
            if (accept && !pdf.isEmpty()) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
            }
            return accept;
        };
        d.preview = [this](QPrinter& printer, QWidget*,
                           const std::function<void(QPrinter*)>& paint) {
            ++previewShown;
            // The preview's Print button: the pages go to the printer chosen there.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            paint(&printer);
        };
        return d;
    }
};

struct Env {
    QByteArray name;
    Env(const char* n, const QString& value) : name(n) { qputenv(n, value.toUtf8()); }
    ~Env() { qunsetenv(name.constData()); }
};

}  // namespace

class PrintTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { qunsetenv("VANTROPE_PRINT_TO"); }

    void printDialogPrintsToTheChosenPdfAndCancelPrintsNothing() {
        test::SharedFolder folder;
        ScriptedUi ui;
        Station s(ui);
        s.buffer.text[kSurnameBox] = QStringLiteral("Smith");
        Dialogs d;
        d.pdf = folder.path(QStringLiteral("chosen.pdf"));
        d.accept = false;
        printFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.printShown, 1);
        QVERIFY(!QFile::exists(d.pdf));
        QVERIFY(ui.said.empty());

        d.accept = true;
        printFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.printShown, 2);
        QVERIFY(ui.said.empty());
        QVERIFY2(pdfText(d.pdf).contains(QStringLiteral("VANTROPE RECORD LISTING")),
                 qPrintable(pdfText(d.pdf)));
        QVERIFY(pdfText(d.pdf).contains(QStringLiteral("Smith")));
    }

    void anEmptyRecordIsRefusedBeforeAnyDialog() {
        ScriptedUi ui;
        Station s(ui);
        Dialogs d;
        printFromWindow(s, nullptr, d.hooks());
        previewFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.printShown + d.previewShown, 0);
        QCOMPARE(int(ui.said.size()), 2);
        for (const auto& said : ui.said) {
            QCOMPARE(said.text, QStringLiteral("There Is No Detail To Print"));
            QCOMPARE(int(said.icon), int(Icon::Exclamation));
        }
    }

    // No printer: the person is told, and may print to a PDF file instead or leave it.
    void noPrinterSaysSoAndOffersAPdfFile() {
        test::SharedFolder folder;
        ScriptedUi ui;
        Station s(ui);
        s.buffer.text[kSurnameBox] = QStringLiteral("Smith");
        Dialogs d;
        d.printers.clear();
        d.pdf = folder.path(QStringLiteral("instead.pdf"));
        ui.SetNextAnswers({Answer::No});
        printFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.printShown, 0);
        QCOMPARE(ui.LastText(), kNoPrinter);
        QCOMPARE(int(ui.said.back().buttons), int(Buttons::YesNo));

        ui.SetNextAnswers({Answer::Yes});
        printFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.printShown, 1);
        QVERIFY(d.pdfWhenShown);
        QVERIFY(pdfText(d.pdf).contains(QStringLiteral("Smith")));
        QCOMPARE(s.buffer.text[kSurnameBox], QStringLiteral("Smith"));
    }

    void aPrinterThatFailsIsReportedAndNothingElseChanges() {
        test::SharedFolder folder;
        ScriptedUi ui;
        Station s(ui);
        s.buffer.text[kSurnameBox] = QStringLiteral("Smith");
        Dialogs d;
        d.pdf = folder.path(QStringLiteral("gone/record.pdf"));
        printFromWindow(s, nullptr, d.hooks());
        QCOMPARE(int(ui.said.size()), 1);
        QCOMPARE(ui.LastText(), printFailedMessage(d.pdf));
        previewFromWindow(s, nullptr, d.hooks());
        QCOMPARE(int(ui.said.size()), 2);
        QCOMPARE(ui.LastText(), printFailedMessage(d.pdf));
        QCOMPARE(s.buffer.text[kSurnameBox], QStringLiteral("Smith"));
        QVERIFY(!ui.Busy());
    }

    void previewShowsAndPrintsTheRecordAsItWasWhenOpened() {
        test::SharedFolder folder;
        ScriptedUi ui;
        Station s(ui);
        s.buffer.text[kCompanyNameBox] = QStringLiteral("Acme");
        Dialogs d;
        d.pdf = folder.path(QStringLiteral("preview.pdf"));
        previewFromWindow(s, nullptr, d.hooks());
        QCOMPARE(d.previewShown, 1);
        QCOMPARE(d.printShown, 0);
        QVERIFY(ui.said.empty());
        QVERIFY(pdfText(d.pdf).contains(QStringLiteral("Acme")));
    }

    // The open database, its journal, a link to it, a pipe: the print dialog's file, the
    // preview's and the one VANTROPE_PRINT_TO names are refused as an export's file is,
    // and nothing is written (a pipe without a reader used to freeze the window).
    void printingOverTheDatabaseOrIntoAPipeIsRefused() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        test::TestStation st(folder, QStringLiteral("ALICE"));
        QVERIFY(st.Open());
        st.ui.SetBusy(false);
        st->buffer.text[kSurnameBox] = QStringLiteral("Smith");
        const QString db = folder.path();
        const QString fifo = folder.path(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString link = folder.path(QStringLiteral("record.pdf"));
        QVERIFY(QFile::link(db, link));
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        for (const QString& target : {db, QString(db + QStringLiteral("-journal")), link, fifo}) {
            Dialogs d;
            d.pdf = target;
            st.ui.said.clear();
            printFromWindow(st.station, nullptr, d.hooks());
            previewFromWindow(st.station, nullptr, d.hooks());
            {
                Env to("VANTROPE_PRINT_TO", target);
                printFromWindow(st.station, nullptr, d.hooks());
            }
            QCOMPARE(int(st.ui.said.size()), 3);
            for (const auto& said : st.ui.said)
                QCOMPARE(said.text, QStringLiteral("Unable To Open File Or Invalid File Name"));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
        QVERIFY(!QFile::exists(db + QStringLiteral("-journal")));
    }

    // Qt's own dialogs, closed as a person closes them: nothing printed, nothing said but the
    // no-printer question where the system has no printer.
    void closingQtsDialogsPrintsNothing() {
        test::SharedFolder folder;
        Env home("HOME", folder.dir.path());
        ScriptedUi ui;
        Station s(ui);
        s.buffer.text[kSurnameBox] = QStringLiteral("Smith");
        ui.defaultAnswer = Answer::Yes;
        QTimer closer;
        int closed = 0;
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++closed;
                w->close();
            }
        });
        closer.start(50);
        const PrintDialogs standard = PrintDialogs::Standard();
        const bool noPrinter = standard.printers().isEmpty();
        printFromWindow(s, nullptr, standard);
        previewFromWindow(s, nullptr, standard);
        QCOMPARE(closed, 2);
        QCOMPARE(int(ui.said.size()), noPrinter ? 1 : 0);
        if (noPrinter) QCOMPARE(ui.LastText(), kNoPrinter);
        QVERIFY(QDir(folder.dir.path()).entryList(QDir::Files).isEmpty());
    }

    // The window's menu entries: with VANTROPE_PRINT_TO the page goes to that file, what the
    // boxes show (typed, unsaved) included, with no dialog and no save offer.
    void menuEntriesPrintTheBoxesIntoTheNamedFile() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            seed.Add({{kSurnameBox, QStringLiteral("Smith")}, {kTitleBox, QStringLiteral("Mr")}});
        }
        test::TestStation st(folder, QStringLiteral("ALICE"));
        MainWindow window(st.station, st.ui);
        window.exitProgram = [](int) {};
        QVERIFY(window.StartUp());
        window.show();
        auto* surname = test::widget<QLineEdit>(window, QStringLiteral("Text4"));
        QTest::keyClicks(surname, QStringLiteral("son"));
        QCOMPARE(st->buffer.text[kSurnameBox], QStringLiteral("Smithson"));

        const QString file = folder.path(QStringLiteral("menu.pdf"));
        Env to("VANTROPE_PRINT_TO", file);
        auto* print = test::widget<QAction>(window, QStringLiteral("AddressMenu5"));
        QVERIFY(print->isEnabled());
        print->trigger();
        QVERIFY2(pdfText(file).contains(QStringLiteral("Mr Smithson")), qPrintable(pdfText(file)));
        QVERIFY(st.ui.said.empty());
        QVERIFY(st->recordLocked);  // still being edited: no save offer, no release

        QFile::remove(file);
        auto* preview = test::widget<QAction>(window, QStringLiteral("PrintPreview"));
        QCOMPARE(preview->text(), QStringLiteral("Print Pre&view"));
        preview->trigger();
        QVERIFY(pdfText(file).contains(QStringLiteral("Mr Smithson")));
        QVERIFY(st.ui.said.empty());
    }
};

QTEST_MAIN(PrintTest)
#include "print_qtest.moc"
