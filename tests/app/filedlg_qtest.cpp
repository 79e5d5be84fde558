/*
 * Drives the Filedlg file chooser as a user would, by typed text, simulated clicks and keys, and
 * checks the listed files, the folder on show and the reply. One temporary folder, filled before
 * the first test, serves nearly every test, so its contents fix the expected names and counts.
 * Each test builds its own dialog, calls Load with a filter, a start folder and a title, acts on
 * the widgets and then reads Reply. The last test goes through showFiledlg instead, which runs the
 * dialog modally and hands the path back to its caller.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/gui/filedlg.h"

namespace vt {

class FiledlgTest : public QObject {
    Q_OBJECT
  private:
    // Lives as long as the test object, and its folder is deleted with it. Tests must leave the
    // contents alone, because several expect exactly four files.
    QTemporaryDir dir_;

    // Keeps the row order, so a comparison with the result checks the sorting as well as the
    // names.
    static QStringList Shown(const QListWidget* list) {
        QStringList names;
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
        return names;
    }
    static QStringList Items(const QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }
    // The shared folder without a trailing separator, the form the dialog reports. Expected
    // replies can therefore be built by adding "/c.csv" and the like.
    QString Folder() const { return QDir::cleanPath(dir_.path()); }

  private Q_SLOTS:
    // Qt Test calls this slot once, before the test functions. It leaves four empty files and one
    // empty sub-folder.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* name : {"a.txt", "b.TXT", "c.csv", "VANTROPE.MDB"}) {
            QFile f(dir_.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    }

    void filterShowsOnlyMatchingFiles() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QStringLiteral("Text Files(*.txt)"), dir_.path(),
                            QStringLiteral("Import Data To Vantrope")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Import Data To Vantrope"));
        QCOMPARE(dialog.typeCombo->currentText(), QStringLiteral("Text Files(*.txt)"));
        QCOMPARE(Items(dialog.typeCombo), (QStringList{QStringLiteral("Text Files(*.txt)"),
                                                       QStringLiteral("All Files(*.*)")}));
        // The pattern *.txt also takes b.TXT, so letter case does not matter for this filter,
        // unlike the database request further down.
        QCOMPARE(Shown(dialog.fileList),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.TXT")}));
        QVERIFY(!ui.Busy());

        // Choosing another type lists again.
        dialog.typeCombo->setCurrentIndex(1);
        // The order ignores letter case: by character code VANTROPE.MDB would come first, since V
        // sorts before a. The folder sub is not among the files.
        QCOMPARE(Shown(dialog.fileList),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.TXT"),
                              QStringLiteral("c.csv"), QStringLiteral("VANTROPE.MDB")}));
        // So does a pattern typed into the type box.
        dialog.typeCombo->setEditText(QStringLiteral("Mine(*.csv)"));
        QCOMPARE(Shown(dialog.fileList), QStringList{QStringLiteral("c.csv")});
        // Text without a pattern leaves the list as it was.
        dialog.typeCombo->setEditText(QStringLiteral("Mine(*.c"));
        // The closing bracket is absent, so there is no complete pattern and the list from *.csv
        // stays.
        QCOMPARE(Shown(dialog.fileList), QStringList{QStringLiteral("c.csv")});
    }

    // The start folder is given with a final slash here, yet Folder must report it without one.
    void databaseLocationRequest() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QStringLiteral("Vantrope Database(VANTROPE.MDB)"), dir_.path() + u'/',
                            QStringLiteral("Set Vantrope Database Location")));
        QCOMPARE(Items(dialog.typeCombo),
                 (QStringList{QStringLiteral("Vantrope Database(VANTROPE.MDB)"),
                              QStringLiteral("All Files(*.*)")}));
        QCOMPARE(Shown(dialog.fileList), QStringList{QStringLiteral("VANTROPE.MDB")});
        QCOMPARE(dialog.Folder(), Folder());
    }

    // Only the name the program opens is offered: a database whose name differs in
    // letter case is not the one the program would open.
    void databaseRequestListsOnlyTheExactName() {
        // A folder of its own, so that the extra database names do not upset the counts taken in
        // the shared one. The two spellings are separate files only where the file system tells
        // letter case apart.
        QTemporaryDir other;
        for (const char* name : {"vantrope.mdb", "Vantrope.MDB"}) {
            QFile f(other.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QStringLiteral("Vantrope Database(VANTROPE.MDB)"), other.path(),
                            QStringLiteral("Set Vantrope Database Location")));
        QCOMPARE(Shown(dialog.fileList), QStringList());
        QFile exact(other.filePath(QStringLiteral("VANTROPE.MDB")));
        QVERIFY(exact.open(QIODevice::WriteOnly));
        // The file was created after Load, so the folder is opened again to list it.
        dialog.OpenFolder(other.path());
        QCOMPARE(Shown(dialog.fileList), QStringList{QStringLiteral("VANTROPE.MDB")});
    }

    void noFiltersListsEveryFile() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
        // An empty filter adds no entry of its own and leaves just the catch-all type.
        QCOMPARE(Items(dialog.typeCombo), QStringList{QStringLiteral("All Files(*.*)")});
        QCOMPARE(dialog.fileList->count(), 4);
    }

    void clickThenOkRepliesWithThePath() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
        dialog.show();
        // value(0) gives null when nothing matches, so the check below must come before the item's
        // rectangle is used.
        const QListWidgetItem* item =
            dialog.fileList->findItems(QStringLiteral("c.csv"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list widget itself.
        QTest::mouseClick(dialog.fileList->viewport(), Qt::LeftButton, {},
                          dialog.fileList->visualItemRect(item).center());
        QCOMPARE(dialog.fileNameEdit->text(), QStringLiteral("c.csv"));
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Reply(), Folder() + QStringLiteral("/c.csv"));
    }

    // The name matches no file in the folder: a new file may be named, and its capitals and space
    // come back as typed. Return in the name box acts as OK.
    void typedNameIsReturnedUnchanged() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
        dialog.show();
        dialog.fileNameEdit->setText(QStringLiteral("New Export.TXT"));
        QTest::keyClick(dialog.fileNameEdit, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Reply(), Folder() + QStringLiteral("/New Export.TXT"));
    }

    void doubleClickOnAFileIsOk() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
        dialog.show();
        const QListWidgetItem* item =
            dialog.fileList->findItems(QStringLiteral("a.txt"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        // A widget double-click arrives after the press of its first click.
        const QPoint at = dialog.fileList->visualItemRect(item).center();
        QTest::mouseClick(dialog.fileList->viewport(), Qt::LeftButton, {}, at);
        // A single click only selects; the dialog must still be open for the second one.
        QVERIFY(dialog.isVisible());
        QTest::mouseDClick(dialog.fileList->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Reply(), Folder() + QStringLiteral("/a.txt"));
    }

    // A name is entered before each way out, so an empty reply shows that the entry was dropped,
    // not that none was made.
    void closeBoxAndCancelReplyEmpty() {
        ScriptedUi ui;
        {
            Filedlg dialog(nullptr, ui);
            QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
            dialog.show();
            dialog.fileNameEdit->setText(QStringLiteral("a.txt"));
            QVERIFY(dialog.close());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(dialog.Reply(), QString());
        }
        {
            Filedlg dialog(nullptr, ui);
            QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
            dialog.show();
            dialog.fileNameEdit->setText(QStringLiteral("a.txt"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QCOMPARE(dialog.Reply(), QString());
        }
        {
            Filedlg dialog(nullptr, ui);
            QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
            dialog.show();
            dialog.fileNameEdit->setText(QStringLiteral("a.txt"));
            QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
            QCOMPARE(dialog.Reply(), QString());
        }
    }

    void foldersOpenFromTheFolderList() {
        ScriptedUi ui;
        Filedlg dialog(nullptr, ui);
        QVERIFY(dialog.Load(QString(), dir_.path(), QStringLiteral("Export Data")));
        dialog.show();
        // The folder on show is the current entry; its sub-folder hangs under it.
        QTreeWidgetItem* current = dialog.folderTree->currentItem();
        QVERIFY(current);
        // Each folder entry checked here carries its full path as user data, while its text is
        // only the last part, such as "sub".
        QCOMPARE(current->data(0, Qt::UserRole).toString(), Folder());
        QCOMPARE(current->childCount(), 1);
        QTreeWidgetItem* sub = current->child(0);
        QCOMPARE(sub->text(0), QStringLiteral("sub"));
        dialog.folderTree->setCurrentItem(sub);
        dialog.folderTree->setFocus();
        // Enter opens the folder and does not close the dialog.
        QTest::keyClick(dialog.folderTree, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.Folder(), Folder() + QStringLiteral("/sub"));
        // The sub-folder is empty, so a count of zero shows that the file list was refilled and
        // does not still hold the parent's four files.
        QCOMPARE(dialog.fileList->count(), 0);
        // The chain from the root down stays in the list: go back up by activation.
        QTreeWidgetItem* up = dialog.folderTree->currentItem()->parent();
        QVERIFY(up);
        // The signal is emitted directly, so the result does not depend on which mouse gesture the
        // platform's style counts as activation.
        Q_EMIT dialog.folderTree->itemActivated(up, 0);
        // Polls through the event loop, so the check holds whether the folder changes at once or a
        // little later.
        QTRY_COMPARE(dialog.Folder(), Folder());
        QCOMPARE(dialog.fileList->count(), 4);
        dialog.fileNameEdit->setText(QStringLiteral("x"));
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        // The reply is built on the folder now on show, not on sub, which was open in between.
        QCOMPARE(dialog.Reply(), Folder() + QStringLiteral("/x"));
    }

    // Load still succeeds with a start folder that cannot be used. A drive-letter path ends in the
    // home folder; a missing folder under an absolute path ends in the root, and the drive box
    // follows.
    void unusableFoldersFallBack() {
        ScriptedUi ui;
        {
            Filedlg dialog(nullptr, ui);
            QVERIFY(dialog.Load(QString(), QStringLiteral("F:\\ADDR"), QStringLiteral("t")));
            QCOMPARE(dialog.Folder(), QDir::cleanPath(QDir::homePath()));
        }
        {
            Filedlg dialog(nullptr, ui);
            QVERIFY(
                dialog.Load(QString(), dir_.filePath(QStringLiteral("gone")), QStringLiteral("t")));
            QCOMPARE(dialog.Folder(), QStringLiteral("/"));
            QCOMPARE(dialog.driveCombo->currentData().toString(), QStringLiteral("/"));
        }
        // Both dialogs share this ui, so one check at the end proves that neither fallback put up
        // a message.
        QVERIFY(ui.said.empty());
    }

    void showFiledlgAnswersTheCaller() {
        ScriptedUi ui;
        // showFiledlg does not return until the dialog closes, so the answer must be queued first.
        // The timer fires inside the modal loop, where the dialog is the active modal widget.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<Filedlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->fileNameEdit->setText(QStringLiteral("ADDR.TXT"));
            dialog->okButton->click();
        });
        // The start folder ends in a slash, yet the expected path has a single separator before
        // the name.
        QCOMPARE(showFiledlg(nullptr, ui, QString(), dir_.path() + u'/',
                             QStringLiteral("Select Mailmerge File")),
                 Folder() + QStringLiteral("/ADDR.TXT"));

        // A single-shot timer fires once, so the second call needs its own.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<Filedlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->fileNameEdit->setText(QStringLiteral("ADDR.TXT"));
            dialog->close();
        });
        QCOMPARE(showFiledlg(nullptr, ui, QString(), dir_.path(),
                             QStringLiteral("Select Mailmerge File")),
                 QString());
    }
};

}  // namespace vt

// Supplies main with a QApplication, which widgets need. The generated file included after it
// holds the meta-object code for the class, as Q_OBJECT is used in a source file and not a header.
QTEST_MAIN(vt::FiledlgTest)
#include "filedlg_qtest.moc"
