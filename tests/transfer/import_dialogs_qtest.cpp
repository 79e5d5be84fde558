#include <QDir>
#include <QFile>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/gui/import_dialogs.h"
#include "station_fixture.h"
#include "transfer/import.h"
#include "transfer/import_external.h"

namespace vt {

// The four import dialogs offscreen, each on a real database file.
class ImportDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SharedFolder> folder;
    std::unique_ptr<test::TestStation> st;
    ScriptedUi& ui() { return st->ui; }
    Station& s() { return st->station; }
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(folder->path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return folder->path(name);
    }
    QString recordCount() {
        s().header.Refresh();
        return s().header.label21;
    }
    static void select(QListWidget* list, const QString& text) {
        const auto items = list->findItems(text, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        items.first()->setSelected(true);
    }

  private Q_SLOTS:
    void init() {
        folder = std::make_unique<test::SharedFolder>();
        test::CreateDatabase(*folder);
        st = std::make_unique<test::TestStation>(*folder, QStringLiteral("ME"));
        QVERIFY(st->Open());
        ui().SetBusy(false);
    }
    void cleanup() {
        st.reset();
        folder.reset();
    }

    void externalDialogMapsAndImports() {
        const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
        ImportDialog d(nullptr, s());
        std::optional<ExternalHandOver> handed;
        d.showExternal = [&](ExternalHandOver& h, const QString&) { handed = h; };
        d.Text1->setText(people);
        d.Combo1->setCurrentText(QStringLiteral("dBASE III"));
        d.Command2->click();
        QVERIFY(handed.has_value());
        QCOMPARE(d.result(), int(QDialog::Accepted));

        ImportExternalDialog e(nullptr, s(), *handed, people);
        QCOMPARE(e.windowTitle(), QStringLiteral("Import From External Database"));
        QVERIFY(e.Label18->isHidden() && e.Combo1->isHidden());
        QVERIFY(!e.Label22->isHidden() && !e.Text1->isHidden());
        QCOMPARE(e.Label22->text(), QStringLiteral("Table to import data from"));
        QCOMPARE(e.Text1->text(), QStringLiteral("dbase3-people"));
        QVERIFY(!e.Text1->isEnabled());
        QCOMPARE(e.captions[8]->text(), QStringLiteral("Town"));
        QCOMPARE(e.captions[9]->text(), QStringLiteral("County"));
        QCOMPARE(e.captions[13]->text(), QStringLiteral("Facsimile"));
        QCOMPARE(e.Label20->text(), QStringLiteral("Number Of Records Imported To Database"));
        QCOMPARE(e.Label19->text(), QStringLiteral("0"));
        for (int n = 2; n <= 19; ++n) {
            QCOMPARE(e.Combo(n)->count(), 2);
            QCOMPARE(e.Combo(n)->currentText(), QString());
        }
        // Typing is dropped; a choice comes from the list.
        QTest::keyClicks(e.Combo(4)->lineEdit(), QStringLiteral("NAME"));
        QCOMPARE(e.Combo(4)->currentText(), QString());
        e.Combo(4)->setCurrentIndex(0);  // Surname from NAME
        e.Command1->click();
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported OK"));
        QCOMPARE(e.Label19->text(), QStringLiteral("2"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
        QCOMPARE(e.result(), int(QDialog::Accepted));
    }

    void externalDialogTableListRefillsTheMappingLists() {
        const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
        ExternalHandOver h;
        h.source = openDbfSource(people, nullptr);
        QVERIFY(h.source);
        h.tableList = true;
        h.tables = {QStringLiteral("dbase3-people")};
        h.table = h.tables.first();
        ImportExternalDialog e(nullptr, s(), h, people);
        QVERIFY(!e.Label18->isHidden() && !e.Combo1->isHidden());
        QVERIFY(e.Label22->isHidden() && e.Text1->isHidden());
        QCOMPARE(e.Label18->text(), QStringLiteral("Select the table to import records from"));
        QCOMPARE(e.Combo1->currentText(), QStringLiteral("dbase3-people"));
        e.Combo(3)->setCurrentIndex(1);
        // Another table (here one the source does not have) empties every list.
        e.Combo1->setCurrentText(QStringLiteral("other"));
        for (int n = 2; n <= 19; ++n) QCOMPARE(e.Combo(n)->count(), 0);
        e.Combo1->setCurrentIndex(0);
        QCOMPARE(e.Combo(3)->count(), 2);
        QCOMPARE(e.Combo(3)->currentText(), QString());
        e.Command2->click();
        QCOMPARE(e.result(), int(QDialog::Rejected));
        QCOMPARE(recordCount(), QStringLiteral("0"));
    }

    void importDialogChecksAndHandsOver() {
        ImportDialog d(nullptr, s());
        QString fixed, delimited;
        d.showFixed = [&](const QString& f) { fixed = f; };
        d.showDelimited = [&](const QString& f) { delimited = f; };
        QCOMPARE(d.windowTitle(), QStringLiteral("Import Data"));
        QCOMPARE(d.Combo1->currentText(), kFixedLengthFormat);
        QTest::keyClicks(d.Combo1->lineEdit(), QStringLiteral("xyz"));
        QCOMPARE(d.Combo1->currentText(), kFixedLengthFormat);

        d.Command2->click();
        QCOMPARE(ui().LastText(), kNoImportFileMessage);
        QCOMPARE(d.result(), int(QDialog::Rejected));

        const QString missing = folder->path(QStringLiteral("none.txt"));
        d.Text1->setText(missing);
        d.Command2->click();
        QCOMPARE(ui().LastText(), unableToOpenMessage(missing));
        QVERIFY(fixed.isEmpty());

        // Browse: the chooser's request, the name, and the extension rule.
        const QString dbf = file(QStringLiteral("addr.dbf"), "x");
        ui().SetNextFile(dbf);
        d.Command1->click();
        QCOMPARE(ui().fileRequests.back().title, kImportChooserTitle);
        QCOMPARE(d.Text1->text(), dbf);
        QCOMPARE(d.Combo1->currentText(), QStringLiteral("dBASE IV"));

        const QString csv = file(QStringLiteral("a.csv"), "a\n");
        d.Text1->setText(csv);
        d.Combo1->setCurrentText(kTextDelimitedFormat);
        d.Command2->click();
        QCOMPARE(delimited, csv);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!ui().Busy());
    }

    void delimitedDialogMapsAndImports() {
        const QString csv = file(QStringLiteral("a.csv"), "\"Smith, J\",Leeds\nJones,York\n");
        ImportDelimitedDialog d(nullptr, s(), csv);
        QCOMPARE(d.Label6->text(), csv);
        QCOMPARE(d.Text1->text(), QStringLiteral(","));
        QCOMPARE(d.Text2->text(), QStringLiteral("\""));
        select(d.List1, QStringLiteral("Surname"));
        select(d.List1, QStringLiteral("Comments"));
        d.Command1->click();
        select(d.List1, QStringLiteral("Surname"));  // mapped already: not again
        select(d.List1, QStringLiteral("Town"));
        d.Command1->click();
        QCOMPARE(d.Mapping(),
                 (QStringList{"Field 01 - Surname", "Field 02 - Comments", "Field 03 - Town"}));
        d.List2->setCurrentRow(1);
        d.Command2->click();
        QCOMPARE(d.Mapping(), (QStringList{"Field 01 - Surname", "Field 02 - Town"}));
        d.Command4->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.Label4->text(), QStringLiteral("2"));
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
    }

    void fixedDialogBuildsLayoutAndChecksLengths() {
        const QString dat = file(QStringLiteral("f.dat"), "Smith     Jo\nJones     Al\n");
        ImportFixedDialog d(nullptr, s(), dat);
        QStringList widths = {QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("1")};
        QStringList asked;
        d.askWidth = [&](const QString& target) {
            asked << target;
            return widths.takeFirst();
        };
        d.AddTarget(QStringLiteral("Surname"));
        d.AddTarget(QStringLiteral("Surname"));
        QCOMPARE(ui().LastText(), kAlreadySelectedMessage);
        d.AddTarget(QStringLiteral("First Name"));
        QCOMPARE(asked, (QStringList{"Surname", "First Name"}));

        d.Text1->setText(QStringLiteral("abc"));
        d.Command1->click();
        QCOMPARE(ui().LastText(), kRecordLengthNumericMessage);
        QCOMPARE(d.Text1->text(), QString());
        d.Text1->setText(QStringLiteral("13"));
        d.Command1->click();
        QCOMPARE(ui().LastText(), kLengthsDifferMessage);
        QVERIFY(d.Command1->isEnabled());
        QCOMPARE(d.result(), int(QDialog::Rejected));

        d.AddTarget(kDiscard);  // the line feed
        QCOMPARE(d.Layout().last(), QStringLiteral("3\t{Discard}\t1"));
        d.Command1->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
        QCOMPARE(d.Label4->text(), QStringLiteral("2"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
    }

    static QStringList headings(const QTableWidget* t) {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeaderItem(c)->text();
        return out;
    }
    static QStringList column(const QTableWidget* t, int c) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : "");
        return out;
    }

    // The preview shows the first records split as the import splits them, each value
    // under the target it goes to, and follows the mapping, the delimiters and the header
    // box. The column names offer the first mapping.
    void delimitedPreviewFollowsTheMapping() {
        const QString csv = file(QStringLiteral("p.csv"),
                                 "Last Name,Given Name,Postcode\n\"Smith, J\",John,LS1 1AA\n"
                                 "Jones,Mary,YO1 7HH\n");
        ImportDelimitedDialog d(nullptr, s(), csv);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!d.Check1->isChecked());
        QCOMPARE(d.Check1->text(), QStringLiteral("First line holds column names"));
        QCOMPARE(d.Preview->rowCount(), 3);
        QCOMPARE(headings(d.Preview), QStringList(3, kNotImportedHeading));
        select(d.List1, QStringLiteral("Postcode"));
        d.Command1->click();
        QCOMPARE(headings(d.Preview),
                 (QStringList{"Postcode", kNotImportedHeading, kNotImportedHeading}));

        d.Command3->click();  // Remove All: the names offer a mapping once the box is ticked
        d.Check1->click();
        QCOMPARE(d.Mapping(), (QStringList{"Field 01 - Surname", "Field 02 - First Name",
                                           "Field 03 - Postcode"}));
        QCOMPARE(headings(d.Preview), (QStringList{"Surname", "First Name", "Postcode"}));
        QCOMPARE(column(d.Preview, 0), (QStringList{"Smith, J", "Jones"}));
        QCOMPARE(column(d.Preview, 2), (QStringList{"LS1 1AA", "YO1 7HH"}));
        d.List2->setCurrentRow(0);
        d.Command2->click();
        QCOMPARE(headings(d.Preview), (QStringList{"First Name", "Postcode", kNotImportedHeading}));

        d.Text1->setText(QStringLiteral(";"));
        QCOMPARE(d.Preview->columnCount(), 2);
        QCOMPARE(column(d.Preview, 0),
                 (QStringList{"Smith, J,John,LS1 1AA", "Jones,Mary,YO1 7HH"}));
        d.Text1->setText(QStringLiteral(","));

        // OK leaves the names out.
        d.Command4->click();
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
    }

    // The fixed-length preview cuts the lines, then blocks of the record length, by the
    // layout so far; Enter on a target adds it as a double-click does.
    void fixedPreviewFollowsTheLayout() {
        const QString dat = file(QStringLiteral("p.dat"), "Mr   Smith     \r\nDr   Brown     \r\n");
        ImportFixedDialog d(nullptr, s(), dat);
        QStringList widths = {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("2")};
        QStringList asked;
        d.askWidth = [&](const QString& target) {
            asked << target;
            return widths.takeFirst();
        };
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(headings(d.Preview), QStringList{kNotImportedHeading});
        QCOMPARE(column(d.Preview, 0), (QStringList{"Mr   Smith     ", "Dr   Brown     "}));
        d.AddTarget(QStringLiteral("Title"));
        d.Text1->setText(QStringLiteral("17"));
        QCOMPARE(headings(d.Preview), (QStringList{"Title", kNotImportedHeading}));
        // Line ends show as a sign: the layout must skip them.
        QCOMPARE(column(d.Preview, 1),
                 (QStringList{"Smith     " + kLineEndSign, "Brown     " + kLineEndSign}));
        d.List1->setFocus();
        d.List1->setCurrentItem(d.List1->findItems(QStringLiteral("Surname"), Qt::MatchExactly)[0]);
        QTest::keyClick(d.List1, Qt::Key_Return);
        QCOMPARE(asked, (QStringList{"Title", "Surname"}));
        d.AddTarget(kDiscard);
        QCOMPARE(headings(d.Preview), (QStringList{"Title", "Surname", kDiscard}));
        QCOMPARE(column(d.Preview, 1), (QStringList{"Smith     ", "Brown     "}));
        QVERIFY(d.isVisible());
    }

    // Boxes show what they hold: a file's whole name, or its ends with the whole in the
    // tooltip and the form still on the screen; the table's name; every column name.
    void boxesAreWideEnoughForWhatTheyHold() {
        const QString shortName = file(QStringLiteral("office-contacts-export.csv"), "a\n");
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        QDir(folder->folder()).mkpath(QString(120, u'x'));
        const QString longName = file(QString(120, u'x') + QStringLiteral("/contacts.csv"), "a\n");
        ImportDialog import(nullptr, s());
        import.show();
        QVERIFY(QTest::qWaitForWindowExposed(&import));
        for (const QString& name : {shortName, longName}) {
            import.Text1->setText(name);  // as Browse puts it there
            QCOMPARE(import.Text1->toolTip(), name);
            QVERIFY(import.width() <= screen);
            if (name == shortName)
                QVERIFY2(
                    import.Text1->width() >= import.Text1->fontMetrics().horizontalAdvance(name),
                    qPrintable(name));
        }
        for (const QString& name : {shortName, longName}) {
            ImportDelimitedDialog d(nullptr, s(), name);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(d.Label6->text(), name);
            QCOMPARE(d.Label6->toolTip(), name);
            QVERIFY(d.width() <= screen);
            if (name == shortName)
                QVERIFY(d.Label6->width() >= d.Label6->fontMetrics().horizontalAdvance(name));
        }

        const QString table = QStringLiteral("customers-of-the-northern-region-2026");
        const QString dbf = folder->path(table + QStringLiteral(".dbf"));
        QVERIFY(QFile::copy(QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf"), dbf));
        for (const auto& [source, format] :
             {std::pair{dbf, QStringLiteral("dBASE III")},
              std::pair{QStringLiteral(EXTERNAL_FIXTURES "/jet3-employees.mdb"),
                        QStringLiteral("Microsoft Access")}}) {
            std::optional<ExternalHandOver> h = prepareExternalImport(s(), source, format);
            QVERIFY(h.has_value());
            ImportExternalDialog e(nullptr, s(), *h, source);
            e.show();
            QVERIFY(QTest::qWaitForWindowExposed(&e));
            if (!h->tableList)
                QVERIFY(e.Text1->width() >= e.Text1->fontMetrics().horizontalAdvance(table) + 4);
            else  // a table of longer column names than the first one's
                e.Combo1->setCurrentText(QStringLiteral("Computer"));
            for (QComboBox* combo : std::array{e.Combo1, e.Combo(2), e.Combo(19)}) {
                if (combo->isHidden()) continue;
                int longest = 0;
                for (int i = 0; i < combo->count(); ++i)
                    longest = std::max(longest,
                                       combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.editable = true;
                const QRect field = combo->style()->subControlRect(
                    QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                QVERIFY2(field.width() >= longest,
                         qPrintable(QStringLiteral("%1 < %2").arg(field.width()).arg(longest)));
            }
        }
    }

    void fieldLenDialogChecksTheWidth() {
        FieldLenDialog d(nullptr, s(), QStringLiteral("Surname"));
        d.show();  // Enter reaches the default button of a form on the screen
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.Label1->text(), QStringLiteral("Enter Length Of Surname Field"));
        QCOMPARE(d.Text1->maxLength(), 4);
        d.Command2->click();
        QCOMPARE(ui().LastText(), kNumberMustBeEnteredMessage);
        QTest::keyClicks(d.Text1, QStringLiteral("abc"));
        d.Command2->click();
        QCOMPARE(ui().LastText(), kNumericOnlyMessage);
        QCOMPARE(d.Text1->text(), QString());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QTest::keyClicks(d.Text1, QStringLiteral("12ab"));
        QTest::keyClick(d.Text1, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.reply, QStringLiteral("12ab"));

        FieldLenDialog skip(nullptr, s(), kDiscard);
        QCOMPARE(skip.Label1->text(), QStringLiteral("Enter The Number Of Characters To Skip"));
        skip.Command1->click();
        QCOMPARE(skip.reply, QString());
    }
};

}  // namespace vt

QTEST_MAIN(vt::ImportDialogsTest)
#include "import_dialogs_qtest.moc"
