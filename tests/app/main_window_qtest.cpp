#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "app/gui/import_dialogs.h"
#include "app/gui/index_list_widget.h"
#include "app/gui/main_window.h"
#include "app/recent_locations.h"
#include "browse/index_list.h"
#include "find_widget.h"
#include "platform/test_util.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "station_fixture.h"
#include "transfer/import.h"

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
    template <typename T = QWidget>
    T* get(const QString& name) {
        return test::widget<T>(window, name);
    }
    QLineEdit* box(int i) { return get<QLineEdit>(QLatin1String(editBoxes()[size_t(i)].box)); }
    QWidget* field(int i) { return get<QWidget>(QLatin1String(editBoxes()[size_t(i)].box)); }
    QPushButton* command(int n) { return get<QPushButton>(QStringLiteral("Command%1").arg(n)); }
    QLabel* label(int n) { return get<QLabel>(QStringLiteral("Label%1").arg(n)); }
    QPlainTextEdit* comments() { return get<QPlainTextEdit>(QStringLiteral("Text18")); }
    // On screen and active, as the person at it sees it: menu shortcuts and Tab work.
    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Locked_Flag of a record as it stands in the file, read through a connection of its own.
QString flagInFile(const test::SharedFolder& folder, int number) {
    auto db = Database::Open(folder.path());
    auto rs = db->OpenRecordset(
        QStringLiteral("SELECT * FROM Records WHERE Record_Number = %1").arg(number));
    rs->MoveFirst();
    return rs->Text(QStringLiteral("Locked_Flag"));
}

// A database holding one record, Smith, numbered 1.
void createWithSmith(const test::SharedFolder& folder) {
    test::CreateDatabase(folder);
    test::TestStation seed(folder, QStringLiteral("SEED"));
    QVERIFY(seed.Open());
    seed.Add({{kSurnameBox, QStringLiteral("Smith")}});
}

// Closes every modal dialog a command opens, as a person pressing Cancel would.
struct DialogCloser {
    QTimer timer;
    DialogCloser() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        timer.start();
    }
};

// The window on a database in a folder and on a server database.
void storeKinds() {
    QTest::addColumn<int>("store");
    QTest::newRow("file") << int(test::StoreKind::File);
    QTest::newRow("server") << int(test::StoreKind::Server);
}

// Answers each modal dialog once, the first time it is on top, with the step for its
// kind; a dialog the script does not know is closed as Cancel would.
struct DialogScript {
    std::function<void(QWidget*)> step;
    QList<QPointer<QWidget>> answered;
    QTimer timer;
    explicit DialogScript(std::function<void(QWidget*)> s) : step(std::move(s)) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || answered.contains(w)) return;
            answered << w;
            // Later, from the dialog's own loop: a step may open the next dialog.
            QTimer::singleShot(0, w, [this, w] { step(w); });
        });
        timer.start();
    }
};

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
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
        QVERIFY(w.label(22)->text().isEmpty());
        QCOMPARE(w.label(21)->text(), QStringLiteral("0"));
        QVERIFY(w.s.ui.said.empty());
        QVERIFY(w.command(36)->isHidden());  // no extra fields
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Vantrope v1.3 (32 Bit)"));
        QCOMPARE(w.label(9)->text(), QStringLiteral("Town"));
    }

    void typingTakesTheLockAndOthersSeeIt_data() { storeKinds(); }
    void typingTakesTheLockAndOthersSeeIt() {
        QFETCH(int, store);
        test::SharedFolder folder{test::StoreKind(store)};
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
        QCOMPARE(a.label(21)->text(), QStringLiteral("2"));
        QVERIFY(!a.command(36)->isHidden());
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
        b.command(27)->click();
        QVERIFY(!b.s->recordLocked);
        QTest::keyClick(a.box(kTitleBox), Qt::Key_D);
        QVERIFY(a.s.ui.LastText().startsWith(
            QStringLiteral("The current record has changed since you")));

        // Pages: P2 shows the comments, P3 the extra fields.
        a.command(35)->click();
        QCOMPARE(a.command(35)->text(), QStringLiteral("P&1"));
        QVERIFY(a.comments()->isVisible());
        a.command(36)->click();
        QVERIFY(a.get(QStringLiteral("Frame1"))->isVisible());
        QCOMPARE(a.command(36)->text(), QStringLiteral("P&2"));
        a.command(35)->click();
        QCOMPARE(a.command(35)->text(), QStringLiteral("P&2"));
        QVERIFY(a.field(kTitleBox)->isVisible());
    }

    void startUpShowsTheLockOfAnotherStation_data() { storeKinds(); }
    void startUpShowsTheLockOfAnotherStation() {
        QFETCH(int, store);
        test::SharedFolder folder{test::StoreKind(store)};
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

    void listPageBuildsAndOpensARecord_data() { storeKinds(); }
    void listPageBuildsAndOpensARecord() {
        QFETCH(int, store);
        test::SharedFolder folder{test::StoreKind(store)};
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
        QCOMPARE(w.s->listState, ListState::Pending);
        w.get<QTimer>(QStringLiteral("Timer2"))->start(1);
        QTRY_COMPARE(w.s->listState, ListState::Idle);
        QVERIFY(w.command(34)->isEnabled());
        QVERIFY(w.command(37)->isEnabled());
        w.command(37)->click();
        QCOMPARE(w.command(37)->text(), QStringLiteral("P&1"));
        QVERIFY(w.command(27)->isHidden());
        QVERIFY(!w.command(38)->isHidden());
        QVERIFY(!w.get<QAction>(QStringLiteral("AddressMenu3"))->isEnabled());
        QVERIFY(w.window.listPage().lines.size() == 2);
        QVERIFY(w.window.listPage().lines[1].startsWith(QStringLiteral("Smith, Mr John")));
        QVERIFY(w.window.listPage().lines[1].endsWith(QStringLiteral("\t\t1")));
        // Opening the Smith line shows the record on page 1.
        Q_EMIT w.get<IndexListWidget>(QStringLiteral("IndexList"))
            ->lineDoubleClicked(w.window.listPage().lines[1]);
        QCOMPARE(w.box(kSurnameBox)->text(), QStringLiteral("Smith"));
        QCOMPARE(w.command(37)->text(), QStringLiteral("&List"));
        QVERIFY(!w.command(27)->isHidden());
        QVERIFY(w.get<QAction>(QStringLiteral("AddressMenu3"))->isEnabled());
        QVERIFY(w.get<QAction>(QStringLiteral("Specialmenu0"))->isEnabled());
    }

    // Another station stores records after this window read the count: Refresh shows them
    // and the count they make.
    void refreshShowsAnotherStationsRecordsAndCount_data() { storeKinds(); }
    void refreshShowsAnotherStationsRecordsAndCount() {
        QFETCH(int, store);
        test::SharedFolder folder{test::StoreKind(store)};
        createWithSmith(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        w.get<QTimer>(QStringLiteral("Timer2"))->start(1);
        QTRY_COMPARE(w.s->listState, ListState::Idle);
        QCOMPARE(w.label(21)->text(), QStringLiteral("1"));
        {
            test::TestStation other(folder, QStringLiteral("B"));
            QVERIFY(other.Open());
            other.Add({{kSurnameBox, QStringLiteral("Adams")}});
            other.Add({{kSurnameBox, QStringLiteral("Brown")}});
        }
        w.command(37)->click();
        w.command(38)->click();
        QCOMPARE(w.label(21)->text(), QStringLiteral("3"));
        QCOMPARE(w.window.listPage().lines.size(), 3);
    }

    // Every command of the menus, the toolbar and the letter bar with no cursor behind the
    // window (as after a failed change of location): what fails is said through the
    // program's message, nothing escapes into the event loop, the window carries on.
    void commandsWithoutACursorAreReportedAndTheWindowCarriesOn_data() {
        QTest::addColumn<bool>("withoutDatabase");
        QTest::newRow("no cursor") << false;
        QTest::newRow("no database") << true;
    }
    void commandsWithoutACursorAreReportedAndTheWindowCarriesOn() {
        QFETCH(bool, withoutDatabase);
        test::SharedFolder folder;
        createWithSmith(folder);
        {
            test::TestStation other(folder, QStringLiteral("SEED"));
            QVERIFY(other.Open());
            other.Add({{kSurnameBox, QStringLiteral("Adams")}});
        }
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        DialogCloser closer;
        // Commands that need the cursor at once, and so must say that it failed.
        const QSet<QString> mustSay = {
            QStringLiteral("AddressMenu3"), QStringLiteral("AddressMenu4"),
            QStringLiteral("AddressMenu7"), QStringLiteral("AddressMenu8"),
            QStringLiteral("AddressMenu9"), QStringLiteral("AddressMenu10"),
            QStringLiteral("Specialmenu1"), QStringLiteral("filemenu5"),
            QStringLiteral("Command27"),    QStringLiteral("Command28"),
            QStringLiteral("Command29"),    QStringLiteral("Command30"),
            QStringLiteral("Command31"),    QStringLiteral("Command33"),
            QStringLiteral("Command1"),
        };
        std::vector<std::pair<QString, std::function<void()>>> commands;
        for (QAction* a : w.window.findChildren<QAction*>()) {
            if (a->objectName().isEmpty() || a->menu() || !a->isEnabled()) continue;
            commands.emplace_back(a->objectName(), [a] { a->trigger(); });
        }
        for (int n : {1, 27, 28, 29, 30, 31, 32, 33, 34}) {
            QPushButton* b = w.command(n);
            QVERIFY(b->isEnabled());
            commands.emplace_back(b->objectName(), [b] { b->click(); });
        }
        QVERIFY(commands.size() > 20);
        for (const auto& [name, trigger] : commands) {
            // A stored record with typed text is on show; nothing is open behind it.
            w.s->records.reset();
            if (withoutDatabase) {
                w.s->header.Bind(nullptr);
                w.s->db.reset();
            }
            w.s->recordLocked = false;
            w.s->buffer.label22 = QStringLiteral("1");
            w.s->buffer.text[kSurnameBox] = QStringLiteral("Smith");
            w.s.ui.said.clear();
            try {
                trigger();
            } catch (...) {
                QFAIL(qPrintable(name + QStringLiteral(": a failure escaped the window")));
            }
            if (mustSay.contains(name)) {
                QVERIFY2(!w.s.ui.said.empty(), qPrintable(name));
                QCOMPARE(w.s.ui.said.back().buttons, Buttons::Ok);
            }
        }
        // Delete reports the engine's error under its own name and shows the same record.
        w.s->records.reset();
        w.s->buffer.label22 = QStringLiteral("1");
        w.s.ui.said.clear();
        w.command(33)->click();
        QCOMPARE(
            w.s.ui.LastText(),
            QStringLiteral("Error Number : 3021\nRoutine : Delete_Record\nNo current record."));
        QCOMPARE(w.label(22)->text(), QStringLiteral("1"));
    }

    // Keys that do not change the text never ask for the lock: tabbing or moving through a
    // record leaves no tag in the file, and other stations see it free.
    void keysThatDoNotTypeTakeNoLock() {
        test::SharedFolder folder;
        createWithSmith(folder);
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        const Key keys[] = {
            {"Tab", Qt::Key_Tab, Qt::NoModifier},
            {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
            {"Left", Qt::Key_Left, Qt::NoModifier},
            {"Right", Qt::Key_Right, Qt::NoModifier},
            {"Up", Qt::Key_Up, Qt::NoModifier},
            {"Down", Qt::Key_Down, Qt::NoModifier},
            {"Home", Qt::Key_Home, Qt::NoModifier},
            {"End", Qt::Key_End, Qt::NoModifier},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
            {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier},
        };
        for (const Key& k : keys) {
            w.box(kSurnameBox)->setFocus();
            QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());
            QTest::keyClick(w.box(kSurnameBox), k.key, k.modifiers);
            QVERIFY2(!w.s->recordLocked, k.name);
            QVERIFY2(w.s.ui.said.empty(), k.name);
            QCOMPARE(flagInFile(folder, 1), QString());
            QCOMPARE(w.box(kSurnameBox)->text(), QStringLiteral("Smith"));
        }
        // Tab and Shift+Tab move the focus on and back.
        w.box(kSurnameBox)->setFocus();
        QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());
        QTest::keyClick(w.box(kSurnameBox), Qt::Key_Tab);
        QTRY_VERIFY(w.box(kInitialsBox)->hasFocus());
        QTest::keyClick(w.box(kInitialsBox), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());
        QCOMPARE(flagInFile(folder, 1), QString());
    }

    // On a record another station holds, Tab still leaves the box, and says nothing.
    void tabLeavesABoxOfARecordAnotherStationHolds() {
        test::SharedFolder folder;
        createWithSmith(folder);
        test::TestStation other(folder, QStringLiteral("MJONES"));
        QVERIFY(other.Open());
        Display_Record(other.station);
        QVERIFY(other.Type(kSurnameBox, u'x'));
        QCOMPARE(flagInFile(folder, 1), QStringLiteral("MJONES"));
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        w.s.ui.said.clear();  // the start-up's locked message
        w.box(kSurnameBox)->setFocus();
        QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());
        QTest::keyClick(w.box(kSurnameBox), Qt::Key_Tab);
        QTRY_VERIFY(w.box(kInitialsBox)->hasFocus());
        QTest::keyClick(w.box(kInitialsBox), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());
        QVERIFY(w.s.ui.said.empty());
        QCOMPARE(flagInFile(folder, 1), QStringLiteral("MJONES"));
    }

    // Tab in the comments moves the focus on, as in every other box: it types no tab and
    // takes no lock (on page 2 the comments are the only box to move to).
    void tabInCommentsMovesTheFocus() {
        test::SharedFolder folder;
        createWithSmith(folder);
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        w.command(35)->click();
        QTRY_VERIFY(w.comments()->hasFocus());
        QTest::keyClick(w.comments(), Qt::Key_Tab);
        QCOMPARE(w.comments()->toPlainText(), QString());
        QVERIFY(!w.s->recordLocked);
        QCOMPARE(flagInFile(folder, 1), QString());
    }

    // Every key that changes the text asks for the lock first: on a free record the tag is
    // written and the change is made; on a record another station holds the change is
    // refused and the text stays as stored.
    void keysThatChangeTheTextAskForTheLock_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");  // the box's text after the key on a free record
        QTest::newRow("character") << int(Qt::Key_X) << int(Qt::NoModifier) << "Smithx";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "Smit";
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << "SmithPasted";
        QTest::newRow("Shift+Insert")
            << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "SmithPasted";
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << "";
    }
    void keysThatChangeTheTextAskForTheLock() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
        for (const bool heldByOther : {false, true}) {
            test::SharedFolder folder;
            createWithSmith(folder);
            test::TestStation other(folder, QStringLiteral("MJONES"));
            QVERIFY(other.Open());
            Display_Record(other.station);
            if (heldByOther) QVERIFY(other.Type(kSurnameBox, u'x'));
            WindowStation w(folder, QStringLiteral("ALICE"));
            QVERIFY(w.window.StartUp());
            QVERIFY(w.showActive());
            w.s.ui.said.clear();
            QLineEdit* surname = w.box(kSurnameBox);
            surname->setFocus();
            QTRY_VERIFY(surname->hasFocus());
            surname->end(false);
            if (key == Qt::Key_X && modifiers == Qt::ControlModifier) surname->selectAll();
            QTest::keyClick(surname, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            if (heldByOther) {
                QCOMPARE(w.s.ui.LastText(), QStringLiteral("This record is currently locked by "
                                                           "MJONES.\nNo modifications are "
                                                           "allowed."));
                QCOMPARE(surname->text(), QStringLiteral("Smith"));
                QCOMPARE(flagInFile(folder, 1), QStringLiteral("MJONES"));
            } else {
                QVERIFY(w.s.ui.said.empty());
                QVERIFY(w.s->recordLocked);
                QCOMPARE(flagInFile(folder, 1), QStringLiteral("ALICE"));
                QCOMPARE(surname->text(), typed);
                QCOMPARE(w.s->buffer.text[kSurnameBox], typed);
            }
        }
    }

    // A character composed through the input method (a dead key, a compose sequence) is
    // typing too: it asks for the lock and is refused on a record another station holds.
    void composedCharacterAsksForTheLock() {
        test::SharedFolder folder;
        createWithSmith(folder);
        test::TestStation other(folder, QStringLiteral("MJONES"));
        QVERIFY(other.Open());
        Display_Record(other.station);
        QVERIFY(other.Type(kSurnameBox, u'x'));
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        w.s.ui.said.clear();
        QLineEdit* surname = w.box(kSurnameBox);
        surname->setFocus();
        QTRY_VERIFY(surname->hasFocus());
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("\u00e9"));
        QApplication::sendEvent(surname, &composed);
        QCOMPARE(w.s.ui.LastText(),
                 QStringLiteral(
                     "This record is currently locked by MJONES.\nNo modifications are allowed."));
        QCOMPARE(surname->text(), QStringLiteral("Smith"));
    }

    // A box keeps the editing keys: Ctrl+A selects its text, and undo, copy and paste
    // work there. "&Add New Record" keeps Ctrl+A where there is nothing (more) to select:
    // in an empty box, or once the whole text is selected. Neither takes a lock unasked.
    void editingKeysStayWithTheBox() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            seed.Add(
                {{kSurnameBox, QStringLiteral("Smith")}, {kCommentsBox, QStringLiteral("Note")}});
        }
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        const auto ctrl = [](Qt::Key k) { return Key{"", k, Qt::ControlModifier}; };
        struct Case {
            const char* name;
            int box;
            std::vector<Key> keys;
            const char* text;      // the box's text afterwards
            const char* selected;  // its selection afterwards
            bool newRecord, locked;
        };
        const Case cases[] = {
            {"select all", kSurnameBox, {ctrl(Qt::Key_A)}, "Smith", "Smith", false, false},
            {"select all, comments", kCommentsBox, {ctrl(Qt::Key_A)}, "Note", "Note", false, false},
            {"select all twice",
             kSurnameBox,
             {ctrl(Qt::Key_A), ctrl(Qt::Key_A)},
             "",
             "",
             true,
             false},
            {"select all twice, comments",
             kCommentsBox,
             {ctrl(Qt::Key_A), ctrl(Qt::Key_A)},
             "",
             "",
             true,
             false},
            {"empty box", kTitleBox, {ctrl(Qt::Key_A)}, "", "", true, false},
            {"copy",
             kSurnameBox,
             {ctrl(Qt::Key_A), ctrl(Qt::Key_C)},
             "Smith",
             "Smith",
             false,
             false},
            {"paste over",
             kSurnameBox,
             {ctrl(Qt::Key_A), ctrl(Qt::Key_V)},
             "Jones",
             "",
             false,
             true},
            {"undo", kSurnameBox, {{"", Qt::Key_X, {}}, ctrl(Qt::Key_Z)}, "Smith", "", false, true},
        };
        for (const Case& c : cases) {
            const QString name = QString::fromLatin1(c.name);
            QGuiApplication::clipboard()->setText(QStringLiteral("Jones"));
            Find_First_Record(w.s.station);
            w.s.ui.said.clear();
            w.window.RefreshFromBuffer();
            if (c.box == kCommentsBox) w.command(35)->click();
            QWidget* target = w.field(c.box);
            target->setFocus();
            QTRY_VERIFY(target->hasFocus());
            if (auto* line = qobject_cast<QLineEdit*>(target)) line->end(false);
            for (const Key& k : c.keys) QTest::keyClick(target, k.key, k.modifiers);
            QString text, selected;
            if (auto* line = qobject_cast<QLineEdit*>(target)) {
                text = line->text();
                selected = line->selectedText();
            } else {
                text = w.comments()->toPlainText();
                selected = w.comments()->textCursor().selectedText();
            }
            QVERIFY2(text == QLatin1String(c.text), qPrintable(name + u' ' + text));
            QVERIFY2(selected == QLatin1String(c.selected), qPrintable(name + u' ' + selected));
            QVERIFY2(w.label(22)->text().isEmpty() == c.newRecord, qPrintable(name));
            QVERIFY2(w.s->recordLocked == c.locked, qPrintable(name));
            QVERIFY2(w.s.ui.said.empty(), qPrintable(name));
            if (name == QLatin1String("copy"))
                QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Smith"));
            if (w.s->recordLocked) {
                w.s.ui.SetNextAnswers({Answer::No});  // leave the changes unsaved
                Find_First_Record(w.s.station);
            }
            if (c.box == kCommentsBox) w.command(35)->click();
        }
        QCOMPARE(flagInFile(folder, 1), QString());
        // The entry keeps its shortcut (the empty-box rows above used it).
        QVERIFY(w.get<QAction>(QStringLiteral("AddressMenu2"))->shortcut() ==
                QKeySequence(Qt::CTRL | Qt::Key_A));
    }

    // When a dialog opened from the window closes, the window is active again and the
    // keyboard is on the box the command chose (an import shows the first record, Title),
    // or else on the one that had it; a nested import dialog included.
    void dialogsGiveTheKeyboardBack_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("focused");
        QTest::newRow("delimited import") << QStringLiteral("filemenu2") << int(kTitleBox);
        QTest::newRow("fixed import") << QStringLiteral("filemenu2") << int(kTitleBox);
        QTest::newRow("preferences") << QStringLiteral("fileprefmenu1") << int(kSurnameBox);
        QTest::newRow("export") << QStringLiteral("filemenu3") << int(kSurnameBox);
        QTest::newRow("mail merge") << QStringLiteral("Specialmenu0") << int(kSurnameBox);
        QTest::newRow("clear locks") << QStringLiteral("Specialmenu1") << int(kSurnameBox);
        QTest::newRow("find") << QStringLiteral("AddressMenu0") << int(kSurnameBox);
        QTest::newRow("about") << QStringLiteral("HelpMenu3") << int(kSurnameBox);
    }
    void dialogsGiveTheKeyboardBack() {
        QFETCH(QString, entry);
        QFETCH(int, focused);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        test::SharedFolder folder;
        createWithSmith(folder);
        if (row == QLatin1String("clear locks")) {  // a lock left behind, to list
            auto db = Database::Open(folder.path());
            auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
            rs->Edit();
            rs->SetField(QStringLiteral("Locked_Flag"), QStringLiteral("CRASHED"));
            rs->Update();
        }
        QFile data(folder.path(QStringLiteral("in.txt")));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("Brown     \nGreen     \n");
        data.close();
        WindowStation w(folder, QStringLiteral("ALICE"));
        QVERIFY(w.window.StartUp());
        QVERIFY(w.showActive());
        w.box(kSurnameBox)->setFocus();
        QTRY_VERIFY(w.box(kSurnameBox)->hasFocus());

        DialogScript script([&](QWidget* dialog) {
            if (auto* import = qobject_cast<ImportDialog*>(dialog)) {
                import->fileEdit->setText(data.fileName());
                import->formatCombo->setCurrentText(row == QLatin1String("fixed import")
                                                        ? kFixedLengthFormat
                                                        : kTextDelimitedFormat);
                import->okButton->click();
            } else if (auto* delimited = qobject_cast<ImportDelimitedDialog*>(dialog)) {
                delimited->targetList->findItems(QStringLiteral("Surname"), Qt::MatchExactly)
                    .first()
                    ->setSelected(true);
                delimited->addButton->click();
                delimited->okButton->click();
            } else if (auto* fixed = qobject_cast<ImportFixedDialog*>(dialog)) {
                fixed->askWidth = [](const QString& target) {
                    return target == kDiscard ? QStringLiteral("1") : QStringLiteral("10");
                };
                fixed->AddTarget(QStringLiteral("Surname"));
                fixed->AddTarget(kDiscard);
                fixed->recordLengthEdit->setText(QStringLiteral("11"));
                fixed->okButton->click();
            } else {
                dialog->close();
            }
        });
        w.get<QAction>(entry)->trigger();
        QVERIFY2(!script.answered.isEmpty(), qPrintable(w.s.ui.LastText()));
        QTRY_COMPARE(QApplication::activeWindow(), &w.window);
        QTRY_COMPARE(QApplication::focusWidget(), w.field(focused));
        if (row.endsWith(QLatin1String("import")))
            QCOMPARE(w.label(21)->text(), QStringLiteral("3"));
    }

    // Each button's tooltip says what it does; a page button's names the page it leads to,
    // so it changes with its caption as the pages change.
    void buttonsSayWhatTheyDo() {
        test::SharedFolder folder;
        createWithSmith(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        const std::pair<int, const char*> fixed[] = {
            {27, "Save Current Record"},
            {28, "Move To First Record"},
            {29, "Move To Previous Record"},
            {30, "Move To Next Record"},
            {31, "Move To Last Record"},
            {32, "Create New Record"},
            {33, "Delete Current Record"},
            {34, "Find A Record"},
            {38, "Refresh The List"},
            {1, "Find First Record Starting With 'A'"},  // the letter bar: each its letter
            {13, "Find First Record Starting With 'M'"},
            {26, "Find First Record Starting With 'Z'"},
        };
        for (const auto& [n, text] : fixed)
            QCOMPARE(w.command(n)->toolTip(), QString::fromUtf8(text));

        // Command35 and Command36 are the page buttons, Command37 "&List" and back.
        struct Face {
            const char* caption;
            const char* tooltip;
        };
        const auto check = [&w](const char* shown,
                                std::initializer_list<std::pair<int, Face>> faces) {
            for (const auto& [n, face] : faces) {
                const QString where =
                    QStringLiteral("%1, Command%2").arg(QLatin1String(shown)).arg(n);
                QVERIFY2(w.command(n)->text() == QLatin1String(face.caption), qPrintable(where));
                QVERIFY2(w.command(n)->toolTip() == QLatin1String(face.tooltip), qPrintable(where));
            }
        };
        w.window.ShowPage(2);
        check("page 2", {{35, {"P&1", "Display Page 1 Of Current Record"}},
                         {36, {"P&3", "Display Page 3 Of Current Record"}}});
        w.window.ShowPage(3);
        check("page 3", {{35, {"P&1", "Display Page 1 Of Current Record"}},
                         {36, {"P&2", "Display Page 2 Of Current Record"}}});
        w.window.ShowPage(1);
        check("page 1", {{35, {"P&2", "Display Page 2 Of Current Record"}},
                         {36, {"P&3", "Display Page 3 Of Current Record"}},
                         {37, {"&List", "Display A List Of The Records"}}});
        w.get<QTimer>(QStringLiteral("Timer2"))->start(1);
        QTRY_COMPARE(w.s->listState, ListState::Idle);
        w.command(37)->click();
        check("list page", {{37, {"P&1", "Display Page 1 Of The Current Record"}}});
        w.command(37)->click();
        check("back on page 1", {{37, {"&List", "Display A List Of The Records"}}});
    }

    // Every control of the window answers to its own name, once: tests and tooltips find
    // them that way, and a second control of the same name would hide the first.
    void everyControlIsFoundByItsName() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QStringList names = {
            QStringLiteral("Text19"),       QStringLiteral("Frame1"),
            QStringLiteral("Picture1"),     QStringLiteral("Picture3"),
            QStringLiteral("Picture99"),    QStringLiteral("RecordArea"),
            QStringLiteral("ListArea"),     QStringLiteral("IndexList"),
            QStringLiteral("List1"),        QStringLiteral("List2"),
            QStringLiteral("Timer1"),       QStringLiteral("Timer2"),
            QStringLiteral("Lookup"),       QStringLiteral("Menu0"),
            QStringLiteral("Menu3"),        QStringLiteral("filemenu0"),
            QStringLiteral("AddressMenu3"), QStringLiteral("HelpMenu3"),
        };
        for (int n = 1; n <= 38; ++n) names << QStringLiteral("Command%1").arg(n);
        for (int n = 1; n <= 32; ++n)  // Label20 is the Header's, not a control
            if (n != 20) names << QStringLiteral("Label%1").arg(n);
        for (const BoxDef& b : editBoxes()) names << QLatin1String(b.box);
        for (const QString& name : names)
            QVERIFY2(w.window.findChildren<QObject*>(name).size() == 1, qPrintable(name));
    }

    // The window keeps the size it has, whatever page is on show and however long the
    // list's lines are.
    void windowKeepsItsSizeOnEveryPage() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            for (int i = 0; i < 40; ++i)
                seed.Add({{kSurnameBox, QStringLiteral("Featherstonehaugh %1").arg(i)},
                          {kCompanyNameBox, QStringLiteral("Northern Rail & Freight Holdings")}});
        }
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QSize opened = w.window.size();
        const QRect list = w.command(37)->geometry();
        w.get<QTimer>(QStringLiteral("Timer2"))->start(1);
        QTRY_COMPARE(w.s->listState, ListState::Idle);
        for (int visit = 0; visit < 2; ++visit) {
            w.command(37)->click();  // the list page
            QCoreApplication::processEvents();
            QCOMPARE(w.window.size(), opened);
            // "&List" stays at the right-hand end, right after "&Refresh".
            QCOMPARE(w.command(37)->geometry().right(), list.right());
            QVERIFY(w.command(37)->x() - w.command(38)->geometry().right() <= 4);
            w.command(37)->click();  // back to page 1
            QCoreApplication::processEvents();
            QCOMPARE(w.window.size(), opened);
        }
        w.command(35)->click();
        QCoreApplication::processEvents();
        QCOMPARE(w.window.size(), opened);
    }

    // Page 3 shows only its own fields: no "Comments" heading, and the pairs stand one
    // under the other as closely as the rows of page 1.
    void pageThreeShowsOnlyItsFields() {
        test::SharedFolder folder;
        Ui::CreateFormText form;
        for (int n = 0; n < 4; ++n) {
            form.descriptions[size_t(n)] = QStringLiteral("Extra %1").arg(n + 1);
            form.lengths[size_t(n)] = QStringLiteral("10");
        }
        test::CreateDatabase(folder, form);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const int pageOnePitch = w.box(kSurnameBox)->y() - w.box(kTitleBox)->y();
        w.command(36)->click();
        QCoreApplication::processEvents();
        QVERIFY(w.get(QStringLiteral("Frame1"))->isVisible());
        QVERIFY(!w.label(16)->isVisible());  // covered by the frame
        QVERIFY(w.label(17)->isVisible());
        for (int n = 0; n < 3; ++n) {
            const int pitch = w.box(kFirstExtraBox + n + 1)->y() - w.box(kFirstExtraBox + n)->y();
            QVERIFY2(pitch > 0 && pitch <= pageOnePitch + 2,
                     qPrintable(QStringLiteral("rows %1 apart").arg(pitch)));
        }
        w.command(36)->click();  // page 2 has its heading
        QVERIFY(w.label(16)->isVisible());
    }

    // The letter buttons are drawn as the other buttons and share the whole row.
    void letterButtonsSpreadOverTheRow() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QWidget* row = w.get(QStringLiteral("Picture3"));
        for (int n = 1; n <= 26; ++n) {
            QVERIFY(!w.command(n)->font().italic());
            QCOMPARE(w.command(n)->font(), w.command(27)->font());
            QVERIFY(qAbs(w.command(n)->width() - w.command(1)->width()) <= 1);
        }
        QVERIFY(w.command(1)->x() <= 4);
        QVERIFY(w.command(26)->geometry().right() >= row->width() - 5);
    }

    // A long run reports every row; the strip is drawn again only when its text or its
    // filled width changes.
    void progressStripDrawsOnlyChanges() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto* strip = w.get<ProgressStrip>(QStringLiteral("Picture99"));
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++count;
                return false;
            }
        } paints;
        strip->installEventFilter(&paints);
        const long long total = 100000;
        for (long long done = 1; done <= 2000; ++done)
            Show_Progress(w.s.station, QStringLiteral("Rebuilding List ("), done, total);
        // 2% of the strip: a few pixels and two percentages, not 2000 drawings.
        QVERIFY2(paints.count >= 2 && paints.count <= int(strip->width() * 0.02) + 3,
                 qPrintable(QString::number(paints.count)));
        QCOMPARE(strip->text(), QStringLiteral("Rebuilding List (2%)"));
        QCOMPARE(strip->fraction(), 0.02);
    }

    void progressStripShowsShare() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        Show_Progress(w.s.station, QStringLiteral("Rebuilding List ("), 1, 8);
        QCOMPARE(w.get<ProgressStrip>(QStringLiteral("Picture99"))->text(),
                 QStringLiteral("Rebuilding List (12%)"));
        QCOMPARE(w.get<ProgressStrip>(QStringLiteral("Picture99"))->fraction(), 0.125);
        clearProgress(w.s.station);
        QVERIFY(w.get<ProgressStrip>(QStringLiteral("Picture99"))->text().isEmpty());
    }

    // The File menu lists the locations the window opened, newest first, and choosing one
    // opens it as Network Preferences would; the list lives in the settings file.
    void fileMenuReopensRecentLocations() {
        test::SharedFolder a, b;
        createWithSmith(a);
        test::CreateDatabase(b);
        {
            test::TestStation seed(b, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            seed.Add({{kSurnameBox, QStringLiteral("Brown")}});
        }
        WindowStation w(a, QStringLiteral("ALICE"));
        auto entriesOf = [](WindowStation& window) {
            QStringList shown;
            for (int n = 1; n <= 4; ++n) {
                auto* entry = window.get<QAction>(QStringLiteral("RecentLocation%1").arg(n));
                if (entry->isVisible()) shown << entry->text();
            }
            return shown;
        };
        auto entries = [&] { return entriesOf(w); };
        QVERIFY(entries().isEmpty());
        QVERIFY(w.window.StartUp());
        QCOMPARE(entries(), QStringList{QStringLiteral("&1 ") + a.folder()});

        w.s.ui.locationTexts.push_back(b.folder());
        w.get<QAction>(QStringLiteral("fileprefmenu0"))->trigger();
        QCOMPARE(w.box(kSurnameBox)->text(), QStringLiteral("Brown"));
        QCOMPARE(entries(), (QStringList{QStringLiteral("&1 ") + b.folder(),
                                         QStringLiteral("&2 ") + a.folder()}));

        w.get<QAction>(QStringLiteral("RecentLocation2"))->trigger();
        QCOMPARE(w.box(kSurnameBox)->text(), QStringLiteral("Smith"));
        QCOMPARE(w.s->settings.networkPath, a.folder());
        QCOMPARE(entries(), (QStringList{QStringLiteral("&1 ") + a.folder(),
                                         QStringLiteral("&2 ") + b.folder()}));
        QVERIFY(w.s.ui.said.empty());
        QCOMPARE(RecentLocations::Load(w.s->iniFile).Entries(),
                 (QStringList{a.folder(), b.folder()}));

        // The entries change the location, as Preferences does: not from the list page.
        auto* first = w.get<QAction>(QStringLiteral("RecentLocation1"));
        w.command(37)->click();
        QVERIFY(!first->isEnabled());
        QVERIFY(!w.get<QAction>(QStringLiteral("filemenu0"))->isEnabled());
        w.command(37)->click();
        QVERIFY(first->isEnabled());

        // Another window of this machine starts with the same list.
        WindowStation again(a, QStringLiteral("ALICE"));
        QCOMPARE(entriesOf(again), (QStringList{QStringLiteral("&1 ") + a.folder(),
                                                QStringLiteral("&2 ") + b.folder()}));
    }

    // Help > About shows the about box with the version the build was given.
    void aboutBoxShowsTheProjectVersion() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        WindowStation w(folder, QStringLiteral("A"));
        QVERIFY(w.window.StartUp());
        QString version;
        bool okShown = false;
        QTimer::singleShot(0, [&] {
            QWidget* about = QApplication::activeModalWidget();
            if (!about) return;
            if (auto* label = about->findChild<QLabel*>(QStringLiteral("Label1")))
                version = label->text();
            if (auto* ok = about->findChild<QPushButton*>(QStringLiteral("Command1"))) {
                okShown = ok->isVisibleTo(about);
                ok->click();
            }
        });
        w.get<QAction>(QStringLiteral("HelpMenu3"))->trigger();
        QCOMPARE(version, QStringLiteral("v" VT_PROJECT_VERSION " (32 bit)"));
        QVERIFY(okShown);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
