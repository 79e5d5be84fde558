/*
 * Checks the import forms from the outside: the tests set and click their widgets, then read back
 * texts, dialog results and the last message that reached the scripted user interface. QtTest
 * calls init() before each slot and cleanup() after it, so a test begins with its own folder, a
 * new database and an opened station, and no records carry over. Where a form would open another
 * one, the tests put a lambda in its hook (showFixed, showDelimited, showExternal, askWidth) and
 * record what was handed over. Two imports are also confirmed by counting records through the
 * station's header, apart from what the dialog itself reports.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Declared after folder on purpose: members are destroyed in reverse order, so the station
    // goes before the folder its database lies in.
    std::unique_ptr<test::TestStation> st;
    ScriptedUi& ui() { return st->ui; }
    Station& s() { return st->station; }
    // Writes the bytes exactly as given, since the file is not opened in text mode; the
    // fixed-length tests depend on that, as line ends count towards the record length. The QFile
    // closes on return, so the content is on disk when the caller gets the path. A subfolder in
    // the name must exist already.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(folder->path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return folder->path(name);
    }
    // Refreshes the header before reading its label, so that the text reflects an import that has
    // just run. This is a second source for the count, independent of the dialog's own label.
    QString recordCount() {
        s().header.Refresh();
        return s().header.label21;
    }
    // Adds one entry to the selection by its exact text. Calling it twice before a click is meant
    // to leave both entries selected, as delimitedDialogMapsAndImports needs. A failed QVERIFY
    // returns from this helper only: the test is marked failed, but the caller runs on.
    static void select(QListWidget* list, const QString& text) {
        const auto items = list->findItems(text, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        items.first()->setSelected(true);
    }

  private Q_SLOTS:
    // The order matters: the database is created in the folder first, then the station is built on
    // that folder and opened. The busy state is cleared last, so that a later Busy() check tells
    // about the dialog under test and not about the opening.
    void init() {
        folder = std::make_unique<test::SharedFolder>();
        test::CreateDatabase(*folder);
        st = std::make_unique<test::TestStation>(*folder, QStringLiteral("ME"));
        QVERIFY(st->Open());
        ui().SetBusy(false);
    }
    // Runs after a failed test as well. The station is released first because it works on files
    // inside the folder.
    void cleanup() {
        st.reset();
        folder.reset();
    }

    // Each control keeps its name on the form as its object name, once per form: the name
    // with the caption or text it shows says which control it is.
    void controlsKeepTheirNamesOnTheForm() {
        const QString csv = file(QStringLiteral("n.csv"), "Smith\n");
        const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
        // The hand-over is filled in by hand here, so this form can be built without going through
        // ImportDialog.
        ExternalHandOver h;
        h.source = openDbfSource(people, nullptr);
        QVERIFY(h.source);
        h.table = QStringLiteral("dbase3-people");
        ImportDialog import(nullptr, s());
        ImportDelimitedDialog delimited(nullptr, s(), csv);
        ImportFixedDialog fixed(nullptr, s(), csv);
        FieldLenDialog fieldLen(nullptr, s(), QStringLiteral("Surname"));
        ImportExternalDialog external(nullptr, s(), h, people);
        struct Case {
            QDialog* form;
            const char* name;
            const char* text;
        };
        // Names are unique only within a form, so a case pairs the name with its form: Command1 is
        // "&Ok" on the fixed-length form but "&Cancel" on the width form.
        const Case cases[] = {
            {&import, "Label1", "Import Data From"},
            {&import, "Command1", "&Browse..."},
            {&import, "Label2", "Select Import Data Format"},
            {&import, "Combo1", "Fixed Length"},
            {&import, "Command2", "&Ok"},
            {&import, "Command3", "&Cancel"},
            {&delimited, "Label5", "Import Data From"},
            {&delimited, "Label6", "n.csv"},
            {&delimited, "Label1", "Field Delimeter"},
            {&delimited, "Text1", ","},
            {&delimited, "Label2", "Text Delimiter"},
            {&delimited, "Text2", "\""},
            {&delimited, "Command1", "Add ->"},
            {&delimited, "Command2", "<- Remove"},
            {&delimited, "Command3", "Remove All"},
            {&delimited, "Label3", "Number Of Records Imported"},
            {&delimited, "Label4", "0"},
            {&delimited, "Command4", "&Ok"},
            {&delimited, "Command5", "&Cancel"},
            {&fixed, "Label1", "Import Data From"},
            {&fixed, "Label2", "Record Length"},
            {&fixed, "Label3", "Number Of Records Imported To Database"},
            {&fixed, "Command1", "&Ok"},
            {&fixed, "Command2", "&Cancel"},
            {&fieldLen, "Label1", "Enter Length Of Surname Field"},
            {&fieldLen, "Command1", "&Cancel"},
            {&fieldLen, "Command2", "&Ok"},
            {&external, "Label18", "Select the table to import records from"},
            {&external, "Label22", "Table to import data from"},
            {&external, "Text1", "dbase3-people"},
            {&external, "Label20", "Number Of Records Imported To Database"},
            {&external, "Label19", "0"},
            {&external, "Command1", "&Ok"},
            {&external, "Command2", "&Cancel"},
        };
        for (const Case& c : cases) {
            const QString where = c.form->windowTitle() + u' ' + QLatin1String(c.name);
            // The search covers nested children and hidden widgets too. Demanding exactly one hit
            // catches both a missing name and one used twice.
            const auto found = c.form->findChildren<QWidget*>(QLatin1String(c.name));
            QVERIFY2(found.size() == 1, qPrintable(where));
            // Read as a property, because labels, buttons and line edits all have "text" without
            // sharing a base class that offers it. A combo box has no such property, hence the
            // separate branch below.
            QString text = found[0]->property("text").toString();
            if (auto* combo = qobject_cast<QComboBox*>(found[0])) text = combo->currentText();
            // This label holds the full path, which changes with the test folder, so only the file
            // name is compared.
            if (QLatin1String(c.name) == QLatin1String("Label6")) text = QFileInfo(text).fileName();
            QVERIFY2(text == QString::fromUtf8(c.text), qPrintable(where + u' ' + text));
        }
        // The mapping lists of the external import, one per target field.
        for (int n = 2; n <= 19; ++n)
            QCOMPARE(external.findChild<QComboBox*>(QStringLiteral("Combo%1").arg(n)),
                     external.Combo(n));
    }

    // Runs the whole external path: ImportDialog prepares the hand-over, then a second form is
    // built on that result, one column is mapped and the records are imported.
    void externalDialogMapsAndImports() {
        const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
        ImportDialog d(nullptr, s());
        std::optional<ExternalHandOver> handed;
        // Keeps a copy instead of opening the next form. The parameter is a reference, so the copy
        // is what remains usable after the click.
        d.showExternal = [&](ExternalHandOver& h, const QString&) { handed = h; };
        d.fileEdit->setText(people);
        d.formatCombo->setCurrentText(QStringLiteral("dBASE III"));
        d.okButton->click();
        QVERIFY(handed.has_value());
        QCOMPARE(d.result(), int(QDialog::Accepted));

        ImportExternalDialog e(nullptr, s(), *handed, people);
        QCOMPARE(e.windowTitle(), QStringLiteral("Import From External Database"));
        // This form is not shown, so isVisible() would be false for all of its children.
        // isHidden() still tells which ones were hidden explicitly.
        QVERIFY(e.tableListCaption->isHidden() && e.tableListCombo->isHidden());
        QVERIFY(!e.tableCaption->isHidden() && !e.tableEdit->isHidden());
        QCOMPARE(e.tableCaption->text(), QStringLiteral("Table to import data from"));
        QCOMPARE(e.tableEdit->text(), QStringLiteral("dbase3-people"));
        QVERIFY(!e.tableEdit->isEnabled());
        QCOMPARE(e.captions[8]->text(), QStringLiteral("Town"));
        QCOMPARE(e.captions[9]->text(), QStringLiteral("County"));
        QCOMPARE(e.captions[13]->text(), QStringLiteral("Facsimile"));
        QCOMPARE(e.countCaption->text(), QStringLiteral("Number Of Records Imported To Database"));
        QCOMPARE(e.countLabel->text(), QStringLiteral("0"));
        // Each list offers the table's two columns but starts with nothing chosen, so a target
        // gets no data until the user picks a column.
        for (int n = 2; n <= 19; ++n) {
            QCOMPARE(e.Combo(n)->count(), 2);
            QCOMPARE(e.Combo(n)->currentText(), QString());
        }
        // Typing is dropped; a choice comes from the list.
        QTest::keyClicks(e.Combo(4)->lineEdit(), QStringLiteral("NAME"));
        QCOMPARE(e.Combo(4)->currentText(), QString());
        e.Combo(4)->setCurrentIndex(0);  // Surname from NAME
        // One mapped target is enough for the import to run. Both records of the table are
        // expected, and the message, the form's label and the station's header must agree on 2.
        e.okButton->click();
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported OK"));
        QCOMPARE(e.countLabel->text(), QStringLiteral("2"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
        QCOMPARE(e.result(), int(QDialog::Accepted));
    }

    // Covers the variant with a choice of tables. A dBASE hand-over shows a single fixed table
    // name, as the test above checks, so tableList is set by hand here.
    void externalDialogTableListRefillsTheMappingLists() {
        const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
        ExternalHandOver h;
        h.source = openDbfSource(people, nullptr);
        QVERIFY(h.source);
        h.tableList = true;
        h.tables = {QStringLiteral("dbase3-people")};
        h.table = h.tables.first();
        ImportExternalDialog e(nullptr, s(), h, people);
        QVERIFY(!e.tableListCaption->isHidden() && !e.tableListCombo->isHidden());
        QVERIFY(e.tableCaption->isHidden() && e.tableEdit->isHidden());
        QCOMPARE(e.tableListCaption->text(),
                 QStringLiteral("Select the table to import records from"));
        QCOMPARE(e.tableListCombo->currentText(), QStringLiteral("dbase3-people"));
        // A choice made before the table changes, to prove below that it does not survive the
        // change.
        e.Combo(3)->setCurrentIndex(1);
        // Another table (here one the source does not have) empties every list.
        e.tableListCombo->setCurrentText(QStringLiteral("other"));
        for (int n = 2; n <= 19; ++n) QCOMPARE(e.Combo(n)->count(), 0);
        // Back on the first table the list has its two columns again, but the choice of index 1 is
        // gone: a mapping belongs to the table it was made for.
        e.tableListCombo->setCurrentIndex(0);
        QCOMPARE(e.Combo(3)->count(), 2);
        QCOMPARE(e.Combo(3)->currentText(), QString());
        // Cancel must leave the database as it was, even after tables and columns have been
        // picked.
        e.cancelButton->click();
        QCOMPARE(e.result(), int(QDialog::Rejected));
        QCOMPARE(recordCount(), QStringLiteral("0"));
    }

    // Takes the first form through its refusals in turn, no file name and then a file that is not
    // there, before a hand-over that succeeds. The same dialog object is used throughout, so each
    // step starts from the texts the last one left.
    void importDialogChecksAndHandsOver() {
        ImportDialog d(nullptr, s());
        QString fixed, delimited;
        // An empty string means that the hook was not called, which is how the failed attempts
        // below are told from a hand-over.
        d.showFixed = [&](const QString& f) { fixed = f; };
        d.showDelimited = [&](const QString& f) { delimited = f; };
        QCOMPARE(d.windowTitle(), QStringLiteral("Import Data"));
        QCOMPARE(d.formatCombo->currentText(), kFixedLengthFormat);
        // The box has a line edit, yet typed keys must not change it: the format can only be one
        // from the list.
        QTest::keyClicks(d.formatCombo->lineEdit(), QStringLiteral("xyz"));
        QCOMPARE(d.formatCombo->currentText(), kFixedLengthFormat);

        d.okButton->click();
        QCOMPARE(ui().LastText(), kNoImportFileMessage);
        // Rejected is also the value a QDialog starts with, so this shows that OK did not accept
        // the form, not that it was closed.
        QCOMPARE(d.result(), int(QDialog::Rejected));

        const QString missing = folder->path(QStringLiteral("none.txt"));
        d.fileEdit->setText(missing);
        d.okButton->click();
        QCOMPARE(ui().LastText(), unableToOpenMessage(missing));
        // The format is still fixed length, so showFixed would have been called had the missing
        // file not stopped the click.
        QVERIFY(fixed.isEmpty());

        // Browse: the chooser's request, the name, and the extension rule.
        const QString dbf = file(QStringLiteral("addr.dbf"), "x");
        // The chooser's answer has to be queued before the click, because the request is answered
        // while the click is being handled.
        ui().SetNextFile(dbf);
        d.browseButton->click();
        QCOMPARE(ui().fileRequests.back().title, kImportChooserTitle);
        QCOMPARE(d.fileEdit->text(), dbf);
        // The file holds just "x", which is no dBASE table, so this format can only come from the
        // .dbf extension.
        QCOMPARE(d.formatCombo->currentText(), QStringLiteral("dBASE IV"));

        const QString csv = file(QStringLiteral("a.csv"), "a\n");
        d.fileEdit->setText(csv);
        // Set explicitly, since browsing switched the box to dBASE IV.
        d.formatCombo->setCurrentText(kTextDelimitedFormat);
        d.okButton->click();
        QCOMPARE(delimited, csv);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!ui().Busy());
    }

    // Builds a mapping in several steps, takes one entry out of the middle, then imports. The
    // quoted comma in "Smith, J" must not split the field, otherwise Leeds would not be the second
    // one.
    void delimitedDialogMapsAndImports() {
        const QString csv = file(QStringLiteral("a.csv"), "\"Smith, J\",Leeds\nJones,York\n");
        ImportDelimitedDialog d(nullptr, s(), csv);
        QCOMPARE(d.fileNameLabel->text(), csv);
        QCOMPARE(d.fieldDelimiterEdit->text(), QStringLiteral(","));
        QCOMPARE(d.textDelimiterEdit->text(), QStringLiteral("\""));
        select(d.targetList, QStringLiteral("Surname"));
        select(d.targetList, QStringLiteral("Comments"));
        d.addButton->click();
        select(d.targetList, QStringLiteral("Surname"));  // mapped already: not again
        select(d.targetList, QStringLiteral("Town"));
        d.addButton->click();
        QCOMPARE(d.Mapping(),
                 (QStringList{"Field 01 - Surname", "Field 02 - Comments", "Field 03 - Town"}));
        // Removing the middle entry renumbers those after it: Town moves from Field 03 to Field
        // 02, which is where Leeds and York stand in the file.
        d.mappingList->setCurrentRow(1);
        d.removeButton->click();
        QCOMPARE(d.Mapping(), (QStringList{"Field 01 - Surname", "Field 02 - Town"}));
        d.okButton->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.countLabel->text(), QStringLiteral("2"));
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
    }

    // Each record takes 13 characters: 10 for the padded surname, 2 for the first name and 1 for
    // the line feed. The test reaches that sum step by step and checks that the import waits for
    // it.
    void fixedDialogBuildsLayoutAndChecksLengths() {
        const QString dat = file(QStringLiteral("f.dat"), "Smith     Jo\nJones     Al\n");
        ImportFixedDialog d(nullptr, s(), dat);
        // One answer per width question, in order. takeFirst() needs a list that is not empty, so
        // a question too many would be an error here as well.
        QStringList widths = {QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("1")};
        QStringList asked;
        d.askWidth = [&](const QString& target) {
            asked << target;
            return widths.takeFirst();
        };
        d.AddTarget(QStringLiteral("Surname"));
        // A target already in the layout is refused before its width is asked. If it were asked,
        // it would use up the "2" meant for First Name, and the list of questions below would show
        // Surname twice.
        d.AddTarget(QStringLiteral("Surname"));
        QCOMPARE(ui().LastText(), kAlreadySelectedMessage);
        d.AddTarget(QStringLiteral("First Name"));
        QCOMPARE(asked, (QStringList{"Surname", "First Name"}));

        // A length that is not a number is reported and the box emptied, ready for a new entry.
        d.recordLengthEdit->setText(QStringLiteral("abc"));
        d.okButton->click();
        QCOMPARE(ui().LastText(), kRecordLengthNumericMessage);
        QCOMPARE(d.recordLengthEdit->text(), QString());
        // The layout so far covers 10 + 2 = 12 characters, not 13, so OK reports the difference
        // and stays enabled for another try.
        d.recordLengthEdit->setText(QStringLiteral("13"));
        d.okButton->click();
        QCOMPARE(ui().LastText(), kLengthsDifferMessage);
        QVERIFY(d.okButton->isEnabled());
        QCOMPARE(d.result(), int(QDialog::Rejected));

        d.AddTarget(kDiscard);  // the line feed
        QCOMPARE(d.Layout().last(), QStringLiteral("3\t{Discard}\t1"));
        // Now 10 + 2 + 1 = 13 matches the record length. The skipped line feed keeps the second
        // record starting at "Jones" rather than one character early.
        d.okButton->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
        QCOMPARE(d.countLabel->text(), QStringLiteral("2"));
        QCOMPARE(recordCount(), QStringLiteral("2"));
    }

    // Needs a header item on each column, since horizontalHeaderItem() returns null where none was
    // set.
    static QStringList headings(const QTableWidget* t) {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeaderItem(c)->text();
        return out;
    }
    // A cell without an item counts as empty text, so the result has one entry per row and can be
    // compared as a whole list.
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
        QVERIFY(!d.headingLineCheck->isChecked());
        QCOMPARE(d.headingLineCheck->text(), QStringLiteral("First line holds column names"));
        // With the box unticked the line of names is data like any other, which makes three rows.
        QCOMPARE(d.preview->rowCount(), 3);
        QCOMPARE(headings(d.preview), QStringList(3, kNotImportedHeading));
        // Targets are given to columns in order of adding, not by name: Postcode lands on the
        // first column, although that one holds the last names.
        select(d.targetList, QStringLiteral("Postcode"));
        d.addButton->click();
        QCOMPARE(headings(d.preview),
                 (QStringList{"Postcode", kNotImportedHeading, kNotImportedHeading}));

        d.removeAllButton->click();  // Remove All: the names offer a mapping once the box is ticked
        // Ticking the box does two things: "Last Name" and "Given Name" are matched to the targets
        // Surname and First Name, and the names line leaves the preview, so two rows remain.
        d.headingLineCheck->click();
        QCOMPARE(d.Mapping(), (QStringList{"Field 01 - Surname", "Field 02 - First Name",
                                           "Field 03 - Postcode"}));
        QCOMPARE(headings(d.preview), (QStringList{"Surname", "First Name", "Postcode"}));
        QCOMPARE(column(d.preview, 0), (QStringList{"Smith, J", "Jones"}));
        QCOMPARE(column(d.preview, 2), (QStringList{"LS1 1AA", "YO1 7HH"}));
        // With the first entry gone the others move one column to the left, and the third column
        // is left without a target.
        d.mappingList->setCurrentRow(0);
        d.removeButton->click();
        QCOMPARE(headings(d.preview), (QStringList{"First Name", "Postcode", kNotImportedHeading}));

        // No line contains a semicolon, so each one becomes a single field, with the quotes around
        // the surname removed. There are still two columns because two targets are mapped.
        d.fieldDelimiterEdit->setText(QStringLiteral(";"));
        QCOMPARE(d.preview->columnCount(), 2);
        QCOMPARE(column(d.preview, 0),
                 (QStringList{"Smith, J,John,LS1 1AA", "Jones,Mary,YO1 7HH"}));
        d.fieldDelimiterEdit->setText(QStringLiteral(","));

        // OK leaves the names out.
        d.okButton->click();
        // The file has three lines; the first one holds the names, so two are imported.
        QCOMPARE(ui().LastText(), QStringLiteral("2 Records Imported"));
    }

    // The fixed-length preview cuts the lines, then blocks of the record length, by the
    // layout so far; Enter on a target adds it as a double-click does.
    void fixedPreviewFollowsTheLayout() {
        // A record is 17 characters long: 5 for the title, 10 for the surname and 2 for carriage
        // return and line feed. The widths below add up to the same.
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
        QCOMPARE(headings(d.preview), QStringList{kNotImportedHeading});
        // Without a record length the text is cut at its line ends, which are not part of the
        // values shown.
        QCOMPARE(column(d.preview, 0), (QStringList{"Mr   Smith     ", "Dr   Brown     "}));
        d.AddTarget(QStringLiteral("Title"));
        // From here on the preview cuts blocks of 17 characters, line ends included. Title takes
        // 5, and the remaining 12 show in one column that has no target yet.
        d.recordLengthEdit->setText(QStringLiteral("17"));
        QCOMPARE(headings(d.preview), (QStringList{"Title", kNotImportedHeading}));
        // Line ends show as a sign: the layout must skip them.
        QCOMPARE(column(d.preview, 1),
                 (QStringList{"Smith     " + kLineEndSign, "Brown     " + kLineEndSign}));
        // The key goes to the list's current item, so focus and current item are both set first.
        // askWidth then answers with the next width, 10.
        d.targetList->setFocus();
        d.targetList->setCurrentItem(
            d.targetList->findItems(QStringLiteral("Surname"), Qt::MatchExactly)[0]);
        QTest::keyClick(d.targetList, Qt::Key_Return);
        QCOMPARE(asked, (QStringList{"Title", "Surname"}));
        // The last width, 2, covers the line end. With 5 + 10 + 2 = 17 the whole block is laid
        // out, and the surname column no longer shows the sign.
        d.AddTarget(kDiscard);
        QCOMPARE(headings(d.preview), (QStringList{"Title", "Surname", kDiscard}));
        QCOMPARE(column(d.preview, 1), (QStringList{"Smith     ", "Brown     "}));
        // The Enter key was used up by the list and did not also press a button that closes the
        // form.
        QVERIFY(d.isVisible());
    }

    // Boxes show what they hold: a file's whole name, or its ends with the whole in the
    // tooltip and the form still on the screen; the table's name; every column name.
    void boxesAreWideEnoughForWhatTheyHold() {
        const QString shortName = file(QStringLiteral("office-contacts-export.csv"), "a\n");
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        // The folder has to be made first, as file() creates no folders. Its name of 120
        // characters makes the path long without needing a long file name.
        QDir(folder->folder()).mkpath(QString(120, u'x'));
        const QString longName = file(QString(120, u'x') + QStringLiteral("/contacts.csv"), "a\n");
        ImportDialog import(nullptr, s());
        import.show();
        QVERIFY(QTest::qWaitForWindowExposed(&import));
        for (const QString& name : {shortName, longName}) {
            import.fileEdit->setText(name);  // as Browse puts it there
            QCOMPARE(import.fileEdit->toolTip(), name);
            QVERIFY(import.width() <= screen);
            // Only the short name has to fit in full. For the long one the limit is the screen,
            // and the tooltip carries the rest.
            if (name == shortName)
                QVERIFY2(import.fileEdit->width() >=
                             import.fileEdit->fontMetrics().horizontalAdvance(name),
                         qPrintable(name));
        }
        // This form takes the file name in its constructor, so a new one is needed for each name.
        for (const QString& name : {shortName, longName}) {
            ImportDelimitedDialog d(nullptr, s(), name);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(d.fileNameLabel->text(), name);
            QCOMPARE(d.fileNameLabel->toolTip(), name);
            QVERIFY(d.width() <= screen);
            if (name == shortName)
                QVERIFY(d.fileNameLabel->width() >=
                        d.fileNameLabel->fontMetrics().horizontalAdvance(name));
        }

        // The table is named after its file, so copying the fixture under a long name gives a long
        // table name to measure.
        const QString table = QStringLiteral("customers-of-the-northern-region-2026");
        const QString dbf = folder->path(table + QStringLiteral(".dbf"));
        QVERIFY(QFile::copy(QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf"), dbf));
        // The two sources cover both looks of the form: the .dbf file shows one table name in a
        // text box, the .mdb file a list of tables.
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
                QVERIFY(e.tableEdit->width() >=
                        e.tableEdit->fontMetrics().horizontalAdvance(table) + 4);
            else  // a table of longer column names than the first one's
                e.tableListCombo->setCurrentText(QStringLiteral("Computer"));
            // The first and the last mapping list are measured along with the table list.
            for (QComboBox* combo : std::array{e.tableListCombo, e.Combo(2), e.Combo(19)}) {
                // In the .dbf case the table list is hidden, so its width says nothing.
                if (combo->isHidden()) continue;
                int longest = 0;
                for (int i = 0; i < combo->count(); ++i)
                    longest = std::max(longest,
                                       combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
                // The box's own width includes the frame and the arrow, so the style is asked for
                // the part that shows text. The option is filled here because initStyleOption() is
                // protected; initFrom() sets only the general widget state, so editable has to be
                // added.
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

    // Goes through the width form's answers: nothing entered, no number, a usable entry confirmed
    // with Enter, and Cancel. One form serves the first three, which shows that a refusal leaves
    // it open for another try.
    void fieldLenDialogChecksTheWidth() {
        FieldLenDialog d(nullptr, s(), QStringLiteral("Surname"));
        d.show();  // Enter reaches the default button of a form on the screen
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.promptLabel->text(), QStringLiteral("Enter Length Of Surname Field"));
        QCOMPARE(d.widthEdit->maxLength(), 4);
        d.okButton->click();
        QCOMPARE(ui().LastText(), kNumberMustBeEnteredMessage);
        // Letters alone are refused with a different message from the one for an empty box, and
        // the box is cleared, so the next typing starts afresh.
        QTest::keyClicks(d.widthEdit, QStringLiteral("abc"));
        d.okButton->click();
        QCOMPARE(ui().LastText(), kNumericOnlyMessage);
        QCOMPARE(d.widthEdit->text(), QString());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // This entry fills the box's four characters exactly. It begins with digits and is
        // accepted, and reply holds the text as typed, "12ab" rather than 12, so a caller has to
        // turn it into a number itself.
        QTest::keyClicks(d.widthEdit, QStringLiteral("12ab"));
        QTest::keyClick(d.widthEdit, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.reply, QStringLiteral("12ab"));

        // For the discard target the prompt asks how many characters to skip, since there is no
        // field to name.
        FieldLenDialog skip(nullptr, s(), kDiscard);
        QCOMPARE(skip.promptLabel->text(),
                 QStringLiteral("Enter The Number Of Characters To Skip"));
        // After Cancel the reply is empty, which a caller can tell from any accepted width.
        skip.cancelButton->click();
        QCOMPARE(skip.reply, QString());
    }
};

}  // namespace vt

// Provides main() with the application object that widgets need. The .moc include below has to
// stay: the Q_OBJECT class is declared in a source file, not a header, so its generated code is
// compiled in here.
QTEST_MAIN(vt::ImportDialogsTest)
#include "import_dialogs_qtest.moc"
