/*
 * Drives the help window as a user would: showHelp is called with a document's path, the window is
 * looked up among the application's top-level widgets, and its search box, contents tree and text
 * are checked. Messages go to a ScriptedUi, so a document that cannot be shown is seen as a
 * recorded message with no window open. The tests that open a window close it at the end, since
 * Open takes the first visible one it meets.
 */
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/gui/help_window.h"

namespace vt {

// Qt Test runs each private slot as a test; the helpers stand outside the slots section and are
// not run.
class HelpWindowTest : public QObject {
    Q_OBJECT
  private:
    // Asks for visibility too, so a closed window that still exists is not taken for an open one.
    static HelpWindow* Open() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* help = qobject_cast<HelpWindow*>(w); help && help->isVisible()) return help;
        return nullptr;
    }
    static int OpenCount() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<HelpWindow*>(w) && w->isVisible()) ++n;
        return n;
    }
    // Walks the whole tree, nested topics included, each parent before its children. The iterator
    // takes a non-const tree, hence the cast; nothing is changed.
    static QStringList Topics(const QTreeWidget* tree) {
        QStringList topics;
        QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree));
        for (; *it; ++it) topics << (*it)->text(0);
        return topics;
    }

  private Q_SLOTS:
    void missingFileIsReported() {
        ScriptedUi ui;
        const QString path = QStringLiteral("/no/such/folder/VANTROPE.HLP");
        showHelp(nullptr, ui, path, false);
        QCOMPARE(ui.LastText(), QStringLiteral("Unable to open the help file ") + path);
        QCOMPARE(ui.said.back().buttons, Buttons::Ok);
        QVERIFY(!Open());
    }

    void oldBinaryHelpFileIsNotShown() {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("VANTROPE.HLP")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the data holds zero bytes; without it the array would end
        // after three bytes.
        f.write(QByteArray("?_\x03\x00\x10\x00\x00\x00", 8));
        f.close();
        ScriptedUi ui;
        showHelp(nullptr, ui, f.fileName(), false);
        QCOMPARE(ui.said.size(), size_t(1));
        QVERIFY(ui.LastText().contains(f.fileName()));
        QVERIFY(!Open());
    }

    void contentsFollowTheHeadingsAndSearchJumps() {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("VANTROPE.HLP")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "<html><head><title>Guide</title></head><body><h1>Top</h1><p>About locks here.</p>"
            "<h2>Record locks</h2><p>Typing takes the lock.</p><h3>Clearing</h3><p>x</p>"
            "<h2>Finding</h2><p>Containing or Matching.</p></body></html>");
        // Closing writes the buffered text out; showHelp gets only the file's name and could
        // otherwise read it unfinished.
        f.close();
        ScriptedUi ui;
        showHelp(nullptr, ui, f.fileName(), true);
        HelpWindow* help = Open();
        QVERIFY(help);
        QVERIFY(ui.said.empty());
        QCOMPARE(help->windowTitle(), QStringLiteral("Guide"));
        // Headings nest by their rank.
        QCOMPARE(help->Contents->topLevelItemCount(), 1);
        QTreeWidgetItem* top = help->Contents->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("Top"));
        QCOMPARE(top->childCount(), 2);
        QCOMPARE(top->child(0)->text(0), QStringLiteral("Record locks"));
        QCOMPARE(top->child(0)->child(0)->text(0), QStringLiteral("Clearing"));
        QCOMPARE(top->child(1)->text(0), QStringLiteral("Finding"));

        // A heading that holds the text comes before an earlier paragraph; Enter goes on.
        help->Text1->setText(QStringLiteral("LOCKS"));
        // "LOCKS" is in this heading and in "About locks here."; "Typing takes the lock." lacks
        // the s and does not match. ShownBlock serves as an index into Blocks, so this line relies
        // on a match having been found.
        QCOMPARE(help->Blocks()[size_t(help->ShownBlock())].text, QStringLiteral("Record locks"));
        QCOMPARE(help->Contents->currentItem(), top->child(0));
        QTest::keyClick(help->Text1, Qt::Key_Return);
        QCOMPARE(help->Blocks()[size_t(help->ShownBlock())].text,
                 QStringLiteral("About locks here."));
        QCOMPARE(help->Browser->textCursor().selectedText(), QStringLiteral("locks"));

        help->Text1->setText(QStringLiteral("matching"));
        QCOMPARE(help->Blocks()[size_t(help->ShownBlock())].text,
                 QStringLiteral("Containing or Matching."));
        // The match is in a paragraph, so the contents mark the heading it stands under.
        QCOMPARE(help->Contents->currentItem(), top->child(1));

        // Choosing a topic shows it.
        help->Contents->setCurrentItem(top->child(0)->child(0));
        QCOMPARE(help->Blocks()[size_t(help->ShownBlock())].text, QStringLiteral("Clearing"));

        // Asked again, the one window comes back.
        showHelp(nullptr, ui, f.fileName(), false);
        QCOMPARE(OpenCount(), 1);
        help->close();
        QTRY_VERIFY(!Open());
    }

    void shippedGuideCoversTheProgram() {
        ScriptedUi ui;
        showHelp(nullptr, ui, QStringLiteral(VT_HELP_DOCUMENT), false);
        HelpWindow* help = Open();
        QVERIFY(help);
        QVERIFY(ui.said.empty());
        const QStringList topics = Topics(help->Contents);
        for (const char* topic :
             {"Starting Vantrope", "The record pages", "Adding, saving and deleting",
              "Working together: record locks", "Clearing locks left behind", "The index list page",
              "Finding a record", "Vantrope Preferences", "Network location", "Enhance Data",
              "The look-up service", "The command line", "Choosing a file"})
            QVERIFY2(topics.contains(QString::fromUtf8(topic)), topic);
        help->Text1->setText(QStringLiteral("vantrope lookup"));
        QVERIFY(help->ShownBlock() >= 0);
        help->close();
    }
};

}  // namespace vt

// QTEST_MAIN defines main, so it stands outside the namespace and names the class in full.
QTEST_MAIN(vt::HelpWindowTest)
#include "help_window_qtest.moc"
