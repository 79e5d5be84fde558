/*
 * Builds the preferences dialog, shows the station's current settings in it and hands the edited
 * ones back when Ok is pressed. The constructor creates the widgets first, then sets them from
 * preferencesLoad, fixes the example widths and draws the examples. From then on the widgets hold
 * the working state: form() reads them into a PreferencesForm, which feeds both the example text
 * and preferencesOk. Clicks on the name parts, the layouts and the country switch redraw the
 * examples, while nothing goes to preferencesOk before Ok. Combo entries pair a caption for the
 * user with the stored name, so the two can differ.
 */
#include "app/gui/preferences_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <utility>

#include "app/gui/dialog_place.h"
#include "app/gui/named.h"
#include "enhance/edition.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

namespace {

// First and last label of each layout's example pane.
constexpr int kPaneFirst[4] = {0, 3, 7, 12};
// Both ends are inclusive, and entry 0 is filler so that panes count from 1. Pane 1 has labels 3
// to 6, pane 2 has 7 to 11 and pane 3 has 12 to 17, that is four, five and six lines.
// layoutExample must return at least that many lines for its pane, because they are indexed by
// label number less the first. The last label is the country line.
constexpr int kPaneLast[4] = {0, 6, 11, 17};

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent, Station& station,
                                     std::function<void()> rebuildList)
    : QDialog(parent), station_(station), rebuildList_(std::move(rebuildList)) {
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Vantrope Preferences"));
    placeCentred(this, Border::Fixed);
    // Paired with the SetBusy(false) once the examples are drawn; an early return added between
    // them would leave the busy state on.
    station.ui.SetBusy(true);
    auto* layout = new QVBoxLayout(this);
    // The labels start as children of the dialog, before their frames exist; those that belong in
    // a frame are moved to it further down.
    auto formLabel = [this](int n) {
        return named(new QLabel(this), QStringLiteral("Label%1").arg(n));
    };
    introLabel = formLabel(1);
    nameExampleLabel = formLabel(2);
    for (int n = 3; n <= 17; ++n) exampleLines[size_t(n)] = formLabel(n);
    countryCaptionEnd = formLabel(18);
    companyCaptionEnd = formLabel(19);
    sortCaption = formLabel(20);
    field2Caption = formLabel(21);
    field3Caption = formLabel(22);
    introLabel->setText(
        QStringLiteral("Select the format in which names and addresses will be output when "
                       "creating a mailing or using the Word "
                       "for Windows macro."));
    introLabel->setWordWrap(true);
    layout->addWidget(introLabel);

    auto* nameFrame =
        named(new QGroupBox(QStringLiteral("Name Output Format"), this), QStringLiteral("Frame1"));
    auto* names = new QHBoxLayout(nameFrame);
    // Holds the addresses of the member pointers, so the loop below fills the members themselves:
    // n = 1 creates titleCheck as Check1, n = 4 surnameCheck as Check4.
    const std::pair<QCheckBox**, const char*> nameParts[] = {{&titleCheck, "Title"},
                                                             {&forenameCheck, "Forename"},
                                                             {&initialsCheck, "Initials"},
                                                             {&surnameCheck, "Surname"}};
    for (int n = 1; n <= 4; ++n) {
        const auto& [check, caption] = nameParts[n - 1];
        *check = named(new QCheckBox(QString::fromUtf8(caption), nameFrame),
                       QStringLiteral("Check%1").arg(n));
        names->addWidget(*check);
        // The clicked signal is not sent by setChecked, so loading the settings below does not
        // redraw the examples from a half-filled form.
        connect(*check, &QCheckBox::clicked, this, &PreferencesDialog::updateExamples);
    }
    names->addWidget(nameExampleLabel, 1);
    layout->addWidget(nameFrame);

    auto* addressFrame = named(new QGroupBox(QStringLiteral("Address Output Format"), this),
                               QStringLiteral("Frame2"));
    // Four panes parted by grey lines: the three examples and the two switches.
    auto* panes = new QGridLayout(addressFrame);
    panes->setHorizontalSpacing(10);
    panes->setVerticalSpacing(6);
    const auto line = [addressFrame](QFrame::Shape shape) {
        auto* rule = new QFrame(addressFrame);
        rule->setFrameShape(shape);
        rule->setFrameShadow(QFrame::Sunken);
        return rule;
    };
    // The rules take the middle row and column of a three by three grid, which leaves the four
    // corner cells for the panes.
    panes->addWidget(line(QFrame::VLine), 0, 1, 3, 1);
    panes->addWidget(line(QFrame::HLine), 1, 0, 1, 3);
    QFont small = font();
    small.setPointSizeF(6.5);
    for (int pane = 1; pane <= 3; ++pane) {
        auto* box = new QHBoxLayout;
        // The three radio buttons share one parent, which is what makes Qt keep them mutually
        // exclusive although each sits in its own layout.
        layoutOptions[size_t(pane)] =
            named(new QRadioButton(addressFrame), QStringLiteral("Option%1").arg(pane));
        box->addWidget(layoutOptions[size_t(pane)], 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QLabel* label = exampleLines[size_t(n)];
            label->setParent(addressFrame);
            label->setFont(small);
            // A hidden country line keeps its place: the panes do not move when it shows.
            QSizePolicy policy = label->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            label->setSizePolicy(policy);
            lines->addWidget(label);
        }
        lines->addStretch();
        box->addLayout(lines, 1);
        // Skips the cells of the rules: pane 1 goes to row 0, column 0, pane 2 to row 0, column 2,
        // and pane 3 to row 2, column 0. The switches take the remaining corner at row 2, column
        // 2.
        panes->addLayout(box, 2 * ((pane - 1) / 2), 2 * ((pane - 1) % 2));
        connect(layoutOptions[size_t(pane)], &QRadioButton::clicked, this,
                &PreferencesDialog::updateExamples);
    }
    auto* switches = new QVBoxLayout;
    countryCheck = named(new QCheckBox(QStringLiteral("Include Country Where"), addressFrame),
                         QStringLiteral("Check5"));
    companyCheck = named(new QCheckBox(QStringLiteral("Include Company Name"), addressFrame),
                         QStringLiteral("Check6"));
    countryCaptionEnd->setText(QStringLiteral("Possible"));
    companyCaptionEnd->setText(QStringLiteral("Where Possible"));
    // Each caption ends beside its box, as one line, and a click on it ticks the box.
    for (const auto& [check, rest] :
         {std::pair{countryCheck, countryCaptionEnd}, std::pair{companyCheck, companyCaptionEnd}}) {
        rest->setParent(addressFrame);
        // A QLabel has no clicked signal, so the dialog watches its mouse events in eventFilter.
        rest->installEventFilter(this);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);  // the box leaves a space after its own caption
        row->addWidget(check);
        row->addWidget(rest);
        row->addStretch();
        switches->addLayout(row);
    }
    switches->addStretch();
    panes->addLayout(switches, 2, 2);
    connect(countryCheck, &QCheckBox::clicked, this, &PreferencesDialog::updateExamples);
    layout->addWidget(addressFrame);

    auto* indexPageFrame =
        named(new QGroupBox(QStringLiteral("Index Page Options"), this), QStringLiteral("Frame3"));
    auto* fields = new QGridLayout(indexPageFrame);
    sortCombo = named(new QComboBox(indexPageFrame), QStringLiteral("Combo1"));
    for (int n = 2; n <= 4; ++n)
        fieldCombos[size_t(n - 2)] =
            named(new QComboBox(indexPageFrame), QStringLiteral("Combo%1").arg(n));
    auto* field1Caption =
        named(new QLabel(QStringLiteral("Output Field 1"), indexPageFrame), QStringLiteral("f"));
    field2Caption->setText(QStringLiteral("Output Field 2"));
    field3Caption->setText(QStringLiteral("Output Field 3"));
    sortCaption->setText(QStringLiteral("Record Sort Sequence"));
    fields->addWidget(field1Caption, 0, 0);
    fields->addWidget(fieldCombos[0], 0, 1);
    fields->addWidget(field2Caption, 1, 0);
    fields->addWidget(fieldCombos[1], 1, 1);
    fields->addWidget(field3Caption, 2, 0);
    fields->addWidget(fieldCombos[2], 2, 1);
    layout->addWidget(indexPageFrame);
    auto* sortRow = new QHBoxLayout;
    sortRow->addWidget(sortCaption);
    sortRow->addWidget(sortCombo, 1);
    layout->addLayout(sortRow);
    tooltipsCheck =
        named(new QCheckBox(QStringLiteral("Enable ToolTips"), this), QStringLiteral("Check7"));
    layout->addWidget(tooltipsCheck);
    auto* buttons = new QHBoxLayout;
    okButton = named(new QPushButton(QStringLiteral("&Ok"), this), QStringLiteral("Command1"));
    cancelButton =
        named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command2"));
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // Load.
    const PreferencesForm loaded = preferencesLoad(station);
    tooltipsCheck->setChecked(loaded.tooltips);
    titleCheck->setChecked(loaded.title);
    forenameCheck->setChecked(loaded.forename);
    initialsCheck->setChecked(loaded.initials);
    surnameCheck->setChecked(loaded.surname);
    // The layout must be 1 to 3, as no button is created for index 0.
    layoutOptions[size_t(loaded.layout)]->setChecked(true);
    countryCheck->setChecked(loaded.country);
    companyCheck->setChecked(loaded.company);
    // The lists take only their own choices, each shown by its caption and stored by its
    // name; a setting outside them is shown as it is.
    const RegionalCaptions regional = regionalCaptions(kEditionCountry);
    auto fill = [&regional](QComboBox* combo, const QStringList& choices, const QString& current) {
        for (const QString& choice : choices)
            combo->addItem(choiceCaption(choice, regional), choice);
        // A current setting missing from the choices becomes the first entry, with the same text
        // as caption and data. form() therefore returns it unchanged unless the user picks
        // something else, and the findData below has an entry to find.
        if (!choices.contains(current)) combo->insertItem(0, current, current);
        combo->setCurrentIndex(combo->findData(current));
    };
    fill(sortCombo, sortChoices(station), loaded.sort);
    fill(fieldCombos[0], fieldChoices(station), loaded.field1);
    fill(fieldCombos[1], fieldChoices(station), loaded.field2);
    fill(fieldCombos[2], fieldChoices(station), loaded.field3);
    // Must follow the loading above, because the widths are worked out from form().
    holdExampleWidths();
    updateExamples();
    station.ui.SetBusy(false);

    // The form is read and passed on while the dialog is still open; accept() closes it only after
    // preferencesOk returns.
    connect(okButton, &QPushButton::clicked, this, [this] {
        preferencesOk(station_, form(), rebuildList_);
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes a snapshot of the widgets without changing them, so it can be called at any point after
// the constructor has created them all.
PreferencesForm PreferencesDialog::form() const {
    PreferencesForm f;
    f.title = titleCheck->isChecked();
    f.forename = forenameCheck->isChecked();
    f.initials = initialsCheck->isChecked();
    f.surname = surnameCheck->isChecked();
    // Layout 1 is also the answer when no button is checked, so the result always lies in 1 to 3.
    f.layout = layoutOptions[2]->isChecked() ? 2 : layoutOptions[3]->isChecked() ? 3 : 1;
    f.country = countryCheck->isChecked();
    f.company = companyCheck->isChecked();
    f.tooltips = tooltipsCheck->isChecked();
    // The combos give back the data, not the visible text: an entry shown as Facsimile returns
    // Fax.
    f.sort = sortCombo->currentData().toString();
    f.field1 = fieldCombos[0]->currentData().toString();
    f.field2 = fieldCombos[1]->currentData().toString();
    f.field3 = fieldCombos[2]->currentData().toString();
    return f;
}

void PreferencesDialog::holdExampleWidths() {
    // Each example is as wide as its longest line in bold, with every name part ticked:
    // choosing a layout or a name part never widens the dialog nor cuts a line short.
    PreferencesForm widest = form();
    widest.title = widest.forename = widest.initials = widest.surname = true;
    widest.country = widest.company = true;
    nameExampleLabel->setMinimumWidth(
        QFontMetrics(nameExampleLabel->font()).horizontalAdvance(nameExample(widest)));
    for (int pane = 1; pane <= 3; ++pane) {
        // The pane is passed separately from the form, so all three layouts are measured whichever
        // one is selected.
        const QStringList lines = layoutExample(widest, pane);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QFont bold = exampleLines[size_t(n)]->font();
            bold.setBold(true);
            // Measured in bold even for panes now in normal weight, since selecting one turns it
            // bold. Label 9 in pane 2 takes lines[2], as 9 - 7 = 2.
            exampleLines[size_t(n)]->setMinimumWidth(
                QFontMetrics(bold).horizontalAdvance(lines[n - kPaneFirst[pane]]) + 2);
        }
    }
}

// Sees the events of the two caption labels before they do. It uses click() rather than
// setChecked() so that the box also sends clicked, as if pressed directly, and then passes the
// event on to the base class.
bool PreferencesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == countryCaptionEnd) countryCheck->click();
        if (watched == companyCaptionEnd) companyCheck->click();
    }
    return QDialog::eventFilter(watched, event);
}

// Turns a stored choice name into the text shown in a combo. Fixed and regional names are settled
// first; of the rest, only the listed column names have their underscores replaced, so Full_Name
// becomes Full Name while an extra field's caption keeps any underscore it has.
QString choiceCaption(const QString& choice, const RegionalCaptions& regional) {
    if (choice == QLatin1String("Fax")) return QStringLiteral("Facsimile");
    if (choice == QLatin1String("Suburb")) return regional.suburb;
    if (choice == QLatin1String("State")) return regional.state;
    if (choice == QLatin1String("Postcode")) return regional.postcode;
    static const QStringList named =
        QStringList{QStringLiteral("Full_Name")} +
        columnNames(Column::AddressLine1, Column::AddressLine3) +
        QStringList{columnName(Column::CompanyName), columnName(Column::CompanyTelephone)};
    // An extra field is offered by its caption already.
    if (!named.contains(choice)) return choice;
    // QString::replace works in place, so it is given a copy of the const argument.
    return QString(choice).replace(u'_', u' ');
}

// Redraws the name example and all three panes from one snapshot of the form, so they agree with
// each other.
void PreferencesDialog::updateExamples() {
    const PreferencesForm f = form();
    nameExampleLabel->setText(nameExample(f));
    for (int pane = 1; pane <= 3; ++pane) {
        const QStringList lines = layoutExample(f, pane);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QLabel* label = exampleLines[size_t(n)];
            label->setText(lines[n - kPaneFirst[pane]]);
            // Starts from the label's own font to keep the small size and change only the weight,
            // which marks the selected layout.
            QFont font = label->font();
            font.setBold(f.layout == pane);
            label->setFont(font);
        }
        exampleLines[size_t(kPaneLast[pane])]->setVisible(f.country);  // the country line
    }
}

}  // namespace vt
