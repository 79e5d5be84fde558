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
    // Starts Timer2, whose first tick builds the index list.
    void startListTimer();
    // The index list as the last build left it.
    const class IndexListPage& listPage() const;

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Controls by the names the program uses for them. Each carries the same object name,
    // by which tests find it; the menus and their entries carry the names of the menu
    // definitions instead (Menu0, filemenu2, AddressMenu3, ...), given in buildMenus.
    std::array<QPushButton*, 39> Command{};  // Command1 .. Command38 (index = number)
    std::array<QWidget*, kBoxCount> Box{};   // Text2 .. Text18, Text23 .. Text32 in box order
    QPlainTextEdit* Text18 = nullptr;
    QLineEdit* Text19 = nullptr;
    QFrame* Frame1 = nullptr;
    QWidget* Picture1 = nullptr;
    QWidget* Picture3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
    std::array<QLabel*, 10> ExtraLabel{};  // Label23 .. Label32
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label12 = nullptr;
    std::array<QLabel*, 4> NameLabel{};  // Label2 .. Label5
    ProgressStrip* Picture99 = nullptr;
    QWidget* RecordArea = nullptr;  // page 1 fields
    QWidget* ListArea = nullptr;    // holds List2 and List1
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    class LookupService* Lookup = nullptr;       // the address look-up service; holds Text19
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
    void pageButton(int button);
    void boxEdited(int box);
    bool refreshing_ = false;
};

}  // namespace vt
