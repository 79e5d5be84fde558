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

    std::array<QCheckBox*, 8> Check{};      // Check1 .. Check7 (index = number)
    std::array<QRadioButton*, 4> Option{};  // Option1 .. Option3
    std::array<QLabel*, 23> Label{};        // Label1 .. Label22
    std::array<QComboBox*, 5> Combo{};      // Combo1 .. Combo4
    QPushButton* Command1;
    QPushButton* Command2;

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
