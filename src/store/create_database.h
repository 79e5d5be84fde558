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
NewExtraFields Create_Form_Fields(const Ui::CreateFormText& typed);

// Asks for the extra fields and creates VANTROPE.MDB in Network_Path, left open as the
// station's database. dialogReply: "0" created, "1" failed and reported, empty: a file
// is already there.
void Create_New_Database(Station& station);

// The creation itself, for a caller that already has the fields (the command line).
void Create_Database_File(Station& station, const NewExtraFields& fields);

}  // namespace vt
