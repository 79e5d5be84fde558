#include <QApplication>
#include <QtTest>

#include "app/gui/forms.h"

namespace vt {

// The create form: the length boxes take digits only, and the button says what is wrong
// instead of closing while a used row's length is not a number from 1 to 255.
class CreateFormTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void lengthBoxesTakeDigitsOnly() {
        ScriptedUi ui;
        CreateDialog dialog(nullptr, ui);
        QTest::keyClicks(dialog.lengthEdits[0], QStringLiteral("1a0"));
        QCOMPARE(dialog.lengthEdits[0]->text(), QStringLiteral("10"));
        dialog.lengthEdits[1]->clear();
        QTest::keyClicks(dialog.lengthEdits[1], QStringLiteral("-5 x"));
        QCOMPARE(dialog.lengthEdits[1]->text(), QStringLiteral("5"));
        QTest::keyClicks(dialog.lengthEdits[2], QStringLiteral("2555"));
        QCOMPARE(dialog.lengthEdits[2]->text(), QStringLiteral("255"));
    }

    // The title bar shows the whole caption: a window manager draws it in a bold face,
    // often a little larger than the form's, beside an icon and its buttons.
    void formIsWideEnoughForItsCaption() {
        ScriptedUi ui;
        CreateDialog dialog(nullptr, ui);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QFont title = QApplication::font();
        title.setBold(true);
        title.setPointSizeF(title.pointSizeF() * 1.1);
        const int caption = QFontMetrics(title).horizontalAdvance(dialog.windowTitle());
        QVERIFY2(
            dialog.width() >= caption + 100,
            qPrintable(
                QStringLiteral("%1 wide for a caption of %2").arg(dialog.width()).arg(caption)));
    }

    // Tab goes along a row, description then length, then to the next row's description:
    // "E-mail", Tab, "40" lands where it was typed.
    void tabGoesAlongEachRow() {
        ScriptedUi ui;
        CreateDialog dialog(nullptr, ui);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.descriptionEdits[0]->setFocus();
        QStringList visited, want;
        // Text1 .. Text10 are the descriptions, Text11 .. Text20 the lengths beside them;
        // Command1 is "&Create Database".
        for (int n = 1; n <= 10; ++n)
            want << QStringLiteral("Text%1").arg(n) << QStringLiteral("Text%1").arg(n + 10);
        want << QStringLiteral("Command1");
        for (int i = 0; i < want.size(); ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited, want);

        dialog.descriptionEdits[0]->setFocus();
        for (const char* typed : {"E-mail", "40", "Birthday", "10"}) {
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const Ui::CreateFormText t = dialog.typed();
        QCOMPARE(t.descriptions[0], QStringLiteral("E-mail"));
        QCOMPARE(t.lengths[0], QStringLiteral("40"));
        QCOMPARE(t.descriptions[1], QStringLiteral("Birthday"));
        QCOMPARE(t.lengths[1], QStringLiteral("10"));
    }

    void wrongLengthKeepsTheFormOpen_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("too long") << QStringLiteral("256") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("largest") << QStringLiteral("255") << true;
        QTest::newRow("zero") << QStringLiteral("0") << false;
    }
    // A standard field's name as a caption keeps the form open too, and says why.
    void standardCaptionKeepsTheFormOpen() {
        ScriptedUi ui;
        CreateDialog dialog(nullptr, ui);
        dialog.descriptionEdits[1]->setText(QStringLiteral("Fax"));
        dialog.lengthEdits[1]->setText(QStringLiteral("20"));
        dialog.setResult(QDialog::Rejected);
        dialog.createButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(ui.said.size(), size_t(1));
        QCOMPARE(ui.said[0].text, QStringLiteral("Row 2 (Fax): Fax is already a standard field"));
    }
    void wrongLengthKeepsTheFormOpen() {
        QFETCH(QString, length);
        QFETCH(bool, accepted);
        ScriptedUi ui;
        CreateDialog dialog(nullptr, ui);
        dialog.descriptionEdits[3]->setText(QStringLiteral("Birthday"));
        dialog.lengthEdits[3]->setText(length);
        dialog.lengthEdits[4]->setText(QStringLiteral("999"));  // beside an empty description
        dialog.setResult(QDialog::Rejected);
        dialog.createButton->click();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        if (accepted) {
            QVERIFY(ui.said.empty());
            QCOMPARE(dialog.typed().lengths[3], length);
        } else {
            QCOMPARE(ui.said.size(), size_t(1));
            QCOMPARE(ui.said[0].text,
                     QStringLiteral("Row 4 (Birthday): Length must be a number from 1 to 255"));
            QCOMPARE(ui.said[0].icon, Icon::Exclamation);
            QCOMPARE(dialog.lengthEdits[3]->text(), length);  // left as typed, to be put right
        }
    }
};

}  // namespace vt

QTEST_MAIN(vt::CreateFormTest)
#include "create_form_qtest.moc"
