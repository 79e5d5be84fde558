#include "store/create_database.h"

#include "platform/db_error.h"
#include "platform/text.h"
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
    // A field of no characters could hold nothing.
    const int n = length.toInt();
    return n >= 1 && n <= 255;
}

CreateFormProblem findCreateFormProblem(const Ui::CreateFormText& typed) {
    const NewExtraFields fields = createFormFields(typed);
    for (size_t n = 0; n < 10; ++n) {
        if (typed.descriptions[n].isEmpty()) continue;
        const int row = int(n) + 1;
        const QString prefix = QStringLiteral("Row %1 (%2): ").arg(row).arg(typed.descriptions[n]);
        if (!extraLengthValid(typed.lengths[n]))
            return {row, true, prefix + QStringLiteral("Length must be a number from 1 to 255")};
        const QString caption = trimSpaces(fields.captions[n]);
        if (isStandardFieldLabel(caption))
            return {row, false,
                    prefix + QStringLiteral("%1 is already a standard field").arg(caption)};
        for (size_t m = 0; m < n; ++m) {
            if (typed.descriptions[m].isEmpty() ||
                trimSpaces(fields.captions[m]).compare(caption, Qt::CaseInsensitive) != 0)
                continue;
            return {row, false,
                    prefix + QStringLiteral("Row %1 already has this description").arg(m + 1)};
        }
    }
    return {};
}

QString createFormProblem(const Ui::CreateFormText& typed) {
    return findCreateFormProblem(typed).text;
}

CreateResult createDatabaseFile(Station& station, const NewExtraFields& fields) {
    try {
        // The database open until now stays open unless the new one is made.
        auto created = Database::Create(station.DatabaseFile(),
                                        QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), 16,
                                        creationSteps(fields.captions, fields.lengths));
        try {
            makeLockedRecordsIndex(*created);
        } catch (const DbError&) {
            // Without it `locks` reads the whole table; nothing else depends on it.
        }
        station.records.reset();
        station.header.Bind(nullptr);
        station.db = std::move(created);
        // The help file goes with a database in a folder; a server's stations read their own.
        const QString helpFolder = station.NetworkLocation().HelpFolder();
        if (station.onDatabaseCreated && !helpFolder.isEmpty())
            station.onDatabaseCreated(helpFolder);
        return CreateResult::Created;
    } catch (const DbError& e) {
        if (e.number() == err::DatabaseExists) return CreateResult::AlreadyExists;
        if (station.NetworkLocation().IsServer() && e.number() != err::RowLocked) {
            // A server's reasons (refused connection, missing privilege) are not a disk's:
            // the user is given the server's own.
            station.ui.SetBusy(false);
            station.ui.Notice(QStringLiteral("Unable to create database.\n") +
                              e.description().simplified());
        } else {
            reportFailure(station, e, QStringLiteral("Create_New_Database"), false);
        }
        return CreateResult::Failed;
    }
}

CreateResult Create_New_Database(Station& station) {
    const Ui::CreateFormText typed = station.ui.CreateForm();
    station.ui.ProcessEvents();
    // The window's form refuses these itself; any other screen is told here, and
    // nothing is made.
    if (const QString problem = createFormProblem(typed); !problem.isEmpty()) {
        station.ui.SetBusy(false);
        station.ui.Notice(problem);
        return CreateResult::Failed;
    }
    station.ui.SetBusy(true);
    return createDatabaseFile(station, createFormFields(typed));
}

}  // namespace vt
