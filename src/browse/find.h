#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "browse/index_list.h"

namespace vt {

class Station;

enum class FindMode { Containing, Matching };     // Option2 / Option1
enum class ResultDisplay { Address, Telephone };  // Option3 / Option4

// The capacity of the result list: the total length of its lines.
inline constexpr int kResultListCapacity = 63000;

inline const QString kNoRecordsInDatabase = QStringLiteral("There Are No Records In The Database");
inline const QString kNoRecordsFound = QStringLiteral("No Records Found Matching Your Criteria");
inline const QString kInvalidCharacters =
    QStringLiteral("Your Selection Criteria Contained\nInvalid Characters.");
inline const QString kTooManyItems = QStringLiteral(
    "There Were Too Many Items Selected To Fit In\nThe Search Results Window.\n"
    "Please Refine Your Search Criteria To\n Include All Matches.");

// A text as a literal of the criteria: in double quotes, every double quote doubled.
QString criteriaLiteral(const QString& text);
// Surname or Company_Name equal to the text, or LIKE it with "*" before and after.
QString findCriteria(const QString& text, FindMode mode);

// The texts of a result line before the name is fitted to its column.
struct FindMatch {
    QString number;
    QString name;
    QString address;  // or the telephone number, for ResultDisplay::Telephone
};

// The values a result line is made of, trimmed.
struct FindRow {
    QString title, firstName, surname, companyName;
    QString address1, address2, address3, suburb, state, postcode;
    QString telephone, companyTelephone, mobileTelephone;
};
QString resultNameText(const FindRow& row, const QString& searchText, FindMode mode);
// The address lines, town, county and postcode that hold text, joined by ", ".
QString resultAddressText(const FindRow& row);
// The telephone, else the company telephone, else the mobile.
QString resultTelephoneText(const FindRow& row);
// Fitted name, a tab, the address text, four tabs, a space and the record number.
QString resultLine(const FindMatch& match, const MeasureTwips& measure);

enum class SearchOutcome { Found, NoMatch, InvalidText, Failed };

// The search of Findrec without the form: hands each match to `match` in cursor order
// (which returns false to stop), letting window events run after each. The cursor is
// not moved. Says the program's message when nothing matched or the text cannot be
// used; other engine failures are reported.
SearchOutcome runSearch(Station& station, const QString& text, FindMode mode, ResultDisplay display,
                        const std::function<bool(const FindMatch&)>& match);

// What the find does to the open Findrec form.
class FindrecForm {
  public:
    virtual ~FindrecForm() = default;
    virtual void SelectSearchText() = 0;  // the whole of Text1 selected and focused
    virtual void ClearSearchText() = 0;   // Text1 emptied and focused
    virtual void HideForm() = 0;          // while Select_Records shows
    virtual void CloseForm() = 0;
};

class FindSession;

// The two modal dialogs of a find; the window shows Qt forms, tests play a script.
class FindDialogs {
  public:
    virtual ~FindDialogs() = default;
    // Shows Findrec (in list mode when `find.listMode`) until it closes. Its buttons
    // call Search_Records, selectFromList and cancelFind, with `find.form` set.
    virtual void ShowFindrec(FindSession& find) = 0;
    // Shows Select_Records over the result lines: the line picked, or -1 for Cancel.
    virtual int ShowSelectRecords(const QStringList& lines) = 0;
};

// What a find leaves for its caller.
enum class FindResult {
    Cancelled,    // the dialog or its result list was cancelled: the caller shows the record
                  // that was on show again
    RecordShown,  // the search showed the record it found or the one picked from its results
    Closed,       // closed over the index list, whose pick shows its record itself
    NotRun,       // no records to search, or the search failed (already said)
};

// One find, from Findrec's load to its close.
class FindSession {
  public:
    FindSession(Station& station, FindDialogs& dialogs, IndexListPage* page);

    Station& station;
    FindDialogs& dialogs;
    IndexListPage* page;    // the index list page, when there is one
    bool listMode = false;  // the list page was on show when Findrec loaded
    FindrecForm* form = nullptr;
    MeasureTwips measure = fixedPitchTwips;  // Findrec's font
    QStringList resultLines;                 // Select_Records' List1
    QString chosenRecordNumber;              // Chosen_Record_Number
    bool closed = false;
    FindResult result = FindResult::Closed;

    void Close();
};

// "F&ind" and Edit › "&Find A Record". The caller then shows the record at the cursor
// when the find was cancelled (the record that was on show).
FindResult Find_Record(Station& station, FindDialogs& dialogs, IndexListPage* page = nullptr);

// "&Ok" or Enter in Text1.
void Search_Records(FindSession& find, const QString& text, FindMode mode, ResultDisplay display);
// "&Cancel" / "&Close".
void cancelFind(FindSession& find);
// List mode: "&Select" (enter false) or Enter in Text2 (enter true) with the selected
// line of the index list, or none.
void selectFromList(FindSession& find, const QString* selectedLine, bool enter);

// The type-ahead over the index list: the first line that begins with the text, ignoring
// case; -1 for an empty text or no such line.
int typeAheadLine(const QStringList& lines, const QString& text);

}  // namespace vt
