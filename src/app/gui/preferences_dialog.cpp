/*
 * Lets the user choose how names and addresses are output and what the index list shows, with
 * sample text that follows the choices. The constructor builds the widgets, loads the stored
 * settings into them, fixes the widths of the samples and then draws them. From there the widgets
 * hold the state: form() reads them into a PreferencesForm, which serves both the redrawing of the
 * samples and the Ok button. Settings go to preferencesOk when Ok is pressed, so Cancel just
 * closes the dialog. The widget arrays are indexed from 1 and their element 0 stays null.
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
// Pane 1 owns labels 3 to 6, pane 2 labels 7 to 11 and pane 3 labels 12 to 17; entry 0 is a
// filler. layoutExample must therefore give at least 4, 5 and 6 lines for them, and the last label
// of a pane has to be its country line, because updateExamples hides that one.
constexpr int kPaneLast[4] = {0, 6, 11, 17};

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent, Station& station,
                                     std::function<void()> rebuildList)
    : QDialog(parent), station_(station), rebuildList_(std::move(rebuildList)) {
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Vantrope Preferences"));
    placeCentred(this, Border::Fixed);
    // Paired with SetBusy(false) once the settings are loaded and the samples drawn; a return
    // added in between would leave the busy state on.
    station.ui.SetBusy(true);
    auto* layout = new QVBoxLayout(this);
    // All labels are made up front as children of the dialog, since later steps pick them by
    // number; those that belong in the address frame are given to it further down.
    for (int n = 1; n <= 22; ++n)
        Label[size_t(n)] = named(new QLabel(this), QStringLiteral("Label%1").arg(n));
    Label[1]->setText(
        QStringLiteral("Select the format in which names and addresses will be output when "
                       "creating a mailing or using the Word "
                       "for Windows macro."));
    Label[1]->setWordWrap(true);
    layout->addWidget(Label[1]);

    auto* frame1 =
        named(new QGroupBox(QStringLiteral("Name Output Format"), this), QStringLiteral("Frame1"));
    auto* names = new QHBoxLayout(frame1);
    const char* nameCaptions[] = {"", "Title", "Forename", "Initials", "Surname"};
    for (int n = 1; n <= 4; ++n) {
        Check[size_t(n)] = named(new QCheckBox(QString::fromUtf8(nameCaptions[n]), frame1),
                                 QStringLiteral("Check%1").arg(n));
        names->addWidget(Check[size_t(n)]);
        // The signal is clicked, not toggled: setChecked does not emit it, so loading the settings
        // below does not redraw the samples from a half-filled form.
        connect(Check[size_t(n)], &QCheckBox::clicked, this, &PreferencesDialog::updateExamples);
    }
    names->addWidget(Label[2], 1);
    layout->addWidget(frame1);

    auto* frame2 = named(new QGroupBox(QStringLiteral("Address Output Format"), this),
                         QStringLiteral("Frame2"));
    // Four panes parted by grey lines: the three examples and the two switches.
    auto* panes = new QGridLayout(frame2);
    panes->setHorizontalSpacing(10);
    panes->setVerticalSpacing(6);
    const auto line = [frame2](QFrame::Shape shape) {
        auto* rule = new QFrame(frame2);
        rule->setFrameShape(shape);
        rule->setFrameShadow(QFrame::Sunken);
        return rule;
    };
    // The lines take column 1 and row 1 of the grid, which leaves rows and columns 0 and 2 for the
    // four panes.
    panes->addWidget(line(QFrame::VLine), 0, 1, 3, 1);
    panes->addWidget(line(QFrame::HLine), 1, 0, 1, 3);
    QFont small = font();
    small.setPointSizeF(6.5);
    for (int pane = 1; pane <= 3; ++pane) {
        auto* box = new QHBoxLayout;
        // The three buttons share frame2 as parent, which is what makes them exclude one another.
        Option[size_t(pane)] =
            named(new QRadioButton(frame2), QStringLiteral("Option%1").arg(pane));
        box->addWidget(Option[size_t(pane)], 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QLabel* label = Label[size_t(n)];
            label->setParent(frame2);
            label->setFont(small);
            // A hidden country line keeps its place: the panes do not move when it shows.
            QSizePolicy policy = label->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            label->setSizePolicy(policy);
            lines->addWidget(label);
        }
        lines->addStretch();
        box->addLayout(lines, 1);
        // Steps over the line cells: pane 1 lands at row 0, column 0, pane 2 at row 0, column 2,
        // and pane 3 at row 2, column 0. The switches fill the remaining corner at 2, 2.
        panes->addLayout(box, 2 * ((pane - 1) / 2), 2 * ((pane - 1) % 2));
        connect(Option[size_t(pane)], &QRadioButton::clicked, this,
                &PreferencesDialog::updateExamples);
    }
    auto* switches = new QVBoxLayout;
    Check[5] = named(new QCheckBox(QStringLiteral("Include Country Where"), frame2),
                     QStringLiteral("Check5"));
    Check[6] = named(new QCheckBox(QStringLiteral("Include Company Name"), frame2),
                     QStringLiteral("Check6"));
    Label[18]->setText(QStringLiteral("Possible"));
    Label[19]->setText(QStringLiteral("Where Possible"));
    // Each caption ends beside its box, as one line, and a click on it ticks the box.
    for (const auto& [check, rest] :
         {std::pair{Check[5], Label[18]}, std::pair{Check[6], Label[19]}}) {
        rest->setParent(frame2);
        // A QLabel has no clicked signal, so its mouse events are watched in eventFilter.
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
    connect(Check[5], &QCheckBox::clicked, this, &PreferencesDialog::updateExamples);
    layout->addWidget(frame2);

    auto* frame3 =
        named(new QGroupBox(QStringLiteral("Index Page Options"), this), QStringLiteral("Frame3"));
    auto* fields = new QGridLayout(frame3);
    // The numbers do not follow the screen order: Combo 1 is the sort sequence at the bottom, and
    // output fields 1 to 3 are Combos 2 to 4.
    for (int n = 1; n <= 4; ++n)
        Combo[size_t(n)] = named(new QComboBox(frame3), QStringLiteral("Combo%1").arg(n));
    auto* f = named(new QLabel(QStringLiteral("Output Field 1"), frame3), QStringLiteral("f"));
    Label[21]->setText(QStringLiteral("Output Field 2"));
    Label[22]->setText(QStringLiteral("Output Field 3"));
    Label[20]->setText(QStringLiteral("Record Sort Sequence"));
    fields->addWidget(f, 0, 0);
    fields->addWidget(Combo[2], 0, 1);
    fields->addWidget(Label[21], 1, 0);
    fields->addWidget(Combo[3], 1, 1);
    fields->addWidget(Label[22], 2, 0);
    fields->addWidget(Combo[4], 2, 1);
    layout->addWidget(frame3);
    auto* sortRow = new QHBoxLayout;
    sortRow->addWidget(Label[20]);
    sortRow->addWidget(Combo[1], 1);
    layout->addLayout(sortRow);
    Check[7] =
        named(new QCheckBox(QStringLiteral("Enable ToolTips"), this), QStringLiteral("Check7"));
    layout->addWidget(Check[7]);
    auto* buttons = new QHBoxLayout;
    Command1 = named(new QPushButton(QStringLiteral("&Ok"), this), QStringLiteral("Command1"));
    Command2 = named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command2"));
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);

    // Load.
    const PreferencesForm loaded = preferencesLoad(station);
    Check[7]->setChecked(loaded.tooltips);
    Check[1]->setChecked(loaded.title);
    Check[2]->setChecked(loaded.forename);
    Check[3]->setChecked(loaded.initials);
    Check[4]->setChecked(loaded.surname);
    // The layout has to be 1 to 3 here, as Option[0] is null.
    Option[size_t(loaded.layout)]->setChecked(true);
    Check[5]->setChecked(loaded.country);
    Check[6]->setChecked(loaded.company);
    // The lists take only their own choices, each shown by its caption and stored by its
    // name; a setting outside them is shown as it is.
    const RegionalCaptions regional = regionalCaptions(kEditionCountry);
    auto fill = [&regional](QComboBox* combo, const QStringList& choices, const QString& current) {
        for (const QString& choice : choices)
            combo->addItem(choiceCaption(choice, regional), choice);
        // Must come before the findData call: an unlisted setting would otherwise give index -1,
        // nothing would be selected, and Ok would hand on an empty name in its place.
        if (!choices.contains(current)) combo->insertItem(0, current, current);
        combo->setCurrentIndex(combo->findData(current));
    };
    fill(Combo[1], sortChoices(station), loaded.sort);
    fill(Combo[2], fieldChoices(station), loaded.field1);
    fill(Combo[3], fieldChoices(station), loaded.field2);
    fill(Combo[4], fieldChoices(station), loaded.field3);
    // Needs the small fonts set on the sample labels above, because it measures with them.
    holdExampleWidths();
    updateExamples();
    station.ui.SetBusy(false);

    connect(Command1, &QPushButton::clicked, this, [this] {
        // The form is read at the moment of the click, and the dialog closes after preferencesOk
        // has returned.
        preferencesOk(station_, form(), rebuildList_);
        accept();
    });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
}

PreferencesForm PreferencesDialog::form() const {
    PreferencesForm f;
    f.title = Check[1]->isChecked();
    f.forename = Check[2]->isChecked();
    f.initials = Check[3]->isChecked();
    f.surname = Check[4]->isChecked();
    // Layout 1 is also the answer when no button is checked, so the result is always a valid pane
    // number.
    f.layout = Option[2]->isChecked() ? 2 : Option[3]->isChecked() ? 3 : 1;
    f.country = Check[5]->isChecked();
    f.company = Check[6]->isChecked();
    f.tooltips = Check[7]->isChecked();
    // Takes the stored name, not the visible caption: an entry shown as "Facsimile" gives "Fax".
    f.sort = Combo[1]->currentData().toString();
    f.field1 = Combo[2]->currentData().toString();
    f.field2 = Combo[3]->currentData().toString();
    f.field3 = Combo[4]->currentData().toString();
    return f;
}

void PreferencesDialog::holdExampleWidths() {
    // Each example is as wide as its longest line in bold, with every name part ticked:
    // choosing a layout or a name part never widens the dialog nor cuts a line short.
    PreferencesForm widest = form();
    widest.title = widest.forename = widest.initials = widest.surname = true;
    widest.country = widest.company = true;
    // The name sample is never set bold, so it is measured in its own font, unlike the address
    // lines below.
    Label[2]->setMinimumWidth(
        QFontMetrics(Label[2]->font()).horizontalAdvance(nameExample(widest)));
    for (int pane = 1; pane <= 3; ++pane) {
        const QStringList lines = layoutExample(widest, pane);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QFont bold = Label[size_t(n)]->font();
            bold.setBold(true);
            // Label numbers turn into line numbers by taking off the pane's first label: in pane
            // 2, label 9 measures lines[2].
            Label[size_t(n)]->setMinimumWidth(
                QFontMetrics(bold).horizontalAdvance(lines[n - kPaneFirst[pane]]) + 2);
        }
    }
}

bool PreferencesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // click() acts as a real click and emits clicked, so the country caption also redraws the
        // samples; setChecked would not.
        if (watched == Label[18]) Check[5]->click();
        if (watched == Label[19]) Check[6]->click();
    }
    // The release is passed on, not swallowed, so the label still handles it as usual.
    return QDialog::eventFilter(watched, event);
}

QString choiceCaption(const QString& choice, const RegionalCaptions& regional) {
    if (choice == QLatin1String("Fax")) return QStringLiteral("Facsimile");
    if (choice == QLatin1String("Suburb")) return regional.suburb;
    if (choice == QLatin1String("State")) return regional.state;
    if (choice == QLatin1String("Postcode")) return regional.postcode;
    // Only these built-in names lose their underscores. An extra field captioned "Ref_No" is not
    // in the list and comes back unchanged.
    static const QStringList named =
        QStringList{QStringLiteral("Full_Name")} +
        columnNames(Column::AddressLine1, Column::AddressLine3) +
        QStringList{columnName(Column::CompanyName), columnName(Column::CompanyTelephone)};
    // An extra field is offered by its caption already.
    if (!named.contains(choice)) return choice;
    return QString(choice).replace(u'_', u' ');
}

// Redraws every pane, not just the chosen one, since the name ticks can alter the text of all
// three. Safe to repeat: it derives everything from form() and keeps no state of its own.
void PreferencesDialog::updateExamples() {
    const PreferencesForm f = form();
    Label[2]->setText(nameExample(f));
    for (int pane = 1; pane <= 3; ++pane) {
        const QStringList lines = layoutExample(f, pane);
        for (int n = kPaneFirst[pane]; n <= kPaneLast[pane]; ++n) {
            QLabel* label = Label[size_t(n)];
            label->setText(lines[n - kPaneFirst[pane]]);
            QFont font = label->font();
            // Bold marks the chosen layout; the other panes are set back to normal weight in the
            // same pass.
            font.setBold(f.layout == pane);
            label->setFont(font);
        }
        Label[size_t(kPaneLast[pane])]->setVisible(f.country);  // the country line
    }
}

}  // namespace vt
