#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vt {

class Station;

// What the Preferences form's controls hold.
struct PreferencesForm {
    bool title = true, forename = true, initials = true, surname = true;  // Check1 .. Check4
    int layout = 1;                                                       // Option1 .. Option3
    bool country = true, company = true;                                  // Check5, Check6
    bool tooltips = true;                                                 // Check7
    QString sort, field1, field2, field3;                                 // Combo1 .. Combo4
};

// The form as loaded from the settings in force.
PreferencesForm preferencesLoad(const Station& station);
// Combo1: the sort choices; Combo2 .. Combo4: the list column choices.
QStringList sortChoices(const Station& station);
QStringList fieldChoices(const Station& station);

// "Example:" and the sample name parts that are checked.
QString nameExample(const PreferencesForm& form);
// The example lines of a layout (name line first), for the three panes.
QStringList layoutExample(const PreferencesForm& form, int layout);

// OK: stores every setting in memory and in the settings file, reopens the cursor when the
// sort changed (keeping the record on show), and offers to rebuild the list when a list
// column changed (`rebuildList` on Yes).
void preferencesOk(Station& station, const PreferencesForm& form,
                   const std::function<void()>& rebuildList);

}  // namespace vt
