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
#include <QPainter>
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

// ---- Picture99 --------------------------------------------------------------------------

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture99"));
    setFixedHeight(18);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    setPalette(p);
}

void ProgressStrip::Show(const QString& text, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // A long run reports every row; the strip is drawn again only when what it shows
    // changes: its text, or the width of its filled part in whole pixels.
    const bool same =
        text == text_ && int(double(width()) * fraction) == int(double(width()) * fraction_);
    text_ = text;
    fraction_ = fraction;
    if (!same) repaint();  // at once, even inside a long run
}

void ProgressStrip::Clear() {
    text_.clear();
    fraction_ = 0;
    repaint();
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    const QColor darkRed(0x80, 0x00, 0x00);
    p.setPen(darkRed);
    p.drawText(rect(), Qt::AlignCenter, text_);
    // The filled part shows the text inverted, white on dark red, so it stays readable.
    const QRect filled(0, 0, int(double(width()) * fraction_), height());
    p.fillRect(filled, darkRed);
    p.setClipRect(filled);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- MainWindow -------------------------------------------------------------------------

namespace {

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
    buildMenus();
    buildToolbar(central);
    buildRecordArea(central);
    Picture99 = new ProgressStrip(central);
    column->addWidget(Picture99);
    Text19 = new QLineEdit(QStringLiteral("DDE/Text19"), central);
    Text19->setObjectName(QStringLiteral("Text19"));
    Text19->setEnabled(false);
    Text19->hide();
    Lookup = new LookupService(station, this);
    Lookup->setObjectName(QStringLiteral("Lookup"));
    connect(Lookup, &LookupService::text19Changed, Text19, &QLineEdit::setText);
    Label22 = new QLabel(central);
    Label22->setObjectName(QStringLiteral("Label22"));
    Label22->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, [this] {
        // One tick builds the list; a tick that failed is not repeated every second.
        bool stop = false;
        if (!run("Rebuild_List", [&] { stop = timer2Tick(*ListPage); })) {
            stop = true;
            if (station.listState == 2) station.listState = 0;
        }
        if (stop) Timer2->stop();
    });

    const RegionalCaptions captions = regionalCaptions(kEditionCountry);
    Label9->setText(captions.suburb);
    Label10->setText(captions.state);
    Label12->setText(captions.postcode);
    wireStation();
    // Notes that a command showed a dialog (its own or a message), so that the window
    // takes the keyboard back once it has closed; a help window is not modal and keeps it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && focused != windowHandle() && focused->modality() != Qt::NonModal)
            sawDialog_ = true;
    });
    seams.preferences = [this] {
        PreferencesDialog dialog(this, station, seams.rebuildList);
        dialog.exec();
    };
    seams.enhanceData = [this] { Enhance_Data(station); };
    seams.importData = [this] { showImportDialog(this, station); };
    seams.exportData = [this] { ExportDialog(this, station).exec(); };
    seams.mailMerge = [this] { MMergeDialog(this, station).exec(); };
    seams.printRecord = [this] { printFromWindow(station, this, PrintDialogs::Standard()); };
    seams.printPreview = [this] { previewFromWindow(station, this, PrintDialogs::Standard()); };
    buildListPage();
    seams.help = [this](bool search) { showHelp(this, ui, station.settings.helpPath, search); };
    installTooltips(
        this, [this] { return station.settings.addressFormat.mid(3, 1) != QLatin1String("1"); });
    ShowPage(1);
    UpdateSeams();
    RefreshFromBuffer();
    // The form as drawn is the smallest it gets; a larger window gives the boxes and the
    // list's columns the room. The list page and long lines never widen it by themselves.
    const QSize drawn(8280 * logicalDpiX() / 1440, 4095 * logicalDpiY() / 1440);
    Label16->show();  // the heading of page 2 takes a row: that page is not squeezed either
    const QSize smallest = drawn.expandedTo(sizeHint()).expandedTo(minimumSizeHint());
    Label16->hide();
    setMinimumSize(smallest);
    resize(smallest);
}

void MainWindow::buildListPage() {
    IndexList = new IndexListWidget(ListArea);
    ListArea->layout()->addWidget(IndexList);
    ListPage = std::make_unique<IndexListPage>(station);
    ListBinding = std::make_unique<ListPageBinding>(*ListPage, *IndexList);
    ListBinding->findEnabled = [this](bool on) {
        Command[34]->setEnabled(on);
        FindARecord->setEnabled(on);
    };
    ListBinding->listButtonEnabled = [this](bool on) { Command[37]->setEnabled(on); };
    ListBinding->refreshEnabled = [this](bool on) { Command[38]->setEnabled(on); };
    ListBinding->menusEnabled = [this](bool on) {
        for (QMenu* m : {FileMenu, EditMenu, SpecialMenu, HelpMenu})
            m->menuAction()->setEnabled(on);
    };
    ListBinding->preferencesEnabled = [this](bool on) { setLocationEntriesEnabled(on); };
    ListBinding->showListPage = [this] { setListPageShown(true, false); };
    ListBinding->showRecordPage = [this](bool extra) { setListPageShown(false, extra); };
    ListPage->controls = ListBinding.get();
    ListPage->measure = IndexList->Measure();
    ListPage->enhanceData = [this] { Enhance_Data(station); };
    station.onListCleared = [this] { clearList(*ListPage); };
    station.onListLetter = [this](QChar c) { IndexList->SelectLetter(c); };
    seams.rebuildList = [this] { Rebuild_List(*ListPage); };
    seams.showListPage = [this] { Show_List_Page(*ListPage); };
    seams.showRecordPage = [this] { Show_Record_Page(*ListPage); };
    seams.findRecord = [this] {
        QtFindDialogs dialogs(this, IndexList);
        Find_Record(station, dialogs, ListPage.get());
    };
    connect(IndexList, &IndexListWidget::lineDoubleClicked, this, [this](const QString& line) {
        run("Open_Chosen_Record", [&] { openChosenRecord(*ListPage, line); });
    });
}

void MainWindow::setListPageShown(bool shown, bool extraPageButton) {
    station.buffer.listPageShown = shown;
    auto* pages = static_cast<QStackedWidget*>(RecordArea->parentWidget());
    if (shown) {
        pages->setCurrentWidget(ListArea);
        Label16->hide();
        Label17->hide();
    } else {
        ShowPage(1);
    }
    Command[37]->setText(shown ? QStringLiteral("P&1") : QStringLiteral("&List"));
    for (int n : {27, 28, 29, 30, 31, 32, 33, 35}) Command[size_t(n)]->setVisible(!shown);
    Command[36]->setVisible(!shown && extraPageButton);
    Command[38]->setVisible(shown);
    setLocationEntriesEnabled(!shown);
    for (QAction* a :
         {ImportData, ExportData, EnhanceData, AddNewRecord, SaveCurrentRecord, DeleteCurrentRecord,
          PrintCurrentRecord, MoveFirst, MoveLast, MoveNext, MovePrevious})
        a->setEnabled(!shown);
    SpecialMenu->menuAction()->setEnabled(!shown);
    if (!shown) UpdateSeams();  // entries whose work is not in this program stay disabled
}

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
    station.onDatabaseOpened = [this] {
        ApplyExtraFields();
        RefreshHeaderLabels();
        showRecentLocations(
            RecentLocations::Remember(station.iniFile, station.settings.networkPath).Entries());
    };
    station.onFocusBox = [this](int box) {
        if (Box[size_t(box)]->isVisible()) Box[size_t(box)]->setFocus();
    };
    station.onProgress = [this](const QString& text, double fraction) {
        Picture99->Show(text, fraction);
    };
    station.onProgressClear = [this] { Picture99->Clear(); };
    station.onDatabaseCreated = [](const QString& folder) { copyHelpFile(folder); };
    station.onWindowEnabled = [this](bool enabled) {
        centralWidget()->setEnabled(enabled), menuBar()->setEnabled(enabled);
    };
}

void MainWindow::buildMenus() {
    auto named = [](QAction* a, const QString& name) {
        a->setObjectName(name);
        return a;
    };
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FileMenu->setObjectName(QStringLiteral("Menu0"));
    PreferencesMenu = FileMenu->addMenu(QStringLiteral("&Preferences"));
    PreferencesEntry = named(PreferencesMenu->menuAction(), QStringLiteral("filemenu0"));
    NetworkPreferences = named(PreferencesMenu->addAction(QStringLiteral("&Network Preferences")),
                               QStringLiteral("fileprefmenu0"));
    VantropePreferences = named(PreferencesMenu->addAction(QStringLiteral("&Vantrope Preferences")),
                                QStringLiteral("fileprefmenu1"));
    ImportData =
        named(FileMenu->addAction(QStringLiteral("&Import Data")), QStringLiteral("filemenu2"));
    ExportData =
        named(FileMenu->addAction(QStringLiteral("&Export Data")), QStringLiteral("filemenu3"));
    FileMenu->addSeparator();
    EnhanceData =
        named(FileMenu->addAction(QStringLiteral("E&nhance Data")), QStringLiteral("filemenu5"));
    FileMenu->addSeparator();
    for (size_t i = 0; i < RecentLocation.size(); ++i) {
        RecentLocation[i] =
            named(new QAction(FileMenu), QStringLiteral("RecentLocation%1").arg(i + 1));
        FileMenu->addAction(RecentLocation[i]);
    }
    RecentSeparator = FileMenu->addSeparator();
    showRecentLocations(RecentLocations::Load(station.iniFile).Entries());
    Exit = named(FileMenu->addAction(QStringLiteral("E&xit")), QStringLiteral("filemenu7"));

    EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName(QStringLiteral("Menu1"));
    FindARecord = named(EditMenu->addAction(QStringLiteral("&Find A Record")),
                        QStringLiteral("AddressMenu0"));
    EditMenu->addSeparator();
    AddNewRecord = named(EditMenu->addAction(QStringLiteral("&Add New Record")),
                         QStringLiteral("AddressMenu2"));
    AddNewRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    SaveCurrentRecord = named(EditMenu->addAction(QStringLiteral("&Save Current Record")),
                              QStringLiteral("AddressMenu3"));
    SaveCurrentRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    DeleteCurrentRecord = named(EditMenu->addAction(QStringLiteral("&Delete Current Record")),
                                QStringLiteral("AddressMenu4"));
    DeleteCurrentRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    PrintCurrentRecord = named(EditMenu->addAction(QStringLiteral("P&rint Current Record")),
                               QStringLiteral("AddressMenu5"));
    PrintPreview = named(EditMenu->addAction(QStringLiteral("Print Pre&view")),
                         QStringLiteral("PrintPreview"));
    EditMenu->addSeparator();
    MoveFirst = named(EditMenu->addAction(QStringLiteral("Move To F&irst Record")),
                      QStringLiteral("AddressMenu7"));
    MoveFirst->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    MoveLast = named(EditMenu->addAction(QStringLiteral("Move To &Last Record")),
                     QStringLiteral("AddressMenu8"));
    MoveLast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    MoveNext = named(EditMenu->addAction(QStringLiteral("Move To &Next Record")),
                     QStringLiteral("AddressMenu9"));
    MoveNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    MovePrevious = named(EditMenu->addAction(QStringLiteral("Move To &Previous Record")),
                         QStringLiteral("AddressMenu10"));
    MovePrevious->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    SpecialMenu = menuBar()->addMenu(QStringLiteral("Spe&cial"));
    SpecialMenu->setObjectName(QStringLiteral("Menu2"));
    CreateMailmerge = named(SpecialMenu->addAction(QStringLiteral("&Create A Mailmerge File")),
                            QStringLiteral("Specialmenu0"));
    ClearLocks = named(SpecialMenu->addAction(QStringLiteral("Clear &Lock(s)")),
                       QStringLiteral("Specialmenu1"));

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("Menu3"));
    HelpContents =
        named(HelpMenu->addAction(QStringLiteral("&Contents")), QStringLiteral("HelpMenu0"));
    HelpSearch = named(HelpMenu->addAction(QStringLiteral("&Search For Help On...")),
                       QStringLiteral("HelpMenu1"));
    HelpMenu->addSeparator();
    About =
        named(HelpMenu->addAction(QStringLiteral("&About Vantrope")), QStringLiteral("HelpMenu3"));

    connect(NetworkPreferences, &QAction::triggered, this, [this] {
        run("Network_Preferences", [this] {
            networkPreferences(station, seams.rebuildList);
            if (station.buffer.label22.isEmpty()) Lookup->setText19({});
        });
    });
    for (QAction* entry : RecentLocation) {
        connect(entry, &QAction::triggered, this, [this, entry] {
            const QString location = entry->data().toString();
            run("Network_Preferences", [this, &location] {
                openRecentLocation(station, location, seams.rebuildList);
                if (station.buffer.label22.isEmpty()) Lookup->setText19({});
            });
        });
    }
    connect(VantropePreferences, &QAction::triggered, this,
            [this] { run("Preferences", seams.preferences); });
    connect(ImportData, &QAction::triggered, this, [this] {
        run("Import", [this] {
            guardedSaveOffer(station);
            seams.importData();
            Find_First_Record(station);
        });
    });
    connect(ExportData, &QAction::triggered, this, [this] {
        run("Export", [this] {
            if (!exportHasRecords(station)) return;
            guardedSaveOffer(station);
            seams.exportData();
        });
    });
    connect(EnhanceData, &QAction::triggered, this, [this] {
        run("Enhance_Data", [this] {
            guardedSaveOffer(station);
            if (station.listState == 2) {
                station.listState = 99;
                return;
            }
            seams.enhanceData();
        });
    });
    connect(Exit, &QAction::triggered, this, [this] {
        run("Exit", [this] { guardedSaveOffer(station); });
        exitProgram(0);
    });
    connect(FindARecord, &QAction::triggered, this, [this] { Command[34]->click(); });
    connect(AddNewRecord, &QAction::triggered, this, [this] { Command[32]->click(); });
    connect(SaveCurrentRecord, &QAction::triggered, this, [this] { Command[27]->click(); });
    connect(DeleteCurrentRecord, &QAction::triggered, this, [this] { Command[33]->click(); });
    connect(PrintCurrentRecord, &QAction::triggered, this,
            [this] { run("Print_Record", seams.printRecord); });
    connect(PrintPreview, &QAction::triggered, this,
            [this] { run("Print_Record", seams.printPreview); });
    connect(MoveFirst, &QAction::triggered, this, [this] { Command[28]->click(); });
    connect(MoveLast, &QAction::triggered, this, [this] { Command[31]->click(); });
    connect(MoveNext, &QAction::triggered, this, [this] { Command[30]->click(); });
    connect(MovePrevious, &QAction::triggered, this, [this] { Command[29]->click(); });
    connect(CreateMailmerge, &QAction::triggered, this, [this] {
        run("MMerge", [this] {
            if (mergeHasRecords(station)) seams.mailMerge();
        });
    });
    connect(ClearLocks, &QAction::triggered, this, [this] {
        run("Clear_Locks", [this] {
            clearLocks(station, [this](const QStringList& lines) {
                LocksClearDialog dialog(this, lines);
                if (dialog.exec() == QDialog::Accepted) clearAllLocks(station);
            });
        });
    });
    connect(HelpContents, &QAction::triggered, this, [this] {
        run("Help", [this] {
            if (seams.help) seams.help(false);
        });
    });
    connect(HelpSearch, &QAction::triggered, this, [this] {
        run("Help", [this] {
            if (seams.help) seams.help(true);
        });
    });
    connect(About, &QAction::triggered, this, [this] { run("About", [this] { ShowAbout(); }); });
}

void MainWindow::showRecentLocations(const QStringList& locations) {
    for (size_t i = 0; i < RecentLocation.size(); ++i) {
        const bool used = i < size_t(locations.size());
        RecentLocation[i]->setVisible(used);
        RecentLocation[i]->setData(used ? locations[qsizetype(i)] : QString());
        RecentLocation[i]->setText(used ? RecentLocations::MenuText(int(i), locations[qsizetype(i)])
                                        : QString());
    }
    RecentSeparator->setVisible(!locations.isEmpty());
}

// The entries that change the location: Preferences (with Network Preferences) and the
// recent locations.
void MainWindow::setLocationEntriesEnabled(bool enabled) {
    PreferencesEntry->setEnabled(enabled);
    for (QAction* entry : RecentLocation) entry->setEnabled(enabled);
}

void MainWindow::ShowAbout() {
    station.dialogReply = DialogReply::AboutBox;
    IdentDialog about(this, false);
    about.exec();
    station.dialogReply = DialogReply::Empty;
}

void MainWindow::buildToolbar(QWidget* central) {
    auto* column = static_cast<QVBoxLayout*>(central->layout());
    Picture1 = new QWidget(central);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto* tools = new QHBoxLayout(Picture1);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(2);
    QFont regular = font();
    regular.setBold(false);
    const std::pair<int, const char*> toolbar[] = {
        {27, "&Save"}, {28, "|<"},      {29, "<"},     {30, ">"},   {31, ">|"},
        {32, "&New"},  {33, "&Delete"}, {34, "F&ind"}, {35, "P&2"}, {36, "P&3"}};
    // A button needs no more than its caption: the style's wider minimum would make the
    // toolbar push the window wider when P&3 or "&Refresh" appear.
    const auto slim = [&regular](QPushButton* b) {
        QString caption = b->text();
        caption.remove(u'&');
        b->setMinimumWidth(QFontMetrics(regular).horizontalAdvance(caption) + 14);
    };
    for (const auto& [n, caption] : toolbar) {
        auto* b = new QPushButton(QString::fromUtf8(caption), Picture1);
        slim(b);
        b->setObjectName(QStringLiteral("Command%1").arg(n));
        b->setFont(regular);
        b->setFocusPolicy(Qt::NoFocus);
        Command[size_t(n)] = b;
        tools->addWidget(b);
    }
    tools->addStretch();
    for (const auto& [n, caption] : {std::pair<int, const char*>{38, "&Refresh"}, {37, "&List"}}) {
        auto* b = new QPushButton(QString::fromUtf8(caption), Picture1);
        slim(b);
        b->setObjectName(QStringLiteral("Command%1").arg(n));
        b->setFont(regular);
        b->setFocusPolicy(Qt::NoFocus);
        Command[size_t(n)] = b;
        tools->addWidget(b);
    }
    Command[36]->hide();
    Command[38]->hide();
    column->addWidget(Picture1);

    Picture3 = new QWidget(central);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    auto* letters = new QHBoxLayout(Picture3);
    letters->setContentsMargins(2, 0, 2, 0);
    letters->setSpacing(0);
    for (int n = 1; n <= 26; ++n) {
        const QChar letter(u'A' + (n - 1));
        auto* b = new QPushButton(QString(letter), Picture3);
        b->setObjectName(QStringLiteral("Command%1").arg(n));
        b->setFont(regular);
        // The 26 share the row equally, whatever its width.
        b->setMinimumWidth(12);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::NoFocus);
        Command[size_t(n)] = b;
        letters->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, letter] {
            run("Find_Letter", [this, letter] { Find_Letter(station, letter); });
        });
    }
    column->addWidget(Picture3);

    connect(Command[27], &QPushButton::clicked, this,
            [this] { run("Save_Record", [this] { Save_Record(station); }); });
    connect(Command[28], &QPushButton::clicked, this,
            [this] { run("Find_First_Record", [this] { Find_First_Record(station); }); });
    connect(Command[29], &QPushButton::clicked, this,
            [this] { run("Find_Previous_Record", [this] { Find_Previous_Record(station); }); });
    connect(Command[30], &QPushButton::clicked, this,
            [this] { run("Find_Next_Record", [this] { Find_Next_Record(station); }); });
    connect(Command[31], &QPushButton::clicked, this,
            [this] { run("Find_Last_Record", [this] { Find_Last_Record(station); }); });
    connect(Command[32], &QPushButton::clicked, this, [this] {
        run("New_Record", [this] {
            New_Record(station);
            Focus_First_Field(station);
        });
    });
    connect(Command[33], &QPushButton::clicked, this,
            [this] { run("Delete_Record", [this] { Delete_Record(station); }); });
    connect(Command[34], &QPushButton::clicked, this, [this] {
        run("Find_Record", [this] {
            seams.findRecord();
            if (station.dialogReply == DialogReply::FindCancelled) Display_Record(station);
        });
    });
    connect(Command[35], &QPushButton::clicked, this,
            [this] { run("Show_Page", [this] { pageButton(35); }); });
    connect(Command[36], &QPushButton::clicked, this,
            [this] { run("Show_Page", [this] { pageButton(36); }); });
    connect(Command[37], &QPushButton::clicked, this, [this] {
        run("Show_List_Page", [this] {
            if (Command[37]->text() == QLatin1String("&List")) {
                seams.showListPage();
            } else {
                seams.showRecordPage();
                Box[kTitleBox]->setFocus();
            }
        });
    });
    connect(Command[38], &QPushButton::clicked, this,
            [this] { run("Rebuild_List", seams.rebuildList); });
}

void MainWindow::buildRecordArea(QWidget* central) {
    auto* column = static_cast<QVBoxLayout*>(central->layout());
    auto* countRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Number Of Addresses In Database"), central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label21 = new QLabel(central);
    Label21->setObjectName(QStringLiteral("Label21"));
    Label21->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label21->setMinimumWidth(60);
    Label16 = new QLabel(QString::fromUtf8(editBoxes()[kCommentsBox].caption), central);
    Label16->setObjectName(QString::fromUtf8(editBoxes()[kCommentsBox].label));
    Label17 = new QLabel(central);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setStyleSheet(QStringLiteral("color: red;"));
    Label17->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countRow->setContentsMargins(6, 0, 6, 0);
    countRow->addWidget(Label1);
    countRow->addWidget(Label21);
    countRow->addStretch();
    countRow->addWidget(Label17);
    column->addLayout(countRow);
    auto* commentsRow = new QHBoxLayout;
    commentsRow->setContentsMargins(6, 0, 6, 0);
    commentsRow->addWidget(Label16);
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
        const bool wide = i >= 4 && i <= 6;
        grid->addWidget(label, places[i].row, places[i].col);
        grid->addWidget(edit, places[i].row, places[i].col + 1, 1, wide || i == 15 ? 3 : 1);
        Box[size_t(i)] = edit;
        if (i < 4) NameLabel[size_t(i)] = label;
        if (QLatin1String(def.label) == QLatin1String("Label9")) Label9 = label;
        if (QLatin1String(def.label) == QLatin1String("Label10")) Label10 = label;
        if (QLatin1String(def.label) == QLatin1String("Label12")) Label12 = label;
    }
    // A wider window widens the boxes; the labels keep their columns and the rows stay
    // together at the top.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(10, 1);
    pages->addWidget(RecordArea);

    Text18 = new QPlainTextEdit(pages);
    Text18->setObjectName(QLatin1String(boxes[kCommentsBox].box));
    Text18->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Box[kCommentsBox] = Text18;
    pages->addWidget(Text18);

    Frame1 = new QFrame(pages);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* extras = new QGridLayout(Frame1);
    for (int n = 0; n < 10; ++n) {
        const BoxDef& def = boxes[size_t(kFirstExtraBox + n)];
        auto* label = new QLabel(QString::fromUtf8(def.caption), Frame1);
        label->setObjectName(QString::fromUtf8(def.label));
        auto* edit = new QLineEdit(Frame1);
        edit->setObjectName(QLatin1String(def.box));
        extras->addWidget(label, n % 5, (n / 5) * 2);
        extras->addWidget(edit, n % 5, (n / 5) * 2 + 1);
        ExtraLabel[size_t(n)] = label;
        Box[size_t(kFirstExtraBox + n)] = edit;
    }
    // The pairs stand one under the other as the rows of page 1 do; the space left over
    // stays below them.
    extras->setContentsMargins(6, 2, 6, 2);
    extras->setVerticalSpacing(2);
    extras->setRowStretch(5, 1);
    extras->setColumnStretch(1, 1);
    extras->setColumnStretch(3, 1);
    pages->addWidget(Frame1);

    ListArea = new QWidget(pages);
    ListArea->setObjectName(QStringLiteral("ListArea"));
    new QVBoxLayout(ListArea);
    ListArea->layout()->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(ListArea);
    column->addWidget(pages, 1);

    Text18->setTabChangesFocus(true);  // Tab moves on from the comments as from any box
    Text18->viewport()->installEventFilter(this);
    for (int i = 0; i < kBoxCount; ++i) {
        QWidget* w = Box[size_t(i)];
        w->installEventFilter(this);
        w->setContextMenuPolicy(Qt::NoContextMenu);  // edits go through the key handler
        w->setAcceptDrops(false);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            connect(line, &QLineEdit::textEdited, this, [this, i] { boxEdited(i); });
        }
    }
    connect(Text18, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_) return;
        QString text = Text18->toPlainText();
        const int most = editBoxes()[kCommentsBox].maxLength;
        if (text.size() > most) {
            text.truncate(most);
            refreshing_ = true;
            Text18->setPlainText(text);
            Text18->moveCursor(QTextCursor::End);
            refreshing_ = false;
        }
        station.buffer.text[kCommentsBox] = text;
    });
}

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
    if (c.category() == QChar::Other_Format) return true;  // joiners and direction marks
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse) return true;
    return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

bool clipboardHasText(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return false;
    return !clipboard->text(mode).isEmpty();
}

// The code a key press hands to Key_Press: the character, or 13 Enter, 27 Esc, 8 and 127
// for the deleting keys, 22 paste, 24 cut, 26 undo, 25 redo; 0 for a key that leaves the
// text alone (Tab, moves, selection, copy), which never asks for the lock.
int typingKeyCode(const QKeyEvent& key) {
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
    if (key.matches(QKeySequence::Paste)) return clipboardHasText(QClipboard::Clipboard) ? 22 : 0;
    if (key.matches(QKeySequence::Cut)) return 24;
    if (key.matches(QKeySequence::Undo)) return 26;
    if (key.matches(QKeySequence::Redo)) return 25;
    if (key.key() == Qt::Key_Backspace || key.matches(QKeySequence::DeleteStartOfWord)) return 8;
    if (key.key() == Qt::Key_Delete || key.matches(QKeySequence::Delete) ||
        key.matches(QKeySequence::DeleteEndOfWord) || key.matches(QKeySequence::DeleteEndOfLine) ||
        key.matches(QKeySequence::DeleteCompleteLine))
        return 127;
    if (insertsText(key)) return key.text().front().unicode();
    return 0;  // moves, selection, copy and every other key that leaves the text alone
}

bool isEditingKey(const QKeyEvent& key) {
    for (QKeySequence::StandardKey k : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
                                        QKeySequence::Copy, QKeySequence::Paste})
        if (key.matches(k)) return true;
    return false;
}

}  // namespace

bool MainWindow::hasTextToSelect(int box) const {
    if (auto* line = qobject_cast<const QLineEdit*>(Box[size_t(box)]))
        return line->selectedText().size() < line->text().size();
    const QTextCursor cursor = Text18->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart() <
           Text18->document()->characterCount() - 1;
}

bool MainWindow::isMenuShortcut(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    for (const QAction* a : findChildren<QAction*>())
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) return true;
    return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    int box = -1;
    for (int i = 0; i < kBoxCount; ++i)
        if (Box[size_t(i)] == watched) box = i;
    // Text18 takes its mouse presses in its viewport.
    if (box < 0 && Text18 && watched == Text18->viewport()) box = kCommentsBox;
    if (box < 0) return QMainWindow::eventFilter(watched, event);
    int code = 0;
    switch (event->type()) {
        case QEvent::FocusIn:
            if (box == kTitleBox && station.buffer.page == 2)
                QTimer::singleShot(0, Text18, [this] { Text18->setFocus(); });
            return false;
        case QEvent::ShortcutOverride: {
            // A menu shortcut wins over the box (the box is not offered the key), except the
            // box's own editing keys: undo, cut, copy and paste always, and select-all while
            // the box holds text that is not all selected yet. Ctrl+A in an empty box, or a
            // second Ctrl+A, is "&Add New Record".
            const auto* key = static_cast<QKeyEvent*>(event);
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
    if (!run("Key_Press", [&] { move = Key_Press(station, box, code); })) code = 0;
    if (move == FocusMove::NextBox)
        focusNextChild();
    else if (move == FocusMove::TitleBox)
        Box[kTitleBox]->setFocus();
    return code == 0;
}

void MainWindow::pageButton(int button) {
    const QString caption = Command[size_t(button)]->text();
    if (button == 35) {
        ShowPage(caption == QLatin1String("P&2") ? 2 : 1);
    } else {
        ShowPage(caption == QLatin1String("P&3") ? 3 : 2);
    }
}

void MainWindow::ShowPage(int page) {
    auto* pages = static_cast<QStackedWidget*>(RecordArea->parentWidget());
    station.buffer.page = page;
    if (page == 1) {
        pages->setCurrentWidget(RecordArea);
        Command[35]->setText(QStringLiteral("P&2"));
        Command[36]->setText(QStringLiteral("P&3"));
        Label16->hide();
        Label17->hide();
        if (isVisible()) Box[kTitleBox]->setFocus();
    } else if (page == 2) {
        pages->setCurrentWidget(Text18);
        Command[35]->setText(QStringLiteral("P&1"));
        Command[36]->setText(QStringLiteral("P&3"));
        Label16->show();
        Label17->show();
        Text18->setFocus();
    } else {
        pages->setCurrentWidget(Frame1);
        Command[35]->setText(QStringLiteral("P&1"));
        Command[36]->setText(QStringLiteral("P&2"));
        Label16->hide();  // the frame covers the comments heading
        Label17->show();
        if (ExtraLabel[0]->isVisibleTo(Frame1)) Box[kFirstExtraBox]->setFocus();
    }
}

void MainWindow::ApplyExtraFields() {
    Command[36]->hide();
    for (int n = 0; n < 10; ++n) {
        ExtraLabel[size_t(n)]->hide();
        Box[size_t(kFirstExtraBox + n)]->hide();
    }
    for (int n = 0; n < 10; ++n) {
        const QString caption = station.header.captions[size_t(n)];
        ExtraLabel[size_t(n)]->setText(caption);
        if (caption == kNotUsed) continue;
        ExtraLabel[size_t(n)]->show();
        auto* box = static_cast<QLineEdit*>(Box[size_t(kFirstExtraBox + n)]);
        box->show();
        Command[36]->show();
        bool ok = false;
        const int length = station.header.lengths[size_t(n)].toInt(&ok);
        // A length that is not a number leaves the box as it was; the field stays usable.
        if (ok && length >= 0) box->setMaxLength(length);
    }
}

void MainWindow::RefreshHeaderLabels() {
    Label21->setText(station.header.label21);
}

void MainWindow::RefreshFromBuffer() {
    refreshing_ = true;
    const EditBuffer& b = station.buffer;
    for (int i = 0; i < kBoxCount; ++i) {
        if (auto* line = qobject_cast<QLineEdit*>(Box[size_t(i)])) {
            if (line->text() != b.text[size_t(i)]) line->setText(b.text[size_t(i)]);
        }
    }
    if (Text18->toPlainText() != b.text[kCommentsBox]) Text18->setPlainText(b.text[kCommentsBox]);
    Label22->setText(b.label22);
    Label17->setText(b.label17);
    RefreshHeaderLabels();
    refreshing_ = false;
}

void MainWindow::UpdateSeams() {
    // Only ever disables: what a running list build disabled stays as the build left it.
    auto gate = [](auto* control, bool available) {
        if (!available) control->setEnabled(false);
    };
    gate(VantropePreferences, bool(seams.preferences));
    gate(ImportData, bool(seams.importData));
    gate(ExportData, bool(seams.exportData));
    gate(EnhanceData, bool(seams.enhanceData));
    gate(FindARecord, bool(seams.findRecord));
    gate(Command[34], bool(seams.findRecord));
    gate(PrintCurrentRecord, bool(seams.printRecord));
    gate(PrintPreview, bool(seams.printPreview));
    gate(CreateMailmerge, bool(seams.mailMerge));
    gate(Command[37], bool(seams.showListPage) && bool(seams.showRecordPage));
    gate(Command[38], bool(seams.rebuildList));
    gate(HelpContents, bool(seams.help));
    gate(HelpSearch, bool(seams.help));
}

bool MainWindow::run(const char* routine, const std::function<void()>& command) {
    if (!command) return true;
    // A run inside another's dialog (a timer tick) keeps what the outer run has seen.
    const bool outerSawDialog = std::exchange(sawDialog_, false);
    bool done = true;
    try {
        command();
    } catch (...) {
        done = false;
        ReportFailure(std::current_exception(), QLatin1String(routine));
    }
    ui.SetBusy(false);
    RefreshFromBuffer();
    if (sawDialog_) regainKeyboard();
    sawDialog_ = outerSawDialog || sawDialog_;
    return done;
}

void MainWindow::regainKeyboard() {
    // When the last of a command's dialogs closes, the window manager may hand the keyboard
    // to no window at all (a dialog opened from a dialog leaves nothing to go back to): the
    // window takes it back, on the box the command chose or the one that had it before.
    if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    raise();
    activateWindow();
    const QWidget* focus = focusWidget();
    if (!focus || !focus->isVisible() || !focus->isEnabled()) Focus_First_Field(station);
}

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
        Report_Error(station, number, text, routine, false);
    } catch (const ProgramEnded&) {
        exitProgram(1);
    } catch (...) {
        // Reporting itself needed the database (a changed row is compared with the file).
        ui.Notice(errorMessage(number, text, routine));
    }
    ui.SetBusy(false);
}

bool MainWindow::startLookup(QString& error) {
    if (Lookup->start()) return true;
    error = Lookup->errorString();
    return false;
}

void MainWindow::startListTimer() {
    Timer2->start();
}

const IndexListPage& MainWindow::listPage() const {
    return *ListPage;
}

bool MainWindow::StartUp() {
    station.dialogReply = DialogReply::Start;
    Open_Database(station);
    if (station.dialogReply != DialogReply::Opened) return false;
    Display_Record(station);
    Lock_Record(station, 1, QStringLiteral("Title"));
    if (station.recordLocked) Release_Lock(station);
    RefreshFromBuffer();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* e) {
    try {
        if (station.recordLocked) Prompt_To_Save(station);
    } catch (const ProgramEnded&) {
    } catch (...) {
        // Closing cannot be cancelled: the failure is said and the program ends anyway.
        ReportFailure(std::current_exception(), QStringLiteral("Prompt_To_Save"));
    }
    station.records.reset();
    station.db.reset();
    e->accept();
    exitProgram(0);
}

}  // namespace vt
