/*
 * Sends Enter and Escape to real dialogs and checks which messages follow and how each dialog
 * closes. Form builds one dialog by name on a new database and maps short names to its controls; a
 * table row names a form, a control, a key and the expected outcome, and the test slot runs once
 * for each row. The names in the table and in Form must agree, or the row fails for want of a
 * dialog or a control. A second test builds dialogs directly and ties each listed object name to
 * the member that holds the control.
 */
#include <QApplication>
#include <QFile>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include "app/gui/export_dialogs.h"
#include "app/gui/filedlg.h"
#include "app/gui/find_dialogs.h"
#include "app/gui/forms.h"
#include "app/gui/import_dialogs.h"
#include "app/gui/preferences_dialog.h"
#include "app/gui/progress_strip.h"
#include "station_fixture.h"
#include "transfer/export.h"
#include "transfer/output_file.h"

namespace vt {

namespace {

// Lies outside the two standard results, Rejected (0) and Accepted (1), so a form that has not
// closed cannot be taken for one that was cancelled.
constexpr int kOpen = -1;

// One dialog on a fresh database, with its controls by the names the rows use.
struct Form {
    // Members are destroyed in reverse order, so the dialog goes before the station it works on,
    // and the station before the folder with its database. Keep that order when adding members.
    test::SharedFolder folder;
    // A pointer because the station can be built only after the constructor body has created the
    // database.
    std::unique_ptr<test::TestStation> st;
    // Set only for the find form, the one dialog here that is built on a session.
    std::unique_ptr<FindSession> find;
    QtFindDialogs findDialogs{nullptr, nullptr};
    std::unique_ptr<QDialog> dialog;
    // Does not own the widgets, which belong to the dialog. Looking up an unknown name gives a
    // null pointer, which the test checks for.
    std::map<QString, QWidget*> controls;

    // Leaves dialog null when the station does not open or when no branch knows the name; the test
    // refuses to go on in either case. A new form needs a branch here as well as rows in the
    // table.
    explicit Form(const QString& name) {
        test::CreateDatabase(folder);
        st = std::make_unique<test::TestStation>(folder, QStringLiteral("ME"));
        if (!st->Open()) return;
        st->ui.SetBusy(false);
        Station& s = st->station;
        // One comma-separated line, used as input by the delimited and fixed import forms and as
        // the existing file the file chooser is pointed at.
        const QString text = folder.path(QStringLiteral("a.txt"));
        QFile f(text);
        if (f.open(QIODevice::WriteOnly)) f.write("Smith,John\n");
        // Closing writes the buffered bytes out, so a dialog that reads the file finds the whole
        // line.
        f.close();
        // Lets each branch list its controls with their own widget types; they are stored as plain
        // QWidget pointers, since the test needs only focus and keys.
        auto add = [this](std::initializer_list<std::pair<const char*, QWidget*>> named) {
            for (const auto& [n, w] : named) controls[QString::fromLatin1(n)] = w;
        };
        if (name == QLatin1String("Import")) {
            // The file box is left as it opens, so pressing OK leads to the message about a
            // missing import file and the form stays open.
            auto* d = new ImportDialog(nullptr, s);
            add({{"file", d->fileEdit},
                 {"format", d->formatCombo},
                 {"ok", d->okButton},
                 {"browse", d->browseButton},
                 {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Import_Delimited")) {
            // Nothing is set up on the form, and the rows expect it to close with "0 Records
            // Imported" although the file has a line.
            auto* d = new ImportDelimitedDialog(nullptr, s, text);
            add({{"delimiter", d->fieldDelimiterEdit},
                 {"mapping", d->mappingList},
                 {"ok", d->okButton},
                 {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Import_Fixed")) {
            // The record length is not filled in, so OK must stop at the message about it. The
            // rows check this from the length box, the layout list and the button.
            auto* d = new ImportFixedDialog(nullptr, s, text);
            add({{"length", d->recordLengthEdit},
                 {"layout", d->layoutList},
                 {"ok", d->okButton},
                 {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Field_Len")) {
            // The width is left as it opens, and the rows expect OK to ask for a number and keep
            // the form.
            auto* d = new FieldLenDialog(nullptr, s, QStringLiteral("Surname"));
            add({{"width", d->widthEdit}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Import_External")) {
            // This import reads a table from the test fixtures and not the text file above. The
            // source is opened here and handed over, as the form takes an open source together
            // with the table's name.
            const QString people = QStringLiteral(EXTERNAL_FIXTURES "/dbase3-people.dbf");
            ExternalHandOver h;
            h.source = openDbfSource(people, nullptr);
            h.table = QStringLiteral("dbase3-people");
            auto* d = new ImportExternalDialog(nullptr, s, h, people);
            add({{"surname", d->Combo(4)}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Export")) {
            auto* d = new ExportDialog(nullptr, s);
            // With a file name given and no field chosen, the one thing left for OK to refuse is
            // the empty field list, which is the message the rows expect.
            d->fileEdit->setText(folder.path(QStringLiteral("out.txt")));
            add({{"file", d->fileEdit},
                 {"fields", d->chosenList},
                 {"ok", d->okButton},
                 {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("MMerge")) {
            // Here the output name is left out on purpose of the rows: they expect OK to stop at
            // the message about it.
            auto* d = new MMergeDialog(nullptr, s);
            add({{"file", d->fileEdit}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Findrec")) {
            // The session must exist before the form, which takes a reference to it, and then be
            // told which form is its own, because a find closes the form through the session.
            find = std::make_unique<FindSession>(s, findDialogs, nullptr);
            auto* d = new FindrecDialog(nullptr, *find, nullptr);
            find->form = d;
            // The new database holds no such name, so a find ends in the message that no records
            // were found, with the form still open.
            d->searchEdit->setText(QStringLiteral("Nobody"));
            add({{"text", d->searchEdit},
                 {"mode", d->containingOption},
                 {"ok", d->okButton},
                 {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Select_Records")) {
            auto* d = new SelectRecordsDialog(
                nullptr, {QStringLiteral("Smith, Mr John\t1 High St\t\t\t\t 1"),
                          QStringLiteral("Smithson\t2 High St\t\t\t\t 2")});
            // Rows count from 0, so this makes the second line, Smithson, the current one, and
            // Enter has a line to select.
            d->linesList->setCurrentIndex(d->linesList->model()->index(1, 0));
            add({{"list", d->linesList}, {"ok", d->selectButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Filedlg")) {
            auto* d = new Filedlg(nullptr, st->ui);
            // Load comes first so that the name set next is the one in the box when the key is
            // pressed. It names a file that exists in the loaded folder, so the rows expect the
            // form to close without a message.
            d->Load(QString(), folder.folder(), QStringLiteral("Choose"));
            d->fileNameEdit->setText(QStringLiteral("a.txt"));
            add({{"file", d->fileNameEdit}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Net_Locn")) {
            // A folder that is refused: the message says so once per Enter.
            auto* d =
                new NetLocnDialog(nullptr, st->ui, QStringLiteral("/nowhere/"), [this](QString&) {
                    st->ui.Notice(QStringLiteral("refused"));
                    // Returning false refuses the folder and the form stays open. The message goes
                    // through the station's ui, where the test reads it back.
                    return false;
                });
            add({{"folder", d->locationEdit}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Create")) {
            // Every row is left empty, so there is no length to object to and Enter closes the
            // form as accepted. No cancel control is listed, which goes with the Escape row that
            // expects the form to stay open.
            auto* d = new CreateDialog(nullptr, st->ui);
            add({{"caption", d->descriptionEdits[0]},
                 {"length", d->lengthEdits[0]},
                 {"ok", d->createButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Locks_Clear")) {
            auto* d = new LocksClearDialog(nullptr, {QStringLiteral("7\tJSMITH")});
            add({{"list", d->locksList}, {"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Ident")) {
            // This form offers OK alone, so it has one control and one row.
            auto* d = new IdentDialog(nullptr, false);
            add({{"ok", d->okButton}});
            dialog.reset(d);
        } else if (name == QLatin1String("Preferences")) {
            auto* d = new PreferencesDialog(nullptr, s, [] {});
            add({{"ok", d->okButton}, {"cancel", d->cancelButton}});
            dialog.reset(d);
        }
    }
};

}  // namespace

// Every form answers the keyboard as a desktop dialog does: Enter presses the focused
// button, or the form's default button from anywhere else, exactly once; Escape cancels
// where the form has a Cancel, and does nothing on the create form, whose only way out is
// its button.
class DialogKeysTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Each row becomes one run of keysPressTheRightButton. The column names here must match the
    // QFETCH names there, and the types must match too.
    void keysPressTheRightButton_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("said");  // the one message the key leads to, if any
        QTest::addColumn<int>("result");    // kOpen, or how the form closed
        const int enter = Qt::Key_Return, esc = Qt::Key_Escape;
        const int accepted = QDialog::Accepted, rejected = QDialog::Rejected;
        struct Row {
            // Must be one of the names Form compares against; the focus name below must be one
            // that the same branch registers.
            const char* form;
            const char* focus;
            int key;
            // Empty means that the key must lead to no message at all, not that a message is left
            // unchecked.
            QString said;
            int result;
        };
        // Taken from the program's own constants, so the rows check which message appears and
        // follow a change in its wording.
        const QString noFile = kNoImportFileMessage, noLength = kRecordLengthMissingMessage;
        // For example, the first row reads: on the import form, with the file box focused, Enter
        // brings the missing-file message once and the form stays open. The row with the focus on
        // cancel checks that Enter presses the focused button and not the default one.
        const Row rows[] = {
            {"Import", "file", enter, noFile, kOpen},
            {"Import", "ok", enter, noFile, kOpen},
            {"Import", "format", enter, noFile, kOpen},
            {"Import", "cancel", enter, {}, rejected},
            {"Import", "file", esc, {}, rejected},
            {"Import_Delimited", "delimiter", enter, QStringLiteral("0 Records Imported"),
             accepted},
            {"Import_Delimited", "mapping", enter, QStringLiteral("0 Records Imported"), accepted},
            {"Import_Delimited", "ok", enter, QStringLiteral("0 Records Imported"), accepted},
            {"Import_Delimited", "cancel", enter, {}, rejected},
            {"Import_Delimited", "mapping", esc, {}, rejected},
            {"Import_Fixed", "length", enter, noLength, kOpen},
            {"Import_Fixed", "layout", enter, noLength, kOpen},
            {"Import_Fixed", "ok", enter, noLength, kOpen},
            {"Import_Fixed", "cancel", enter, {}, rejected},
            {"Import_Fixed", "length", esc, {}, rejected},
            {"Field_Len", "width", enter, kNumberMustBeEnteredMessage, kOpen},
            {"Field_Len", "ok", enter, kNumberMustBeEnteredMessage, kOpen},
            {"Field_Len", "cancel", enter, {}, rejected},
            {"Field_Len", "width", esc, {}, rejected},
            {"Import_External", "surname", enter, QStringLiteral("0 Records Imported OK"),
             accepted},
            {"Import_External", "ok", enter, QStringLiteral("0 Records Imported OK"), accepted},
            {"Import_External", "cancel", enter, {}, rejected},
            {"Import_External", "surname", esc, {}, rejected},
            {"Export", "file", enter, kNoFieldsMessage, kOpen},
            {"Export", "ok", enter, kNoFieldsMessage, kOpen},
            {"Export", "cancel", enter, {}, rejected},
            {"Export", "fields", esc, {}, rejected},
            {"MMerge", "file", enter, kNoOutputFilenameMessage, kOpen},
            {"MMerge", "ok", enter, kNoOutputFilenameMessage, kOpen},
            {"MMerge", "cancel", enter, {}, rejected},
            {"MMerge", "file", esc, {}, rejected},
            {"Findrec", "text", enter, kNoRecordsFound, kOpen},
            {"Findrec", "mode", enter, kNoRecordsFound, kOpen},
            {"Findrec", "ok", enter, kNoRecordsFound, kOpen},
            // A find closes its form through its session, cancelled or not.
            {"Findrec", "cancel", enter, {}, accepted},
            {"Findrec", "text", esc, {}, accepted},
            {"Select_Records", "list", enter, {}, accepted},
            {"Select_Records", "ok", enter, {}, accepted},
            {"Select_Records", "cancel", enter, {}, rejected},
            {"Select_Records", "list", esc, {}, rejected},
            {"Filedlg", "file", enter, {}, accepted},
            {"Filedlg", "ok", enter, {}, accepted},
            {"Filedlg", "cancel", enter, {}, rejected},
            {"Filedlg", "file", esc, {}, rejected},
            {"Net_Locn", "folder", enter, QStringLiteral("refused"), kOpen},
            {"Net_Locn", "ok", enter, QStringLiteral("refused"), kOpen},
            {"Net_Locn", "cancel", enter, {}, rejected},
            {"Net_Locn", "folder", esc, {}, rejected},
            {"Create", "caption", enter, {}, accepted},
            {"Create", "length", enter, {}, accepted},
            {"Create", "ok", enter, {}, accepted},
            {"Create", "caption", esc, {}, kOpen},
            // Clearing takes every station's locks: Enter away from OK cancels.
            {"Locks_Clear", "list", enter, {}, rejected},
            {"Locks_Clear", "ok", enter, {}, accepted},
            {"Locks_Clear", "list", esc, {}, rejected},
            {"Ident", "ok", enter, {}, accepted},
            {"Preferences", "ok", enter, {}, accepted},
            {"Preferences", "cancel", enter, {}, rejected},
            {"Preferences", "ok", esc, {}, rejected},
        };
        // The run's name joins the three parts, as in "Import file Enter", so a failure names the
        // form, the focused control and the key.
        for (const Row& r : rows)
            QTest::addRow("%s %s %s", r.form, r.focus, r.key == enter ? "Enter" : "Esc")
                << QString::fromLatin1(r.form) << QString::fromLatin1(r.focus) << r.key << r.said
                << r.result;
    }
    void keysPressTheRightButton() {
        QFETCH(QString, form);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, said);
        QFETCH(int, result);
        // Each run has its own database and station, so no row sees records, locks or messages
        // left by another.
        Form f(form);
        QVERIFY(f.dialog);
        QDialog& d = *f.dialog;
        // A misspelt name adds a null entry here and is caught by the next check, before the
        // pointer is used.
        QWidget* control = f.controls[focus];
        QVERIFY(control);
        // Set before the form is shown, so any other value afterwards comes from closing. The form
        // is shown with show() and not exec(), which would block the test and reset the result.
        d.setResult(kOpen);
        d.show();
        d.activateWindow();
        // A widget receives the keyboard focus only in the active window, and activation arrives
        // as an event, so the focus is set after this wait.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        control->setFocus();
        // A compound control may pass the focus to a widget inside it. The key goes to the widget
        // that really has the focus, which must be the control itself or lie within it.
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target == control || control->isAncestorOf(target));
        QTest::keyClick(target, Qt::Key(key));
        // The whole list is compared, not just its first entry: a key that pressed both the
        // focused button and the default one would give the message twice and fail.
        std::vector<QString> texts;
        for (const auto& s : f.st->ui.said) texts.push_back(s.text);
        QCOMPARE(texts, said.isEmpty() ? std::vector<QString>{} : std::vector<QString>{said});
        // A form still on screen counts as open whatever its result holds. For Escape on the
        // create form this gives kOpen, and for Escape on the import form 0, which is Rejected.
        QCOMPARE(d.isVisible() ? kOpen : d.result(), result);
    }

    // The controls keep their names on the form as object names, which the design and the
    // tests refer to; the members that hold them say what they are.
    void controlsKeepTheirNamesOnTheForm() {
        test::SharedFolder folder;
        test::CreateDatabase(folder);
        test::TestStation st(folder, QStringLiteral("ME"));
        QVERIFY(st.Open());
        Station& s = st.station;
        // Declared before the session, and the session before the find form, because each is
        // passed to the next; the locals are destroyed in the opposite order.
        QtFindDialogs findDialogs{nullptr, nullptr};
        FindSession find(s, findDialogs, nullptr);
        ExportDialog exportForm(nullptr, s);
        MMergeDialog merge(nullptr, s);
        // The session is not told about this form, since no find is run here and only the controls
        // are looked at.
        FindrecDialog findrec(nullptr, find, nullptr);
        SelectRecordsDialog select(nullptr, {QStringLiteral("Smith\t1 High St\t\t\t\t 1")});
        Filedlg chooser(nullptr, st.ui);
        CreateDialog create(nullptr, st.ui);
        PreferencesDialog prefs(nullptr, s, [] {});
        NetLocnDialog location(nullptr, st.ui, QStringLiteral("/srv/office/"),
                               [](QString&) { return false; });
        IdentDialog about(nullptr, false);
        LocksClearDialog locks(nullptr, {QStringLiteral("7\tJSMITH")});
        // One control to check: the form to search, the object name to look for, the member that
        // must hold that very widget, and its text.
        struct Case {
            QDialog* form;
            const char* name;
            QWidget* control;
            // Null skips the text check, while an empty string demands that the text be empty, as
            // for the edit boxes that start blank.
            const char* text;  // the caption it shows, where it has a fixed one
        };
        // The number in an object name is not always the index of its member. Text11 is
        // lengthEdits[0], as the ten descriptions come first, and Combo2 is fieldCombos[0], as
        // Combo1 is the sort box; Option1 and Label3 on the preferences form do match their
        // indexes. Long arrays are sampled and not listed in full.
        const Case cases[] = {
            {&exportForm, "Label3", exportForm.promptLabel, nullptr},
            {&exportForm, "Text1", exportForm.fileEdit, ""},
            {&exportForm, "Command1", exportForm.browseButton, "&Browse..."},
            {&exportForm, "List1", exportForm.availableList, nullptr},
            {&exportForm, "Command2", exportForm.addButton, "Add ->"},
            {&exportForm, "Command3", exportForm.removeButton, "<- Remove"},
            {&exportForm, "Command4", exportForm.removeAllButton, "Remove All"},
            {&exportForm, "List2", exportForm.chosenList, nullptr},
            {&exportForm, "Option1", exportForm.fixedOption, "Fixed Length"},
            {&exportForm, "Option2", exportForm.delimitedOption, "Text Delimited"},
            {&exportForm, "Option3", exportForm.vcardOption, nullptr},
            {&exportForm, "Combo1", exportForm.encodingCombo, nullptr},
            {&exportForm, "Picture1", exportForm.progressStrip, nullptr},
            {&exportForm, "Command5", exportForm.cancelButton, "&Cancel"},
            {&exportForm, "Command6", exportForm.okButton, "&OK"},
            {&merge, "Label1", merge.promptLabel, "Output MailMerge Filename"},
            {&merge, "Text1", merge.fileEdit, ""},
            {&merge, "Command3", merge.browseButton, "&Browse..."},
            {&merge, "Option1", merge.wordOption, "Word For Windows"},
            {&merge, "Option2", merge.wordPerfectOption, "Word Perfect/Comma Delimited"},
            {&merge, "Picture1", merge.progressStrip, nullptr},
            {&merge, "Command2", merge.cancelButton, "&Cancel"},
            {&merge, "Command1", merge.okButton, "&Ok"},
            {&findrec, "Label1", findrec.promptLabel, "Enter either a Surname or Company name"},
            {&findrec, "Text1", findrec.searchEdit, ""},
            {&findrec, "Option1", findrec.matchingOption, "Matching"},
            {&findrec, "Option2", findrec.containingOption, "Containing"},
            {&findrec, "Frame2", findrec.displayFrame, nullptr},
            {&findrec, "Option3", findrec.addressOption, "Address"},
            {&findrec, "Option4", findrec.telephoneOption, "Telephone"},
            {&findrec, "Text2", findrec.typeAheadEdit, ""},
            {&findrec, "Command1", findrec.okButton, "&Ok"},
            {&findrec, "Command2", findrec.cancelButton, "&Cancel"},
            {&select, "List1", select.linesList, nullptr},
            {&select, "Command1", select.selectButton, "&Select"},
            {&select, "Command2", select.cancelButton, "&Cancel"},
            {&chooser, "Label2", chooser.fileNameCaption, "File &Name:"},
            {&chooser, "Text1", chooser.fileNameEdit, ""},
            {&chooser, "File1", chooser.fileList, nullptr},
            {&chooser, "Label3", chooser.foldersCaption, "&Directories:"},
            {&chooser, "Dir1", chooser.folderTree, nullptr},
            {&chooser, "Drive1", chooser.driveCombo, nullptr},
            {&chooser, "Label1", chooser.typeCaption, "List Files Of &Type:"},
            {&chooser, "Combo1", chooser.typeCombo, nullptr},
            {&chooser, "Command1", chooser.okButton, "&Ok"},
            {&chooser, "Command2", chooser.cancelButton, "&Cancel"},
            {&create, "Text1", create.descriptionEdits[0], ""},
            {&create, "Text10", create.descriptionEdits[9], ""},
            {&create, "Text11", create.lengthEdits[0], ""},
            {&create, "Text20", create.lengthEdits[9], ""},
            {&create, "Command1", create.createButton, "&Create Database"},
            {&prefs, "Label1", prefs.introLabel, nullptr},
            {&prefs, "Check1", prefs.titleCheck, "Title"},
            {&prefs, "Check2", prefs.forenameCheck, "Forename"},
            {&prefs, "Check3", prefs.initialsCheck, "Initials"},
            {&prefs, "Check4", prefs.surnameCheck, "Surname"},
            {&prefs, "Label2", prefs.nameExampleLabel, nullptr},
            {&prefs, "Option1", prefs.layoutOptions[1], nullptr},
            {&prefs, "Option3", prefs.layoutOptions[3], nullptr},
            {&prefs, "Label3", prefs.exampleLines[3], nullptr},
            {&prefs, "Label17", prefs.exampleLines[17], nullptr},
            {&prefs, "Check5", prefs.countryCheck, "Include Country Where"},
            {&prefs, "Label18", prefs.countryCaptionEnd, "Possible"},
            {&prefs, "Check6", prefs.companyCheck, "Include Company Name"},
            {&prefs, "Label19", prefs.companyCaptionEnd, "Where Possible"},
            {&prefs, "Label20", prefs.sortCaption, "Record Sort Sequence"},
            {&prefs, "Combo1", prefs.sortCombo, nullptr},
            {&prefs, "Combo2", prefs.fieldCombos[0], nullptr},
            {&prefs, "Label21", prefs.field2Caption, "Output Field 2"},
            {&prefs, "Combo3", prefs.fieldCombos[1], nullptr},
            {&prefs, "Label22", prefs.field3Caption, "Output Field 3"},
            {&prefs, "Combo4", prefs.fieldCombos[2], nullptr},
            {&prefs, "Check7", prefs.tooltipsCheck, "Enable ToolTips"},
            {&prefs, "Command1", prefs.okButton, "&Ok"},
            {&prefs, "Command2", prefs.cancelButton, "&Cancel"},
            {&location, "Label1", location.promptLine1, nullptr},
            {&location, "Label2", location.promptLine2, nullptr},
            {&location, "Text1", location.locationEdit, "/srv/office/"},
            {&location, "Command1", location.okButton, "&Ok"},
            {&location, "Command2", location.cancelButton, "&Cancel"},
            {&location, "Command3", location.browseButton, "&Browse..."},
            {&about, "Label1", about.versionCaption, nullptr},
            {&about, "Label6", about.taglineLabel, nullptr},
            {&about, "Command1", about.okButton, "&OK"},
            {&locks, "Label1", locks.explanationLabel, nullptr},
            {&locks, "Label2", locks.warningLabel, nullptr},
            {&locks, "Label3", locks.listCaption, "The following locks exist in the database"},
            {&locks, "List1", locks.locksList, nullptr},
            {&locks, "Command1", locks.okButton, "&Ok"},
            {&locks, "Command2", locks.cancelButton, "&Cancel"},
        };
        for (const Case& c : cases) {
            // Shown when a check fails, since the table has no row names: the form's object name
            // followed by the control's.
            const QString where = c.form->objectName() + u' ' + QLatin1String(c.name);
            // Searches the form's whole widget tree. Exactly one match is required, so a name used
            // twice fails even if one of the two is the right widget.
            const auto found = c.form->findChildren<QWidget*>(QLatin1String(c.name));
            QVERIFY2(found.size() == 1 && found[0] == c.control, qPrintable(where));
            // Read as a property because labels, buttons and edit boxes share no class with a
            // text() method, yet each has a property of this name. The comparison includes the
            // ampersand of the shortcut and the case, so "&Ok" and "&OK" differ.
            if (c.text)
                QVERIFY2(c.control->property("text").toString() == QString::fromUtf8(c.text),
                         qPrintable(where));
        }
        // A timer is not a widget, so it cannot be a row of the table and is looked up on its own.
        QCOMPARE(about.findChild<QTimer*>(QStringLiteral("Timer1")), about.splashTimer);
    }
};

}  // namespace vt

// Creates the QApplication that the dialogs need and runs the private slots as tests. The class is
// defined in a source file, so the generated moc code has to be included after it.
QTEST_MAIN(vt::DialogKeysTest)
#include "dialog_keys_qtest.moc"
