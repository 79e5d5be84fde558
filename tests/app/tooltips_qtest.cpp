/*
 * Drives a Tooltips object over one small window by sending made-up enter, leave, press and help
 * events to its buttons, then checks whether a tooltip shows, with which text and where. The
 * window, its buttons and the Tooltips object are built once and shared by the tests, which QtTest
 * runs in the order they stand. Tests that enter a button therefore begin with Reset, and init
 * switches the tooltips back on before each one.
 */
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include "app/gui/tooltips.h"

namespace vt {

class TooltipsTest : public QObject {
    Q_OBJECT
  private:
    QWidget* main_ = nullptr;
    QPushButton *save_ = nullptr, *page_ = nullptr, *a_ = nullptr, *b_ = nullptr;
    // Tooltips reads this through the lambda it is given, so a test can switch tooltips off while
    // one is up.
    bool on_ = true;
    Tooltips* tips_ = nullptr;

    // sendEvent delivers the event before it returns, so a check can follow directly. The real
    // pointer does not move: QCursor::pos() still gives wherever it was.
    static void Enter(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QEnterEvent e(at, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    }
    static void Leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
    // Any of the four buttons may be the one the last test stayed on, so all are left. The wait
    // then has to run out, or the next button entered could show its tooltip at once instead of
    // after the delay.
    void Reset() {
        Leave(save_);
        Leave(page_);
        Leave(a_);
        Leave(b_);
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);  // past the grace period
        QVERIFY(!tips_->Showing());
    }

  private Q_SLOTS:
    void initTestCase() {
        main_ = new QWidget;
        auto* layout = new QVBoxLayout(main_);
        auto button = [&](const char* caption, const char* tooltip) {
            auto* b = new QPushButton(QString::fromUtf8(caption), main_);
            b->setToolTip(QString::fromUtf8(tooltip));
            layout->addWidget(b);
            return b;
        };
        save_ = button("&Save", "Save Current Record");
        page_ = button("P&2", "Display Page 2 Of Current Record");
        a_ = button("A", "Find First Record Starting With 'A'");
        b_ = button("B", "Find First Record Starting With 'B'");
        auto* box = new QLineEdit(main_);
        box->setObjectName(QStringLiteral("Text2"));
        layout->addWidget(box);
        tips_ = new Tooltips(
            main_, [this] { return on_; }, Tooltips::Timing{100, 150});
        main_->show();
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_));
    }
    void cleanupTestCase() { delete main_; }
    void init() { on_ = true; }

    void firstTooltipWaitsForTheDelay() {
        Reset();
        Enter(save_);
        // The event loop has not run since Enter, so a tooltip shown without delay is caught here.
        // The 10000 ms below is a ceiling: the test goes on as soon as the tooltip is up.
        QVERIFY(!tips_->Showing());
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        QCOMPARE(tips_->Text(), QStringLiteral("Save Current Record"));
        QCOMPARE(tips_->Window()->objectName(), QStringLiteral("frmHelp"));
        QCOMPARE(tips_->Window()->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
        // Under the pointer: its top 18 pixels below, its left 2 pixels to the left.
        const QPoint pointer = QCursor::pos();
        // With the pointer at (500, 300) the tooltip belongs at (498, 318). Its place is compared
        // only if the point 60 pixels below the pointer is still in the screen's usable area.
        if (QGuiApplication::screenAt(pointer) &&
            QGuiApplication::screenAt(pointer)->availableGeometry().contains(pointer +
                                                                             QPoint(0, 60)))
            QCOMPARE(tips_->Window()->pos(), pointer + QPoint(-2, 18));
        Leave(save_);
        QVERIFY(!tips_->Showing());
    }

    void movingStraightToTheNextButtonShowsItsTooltipAtOnce() {
        Reset();
        Enter(a_);
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        QCOMPARE(tips_->Text(), QStringLiteral("Find First Record Starting With 'A'"));
        Leave(a_);
        Enter(b_);
        // Checked once and not retried: a tooltip that still needed a timer would not be up yet.
        QVERIFY(tips_->Showing());
        QCOMPARE(tips_->Text(), QStringLiteral("Find First Record Starting With 'B'"));
        // After a pause away from the buttons the delay applies again.
        Leave(b_);
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);
        Enter(a_);
        QVERIFY(!tips_->Showing());
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
    }

    void leavingBeforeTheDelayShowsNothing() {
        Reset();
        Enter(a_);
        Leave(a_);
        // Checking before the wait has run out would pass even with a tooltip still to come.
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);
        QVERIFY(!tips_->Showing());
    }

    // A page button's tooltip changes with the page it leads to: the one shown is the one
    // the button holds when it shows.
    void aChangedTooltipShowsAsItNowReads() {
        Reset();
        page_->setToolTip(QStringLiteral("Display Page 1 Of Current Record"));
        Enter(page_);
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        QCOMPARE(tips_->Text(), QStringLiteral("Display Page 1 Of Current Record"));
        page_->setToolTip(QStringLiteral("Display Page 2 Of Current Record"));
    }

    void disabledButtonHasNoTooltip() {
        Reset();
        Enter(a_);
        // With A's tooltip up, an enabled B would show its own at once. The first check after
        // Enter covers that path, the second the delayed one.
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        b_->setEnabled(false);
        Leave(a_);
        Enter(b_);
        QVERIFY(!tips_->Showing());
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);
        QVERIFY(!tips_->Showing());
        Leave(b_);
        b_->setEnabled(true);
    }

    void switchedOffShowsNothing() {
        Reset();
        on_ = false;
        Enter(save_);
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);
        QVERIFY(!tips_->Showing());
    }

    void switchingOffHidesTheNextOne() {
        Reset();
        Enter(a_);
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        on_ = false;
        Leave(a_);
        Enter(b_);
        QVERIFY(!tips_->Showing());
    }

    void clickingHidesTheTooltip() {
        Reset();
        Enter(save_);
        QTRY_VERIFY_WITH_TIMEOUT(tips_->Showing(), 10000);
        // Only the press is sent, so the tooltip has to go then and not at the release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2),
                          save_->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(save_, &press);
        QVERIFY(!tips_->Showing());
    }

    void noTooltipWhileADialogIsActive() {
        Reset();
        QDialog dialog(main_);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        Enter(save_);
        QTRY_VERIFY_WITH_TIMEOUT(!tips_->Waiting(), 10000);
        QVERIFY(!tips_->Showing());
        Leave(save_);
        dialog.close();
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_));
    }

    // The buttons hold their text as Qt's tooltip, which Qt must not show beside ours.
    void qtsOwnTooltipIsNotShownForTheButtons() {
        const QPoint at(2, 2);
        // Qt sends this event when the pointer rests on a widget, and QWidget normally answers it
        // by showing toolTip() in a QToolTip.
        QHelpEvent help(QEvent::ToolTip, at, save_->mapToGlobal(at));
        QApplication::sendEvent(save_, &help);
        QVERIFY(!QToolTip::isVisible());
    }
};

}  // namespace vt

QTEST_MAIN(vt::TooltipsTest)
#include "tooltips_qtest.moc"
