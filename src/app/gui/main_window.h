#pragma once

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>

#include "app/gui/progress_strip.h"
#include "platform/ui.h"
#include "store/station.h"

namespace vt {

// The main form: toolbar, letter bar, record count, the three record pages (or the index
// list page), the progress strip and the four menus. It binds the widgets to the station.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(Station& station, Ui& ui);
    ~MainWindow() override;

    Station& station;
    Ui& ui;

    // Ends the program at once (tests replace it).
    std::function<void(int)> exitProgram = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };

    // Redraws the boxes and labels from the station.
    void RefreshFromBuffer();
    void RefreshHeaderLabels();
    void ApplyExtraFields();
    void ShowPage(int page);
    void ShowAbout();

    // The start-up steps after the settings: open, show the first record, the lock and
    // release pair. False when the user gave up without a database.
    bool StartUp();

    // A failure that reached the window from a command: reported under `routine` (not
    // fatal: the window carries on), or the program ends when it was the end of the program.
    void ReportFailure(std::exception_ptr failure, const QString& routine);

    // Starts the look-up service word-processor macros reach the window through; false,
    // with the reason in `error`, when it cannot listen.
    bool startLookup(QString& error);
    // Starts listTimer, whose first tick builds the index list.
    void startListTimer();
    // The index list as the last build left it.
    const class IndexListPage& listPage() const;

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Each control carries its name on the form as its object name (given after it here),
    // by which tests find it; the menus and their entries carry the names of the menu
    // definitions instead (Menu0, filemenu2, AddressMenu3, ...), given in buildMenus.
    // Command1 .. Command38 by the number in their names: the letter bar's are 1 to 26, the
    // toolbar's are named below.
    std::array<QPushButton*, 39> commandButtons{};
    enum ButtonNumber : int {
        kSave = 27,
        kFirst,
        kPrevious,
        kNext,
        kLast,
        kNew,
        kDelete,
        kFind,
        kPageButton,       // page 2, or back to page 1
        kExtraPageButton,  // page 3 (the extra fields), or back to page 2
        kList,             // the list page, or back to page 1
        kRefresh,
    };
    QPushButton* button(int number) const { return commandButtons[size_t(number)]; }
    std::array<QWidget*, kBoxCount> Box{};         // Text2 .. Text18, Text23 .. Text32 in box order
    QPlainTextEdit* commentsBox = nullptr;         // Text18, page 2
    QLineEdit* lookupText = nullptr;               // Text19: the look-up service's hidden text
    QFrame* extraFieldsPage = nullptr;             // Frame1, page 3
    QWidget* toolbar = nullptr;                    // Picture1
    QWidget* letterBar = nullptr;                  // Picture3
    QLabel* countCaption = nullptr;                // Label1 "Number Of Addresses In Database"
    QLabel* commentsHeading = nullptr;             // Label16 "Comments"
    QLabel* fullNameLabel = nullptr;               // Label17, pages 2 and 3
    QLabel* recordCountLabel = nullptr;            // Label21
    QLabel* recordNumberLabel = nullptr;           // Label22, hidden
    std::array<QLabel*, 10> extraFieldCaptions{};  // Label23 .. Label32
    QLabel* suburbCaption = nullptr;               // Label9
    QLabel* stateCaption = nullptr;                // Label10
    QLabel* postcodeCaption = nullptr;             // Label12
    std::array<QLabel*, 4> nameCaptions{};         // Label2 .. Label5
    ProgressStrip* progressStrip = nullptr;        // Picture99
    QWidget* RecordArea = nullptr;                 // page 1 fields
    QWidget* ListArea = nullptr;                   // holds List2 and List1
    QTimer* Timer1 = nullptr;
    QTimer* listTimer = nullptr;                 // Timer2: its first tick builds the index list
    class LookupService* Lookup = nullptr;       // the address look-up service; holds lookupText
    class IndexListWidget* IndexList = nullptr;  // List2 and List1
    std::unique_ptr<class IndexListPage> ListPage;
    std::unique_ptr<class ListPageBinding> ListBinding;

    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* SpecialMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QMenu* PreferencesMenu = nullptr;
    QAction* PreferencesEntry = nullptr;
    QAction* NetworkPreferences = nullptr;
    QAction* VantropePreferences = nullptr;
    QAction* ImportData = nullptr;
    QAction* ExportData = nullptr;
    QAction* EnhanceData = nullptr;
    QAction* Exit = nullptr;
    QAction* FindARecord = nullptr;
    QAction* AddNewRecord = nullptr;
    QAction* SaveCurrentRecord = nullptr;
    QAction* DeleteCurrentRecord = nullptr;
    QAction* PrintCurrentRecord = nullptr;
    QAction* PrintPreview = nullptr;
    QAction* MoveFirst = nullptr;
    QAction* MoveLast = nullptr;
    QAction* MoveNext = nullptr;
    QAction* MovePrevious = nullptr;
    QAction* CreateMailmerge = nullptr;
    QAction* ClearLocks = nullptr;
    QAction* HelpContents = nullptr;
    QAction* HelpSearch = nullptr;
    QAction* About = nullptr;
    std::array<QAction*, 4> RecentLocation{};  // the File menu's recent locations
    QAction* RecentSeparator = nullptr;

    void buildListPage();
    void setListPageShown(bool shown, bool extraPageButton);
    struct MenuEntry;
    QMenu* addMenu(const char* caption, const char* name);
    void addEntries(QMenu* menu, std::initializer_list<MenuEntry> entries);
    void buildMenus();
    void showRecentLocations(const QStringList& locations);
    void setLocationEntriesEnabled(bool enabled);
    void buildToolbar(QWidget* central);
    void buildRecordArea(QWidget* central);
    void wireStation();
    // Every entry from the event loop (buttons, menus, keys, timers) runs its work here, so
    // no failure crosses the event loop; false when the work failed and was reported.
    bool run(const char* routine, const std::function<void()>& command);
    bool isMenuShortcut(const QKeyEvent& key) const;
    bool hasTextToSelect(int box) const;
    // Gives the keyboard back to the window after a command's dialogs have closed.
    void regainKeyboard();
    bool sawDialog_ = false;
    void pageButton(int number);
    void boxEdited(int box);
    bool refreshing_ = false;
};

}  // namespace vt
