#include "store/create_database.h"

#include "platform/db_error.h"
#include "store/report_error.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

NewExtraFields createFormFields(const Ui::CreateFormText& typed) {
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

bool extraLengthValid(const QString& length) {
    if (length.isEmpty() || length.size() > 3) return false;
    for (QChar c : length)
        if (c < u'0' || c > u'9') return false;
    return length.toInt() <= 255;
}

QString createFormProblem(const Ui::CreateFormText& typed) {
    for (size_t n = 0; n < 10; ++n) {
        if (typed.descriptions[n].isEmpty() || extraLengthValid(typed.lengths[n])) continue;
        return QStringLiteral("Row %1 (%2): Length must be a number from 0 to 255")
            .arg(n + 1)
            .arg(typed.descriptions[n]);
    }
    return {};
}

void createDatabaseFile(Station& station, const NewExtraFields& fields) {
    station.dialogReply = DialogReply::Created;
    try {
        // The database open until now stays open unless the new one is made.
        auto created = Database::Create(station.DatabaseFile(),
                                        QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), 16,
                                        creationStatements(fields.captions, fields.lengths));
        station.records.reset();
        station.header.Bind(nullptr);
        station.db = std::move(created);
        // The help file goes with a database in a folder; a server's stations read their own.
        if (station.onDatabaseCreated && !Database::IsServerLocation(station.settings.networkPath))
            station.onDatabaseCreated(station.settings.networkPath);
    } catch (const DbError& e) {
        if (e.number() == err::DatabaseExists) {
            station.dialogReply = DialogReply::AlreadyExists;
            return;
        }
        reportFailure(station, e, QStringLiteral("Create_New_Database"), false);
        station.dialogReply = DialogReply::CreateFailed;
    }
}

void Create_New_Database(Station& station) {
    station.dialogReply = DialogReply::Start;
    const Ui::CreateFormText typed = station.ui.CreateForm();
    station.ui.ProcessEvents();
    // The window's form refuses these itself; any other screen is told here, and
    // nothing is made.
    if (const QString problem = createFormProblem(typed); !problem.isEmpty()) {
        station.ui.SetBusy(false);
        station.ui.Notice(problem);
        station.dialogReply = DialogReply::CreateFailed;
        return;
    }
    station.ui.SetBusy(true);
    createDatabaseFile(station, createFormFields(typed));
}

}  // namespace vt
