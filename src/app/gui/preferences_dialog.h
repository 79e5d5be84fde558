#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <functional>

#include "app/startup.h"
#include "output/preferences.h"

namespace vt {

class Station;

// The Preferences form: "Vantrope Preferences".
class PreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    PreferencesDialog(QWidget* parent, Station& station, std::function<void()> rebuildList);
    PreferencesForm form() const;

    // Each control carries its name on the form as its object name, given after it here.
    QLabel* introLabel;                            // Label1
    QCheckBox* titleCheck;                         // Check1 "Title"
    QCheckBox* forenameCheck;                      // Check2 "Forename"
    QCheckBox* initialsCheck;                      // Check3 "Initials"
    QCheckBox* surnameCheck;                       // Check4 "Surname"
    QLabel* nameExampleLabel;                      // Label2
    std::array<QRadioButton*, 4> layoutOptions{};  // Option1 .. Option3 (index = layout)
    // Label3 .. Label17 under their numbers: the example lines of layout 1 (3 .. 6), 2 (7 .. 11)
    // and 3 (12 .. 17), each ending in its country line.
    std::array<QLabel*, 18> exampleLines{};
    QCheckBox* countryCheck;                  // Check5 "Include Country Where"
    QLabel* countryCaptionEnd;                // Label18 "Possible"
    QCheckBox* companyCheck;                  // Check6 "Include Company Name"
    QLabel* companyCaptionEnd;                // Label19 "Where Possible"
    std::array<QComboBox*, 3> fieldCombos{};  // Combo2 .. Combo4: the list's output fields 1 to 3
    QLabel* field2Caption;                    // Label21 "Output Field 2"
    QLabel* field3Caption;                    // Label22 "Output Field 3"
    QLabel* sortCaption;                      // Label20 "Record Sort Sequence"
    QComboBox* sortCombo;                     // Combo1
    QCheckBox* tooltipsCheck;                 // Check7 "Enable ToolTips"
    QPushButton* okButton;                    // Command1 "&Ok"
    QPushButton* cancelButton;                // Command2 "&Cancel"

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateExamples();
    void holdExampleWidths();
    Station& station_;
    std::function<void()> rebuildList_;
};

// How a list column or sort choice is shown: "Full_Name" as "Full Name", the place columns
// by the edition's captions; an extra field's caption as it is.
QString choiceCaption(const QString& choice, const RegionalCaptions& regional);

}  // namespace vt
