#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/gui/index_list_widget.h"
#include "app/gui/main_window.h"
#include "browse/index_list.h"
#include "platform/test_util.h"
#include "records/locks.h"
#include "station_fixture.h"

using namespace vt;

namespace {

// A station whose window is on screen (offscreen platform) and whose questions are
// answered by script.
struct WindowStation {
    test::TestStation s;
    MainWindow window;
    int exits = 0;
    WindowStation(const test::SharedFolder& folder, const QString& tag)
        : s(folder, tag), window(s.station, s.ui) {
        window.exitProgram = [this](int) { ++exits; };
    }
    QLineEdit* box(int i) { return qobject_cast<QLineEdit*>(window.Box[size_t(i)]); }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { Database::SetBusyTimeout(300); }

    void emptyDatabaseShowsBlankNewRecord() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.window.Label22->text().isEmpty());
        QCOMPARE(w.window.Label21->text(), QStringLiteral("0"));
        QVERIFY(w.s.ui.said.empty());
        QVERIFY(w.window.Command[36]->isHidden());  // no extra fields
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Vantrope v1.3 (32 Bit)"));
        QCOMPARE(w.window.findChild<QLabel*>(QStringLiteral("Label9"))->text(),
                 QStringLiteral("Town"));
    }

    void typingTakesTheLockAndOthersSeeIt() {
        test::SharedFolder folder;
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birthday");
        form.lengths[0] = QStringLiteral("10");
        test::CreateDatabase(folder, form);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            seed.Add({{kSurnameBox, QStringLiteral("Smith")}, {kTitleBox, QStringLiteral("Mr")}});
            seed.Add({{kSurnameBox, QStringLiteral("Adams")}});
        }
        WindowStation a(folder, QStringLiteral("ALICE"));
        WindowStation b(folder, QStringLiteral("JSMITH"));
        QVERIFY(a.window.StartUp());
        QVERIFY(b.window.StartUp());
        QCOMPARE(a.box(kSurnameBox)->text(), QStringLiteral("Adams"));
        QCOMPARE(a.window.Label21->text(), QStringLiteral("2"));
        QVERIFY(!a.window.Command[36]->isHidden());
        QCOMPARE(a.box(kFirstExtraBox)->maxLength(), 10);
        a.window.show();
        b.window.show();

        QTest::keyClick(b.box(kSurnameBox), Qt::Key_S);
        QVERIFY(b.s->recordLocked);
        QCOMPARE(b.box(kSurnameBox)->text(), QStringLiteral("Adamss"));
        QCOMPARE(b.s->buffer.text[kSurnameBox], QStringLiteral("Adamss"));

        QTest::keyClick(a.box(kTitleBox), Qt::Key_D);
        QCOMPARE(a.s.ui.LastText(),
                 QStringLiteral(
                     "This record is currently locked by JSMITH.\nNo modifications are allowed."));
        QCOMPARE(a.box(kTitleBox)->text(), QString());  // the key was dropped
        QTest::keyClick(a.box(kTitleBox), Qt::Key_Escape);
        QCOMPARE(int(a.s.ui.said.size()), 1);

        // Save from the toolbar; the other station may now type.
        b.window.Command[27]->click();
        QVERIFY(!b.s->recordLocked);
        QTest::keyClick(a.box(kTitleBox), Qt::Key_D);
        QVERIFY(a.s.ui.LastText().startsWith(
            QStringLiteral("The current record has changed since you")));

        // Pages: P2 shows the comments, P3 the extra fields.
        a.window.Command[35]->click();
        QCOMPARE(a.window.Command[35]->text(), QStringLiteral("P&1"));
        QVERIFY(a.window.Text18->isVisible());
        a.window.Command[36]->click();
        QVERIFY(a.window.Frame1->isVisible());
        QCOMPARE(a.window.Command[36]->text(), QStringLiteral("P&2"));
        a.window.Command[35]->click();
        QCOMPARE(a.window.Command[35]->text(), QStringLiteral("P&2"));
        QVERIFY(a.window.Box[kTitleBox]->isVisible());
    }

    void startUpShowsTheLockOfAnotherStation() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        test::TestStation other(folder, QStringLiteral("MJONES"));
        QVERIFY(other.Open());
        other.Add({{kSurnameBox, QStringLiteral("Smith")}});
        Reposition_Record(other.station);
        other.Type(kSurnameBox, u'x');
        QVERIFY(other->recordLocked);
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QCOMPARE(w.s.ui.LastText(),
                 QStringLiteral(
                     "This record is currently locked by MJONES.\nNo modifications are allowed."));
        QVERIFY(!w.s->recordLocked);
    }

    void listPageBuildsAndOpensARecord() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            seed.Add({{kSurnameBox, QStringLiteral("Smith")},
                      {kTitleBox, QStringLiteral("Mr")},
                      {kForenameBox, QStringLiteral("John")}});
            seed.Add({{kSurnameBox, QStringLiteral("Adams")}});
        }
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        // The start-up build: the first tick of Timer2.
        QCOMPARE(w.s->listState, 1);
        w.window.Timer2->start(1);
        QTRY_COMPARE(w.s->listState, 0);
        QVERIFY(w.window.Command[34]->isEnabled());
        QVERIFY(w.window.Command[37]->isEnabled());
        w.window.Command[37]->click();
        QCOMPARE(w.window.Command[37]->text(), QStringLiteral("P&1"));
        QVERIFY(w.window.Command[27]->isHidden());
        QVERIFY(!w.window.Command[38]->isHidden());
        QVERIFY(!w.window.SaveCurrentRecord->isEnabled());
        QVERIFY(w.window.ListPage->lines.size() == 2);
        QVERIFY(w.window.ListPage->lines[1].startsWith(QStringLiteral("Smith, Mr John")));
        QVERIFY(w.window.ListPage->lines[1].endsWith(QStringLiteral("\t\t1")));
        // Opening the Smith line shows the record on page 1.
        Q_EMIT w.window.IndexList->lineDoubleClicked(w.window.ListPage->lines[1]);
        QCOMPARE(w.box(kSurnameBox)->text(), QStringLiteral("Smith"));
        QCOMPARE(w.window.Command[37]->text(), QStringLiteral("&List"));
        QVERIFY(!w.window.Command[27]->isHidden());
        QVERIFY(w.window.SaveCurrentRecord->isEnabled());
        QVERIFY(!w.window.CreateMailmerge->isEnabled());  // not part of this program
    }

    void progressStripShowsShare() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        Show_Progress(w.s.station, QStringLiteral("Rebuilding List ("), 1, 8);
        QCOMPARE(w.window.Picture99->text(), QStringLiteral("Rebuilding List (12%)"));
        QCOMPARE(w.window.Picture99->fraction(), 0.125);
        Clear_Progress(w.s.station);
        QVERIFY(w.window.Picture99->text().isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
