#include "store/create_database.h"

#include "platform/db_error.h"
#include "store/report_error.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

NewExtraFields Create_Form_Fields(const Ui::CreateFormText& typed) {
    NewExtraFields f;
    for (size_t n = 0; n < 10; ++n) {
        f.captions[n] = kNotUsed;
        f.lengths[n] = QStringLiteral("0");
        if (!typed.descriptions[n].isEmpty()) {
            f.captions[n] = typed.descriptions[n].left(15);
            f.lengths[n] = typed.lengths[n];
        }
    }
    return f;
}

void Create_Database_File(Station& station, const NewExtraFields& fields) {
    station.dialogReply = QStringLiteral("0");
    station.records.reset();
    station.header.Bind(nullptr);
    station.db.reset();
    try {
        station.db = Database::Create(station.DatabaseFile(),
                                      QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), 16);
        // Statements already run stay when a later one fails.
        for (const QString& sql : Creation_Statements(fields.captions, fields.lengths))
            station.db->Execute(sql);
        if (station.onDatabaseCreated) station.onDatabaseCreated(station.settings.networkPath);
    } catch (const DbError& e) {
        if (e.number() == err::DatabaseExists) {
            station.dialogReply.clear();
            return;
        }
        Report_Error(station, e, QStringLiteral("Create_New_Database"), false);
        station.dialogReply = QStringLiteral("1");
    }
}

void Create_New_Database(Station& station) {
    station.dialogReply = QStringLiteral("0");
    const NewExtraFields fields = Create_Form_Fields(station.ui.CreateForm());
    station.ui.ProcessEvents();
    station.ui.SetBusy(true);
    Create_Database_File(station, fields);
}

}  // namespace vt
