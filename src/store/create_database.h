#pragma once

#include <QString>
#include <array>

#include "platform/ui.h"

namespace vt {

class Station;

// Captions and lengths of the ten extra fields as the create form leaves them
// (New_Extra_Caption, New_Extra_Length).
struct NewExtraFields {
    std::array<QString, 10> captions, lengths;
};

// The create form's "Create Database" button: unused rows become "#NOT USED#" / "0".
// A caption longer than the 15 characters the Header row holds is cut to 15.
NewExtraFields createFormFields(const Ui::CreateFormText& typed);

// A length box's text is a length the engine can declare: digits only, 1 to 255.
bool extraLengthValid(const QString& length);

// The first thing wrong with the form as typed, in row order: a filled description whose
// length is not valid, or whose caption (as stored, cut to 15) is a standard field's name
// in exports and imports or another row's caption, which would leave one of the two out of
// reach. row is -1 when it can be created. A length beside an empty description is not
// looked at.
struct CreateFormProblem {
    int row = -1;
    bool inLength = false;  // else the description is at fault
    QString text;
};
CreateFormProblem findCreateFormProblem(const Ui::CreateFormText& typed);
QString createFormProblem(const Ui::CreateFormText& typed);  // the text of that; empty if none

// How a creation ended.
enum class CreateResult {
    Created,        // made, and open as the station's database
    Failed,         // failed and reported (a form with a wrong length: nothing is made)
    AlreadyExists,  // a database is there already; nothing is said
};

// Asks for the extra fields and creates VANTROPE.MDB in Network_Path, left open as the
// station's database.
CreateResult Create_New_Database(Station& station);

// The creation itself, for a caller that already has the fields (the command line). The
// file appears whole or not at all; the database the station had open stays open when
// the creation fails.
CreateResult createDatabaseFile(Station& station, const NewExtraFields& fields);

}  // namespace vt
