/*
 * Drives the export and mail merge dialogs through their real widgets, with a station whose ui
 * answers file requests and questions from a queue. Each test fills a database of its own, clicks
 * as a user would, and then compares the dialog's state, the last message and the exact bytes of
 * the written file. Replies must be queued before the click that needs them, since the click runs
 * the whole action before it returns.
 */
#include <QFile>
#include <QtTest>

#include "app/gui/export_dialogs.h"
#include "app/gui/main_window.h"
#include "station_fixture.h"

namespace vt {

using test::SharedFolder;
using test::TestStation;

// Qt Test runs the private slots as tests; the helpers sit in the plain private section so that
// they are not taken for tests.
class ExportDialogsTest : public QObject {
    Q_OBJECT
  private:
    // Copies the list's texts from top to bottom, so that order and numbering can be compared in
    // one step.
    static QStringList Items(const QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        return items;
    }
    // A file that cannot be opened gives <missing> instead of empty bytes, so a failed comparison
    // tells an absent file from an empty one.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A database with one extra field and two records.
    static void Fill(SharedFolder& folder, TestStation& s) {
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birth Day");
        form.lengths[0] = QStringLiteral("10");
        test::CreateDatabase(folder, form);
        QVERIFY(s.Open());
        // Smith is added before Adams, yet the exports below list Adams first, so the written
        // order is not the order of entry. The comma in "A, B" is there to show what happens to a
        // separator inside a value.
        s.Add({{kTitleBox, QStringLiteral("Mr")}, {kSurnameBox, QStringLiteral("Smith")}});
        s.Add({{kSurnameBox, QStringLiteral("Adams")}, {kCompanyNameBox, QStringLiteral("A, B")}});
        QVERIFY(s.Open());
    }

  private Q_SLOTS:
    void exportChoosesFieldsAndWrites() {
        SharedFolder folder;
        TestStation s(folder, QStringLiteral("ALICE"));
        Fill(folder, s);
        ExportDialog dialog(nullptr, s.station);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Data"));
        QCOMPARE(dialog.availableList->count(), 18);
        // The one extra field named in the form comes last, after the 17 other entries.
        QCOMPARE(dialog.availableList->item(17)->text(), QStringLiteral("Birth Day"));
        QVERIFY(dialog.delimitedOption->isChecked());

        // Add copies the selected fields top to bottom and clears their selection; a field
        // already chosen is not added again.
        dialog.availableList->item(2)->setSelected(true);   // Surname
        dialog.availableList->item(0)->setSelected(true);   // Title
        dialog.availableList->item(15)->setSelected(true);  // Company Name
        dialog.addButton->click();
        QCOMPARE(Items(dialog.chosenList), (QStringList{"Field 01 - Title", "Field 02 - Surname",
                                                        "Field 03 - Company Name"}));
        QVERIFY(dialog.availableList->selectedItems().isEmpty());
        dialog.availableList->item(0)->setSelected(true);
        dialog.addButton->click();
        QCOMPARE(dialog.chosenList->count(), 3);
        // Removing the middle entry renumbers those below it: Company Name moves from Field 03 to
        // Field 02.
        dialog.chosenList->item(1)->setSelected(true);
        dialog.removeButton->click();
        QCOMPARE(Items(dialog.chosenList),
                 (QStringList{"Field 01 - Title", "Field 02 - Company Name"}));

        // Browse puts the chosen path into the box.
        const QString path = folder.path(QStringLiteral("export.txt"));
        s.ui.SetNextFile(path);
        dialog.browseButton->click();
        QCOMPARE(dialog.fileEdit->text(), path);
        QCOMPARE(s.ui.fileRequests.back().title, QStringLiteral("Export Data"));
        QCOMPARE(s.ui.fileRequests.back().filters, QString());
        QCOMPARE(s.ui.fileRequests.back().folder, QDir::currentPath());

        dialog.okButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Title and Company Name for each record, with CRLF line ends. Adams has no title, so that
        // line starts with a comma; the comma inside "A, B" is dropped, as it would read as a
        // field break. Smith has no company, so the line ends after its comma.
        QCOMPARE(Read(path), QByteArray(",A B\r\nMr,\r\n"));
        // The message shows the file name without its folder and in capitals.
        QCOMPARE(s.ui.LastText(), QStringLiteral("2 Records Written To EXPORT.TXT"));
        QCOMPARE(dialog.fileEdit->text(), path);  // used and kept as typed
        QCOMPARE(dialog.progressStrip->text(), QStringLiteral("100%"));
        QVERIFY(dialog.isEnabled());
    }

    void exportRefusalsKeepTheDialogOpen() {
        SharedFolder folder;
        TestStation s(folder, QStringLiteral("ALICE"));
        Fill(folder, s);
        ExportDialog dialog(nullptr, s.station);
        dialog.show();
        // Both the file name and the fields are missing here, and the name is reported first. With
        // a name given, the missing fields are reported next, and no file may have been created by
        // then.
        dialog.okButton->click();
        QCOMPARE(s.ui.LastText(), QStringLiteral("An Output Filename Must Be Specified"));
        QVERIFY(dialog.isVisible());
        dialog.fileEdit->setText(folder.path(QStringLiteral("x.txt")));
        dialog.okButton->click();
        QCOMPARE(s.ui.LastText(), QStringLiteral("No Fields Have Been Specified For Output"));
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFile::exists(folder.path(QStringLiteral("x.txt"))));
        dialog.removeAllButton->click();
        dialog.cancelButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // The two dialogs use the same path on purpose: the file written by the first makes the second
    // ask before replacing it.
    void mailMergeWritesEitherFlavour() {
        SharedFolder folder;
        TestStation s(folder, QStringLiteral("ALICE"));
        Fill(folder, s);
        const QString path = folder.path(QStringLiteral("merge.txt"));
        {
            MMergeDialog dialog(nullptr, s.station);
            dialog.show();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Create A Mailmerge File"));
            QVERIFY(dialog.wordOption->isChecked());
            s.ui.SetNextFile(QString());  // cancelled: the box stays as it was
            dialog.browseButton->click();
            QCOMPARE(s.ui.fileRequests.back().title, QStringLiteral("Select Mailmerge File"));
            QCOMPARE(dialog.fileEdit->text(), QString());
            dialog.fileEdit->setText(path);
            QTest::keyClick(dialog.fileEdit, Qt::Key_Return);  // Enter presses OK
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // The Word flavour opens with a line of column names, which the WordPerfect flavour
            // below does not have.
            QVERIFY(Read(path).startsWith("Name,Company_Name,"));
            QCOMPARE(s.ui.LastText(), QStringLiteral("2 Records Written To MERGE.TXT"));
        }
        MMergeDialog dialog(nullptr, s.station);
        dialog.show();
        dialog.fileEdit->setText(path);
        dialog.wordPerfectOption->click();
        s.ui.SetNextAnswers({Answer::No});
        dialog.okButton->click();
        QVERIFY(dialog.isVisible());  // declined: the old file stays, the dialog too
        QVERIFY(Read(path).startsWith("Name,"));
        // The path is left selected, so typing replaces it at once.
        QCOMPARE(dialog.fileEdit->selectedText(), path);
        s.ui.SetNextAnswers({Answer::Yes});
        dialog.okButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Seven fields to a line, hence six commas even when the rest are empty. Title and surname
        // are joined into one name, as in Mr Smith.
        QCOMPARE(Read(path), QByteArray("Adams,A B,,,,,\r\nMr Smith,,,,,,\r\n"));
    }
};

}  // namespace vt

// Supplies main and runs the test class. Because the Q_OBJECT class is defined in a .cpp, its moc
// output has to be included after the class.
QTEST_MAIN(vt::ExportDialogsTest)
#include "export_dialogs_qtest.moc"
