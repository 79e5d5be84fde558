#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <vector>

#include "browse/find.h"
#include "browse/index_list.h"
#include "platform/db_error.h"
#include "records/locks.h"
#include "station_fixture.h"
#include "store/schema.h"

namespace vt::test {

// A proportional face in miniature: capitals 150 twips, a space 45, the rest 100.
inline int ToyTwips(const QString& text) {
    int w = 0;
    for (QChar c : text) w += c == u' ' ? 45 : (c.isUpper() ? 150 : 100);
    return w;
}

// Stores records straight into the file in one transaction, numbered from the Header's
// counter as saving would number them, and brings the station's cursor up to date.
inline QStringList AddRows(Station& s, const std::vector<std::map<QString, QString>>& rows) {
    QStringList numbers;
    Database& db = *s.db;
    s.header.Refresh();
    long long next = s.header.label20.toLongLong();
    db.BeginTrans();
    {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Records"));
        for (const auto& row : rows) {
            rs->AddNew();
            rs->SetField(QStringLiteral("Record_Number"), QString::number(next));
            for (const auto& [column, value] : row) rs->SetField(column, value);
            rs->Update();
            numbers << QString::number(next++);
        }
    }
    db.CommitTrans();
    s.header.label20 = QString::number(next);
    s.header.label21 =
        QString::number(s.header.RecordCount() + static_cast<long long>(rows.size()));
    s.header.UpdateRecord();
    s.Records().Requery();
    return numbers;
}

// The window's controls as the list page drives them, with what each was last set to.
struct RecordingControls : ListPageControls {
    bool find = true, listButton = true, refresh = true, menus = true, preferences = true;
    bool suspended = false, listPage = false, extraPageButton = false;
    int listChanged = 0, headingChanged = 0, selected = -2;
    std::vector<QString> calls;
    void SetFindEnabled(bool on) override { find = on; }
    void SetListButtonEnabled(bool on) override { listButton = on; }
    void SetRefreshEnabled(bool on) override { refresh = on; }
    void SetMenusEnabled(bool on) override { menus = on; }
    void SetPreferencesEnabled(bool on) override { preferences = on; }
    void SuspendListPaint(bool on) override {
        suspended = on;
        calls.push_back(on ? QStringLiteral("suspend") : QStringLiteral("resume"));
    }
    void ListChanged() override {
        EXPECT_FALSE(suspended) << "List1 told of new lines while its painting is suspended";
        ++listChanged;
    }
    void HeadingChanged() override { ++headingChanged; }
    void ShowListPage() override { listPage = true; }
    void ShowRecordPage(bool extra) override {
        listPage = false;
        extraPageButton = extra;
    }
    void SelectListLine(int line) override { selected = line; }
};

// Findrec and Select_Records played from a script: each Findrec step is what the person
// does next with the open form; when the steps run out the form is cancelled.
struct ScriptedFindDialogs : FindDialogs, FindrecForm {
    struct Step {
        enum Kind { Search, Cancel, ListSelect, ListEnter } kind = Search;
        QString text;
        FindMode mode = FindMode::Containing;
        ResultDisplay display = ResultDisplay::Address;
        int line = -1;  // list mode: the selected line of the index list, -1 for none
    };
    std::deque<Step> steps;
    std::deque<int> picks;  // Select_Records: the line picked, -1 Cancel (also when none left)
    const QStringList* indexLines = nullptr;  // list mode: the index list's lines

    int findrecShown = 0;
    bool lastListMode = false;
    std::vector<QStringList> selectShown;  // the result lines of each Select_Records
    int selectAll = 0, cleared = 0, hidden = 0, closed = 0;

    static Step Search(const QString& text, FindMode mode = FindMode::Containing,
                       ResultDisplay display = ResultDisplay::Address) {
        Step s;
        s.text = text;
        s.mode = mode;
        s.display = display;
        return s;
    }
    static Step Do(Step::Kind kind, int line = -1) {
        Step s;
        s.kind = kind;
        s.line = line;
        return s;
    }

    void ShowFindrec(FindSession& find) override {
        ++findrecShown;
        lastListMode = find.listMode;
        find.form = this;
        find.measure = ToyTwips;
        while (!find.closed) {
            if (steps.empty()) {
                cancelFind(find);
                break;
            }
            const Step step = steps.front();
            steps.pop_front();
            switch (step.kind) {
                case Step::Search:
                    Search_Records(find, step.text, step.mode, step.display);
                    break;
                case Step::Cancel:
                    cancelFind(find);
                    break;
                case Step::ListSelect:
                case Step::ListEnter: {
                    QString line;
                    if (step.line >= 0) line = indexLines->at(step.line);
                    selectFromList(find, step.line >= 0 ? &line : nullptr,
                                   step.kind == Step::ListEnter);
                    break;
                }
            }
        }
        find.form = nullptr;
    }
    int ShowSelectRecords(const QStringList& lines) override {
        selectShown.push_back(lines);
        if (picks.empty()) return -1;
        const int p = picks.front();
        picks.pop_front();
        return p;
    }
    void SelectSearchText() override { ++selectAll; }
    void ClearSearchText() override { ++cleared; }
    void HideForm() override { ++hidden; }
    void CloseForm() override { ++closed; }
};

}  // namespace vt::test
