/*
 * Carries the name, address, sort and list-column preferences between the station's settings and a
 * PreferencesForm, and builds the form's choices and sample text. preferencesLoad fills a form
 * from the settings, and preferencesOk turns an edited form back into settings, in memory and in
 * the ini file. The two must agree on what each character position of the format strings means.
 * Extra fields are stored by column name but shown by caption, so sort and field values pass
 * through shown on the way out and stored on the way back.
 */
#include "output/preferences.h"

#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/edit_buffer.h"
#include "store/open_database.h"
#include "store/record_table.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

namespace {

// The sample record of the examples.
const QString kSampleTitle = QStringLiteral("Mr"), kSampleForename = QStringLiteral("John"),
              kSampleInitial = QStringLiteral("J"), kSampleSurname = QStringLiteral("Smith"),
              kSampleStreet = QStringLiteral("12 High Street"),
              kSampleTown = QStringLiteral("Bristol"), kSampleCounty = QStringLiteral("Avon"),
              kSamplePostcode = QStringLiteral("BS1 4DJ"),
              kSampleCountry = QStringLiteral("United Kingdom");

// Fields whose caption is kNotUsed are left out, so neither the sort nor the column combos offer
// them.
QStringList extraCaptions(const Station& station) {
    QStringList out;
    for (const QString& c : station.header.captions)
        if (c != kNotUsed) out << c;
    return out;
}

// A setting naming an extra field's column is shown by the field's caption.
QString shown(const Station& station, const QString& setting) {
    // Extra fields count from 1 and captions from 0: extra field 3 has captions[2].
    for (int n = 1; n <= 10; ++n)
        if (setting == columnName(extraField(n))) return station.header.captions[size_t(n - 1)];
    return setting;
}

// A chosen caption of an extra field is stored as its column name; first match wins.
QString stored(const Station& station, const QString& choice) {
    for (int n = 1; n <= 10; ++n)
        if (choice == station.header.captions[size_t(n - 1)]) return columnName(extraField(n));
    // A choice that is no caption, such as "Surname", is already a column name and passes through
    // unchanged.
    return choice;
}

// `position` counts from 1. Past the end the result is a null QChar, equal to neither '0' nor '1',
// so the comparison made by the caller decides the default.
QChar at(const QString& s, int position) {
    return position <= s.size() ? s[position - 1] : QChar();
}

}  // namespace

PreferencesForm preferencesLoad(const Station& station) {
    const Settings& s = station.settings;
    PreferencesForm f;
    // The fourth digit is inverted: '1' turns the tooltips off. With both format strings empty,
    // the form gets every name part and the tooltips on, layout 1, and country and company off.
    f.tooltips = at(s.addressFormat, 4) != u'1';
    f.title = at(s.nameFormat, 4) != u'0';
    f.forename = at(s.nameFormat, 3) != u'0';
    f.initials = at(s.nameFormat, 2) != u'0';
    f.surname = at(s.nameFormat, 1) != u'0';
    const QChar layout = at(s.addressFormat, 1);
    f.layout = layout == u'2' ? 2 : layout == u'3' ? 3 : 1;
    f.country = at(s.addressFormat, 2) == u'1';
    f.company = at(s.addressFormat, 3) == u'1';
    f.sort = shown(station, s.sortSequence);
    f.field1 = shown(station, s.displayField1);
    f.field2 = shown(station, s.displayField2);
    f.field3 = shown(station, s.displayField3);
    return f;
}

QStringList sortChoices(const Station& station) {
    QStringList out;
    for (Column c : {Column::Surname, Column::CompanyName, Column::Postcode}) out << columnName(c);
    return out + extraCaptions(station);
}

QStringList fieldChoices(const Station& station) {
    QStringList out{QStringLiteral("Full_Name")};
    for (Column c : {Column::CompanyName, Column::Telephone, Column::Fax, Column::CompanyTelephone,
                     Column::AddressLine1, Column::AddressLine2, Column::AddressLine3,
                     Column::Suburb, Column::State, Column::Postcode, Column::Country})
        out << columnName(c);
    return out + extraCaptions(station);
}

// Each checked part brings its own leading space, so with none checked the text is just
// "Example:".
QString nameExample(const PreferencesForm& f) {
    QString text = QStringLiteral("Example:");
    if (f.title) text += u' ' + kSampleTitle;
    if (f.forename) text += u' ' + kSampleForename;
    if (f.initials) text += u' ' + kSampleInitial;
    if (f.surname) text += u' ' + kSampleSurname;
    return text;
}

QStringList layoutExample(const PreferencesForm& f, int layout) {
    // Drops the eight characters of "Example:" and the space after them, leaving "Mr John J Smith"
    // when all parts are checked and an empty name line when none is. Changing that prefix means
    // changing the 9.
    const QString name = nameExample(f).mid(9);
    switch (layout) {
        case 1:
            return {name, kSampleStreet,
                    kSampleTown + QStringLiteral(", ") + kSampleCounty + QStringLiteral(", ") +
                        kSamplePostcode,
                    kSampleCountry};
        case 2:
            return {name, kSampleStreet, kSampleTown,
                    kSampleCounty + QStringLiteral(", ") + kSamplePostcode, kSampleCountry};
        default:
            return {name,          kSampleStreet,   kSampleTown,
                    kSampleCounty, kSamplePostcode, kSampleCountry};
    }
}

void preferencesOk(Station& station, const PreferencesForm& f,
                   const std::function<void()>& rebuildList) {
    Ui& ui = station.ui;
    Settings& s = station.settings;
    const QString options = QStringLiteral("Options");
    auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    ui.SetBusy(true);
    // The digits run surname, initials, forename, title, the reverse of the order on show: title
    // and surname alone give "1001".
    s.nameFormat = bit(f.surname) + bit(f.initials) + bit(f.forename) + bit(f.title);
    // Layout 2 with country on, company off and tooltips on gives "2100".
    s.addressFormat =
        QString::number(f.layout) + bit(f.country) + bit(f.company) + bit(!f.tooltips);
    Write_Ini(options, QStringLiteral("Address Format"), s.addressFormat, station.iniFile);
    Write_Ini(options, QStringLiteral("Name Format"), s.nameFormat, station.iniFile);

    // Compared in shown form because the form holds captions; against the stored column name, an
    // untouched extra field would count as changed.
    if (f.sort != shown(station, s.sortSequence) && station.db) {
        s.sortSequence = stored(station, f.sort);
        Write_Ini(options, QStringLiteral("Sort Sequence"), s.sortSequence, station.iniFile);
        // Empty or non-numeric text converts to 0, and the search for the record is then skipped.
        const long long number = station.buffer.label22.toLongLong();
        try {
            station.records =
                station.db->OpenTable(kRecordsTable, {}, recordsOrder(s.sortSequence));
            if (number > 0) {
                station.records->FindFirst(QStringLiteral("Record_Number = %1").arg(number));
                Display_Record(station);
            }
        } catch (const DbError& e) {
            ui.SetBusy(false);
            ui.Notice(e.description());
        }
    }

    bool listChanged = false;
    QString* settings[] = {&s.displayField1, &s.displayField2, &s.displayField3};
    const QString* chosen[] = {&f.field1, &f.field2, &f.field3};
    for (int i = 0; i < 3; ++i) {
        // An unchanged column is neither rewritten nor counted towards the rebuild question.
        if (*chosen[i] == shown(station, *settings[i])) continue;
        *settings[i] = stored(station, *chosen[i]);
        Write_Ini(options, QStringLiteral("Display Field %1").arg(i + 1), *settings[i],
                  station.iniFile);
        listChanged = true;
    }
    if (listChanged) {
        // Busy is lifted while the question waits for an answer, then set again for the rebuild.
        // The question comes once however many columns changed, and the new settings are already
        // stored whatever the answer.
        ui.SetBusy(false);
        const bool yes =
            ui.AskYesNo(QStringLiteral("Index data will need to be refreshed\nbefore changes will "
                                       "take effect.\nDo you wish to do this now"));
        ui.SetBusy(true);
        if (yes && rebuildList) rebuildList();
    }
    ui.SetBusy(false);
}

}  // namespace vt
