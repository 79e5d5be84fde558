#include "output/lookup.h"

#include <QtGlobal>
#include <array>

#include "enhance/edition.h"
#include "output/address_format.h"
#include "platform/db_error.h"
#include "platform/prefix_query.h"
#include "store/station.h"

namespace vt {

namespace {

bool present(const FieldValue& v) {
    if (!v) return false;
    for (QChar c : *v)
        if (c != u' ') return true;
    return false;
}

// Only spaces: a trailing TAB (the empty first street line) is part of the record text.
void removeTrailingSpaces(QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == u' ') --end;
    s.truncate(end);
}

}  // namespace

QString Dde_Lookup(Station& station, const QString& text, bool* failed) {
    // The formats in force now: a change in the preferences applies to the next request.
    const QString nameFormat = station.settings.nameFormat;
    const QString addressFormat = station.settings.addressFormat;
    station.ui.SetBusy(true);
    long long count = 0;
    QString list;
    try {
        if (station.db) {
            Database& db = *station.db;
            const QStringList columns = db.Columns(kRecordsTable);
            const QStringList wanted = addressSourceColumns();
            std::array<int, kAddressSources.size()> at{};
            int surname = -1, company = -1;
            for (size_t i = 0; i < kAddressSources.size(); ++i) {
                at[i] = int(columns.indexOf(wanted[qsizetype(i)]));
                if (at[i] < 0)
                    throw DbError(err::ItemNotFound,
                                  QStringLiteral("Item '%1' not found in this collection.")
                                      .arg(wanted[qsizetype(i)]));
            }
            surname = at[3];
            company = at[4];
            selectRowsBeginningWith(
                db, kRecordsTable, {QStringLiteral("Surname"), QStringLiteral("Company_Name")},
                text, [&](const std::vector<FieldValue>& row) {
                    // Every value begins with the empty text; an empty look-up lists the
                    // records that have a surname or company name at all.
                    if (text.isEmpty() && !present(row[size_t(surname)]) &&
                        !present(row[size_t(company)]))
                        return;
                    AddressRecord record;
                    for (size_t i = 0; i < kAddressSources.size(); ++i)
                        record.*kAddressSources[i].field = row[size_t(at[i])].value_or(QString());
                    QString block =
                        kRecordSeparator +
                        Build_Address_Block(record, nameFormat, addressFormat, kEditionCountry);
                    removeTrailingSpaces(block);
                    list += block;
                    ++count;
                });
        }
    } catch (const DbError& e) {
        // No message box on any path; the macro gets a well-formed reply.
        qWarning("Vantrope look-up failed (%d): %s", e.number(), qPrintable(e.description()));
        count = 0;
        list.clear();
        if (failed) *failed = true;
    }
    station.ui.SetBusy(false);
    if (count == 0) return kNoMatches;
    return QString::number(count) + list + kRecordSeparator;
}

QString lookupItemText(Station& station, const QString& text, bool* failed) {
    return Dde_Lookup(station, text, failed) + u'\t';
}

}  // namespace vt
