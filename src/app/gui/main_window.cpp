/*
 * Builds the main window and turns its clicks, menu picks, keys and timer ticks into calls on the
 * record routines, which work on the shared station. Most commands pass through run(), which
 * catches failures, then redraws the boxes from station.buffer; typed text goes the other way,
 * from box to buffer. The station reports back through callbacks that the window sets while it is
 * built and clears when it goes. The constructor's order matters: toolbar and record area come
 * before the list page, ShowPage and the first refresh, which use their widgets. Keys are looked
 * at by eventFilter before a box gets them.
 */
#include "app/gui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/commands.h"
#include "app/gui/export_dialogs.h"
#include "app/gui/find_dialogs.h"
#include "app/gui/forms.h"
#include "app/gui/help_window.h"
#include "app/gui/import_dialogs.h"
#include "app/gui/index_list_widget.h"
#include "app/gui/preferences_dialog.h"
#include "app/gui/print_dialogs.h"
#include "app/gui/tooltips.h"
#include "app/help_file.h"
#include "app/recent_locations.h"
#include "app/startup.h"
#include "app/tooltips_logic.h"
#include "browse/find.h"
#include "browse/index_list.h"
#include "enhance/edition.h"
#include "enhance/enhance_run.h"
#include "output/lookup_service.h"
#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/open_database.h"
#include "store/schema.h"
#include "transfer/export.h"
#include "transfer/mmerge.h"

namespace vt {

namespace {

// What a page button says and its tooltip, which names where the button leads.
struct ButtonFace {
    // The caption is also state: pageButton and the List button's handler compare the text on the
    // button with these captions to learn where it leads. Two faces that one button can wear must
    // therefore have different captions.
    const char* caption;
    const char* tooltip;
};
constexpr ButtonFace kToPage1{"P&1", "Display Page 1 Of Current Record"};
constexpr ButtonFace kToPage2{"P&2", "Display Page 2 Of Current Record"};
constexpr ButtonFace kToPage3{"P&3", "Display Page 3 Of Current Record"};
constexpr ButtonFace kToList{"&List", "Display A List Of The Records"};
// The List button's face while the list is on show. Its caption equals kToPage1's and only the
// tooltip differs; what matters is that it is not kToList's caption, because that is how the click
// tells the way back from the way in.
constexpr ButtonFace kListToPage1{"P&1", "Display Page 1 Of The Current Record"};

void setFace(QPushButton* button, const ButtonFace& face) {
    button->setText(QString::fromUtf8(face.caption));
    button->setToolTip(QString::fromUtf8(face.tooltip));
}

// The style hint lets Qt take another sans serif family where the named one is not installed. The
// size is in points, so it follows the screen: 8.25 points at 96 dpi is 8.25 * 96 / 72 = 11
// pixels.
QFont windowFont() {
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}

}  // namespace

MainWindow::MainWindow(Station& st, Ui& screen) : station(st), ui(screen) {
    setObjectName(QStringLiteral("Vantrope"));
    setWindowTitle(mainCaption());
    setFont(windowFont());
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    setCentralWidget(central);
    // The menus can be built before the toolbar, the lookup service and the list page, because
    // their handlers reach those members only when an entry is triggered.
    buildMenus();
    buildToolbar(central);
    buildRecordArea(central);
    progressStrip = new ProgressStrip(central);
    column->addWidget(progressStrip);
    lookupText = new QLineEdit(QStringLiteral("DDE/Text19"), central);
    lookupText->setObjectName(QStringLiteral("Text19"));
    lookupText->setEnabled(false);
    lookupText->hide();
    Lookup = new LookupService(station, this);
    Lookup->setObjectName(QStringLiteral("Lookup"));
    // Text19 is a hidden mirror of the lookup service's text. It changes only through this signal,
    // so code that wants it cleared calls Lookup->setText19 and not the box.
    connect(Lookup, &LookupService::text19Changed, lookupText, &QLineEdit::setText);
    recordNumberLabel = new QLabel(central);
    recordNumberLabel->setObjectName(QStringLiteral("Label22"));
    recordNumberLabel->hide();

    Timer1 = new QTimer(this);
    // The interval is set here, but nothing in this constructor starts the timer.
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    listTimer = new QTimer(this);
    listTimer->setObjectName(QStringLiteral("Timer2"));
    listTimer->setInterval(1000);
    connect(listTimer, &QTimer::timeout, this, [this] {
        // One tick builds the list; a tick that failed is not repeated every second.
        bool stop = false;
        // run() returns false when the tick threw, having already reported it. The stop flag then
        // still holds its first value, so it is set by hand; otherwise the same message would come
        // back every second.
        if (!run("Rebuild_List", [&] { stop = timer2Tick(*ListPage); })) {
            stop = true;
            // A failed start-up build must not stay marked as running: the Enhance Data entry
            // would go on deferring its work to a build whose timer has stopped.
            if (station.listState == ListState::StartUpBuild) station.listState = ListState::Idle;
        }
        if (stop) listTimer->stop();
    });

    // The three labels were found by buildRecordArea while it went through the boxes, so this has
    // to come after it. The captions from the box table are replaced by the ones for the edition's
    // country.
    const RegionalCaptions captions = regionalCaptions(kEditionCountry);
    suburbCaption->setText(captions.suburb);
    stateCaption->setText(captions.state);
    postcodeCaption->setText(captions.postcode);
    wireStation();
    // Notes that a command showed a dialog (its own or a message), so that the window
    // takes the keyboard back once it has closed; a help window is not modal and keeps it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        // The window's own focus changes and windows that are not modal are left out, so only a
        // modal dialog sets the flag. run() reads it after the command to decide whether to call
        // regainKeyboard.
        if (focused && focused != windowHandle() && focused->modality() != Qt::NonModal)
            sawDialog_ = true;
    });
    // Needs ListArea and its layout from buildRecordArea and the numbered buttons from
    // buildToolbar; the hooks it installs use both.
    buildListPage();
    installTooltips(this, [this] { return tooltipsEnabled(station.settings.addressFormat); });
    ShowPage(1);
    RefreshFromBuffer();
    // The form as drawn is the smallest it gets; a larger window gives the boxes and the
    // list's columns the room. The list page and long lines never widen it by themselves.
    const QSize drawn(8280 * logicalDpiX() / 1440, 4095 * logicalDpiY() / 1440);
    commentsHeading->show();  // the heading of page 2 takes a row: that page is not squeezed either
    // The twips above become pixels at 1440 to the inch: at 96 dpi 8280 gives 552 and 4095 gives
    // 273. The size is then raised, never lowered, to what the layout asks for while the comments
    // heading is on show.
    const QSize smallest = drawn.expandedTo(sizeHint()).expandedTo(minimumSizeHint());
    commentsHeading->hide();
    setMinimumSize(smallest);
    resize(smallest);
}

// Joins the list widget, the page logic and the binding between them. The logic calls the binding
// as its controls; the binding handles the two lists itself and sends everything else to the hooks
// filled in here. The page and the widget are made first, since the binding keeps references to
// both.
void MainWindow::buildListPage() {
    IndexList = new IndexListWidget(ListArea);
    ListArea->layout()->addWidget(IndexList);
    ListPage = std::make_unique<IndexListPage>(station);
    ListBinding = std::make_unique<ListPageBinding>(*ListPage, *IndexList);
    // The Find button and its menu entry are switched together. The entry only clicks the button,
    // and a click on a disabled button does nothing, so an enabled entry would look usable and
    // have no effect.
    ListBinding->findEnabled = [this](bool on) {
        button(kFind)->setEnabled(on);
        FindARecord->setEnabled(on);
    };
    ListBinding->listButtonEnabled = [this](bool on) { button(kList)->setEnabled(on); };
    ListBinding->refreshEnabled = [this](bool on) { button(kRefresh)->setEnabled(on); };
    ListBinding->menusEnabled = [this](bool on) {
        for (QMenu* m : {FileMenu, EditMenu, SpecialMenu, HelpMenu})
            m->menuAction()->setEnabled(on);
    };
    ListBinding->preferencesEnabled = [this](bool on) { setLocationEntriesEnabled(on); };
    ListBinding->showListPage = [this] { setListPageShown(true, false); };
    ListBinding->showRecordPage = [this](bool extra) { setListPageShown(false, extra); };
    ListPage->controls = ListBinding.get();
    // Uses List1's font and the screen's dpi as they are now. If the list's font is changed later,
    // the measure has to be set again, or cells are fitted to the old widths.
    ListPage->measure = IndexList->Measure();
    ListPage->enhanceData = [this] { Enhance_Data(station); };
    // This callback and the next use members of the window, so both are among those the destructor
    // clears.
    station.onListCleared = [this] { clearList(*ListPage); };
    station.onListLetter = [this](QChar c) { IndexList->SelectLetter(c); };
    connect(IndexList, &IndexListWidget::lineDoubleClicked, this, [this](const QString& line) {
        run("Open_Chosen_Record", [&] { openChosenRecord(*ListPage, line); });
    });
}

// Switches the whole window between the list and the record: the page in the stack, the buttons,
// the menu entries and the flag in the buffer. It is reached through the binding's showListPage
// and showRecordPage hooks, with extraPageButton counting only on the way back to the record.
void MainWindow::setListPageShown(bool shown, bool extraPageButton) {
    station.buffer.listPageShown = shown;
    // RecordArea was created as a page of the stack, so its parent is the stack. The cast is
    // unchecked and holds only while RecordArea stays a direct page of it; ShowPage relies on the
    // same.
    auto* pages = static_cast<QStackedWidget*>(RecordArea->parentWidget());
    if (shown) {
        pages->setCurrentWidget(ListArea);
        commentsHeading->hide();
        fullNameLabel->hide();
    } else {
        // Leaving the list leads to page 1, whichever page was on show before it. ShowPage also
        // resets the faces of both page buttons, so their captions agree with the page again.
        ShowPage(1);
    }
    // The caption set here decides what the next click on the button does.
    setFace(button(kList), shown ? kListToPage1 : kToList);
    for (int n : {kSave, kFirst, kPrevious, kNext, kLast, kNew, kDelete, kPageButton})
        button(n)->setVisible(!shown);
    button(kExtraPageButton)->setVisible(!shown && extraPageButton);
    button(kRefresh)->setVisible(shown);
    setLocationEntriesEnabled(!shown);
    // The entries are disabled as well as the buttons hidden, because a click sent by code still
    // works on a hidden button: Ctrl+D would otherwise delete a record while the list is on show.
    for (QAction* a :
         {ImportData, ExportData, EnhanceData, AddNewRecord, SaveCurrentRecord, DeleteCurrentRecord,
          PrintCurrentRecord, MoveFirst, MoveLast, MoveNext, MovePrevious})
        a->setEnabled(!shown);
    SpecialMenu->menuAction()->setEnabled(!shown);
}

// The station is only referred to, not owned, and these callbacks hold a pointer to the window, so
// they are emptied before its members go. onDatabaseCreated captures nothing and can stay. A new
// callback that captures the window has to be added here too.
MainWindow::~MainWindow() {
    station.onBufferChanged = nullptr;
    station.onDatabaseOpened = nullptr;
    station.onFocusBox = nullptr;
    station.onProgress = nullptr;
    station.onProgressClear = nullptr;
    station.onWindowEnabled = nullptr;
    station.onListCleared = nullptr;
    station.onListLetter = nullptr;
}

void MainWindow::wireStation() {
    station.onBufferChanged = [this] { RefreshFromBuffer(); };
    // Opening a database can change which extra fields exist, the record count and the recent
    // locations, so all three are redrawn. This also runs in the middle of a command that changes
    // the location, before run() does its own refresh.
    station.onDatabaseOpened = [this] {
        ApplyExtraFields();
        RefreshHeaderLabels();
        showRecentLocations(
            RecentLocations::Remember(station.iniFile, station.settings.networkPath).Entries());
    };
    station.onFocusBox = [this](int box) {
        // A box on a page that is not on show is passed over, so the focus stays where it is.
        if (Box[size_t(box)]->isVisible()) Box[size_t(box)]->setFocus();
    };
    station.onProgress = [this](const QString& text, double fraction) {
        progressStrip->Show(text, fraction);
    };
    station.onProgressClear = [this] { progressStrip->Clear(); };
    station.onDatabaseCreated = [](const QString& folder) { copyHelpFile(folder); };
    // Switches off the contents and the menu bar but not the window itself.
    station.onWindowEnabled = [this](bool enabled) {
        centralWidget()->setEnabled(enabled), menuBar()->setEnabled(enabled);
    };
}

// One entry of a menu: its caption (none for a separator), the name tests find it by, its
// shortcut, the member that holds it and what it runs.
struct MainWindow::MenuEntry {
    const char* caption;
    const char* name;
    QKeySequence shortcut;
    // A pointer to a member, so that a table row can say which QAction of the window is to be
    // filled in before that action exists.
    QAction* MainWindow::*member;
    std::function<void()> triggered;
};

// Adds the rows to the end of the menu in table order. A row without a caption becomes a separator
// and is skipped before its other fields are read, so an empty row needs no member to point to.
void MainWindow::addEntries(QMenu* menu, std::initializer_list<MenuEntry> entries) {
    for (const MenuEntry& e : entries) {
        if (!e.caption) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(e.caption));
        action->setObjectName(QLatin1String(e.name));
        action->setShortcut(e.shortcut);
        this->*e.member = action;
        connect(action, &QAction::triggered, this, e.triggered);
    }
}

QMenu* MainWindow::addMenu(const char* caption, const char* name) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// The click helper looks the button up when the entry is triggered, not while the menu is built.
// Since a disabled button ignores a click, such an entry also obeys the state of its toolbar
// button.
void MainWindow::buildMenus() {
    // An entry that does what a toolbar button does clicks it, so both run the same way.
    const auto click = [this](int number) { return [this, number] { button(number)->click(); }; };
    // Wraps work that has no toolbar button of its own in run(). The routine name is kept as a
    // bare pointer, so it has to be a string literal or something else that outlives the menu.
    const auto runs = [this](const char* routine, std::function<void()> work) {
        return [this, routine, work = std::move(work)] { run(routine, work); };
    };
    // For commands that may leave the record on show: the save offer and the work share one run().
    // If the offer throws, the work is skipped and the failure is reported under the command's
    // name.
    const auto afterOffer = [this](const char* routine, std::function<void()> work) {
        return [this, routine, work = std::move(work)] {
            run(routine, [this, &work] {
                guardedSaveOffer(station);
                work();
            });
        };
    };
    // A value-initialised row has a null caption, which addEntries takes as a separator.
    const MenuEntry separator{};

    FileMenu = addMenu("&File", "Menu0");
    PreferencesMenu = FileMenu->addMenu(QStringLiteral("&Preferences"));
    PreferencesEntry = PreferencesMenu->menuAction();
    PreferencesEntry->setObjectName(QStringLiteral("filemenu0"));
    addEntries(PreferencesMenu,
               {
                   {"&Network Preferences",
                    "fileprefmenu0",
                    {},
                    &MainWindow::NetworkPreferences,
                    runs("Network_Preferences",
                         [this] {
                             networkPreferences(station, [this] { Rebuild_List(*ListPage); });
                             // When no record number is left after the change of location, the
                             // lookup text is emptied too, so it does not go on showing something
                             // from before. The recent locations do the same.
                             if (station.buffer.label22.isEmpty()) Lookup->setText19({});
                         })},
                   {"&Vantrope Preferences",
                    "fileprefmenu1",
                    {},
                    &MainWindow::VantropePreferences,
                    runs("Preferences",
                         [this] {
                             PreferencesDialog dialog(this, station,
                                                      [this] { Rebuild_List(*ListPage); });
                             dialog.exec();
                         })},
               });
    addEntries(FileMenu, {
                             {"&Import Data",
                              "filemenu2",
                              {},
                              &MainWindow::ImportData,
                              afterOffer("Import",
                                         [this] {
                                             showImportDialog(this, station);
                                             // The import may have changed which records there
                                             // are, so the window moves to the first one and does
                                             // not keep the one it had.
                                             Find_First_Record(station);
                                         })},
                             {"&Export Data",
                              "filemenu3",
                              {},
                              &MainWindow::ExportData,
                              runs("Export",
                                   [this] {
                                       // Checked before the save offer, so the user is not asked
                                       // to save when there is nothing to export. That is why this
                                       // entry does not use afterOffer, which makes the offer
                                       // first.
                                       if (!exportHasRecords(station)) return;
                                       guardedSaveOffer(station);
                                       ExportDialog(this, station).exec();
                                   })},
                             separator,
                             {"E&nhance Data",
                              "filemenu5",
                              {},
                              &MainWindow::EnhanceData,
                              afterOffer("Enhance_Data",
                                         [this] {
                                             // The start-up list build runs the enhancement itself
                                             // once it stops.
                                             if (station.listState == ListState::StartUpBuild)
                                                 station.listState = ListState::EnhanceDeferred;
                                             else
                                                 Enhance_Data(station);
                                         })},
                             separator,
                         });
    // The slots are created once and kept. showRecentLocations later changes only their text, data
    // and visibility, so the menu's order stays fixed however many locations there are.
    for (size_t i = 0; i < RecentLocation.size(); ++i) {
        QAction* entry = new QAction(FileMenu);
        entry->setObjectName(QStringLiteral("RecentLocation%1").arg(i + 1));
        FileMenu->addAction(entry);
        RecentLocation[i] = entry;
        connect(entry, &QAction::triggered, this, [this, entry] {
            // Copied out of the entry before anything opens: onDatabaseOpened rewrites the
            // entries' data while openRecentLocation is still at work. The inner lambda can hold
            // the copy by reference because run() finishes before this handler returns.
            const QString location = entry->data().toString();
            run("Network_Preferences", [this, &location] {
                openRecentLocation(station, location, [this] { Rebuild_List(*ListPage); });
                if (station.buffer.label22.isEmpty()) Lookup->setText19({});
            });
        });
    }
    // Has to be set before showRecentLocations is called, which shows or hides it along with the
    // slots.
    RecentSeparator = FileMenu->addSeparator();
    showRecentLocations(RecentLocations::Load(station.iniFile).Entries());
    addEntries(FileMenu, {
                             {"E&xit",
                              "filemenu7",
                              {},
                              &MainWindow::Exit,
                              [this] {
                                  // A failure in the save offer is reported by run() and goes no
                                  // further, so the exit below is reached in that case too.
                                  run("Exit", [this] { guardedSaveOffer(station); });
                                  exitProgram(0);
                              }},
                         });

    // Ctrl+A is also the select-all key of a text box. eventFilter settles which of the two is
    // meant, by whether the box still has text to select.
    EditMenu = addMenu("&Edit", "Menu1");
    addEntries(EditMenu,
               {
                   {"&Find A Record", "AddressMenu0", {}, &MainWindow::FindARecord, click(kFind)},
                   separator,
                   {"&Add New Record", "AddressMenu2", Qt::CTRL | Qt::Key_A,
                    &MainWindow::AddNewRecord, click(kNew)},
                   {"&Save Current Record", "AddressMenu3", Qt::CTRL | Qt::Key_S,
                    &MainWindow::SaveCurrentRecord, click(kSave)},
                   {"&Delete Current Record", "AddressMenu4", Qt::CTRL | Qt::Key_D,
                    &MainWindow::DeleteCurrentRecord, click(kDelete)},
                   {"P&rint Current Record",
                    "AddressMenu5",
                    {},
                    &MainWindow::PrintCurrentRecord,
                    runs("Print_Record",
                         [this] { printFromWindow(station, this, PrintDialogs::Standard()); })},
                   {"Print Pre&view",
                    "PrintPreview",
                    {},
                    &MainWindow::PrintPreview,
                    runs("Print_Record",
                         [this] { previewFromWindow(station, this, PrintDialogs::Standard()); })},
                   separator,
                   {"Move To F&irst Record", "AddressMenu7", Qt::CTRL | Qt::Key_F,
                    &MainWindow::MoveFirst, click(kFirst)},
                   {"Move To &Last Record", "AddressMenu8", Qt::CTRL | Qt::Key_L,
                    &MainWindow::MoveLast, click(kLast)},
                   {"Move To &Next Record", "AddressMenu9", Qt::CTRL | Qt::Key_N,
                    &MainWindow::MoveNext, click(kNext)},
                   {"Move To &Previous Record", "AddressMenu10", Qt::CTRL | Qt::Key_P,
                    &MainWindow::MovePrevious, click(kPrevious)},
               });

    SpecialMenu = addMenu("Spe&cial", "Menu2");
    addEntries(SpecialMenu, {
                                {"&Create A Mailmerge File",
                                 "Specialmenu0",
                                 {},
                                 &MainWindow::CreateMailmerge,
                                 runs("MMerge",
                                      [this] {
                                          if (mergeHasRecords(station))
                                              MMergeDialog(this, station).exec();
                                      })},
                                {"Clear &Lock(s)",
                                 "Specialmenu1",
                                 {},
                                 &MainWindow::ClearLocks,
                                 runs("Clear_Locks",
                                      [this] {
                                          // The callback gets the lines to show, and the locks are
                                          // cleared only when the dialog is accepted; closing it
                                          // in any other way changes nothing.
                                          clearLocks(station, [this](const QStringList& lines) {
                                              LocksClearDialog dialog(this, lines);
                                              if (dialog.exec() == QDialog::Accepted)
                                                  clearAllLocks(station);
                                          });
                                      })},
                            });

    HelpMenu = addMenu("&Help", "Menu3");
    const auto help = [this, runs](bool search) {
        return runs("Help",
                    [this, search] { showHelp(this, ui, station.settings.helpPath, search); });
    };
    addEntries(HelpMenu,
               {
                   {"&Contents", "HelpMenu0", {}, &MainWindow::HelpContents, help(false)},
                   {"&Search For Help On...", "HelpMenu1", {}, &MainWindow::HelpSearch, help(true)},
                   separator,
                   {"&About Vantrope",
                    "HelpMenu3",
                    {},
                    &MainWindow::About,
                    runs("About", [this] { ShowAbout(); })},
               });
}

// Fills the slots from the front and blanks the rest: with two locations, slots 0 and 1 are shown
// and each later slot is hidden with empty data and text. Locations beyond the number of slots are
// not shown.
void MainWindow::showRecentLocations(const QStringList& locations) {
    for (size_t i = 0; i < RecentLocation.size(); ++i) {
        const bool used = i < size_t(locations.size());
        RecentLocation[i]->setVisible(used);
        RecentLocation[i]->setData(used ? locations[qsizetype(i)] : QString());
        RecentLocation[i]->setText(used ? RecentLocations::MenuText(int(i), locations[qsizetype(i)])
                                        : QString());
    }
    // Without locations this separator would stand directly below the one that follows Enhance
    // Data.
    RecentSeparator->setVisible(!locations.isEmpty());
}

// The entries that change the location: Preferences (with Network Preferences) and the
// recent locations.
void MainWindow::setLocationEntriesEnabled(bool enabled) {
    // PreferencesEntry is the submenu's own action, so disabling it closes off both entries inside
    // the submenu.
    PreferencesEntry->setEnabled(enabled);
    for (QAction* entry : RecentLocation) entry->setEnabled(enabled);
}

void MainWindow::ShowAbout() {
    IdentDialog about(this, false);
    about.exec();
}

void MainWindow::buildToolbar(QWidget* central) {
    // The constructor gives the central widget a QVBoxLayout before it calls this; the unchecked
    // cast depends on that.
    auto* column = static_cast<QVBoxLayout*>(central->layout());
    toolbar = new QWidget(central);
    toolbar->setObjectName(QStringLiteral("Picture1"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(2);
    QFont regular = font();
    regular.setBold(false);
    // The toolbar from left to right; a button without a number stands for the stretch that
    // puts the last two at the right-hand end.
    struct ToolButton {
        // The index into commandButtons and the number in the object name "Command<number>".
        // button() finds the button by it.
        int number;
        ButtonFace face;
        // The name run() passes on if the click fails; it is null only for the stretch, which
        // never becomes a button.
        const char* routine;
        std::function<void()> clicked;
    };
    const ToolButton buttons[] = {
        {kSave, {"&Save", "Save Current Record"}, "Save_Record", [this] { Save_Record(station); }},
        {kFirst,
         {"|<", "Move To First Record"},
         "Find_First_Record",
         [this] { Find_First_Record(station); }},
        {kPrevious,
         {"<", "Move To Previous Record"},
         "Find_Previous_Record",
         [this] { Find_Previous_Record(station); }},
        {kNext,
         {">", "Move To Next Record"},
         "Find_Next_Record",
         [this] { Find_Next_Record(station); }},
        {kLast,
         {">|", "Move To Last Record"},
         "Find_Last_Record",
         [this] { Find_Last_Record(station); }},
        {kNew,
         {"&New", "Create New Record"},
         "New_Record",
         [this] {
             // The new record is set up first, then the focus goes to its first field, ready for
             // typing.
             New_Record(station);
             Focus_First_Field(station);
         }},
        {kDelete,
         {"&Delete", "Delete Current Record"},
         "Delete_Record",
         [this] { Delete_Record(station); }},
        {kFind,
         {"F&ind", "Find A Record"},
         "Find_Record",
         [this] {
             // A cancelled search shows the current record again, in case the dialogs left
             // something else in view.
             QtFindDialogs dialogs(this, IndexList);
             if (Find_Record(station, dialogs, ListPage.get()) == FindResult::Cancelled)
                 Display_Record(station);
         }},
        {kPageButton, kToPage2, "Show_Page", [this] { pageButton(kPageButton); }},
        {kExtraPageButton, kToPage3, "Show_Page", [this] { pageButton(kExtraPageButton); }},
        {0, {}, nullptr, {}},
        {kRefresh,
         {"&Refresh", "Refresh The List"},
         "Rebuild_List",
         [this] { Rebuild_List(*ListPage); }},
        {kList, kToList, "Show_List_Page",
         [this] {
             // The button has two jobs, told apart by the caption setListPageShown gave it:
             // "&List" opens the list and "P&1" goes back to the record.
             if (button(kList)->text() == QLatin1String(kToList.caption)) {
                 Show_List_Page(*ListPage);
             } else {
                 Show_Record_Page(*ListPage);
                 Box[kTitleBox]->setFocus();
             }
         }},
    };
    for (const ToolButton& t : buttons) {
        if (t.number == 0) {
            tools->addStretch();
            continue;
        }
        auto* b = new QPushButton(toolbar);
        b->setObjectName(QStringLiteral("Command%1").arg(t.number));
        setFace(b, t.face);
        b->setFont(regular);
        // A click must not take the keyboard from the box being edited; the commands rely on the
        // focus staying there.
        b->setFocusPolicy(Qt::NoFocus);
        // A button needs no more than its caption: the style's wider minimum would make the
        // toolbar push the window wider when P&3 or "&Refresh" appear.
        QString caption = b->text();
        // The ampersand marks the shortcut letter and is not drawn as a character, so "&Refresh"
        // is measured as "Refresh", with 14 pixels added for the button's edges.
        caption.remove(u'&');
        b->setMinimumWidth(QFontMetrics(regular).horizontalAdvance(caption) + 14);
        commandButtons[size_t(t.number)] = b;
        tools->addWidget(b);
        // Each click goes through run(), so a routine that throws is reported and the boxes are
        // redrawn afterwards.
        connect(b, &QPushButton::clicked, this,
                [this, routine = t.routine, work = t.clicked] { run(routine, work); });
    }
    // Both appear only when they have a use: the extra page button once ApplyExtraFields finds a
    // field in use, Refresh while the list is on show.
    button(kExtraPageButton)->hide();
    button(kRefresh)->hide();
    column->addWidget(toolbar);

    letterBar = new QWidget(central);
    letterBar->setObjectName(QStringLiteral("Picture3"));
    auto* letters = new QHBoxLayout(letterBar);
    letters->setContentsMargins(2, 0, 2, 0);
    letters->setSpacing(0);
    // Letters take slots 1 to 26 of commandButtons, 1 for A and 26 for Z. The toolbar shares that
    // array, so its numbers have to stay outside this range or one button would replace another
    // there.
    for (int n = 1; n <= 26; ++n) {
        const QChar letter(u'A' + (n - 1));
        auto* b = new QPushButton(QString(letter), letterBar);
        b->setObjectName(QStringLiteral("Command%1").arg(n));
        b->setToolTip(QStringLiteral("Find First Record Starting With '") + letter + u'\'');
        b->setFont(regular);
        // The 26 share the row equally, whatever its width.
        b->setMinimumWidth(12);
        // Ignored makes the layout disregard the size the caption asks for; together with the
        // equal stretch below, a W gets no more room than an I.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::NoFocus);
        commandButtons[size_t(n)] = b;
        letters->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, letter] {
            run("Find_Letter", [this, letter] { Find_Letter(station, letter); });
        });
    }
    column->addWidget(letterBar);
}

// Builds the count row, the comments heading and the stack of pages, and fills Box, which the rest
// of the window uses to reach an edit box by its number. A box's number is its place in
// editBoxes() and also in station.buffer.text, so the three must keep the same order.
void MainWindow::buildRecordArea(QWidget* central) {
    auto* column = static_cast<QVBoxLayout*>(central->layout());
    auto* countRow = new QHBoxLayout;
    countCaption = new QLabel(QStringLiteral("Number Of Addresses In Database"), central);
    countCaption->setObjectName(QStringLiteral("Label1"));
    countCaption->setStyleSheet(QStringLiteral("color: blue;"));
    recordCountLabel = new QLabel(central);
    recordCountLabel->setObjectName(QStringLiteral("Label21"));
    recordCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    recordCountLabel->setMinimumWidth(60);
    commentsHeading = new QLabel(QString::fromUtf8(editBoxes()[kCommentsBox].caption), central);
    commentsHeading->setObjectName(QString::fromUtf8(editBoxes()[kCommentsBox].label));
    fullNameLabel = new QLabel(central);
    fullNameLabel->setObjectName(QStringLiteral("Label17"));
    fullNameLabel->setStyleSheet(QStringLiteral("color: red;"));
    fullNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countRow->setContentsMargins(6, 0, 6, 0);
    countRow->addWidget(countCaption);
    countRow->addWidget(recordCountLabel);
    countRow->addStretch();
    countRow->addWidget(fullNameLabel);
    column->addLayout(countRow);
    // The heading has a row of its own, which takes up space only while page 2 is on show.
    auto* commentsRow = new QHBoxLayout;
    commentsRow->setContentsMargins(6, 0, 6, 0);
    commentsRow->addWidget(commentsHeading);
    column->addLayout(commentsRow);

    auto* pages = new QStackedWidget(central);
    pages->setObjectName(QStringLiteral("Pages"));
    RecordArea = new QWidget(pages);
    RecordArea->setObjectName(QStringLiteral("RecordArea"));
    auto* grid = new QGridLayout(RecordArea);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(2);
    const auto& boxes = editBoxes();
    // Grid position of each page-1 box's label; the label's name and caption are the box's.
    struct Place {
        // The label goes in this column and its box in the next one, so col is 0 or 2 in a grid of
        // four columns.
        int row, col;
    };
    const Place places[16] = {
        {0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
        {5, 2}, {6, 0}, {6, 2}, {7, 0}, {7, 2}, {8, 0}, {8, 2}, {9, 0},
    };
    for (int i = 0; i < 16; ++i) {
        const BoxDef& def = boxes[size_t(i)];
        auto* label = new QLabel(QString::fromUtf8(def.caption), RecordArea);
        label->setObjectName(QString::fromUtf8(def.label));
        auto* edit = new QLineEdit(RecordArea);
        edit->setObjectName(QLatin1String(def.box));
        edit->setMaxLength(def.maxLength);
        // Boxes 4 to 6 and box 15 have a row to themselves and span three columns. Box 4, for
        // example, has its label at row 2, column 0 and its edit box across columns 1 to 3.
        const bool wide = i >= 4 && i <= 6;
        grid->addWidget(label, places[i].row, places[i].col);
        grid->addWidget(edit, places[i].row, places[i].col + 1, 1, wide || i == 15 ? 3 : 1);
        Box[size_t(i)] = edit;
        if (i < 4) nameCaptions[size_t(i)] = label;
        // The constructor rewrites these three captions without testing the pointers, so the box
        // table has to keep labels with these names among the first sixteen boxes.
        if (QLatin1String(def.label) == QLatin1String("Label9")) suburbCaption = label;
        if (QLatin1String(def.label) == QLatin1String("Label10")) stateCaption = label;
        if (QLatin1String(def.label) == QLatin1String("Label12")) postcodeCaption = label;
    }
    // A wider window widens the boxes; the labels keep their columns and the rows stay
    // together at the top.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Row 10 is empty, one below box 15 in row 9, and takes all the spare height.
    grid->setRowStretch(10, 1);
    pages->addWidget(RecordArea);

    commentsBox = new QPlainTextEdit(pages);
    commentsBox->setObjectName(QLatin1String(boxes[kCommentsBox].box));
    commentsBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The one entry of Box that is not a QLineEdit. Loops over Box tell it apart by the failed
    // qobject_cast and handle the comments separately.
    Box[kCommentsBox] = commentsBox;
    pages->addWidget(commentsBox);

    extraFieldsPage = new QFrame(pages);
    extraFieldsPage->setObjectName(QStringLiteral("Frame1"));
    auto* extras = new QGridLayout(extraFieldsPage);
    for (int n = 0; n < 10; ++n) {
        const BoxDef& def = boxes[size_t(kFirstExtraBox + n)];
        auto* label = new QLabel(QString::fromUtf8(def.caption), extraFieldsPage);
        label->setObjectName(QString::fromUtf8(def.label));
        auto* edit = new QLineEdit(extraFieldsPage);
        edit->setObjectName(QLatin1String(def.box));
        // Two columns of five pairs, filled downwards: n = 7 gives row 2 and columns 2 and 3,
        // while n = 4 is the last row of the left-hand pair of columns.
        extras->addWidget(label, n % 5, (n / 5) * 2);
        extras->addWidget(edit, n % 5, (n / 5) * 2 + 1);
        extraFieldCaptions[size_t(n)] = label;
        Box[size_t(kFirstExtraBox + n)] = edit;
    }
    // The pairs stand one under the other as the rows of page 1 do; the space left over
    // stays below them.
    extras->setContentsMargins(6, 2, 6, 2);
    extras->setVerticalSpacing(2);
    extras->setRowStretch(5, 1);
    extras->setColumnStretch(1, 1);
    extras->setColumnStretch(3, 1);
    pages->addWidget(extraFieldsPage);

    ListArea = new QWidget(pages);
    ListArea->setObjectName(QStringLiteral("ListArea"));
    // Belongs to ListArea although no pointer to it is kept; buildListPage adds the list to it
    // later.
    new QVBoxLayout(ListArea);
    ListArea->layout()->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(ListArea);
    column->addWidget(pages, 1);

    commentsBox->setTabChangesFocus(true);  // Tab moves on from the comments as from any box
    commentsBox->viewport()->installEventFilter(this);
    for (int i = 0; i < kBoxCount; ++i) {
        QWidget* w = Box[size_t(i)];
        w->installEventFilter(this);
        w->setContextMenuPolicy(Qt::NoContextMenu);  // edits go through the key handler
        w->setAcceptDrops(false);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            // textEdited comes only from the user's edits and not from setText, so filling a box
            // from the buffer is not written back to the buffer.
            connect(line, &QLineEdit::textEdited, this, [this, i] { boxEdited(i); });
        }
    }
    // textChanged also fires when the program sets the text, unlike the signal used for the line
    // boxes, so refreshing_ has to hold it back during a refresh.
    connect(commentsBox, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_) return;
        QString text = commentsBox->toPlainText();
        const int most = editBoxes()[kCommentsBox].maxLength;
        // A QPlainTextEdit has no maximum length of its own, so the limit is applied after the
        // edit. The excess is cut from the end of the text, wherever the typing was. Setting the
        // text again fires this signal once more and puts the cursor at the start, hence the flag
        // and the move to the end.
        if (text.size() > most) {
            text.truncate(most);
            refreshing_ = true;
            commentsBox->setPlainText(text);
            commentsBox->moveCursor(QTextCursor::End);
            refreshing_ = false;
        }
        station.buffer.text[kCommentsBox] = text;
    });
}

// Takes a line box's text over into the buffer after the user has changed it. For the comments box
// the cast fails and nothing is done, as its text travels through textChanged.
void MainWindow::boxEdited(int box) {
    if (refreshing_) return;
    if (auto* line = qobject_cast<QLineEdit*>(Box[size_t(box)]))
        station.buffer.text[size_t(box)] = line->text();
}

namespace {

// Whether a key press puts its text into a box, as the edit boxes themselves decide it:
// printable text, without Ctrl (a Ctrl+letter is a command, not a character). Tab is not
// text here: it moves the focus in every box.
bool insertsText(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    // Tested before the modifiers, because some keyboard layouts type these invisible characters
    // with Ctrl held down.
    if (c.category() == QChar::Other_Format) return true;  // joiners and direction marks
    // The keypad flag is dropped so that Ctrl with a keypad key counts as plain Ctrl. Only Ctrl
    // and Ctrl+Shift are refused; Ctrl+Alt passes, since AltGr characters can arrive that way.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse) return true;
    // A character beyond the 16-bit range arrives as two halves, and the first alone is not
    // printable. U+1F600 comes as D83D DE00 and is accepted here as a complete pair.
    return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

bool clipboardHasText(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Not every platform has a selection clipboard, so this is asked before its text is read.
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return false;
    return !clipboard->text(mode).isEmpty();
}

// The code a key press hands to Key_Press: the character, or 13 Enter, 27 Esc, 8 and 127
// for the deleting keys, 22 paste, 24 cut, 26 undo, 25 redo; 0 for a key that leaves the
// text alone (Tab, moves, selection, copy), which never asks for the lock.
int typingKeyCode(const QKeyEvent& key) {
    // Keys known by their code are settled first, then the platform's editing shortcuts, and plain
    // text last. The special codes are all control characters, so a printable character can never
    // be mistaken for one.
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;  // moves on, and asks for the lock as typing does
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0;
        default:
            break;
    }
    // With no text to paste the key changes nothing, so it gives 0 and no lock is asked for.
    if (key.matches(QKeySequence::Paste)) return clipboardHasText(QClipboard::Clipboard) ? 22 : 0;
    if (key.matches(QKeySequence::Cut)) return 24;
    if (key.matches(QKeySequence::Undo)) return 26;
    if (key.matches(QKeySequence::Redo)) return 25;
    // Backspace and deleting back to the start of a word share code 8; the deletions forward from
    // the cursor and of a whole line share 127.
    if (key.key() == Qt::Key_Backspace || key.matches(QKeySequence::DeleteStartOfWord)) return 8;
    if (key.key() == Qt::Key_Delete || key.matches(QKeySequence::Delete) ||
        key.matches(QKeySequence::DeleteEndOfWord) || key.matches(QKeySequence::DeleteEndOfLine) ||
        key.matches(QKeySequence::DeleteCompleteLine))
        return 127;
    // An "a" gives 97. For a character that arrives in two halves only the first is handed on:
    // U+1F600 gives 0xD83D.
    if (insertsText(key)) return key.text().front().unicode();
    return 0;  // moves, selection, copy and every other key that leaves the text alone
}

// Select-all is not in this list because it is the box's own key only some of the time;
// eventFilter tests it separately with hasTextToSelect.
bool isEditingKey(const QKeyEvent& key) {
    for (QKeySequence::StandardKey k : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
                                        QKeySequence::Copy, QKeySequence::Paste})
        if (key.matches(k)) return true;
    return false;
}

}  // namespace

bool MainWindow::hasTextToSelect(int box) const {
    // An empty box gives 0 < 0 and a fully selected one compares equal lengths, so both answer
    // false and leave Ctrl+A to the menu.
    if (auto* line = qobject_cast<const QLineEdit*>(Box[size_t(box)]))
        return line->selectedText().size() < line->text().size();
    const QTextCursor cursor = commentsBox->textCursor();
    // characterCount includes the document's closing paragraph mark, which cannot be selected.
    // "abc" counts as 4, so 3 characters selected means all of it, and an empty document gives 0.
    return cursor.selectionEnd() - cursor.selectionStart() <
           commentsBox->document()->characterCount() - 1;
}

// Compares the key with the shortcut of each action found below the window, whether or not that
// action is enabled at the moment.
bool MainWindow::isMenuShortcut(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    for (const QAction* a : findChildren<QAction*>())
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) return true;
    return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Stays -1 for an object that is neither a box nor the comments viewport; its events go to the
    // base class.
    int box = -1;
    for (int i = 0; i < kBoxCount; ++i)
        if (Box[size_t(i)] == watched) box = i;
    // commentsBox takes its mouse presses in its viewport.
    if (box < 0 && commentsBox && watched == commentsBox->viewport()) box = kCommentsBox;
    if (box < 0) return QMainWindow::eventFilter(watched, event);
    int code = 0;
    switch (event->type()) {
        case QEvent::FocusIn:
            // While page 2 is on show the title box passes the focus on to the comments. The timer
            // of 0 waits until the current focus change has finished, as moving the focus from
            // inside its own event would interfere with it.
            if (box == kTitleBox && station.buffer.page == 2)
                QTimer::singleShot(0, commentsBox, [this] { commentsBox->setFocus(); });
            return false;
        case QEvent::ShortcutOverride: {
            // A menu shortcut wins over the box (the box is not offered the key), except the
            // box's own editing keys: undo, cut, copy and paste always, and select-all while
            // the box holds text that is not all selected yet. Ctrl+A in an empty box, or a
            // second Ctrl+A, is "&Add New Record".
            const auto* key = static_cast<QKeyEvent*>(event);
            // Returning false lets the box see the event and claim the key. Returning true stops
            // the event before the box can claim it, so Qt goes on to look for a matching
            // shortcut.
            if (isEditingKey(*key)) return false;
            if (key->matches(QKeySequence::SelectAll) && hasTextToSelect(box)) return false;
            return isMenuShortcut(*key);
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (box == kCommentsBox &&
                (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // The comments box would type a tab where no other box is on show to move to.
                focusNextPrevChild(key->key() == Qt::Key_Tab &&
                                   !(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
            code = typingKeyCode(*key);
            break;
        }
        case QEvent::InputMethod: {
            // Composed characters arrive here, not as key presses.
            const auto* im = static_cast<QInputMethodEvent*>(event);
            // Committed text counts as typing, and a replacement without new text counts as a
            // deletion. While characters are still being composed neither applies, so the code
            // stays 0 and the event passes through.
            if (!im->commitString().isEmpty())
                code = im->commitString().front().unicode();
            else if (im->replacementLength() > 0)
                code = 127;
            break;
        }
        case QEvent::MouseButtonRelease:
            // The middle button pastes the selection.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                clipboardHasText(QClipboard::Selection))
                code = 22;
            break;
        default:
            return false;
    }
    if (code == 0) return false;  // the text stays as it is: no lock is needed
    FocusMove move = FocusMove::Stay;
    // Key_Press runs before the box has changed, so the refresh at the end of run() still shows
    // the old text. The box inserts the character only after this filter lets the event through,
    // and boxEdited then takes the new text into the buffer.
    if (!run("Key_Press", [&] { move = Key_Press(station, box, code); })) code = 0;
    if (move == FocusMove::NextBox)
        focusNextChild();
    else if (move == FocusMove::TitleBox)
        Box[kTitleBox]->setFocus();
    // Code 0 at this point means the key is swallowed. A Key_Press that threw ends up here as
    // well, so the box does not change when the check before the edit has failed.
    return code == 0;
}

// Each button offers one of the pages not on show, and its caption says which. On page 1 they read
// P&2 and P&3, on page 2 P&1 and P&3, on page 3 P&1 and P&2, so on page 3 the second button leads
// to page 2.
void MainWindow::pageButton(int number) {
    const QString caption = button(number)->text();
    if (number == kPageButton) {
        ShowPage(caption == QLatin1String(kToPage2.caption) ? 2 : 1);
    } else {
        ShowPage(caption == QLatin1String(kToPage3.caption) ? 3 : 2);
    }
}

// Shows page 1, 2 or 3 and gives both page buttons the faces of the other two. It records the page
// in the buffer, where eventFilter reads it. Any number other than 1 or 2 is taken as page 3.
void MainWindow::ShowPage(int page) {
    auto* pages = static_cast<QStackedWidget*>(RecordArea->parentWidget());
    station.buffer.page = page;
    if (page == 1) {
        pages->setCurrentWidget(RecordArea);
        setFace(button(kPageButton), kToPage2);
        setFace(button(kExtraPageButton), kToPage3);
        commentsHeading->hide();
        fullNameLabel->hide();
        // The constructor calls this before the window is shown, and then the focus is left alone.
        if (isVisible()) Box[kTitleBox]->setFocus();
    } else if (page == 2) {
        pages->setCurrentWidget(commentsBox);
        setFace(button(kPageButton), kToPage1);
        setFace(button(kExtraPageButton), kToPage3);
        commentsHeading->show();
        fullNameLabel->show();
        commentsBox->setFocus();
    } else {
        pages->setCurrentWidget(extraFieldsPage);
        setFace(button(kPageButton), kToPage1);
        setFace(button(kExtraPageButton), kToPage2);
        commentsHeading->hide();  // the frame covers the comments heading
        fullNameLabel->show();
        // isVisibleTo asks whether the label would show once its page does, so it works before the
        // page is drawn. ApplyExtraFields hides a label and its box together, so the label answers
        // for the box.
        if (extraFieldCaptions[0]->isVisibleTo(extraFieldsPage)) Box[kFirstExtraBox]->setFocus();
    }
}

void MainWindow::ApplyExtraFields() {
    // The extra page button and the ten pairs are hidden first and shown again field by field, so
    // nothing is left over from the database opened before. If no field is in use, the button
    // stays hidden.
    button(kExtraPageButton)->hide();
    for (int n = 0; n < 10; ++n) {
        extraFieldCaptions[size_t(n)]->hide();
        Box[size_t(kFirstExtraBox + n)]->hide();
    }
    for (int n = 0; n < 10; ++n) {
        const QString caption = station.header.captions[size_t(n)];
        extraFieldCaptions[size_t(n)]->setText(caption);
        if (caption == kNotUsed) continue;
        extraFieldCaptions[size_t(n)]->show();
        auto* box = static_cast<QLineEdit*>(Box[size_t(kFirstExtraBox + n)]);
        box->show();
        button(kExtraPageButton)->show();
        bool ok = false;
        // A length of "30" limits the box to 30 characters; "abc" clears ok, and a negative number
        // fails the second test below.
        const int length = station.header.lengths[size_t(n)].toInt(&ok);
        // A length that is not a number leaves the box as it was; the field stays usable.
        if (ok && length >= 0) box->setMaxLength(length);
    }
}

void MainWindow::RefreshHeaderLabels() {
    recordCountLabel->setText(station.header.label21);
}

// Copies the buffer into the widgets. refreshing_ is set throughout, so that the comments box's
// change signal does not send the text back.
void MainWindow::RefreshFromBuffer() {
    refreshing_ = true;
    const EditBuffer& b = station.buffer;
    for (int i = 0; i < kBoxCount; ++i) {
        if (auto* line = qobject_cast<QLineEdit*>(Box[size_t(i)])) {
            // run() comes here after each command, even after a single key. Setting a text that is
            // already there would lose the cursor position, the selection and the undo history, so
            // only a box that differs is written.
            if (line->text() != b.text[size_t(i)]) line->setText(b.text[size_t(i)]);
        }
    }
    if (commentsBox->toPlainText() != b.text[kCommentsBox])
        commentsBox->setPlainText(b.text[kCommentsBox]);
    recordNumberLabel->setText(b.label22);
    fullNameLabel->setText(b.label17);
    RefreshHeaderLabels();
    refreshing_ = false;
}

// The common path for commands. It catches whatever the command throws, reports it under the
// routine's name, ends the busy state, redraws the boxes and takes the keyboard back if a dialog
// was shown. It returns false only when the command threw; an empty command counts as done.
bool MainWindow::run(const char* routine, const std::function<void()>& command) {
    if (!command) return true;
    // A run inside another's dialog (a timer tick) keeps what the outer run has seen.
    const bool outerSawDialog = std::exchange(sawDialog_, false);
    bool done = true;
    try {
        command();
    } catch (...) {
        // Nothing is thrown on to Qt, whose event loop does not expect exceptions to come out of a
        // handler.
        done = false;
        ReportFailure(std::current_exception(), QLatin1String(routine));
    }
    // Done after a failure too, so the window does not stay busy or show values the buffer no
    // longer holds.
    ui.SetBusy(false);
    RefreshFromBuffer();
    if (sawDialog_) regainKeyboard();
    // A dialog seen by this run is passed on to the one around it. If a timer tick shows a message
    // while a command's dialog is open, the outer run still finds the flag set and takes the
    // keyboard back at its end.
    sawDialog_ = outerSawDialog || sawDialog_;
    return done;
}

void MainWindow::regainKeyboard() {
    // When the last of a command's dialogs closes, the window manager may hand the keyboard
    // to no window at all (a dialog opened from a dialog leaves nothing to go back to): the
    // window takes it back, on the box the command chose or the one that had it before.
    if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // Reached only when the window is visible and no modal dialog or popup is open; with one still
    // open, taking the focus would pull the keyboard away from it.
    raise();
    activateWindow();
    // focusWidget gives the child that last had the focus in this window, even while the window is
    // not active. Only if it is missing, hidden or disabled is the first field chosen.
    const QWidget* focus = focusWidget();
    if (!focus || !focus->isVisible() || !focus->isEnabled()) Focus_First_Field(station);
}

// Throws the stored exception again to sort it by type. ProgramEnded is a request to stop and ends
// the program with code 1; a DbError brings its own number and text; the others keep the generic
// number.
void MainWindow::ReportFailure(std::exception_ptr failure, const QString& routine) {
    int number = err::Generic;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ProgramEnded&) {
        exitProgram(1);
        return;
    } catch (const DbError& e) {
        number = e.number();
        text = e.description();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown failure.");
    }
    // The window carries on: what failed is said, and the record on show stays.
    try {
        // Reporting can throw as well. If it asks for the program to end, that is done; after any
        // other failure the first error is still shown, as a plain notice that does not go through
        // the station.
        Report_Error(station, number, text, routine, false);
    } catch (const ProgramEnded&) {
        exitProgram(1);
    } catch (...) {
        // Reporting itself needed the database (a changed row is compared with the file).
        ui.Notice(errorMessage(number, text, routine));
    }
    ui.SetBusy(false);
}

// Writes the error text only on failure; on success the caller's string is left as it was.
bool MainWindow::startLookup(QString& error) {
    if (Lookup->start()) return true;
    error = Lookup->errorString();
    return false;
}

// The first tick comes one interval later, so the window can be drawn before the list build
// begins. The timer then runs until its handler stops it.
void MainWindow::startListTimer() {
    listTimer->start();
}

const IndexListPage& MainWindow::listPage() const {
    return *ListPage;
}

// Returns false if the database was not opened, and then no record is read, locked or shown. The
// caller decides what follows.
bool MainWindow::StartUp() {
    if (Open_Database(station) != OpenResult::Opened) return false;
    Display_Record(station);
    Lock_Record(station, 1, QStringLiteral("Title"));
    // A lock obtained by the line above is given back at once, so start-up does not leave the
    // first record locked.
    if (station.recordLocked) Release_Lock(station);
    RefreshFromBuffer();
    return true;
}

// Closing always goes through: the event is accepted and the program ends with code 0, whatever
// the save prompt did.
void MainWindow::closeEvent(QCloseEvent* e) {
    try {
        // A ProgramEnded from the prompt is dropped without a message, because the program ends a
        // few lines further down anyway.
        if (station.recordLocked) Prompt_To_Save(station);
    } catch (const ProgramEnded&) {
    } catch (...) {
        // Closing cannot be cancelled: the failure is said and the program ends anyway.
        ReportFailure(std::current_exception(), QStringLiteral("Prompt_To_Save"));
    }
    // Released only after the prompt, since saving the record still needs the open database.
    station.records.reset();
    station.db.reset();
    e->accept();
    exitProgram(0);
}

}  // namespace vt
