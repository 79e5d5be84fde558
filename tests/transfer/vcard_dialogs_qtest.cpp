/*
 * Drives the vCard choices of the import and export dialogs by setting their widgets and clicking
 * their buttons. Each test then checks the dialog's result, the messages the scripted UI collected
 * and the number of stored records. Every test gets its own folder, database and open station from
 * init, so counts and messages start from nothing.
 */
#include <QFile>
#include <QtTest>
#include <memory>

#include "app/gui/export_dialogs.h"
#include "app/gui/import_dialogs.h"
#include "station_fixture.h"
#include "transfer/vcard.h"

namespace vt {

// The vCard choices of the Import and Export dialogs, offscreen, on a real database file.
class VcardDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SharedFolder> folder;
    // Declared after folder, so it is also destroyed before the folder its database lies in.
    std::unique_ptr<test::TestStation> st;
    ScriptedUi& ui() { return st->ui; }
    Station& s() { return st->station; }
    long long stored() {
        // Refreshed first, so that the count takes in what an import has just added.
        s().header.Refresh();
        return s().header.RecordCount();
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

    void importDialogImportsCardsAtOnce() {
        ImportDialog d(nullptr, s());
        bool handedOver = false;
        // One flag serves both hand-over callbacks, so the check after OK catches a call to
        // either.
        d.showFixed = d.showDelimited = [&](const QString&) { handedOver = true; };
        QCOMPARE(d.formatCombo->itemText(d.formatCombo->count() - 1), kVcardFormat);
        // A card file's name chooses the format.
        const QString cards = QStringLiteral(VCARD_FIXTURES "/contacts.vcf");
        // Queued before the click, because the click is what asks for a file.
        ui().SetNextFile(cards);
        d.browseButton->click();
        QCOMPARE(d.fileEdit->text(), cards);
        QCOMPARE(d.formatCombo->currentText(), kVcardFormat);
        d.okButton->click();
        QVERIFY(!handedOver);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(stored(), 4);
        // The skipped card is reported first, then the total.
        QCOMPARE(ui().said.size(), size_t(2));
        QCOMPARE(ui().said[0].text, skippedCardsMessage(1));
        QCOMPARE(ui().said[1].text, QStringLiteral("4 Records Imported"));
        QVERIFY(!ui().Busy());
    }

    void importDialogRefusesAMissingFile() {
        ImportDialog d(nullptr, s());
        d.formatCombo->setCurrentText(kVcardFormat);
        const QString missing = folder->path(QStringLiteral("none.vcf"));
        d.fileEdit->setText(missing);
        d.okButton->click();
        QCOMPARE(ui().LastText(), unableToOpenMessage(missing));
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(stored(), 0);
    }

    void exportDialogWritesCardsWithoutChosenFields() {
        // The import leaves messages of its own in the UI, so the check after OK looks at the last
        // one.
        QVERIFY(Import_Vcard(s(), QStringLiteral(VCARD_FIXTURES "/contacts.vcf")).imported == 4);
        ExportDialog d(nullptr, s());
        QCOMPARE(d.vcardOption->text(), kVcardFormat);
        const QString path = folder->path(QStringLiteral("cards.vcf"));
        d.fileEdit->setText(path);
        d.vcardOption->setChecked(true);
        d.okButton->click();
        QCOMPARE(ui().LastText(), QStringLiteral("4 Records Written To CARDS.VCF"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Counting both lines together also shows that the dialog writes version 4.0.
        QCOMPARE(f.readAll().count("BEGIN:VCARD\r\nVERSION:4.0\r\n"), 4);
    }
};

}  // namespace vt

// The Q_OBJECT class is defined in a .cpp, so its moc output is included after it.
QTEST_MAIN(vt::VcardDialogsTest)
#include "vcard_dialogs_qtest.moc"
