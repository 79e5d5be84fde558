#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/gui/find_dialogs.h"
#include "app/gui/forms.h"
#include "app/gui/help_window.h"
#include "app/gui/preferences_dialog.h"
#include "app/gui/qt_ui.h"
#include "station_fixture.h"

using namespace vt;

namespace {

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether `form` stands in the middle of the screen, give or take a pixel of rounding.
bool centredOnScreen(const QWidget& form) {
    const QPoint off = form.frameGeometry().center() - screenArea().center();
    if (off.manhattanLength() <= 2) return true;
    qWarning("%s is %d,%d off the middle", qPrintable(form.objectName()), off.x(), off.y());
    return false;
}

}  // namespace

// Every form of the program comes up in the middle of the screen the main window is on,
// once it has its size, not in a corner nor over a corner of the main window; a form with
// a fixed border cannot be resized or maximised.
class DialogPlaceTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void formsAreCentredOnTheScreen_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("fixed");
        for (const char* name :
             {"Net_Locn", "Create", "Ident", "Locks_Clear", "Preferences", "Select_Records"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        QTest::newRow("Help") << QStringLiteral("Help") << false;
    }
    void formsAreCentredOnTheScreen() {
        QFETCH(QString, form);
        QFETCH(bool, fixed);
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        test::TestStation s(folder, QStringLiteral("ALICE"));
        QVERIFY(s.Open());
        // The main window in a corner: a form must not follow it there.
        QWidget main;
        main.setGeometry(screenArea().x(), screenArea().y(), 300, 200);
        main.show();
        std::unique_ptr<QWidget> w;
        if (form == QLatin1String("Net_Locn"))
            w = std::make_unique<NetLocnDialog>(&main, s.ui, QStringLiteral("/tmp/"),
                                                [](QString&) { return true; });
        else if (form == QLatin1String("Create"))
            w = std::make_unique<CreateDialog>(&main, s.ui);
        else if (form == QLatin1String("Ident"))
            w = std::make_unique<IdentDialog>(&main, false);
        else if (form == QLatin1String("Locks_Clear"))
            w = std::make_unique<LocksClearDialog>(
                &main, QStringList{QStringLiteral("7\tJSMITH"), QStringLiteral("12\tMJONES")});
        else if (form == QLatin1String("Preferences"))
            w = std::make_unique<PreferencesDialog>(&main, s.station, [] {});
        else if (form == QLatin1String("Select_Records"))
            w = std::make_unique<SelectRecordsDialog>(
                &main, QStringList{QStringLiteral("Smith, Mr John\t1 High St\t\t\t\t 1")});
        else
            w = std::make_unique<HelpWindow>(&main);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(centredOnScreen(*w));
        if (fixed) {
            QCOMPARE(w->minimumSize(), w->maximumSize());
            QCOMPARE(w->size(), w->minimumSize());
            QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
            QVERIFY(w->size().width() >= w->minimumSizeHint().width());
        }
        w->hide();
        w->show();  // and again on the next showing
        QVERIFY(centredOnScreen(*w));
    }

    // The first-run question comes with the splash out of the way, in the middle of the
    // screen once the box has its size; so does the create form after it.
    void firstRunQuestionComesWithoutTheSplash() {
        IdentDialog splash(nullptr, true);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QtUi ui;
        ui.SetSplash(&splash);
        bool splashShown = true, centred = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            splashShown = splash.isVisible();
            centred = centredOnScreen(*box);
            box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(ui.Message(QStringLiteral("Database does not exist.\nDo you wish to create one?"),
                            Buttons::YesNo, Icon::Question),
                 Answer::Yes);
        QVERIFY(!splashShown);
        QVERIFY(centred);
        centred = false;
        QTimer::singleShot(50, [&] {
            auto* form = qobject_cast<CreateDialog*>(QApplication::activeModalWidget());
            QVERIFY(form);
            centred = centredOnScreen(*form);
            form->createButton->click();
        });
        ui.CreateForm();
        QVERIFY(centred);
        QVERIFY(!splash.isVisible());
    }

    // Enter presses the button the question names as its default.
    void enterAnswersWithTheDefaultButton() {
        for (const Answer defaultButton : {Answer::No, Answer::Yes}) {
            QtUi ui;
            QTimer::singleShot(0, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QTest::keyClick(box, Qt::Key_Return);
            });
            QCOMPARE(ui.Message(QStringLiteral("X Already Exists."), Buttons::YesNo, Icon::Question,
                                defaultButton),
                     defaultButton);
        }
    }
};

QTEST_MAIN(DialogPlaceTest)
#include "dialog_place_qtest.moc"
