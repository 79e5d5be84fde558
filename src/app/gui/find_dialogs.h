#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <exception>

#include "app/gui/index_list_widget.h"
#include "browse/find.h"

namespace vt {

// Findrec: "Find An Address". In record mode it searches surnames and company names; over
// the index list page it is a type-ahead on the main window's List1.
class FindrecDialog : public QDialog, public FindrecForm {
    Q_OBJECT
  public:
    FindrecDialog(QWidget* parent, FindSession& find, IndexListWidget* list);

    // Each control carries its name on the form as its object name, given after it here.
    QLabel* promptLabel;             // Label1
    QLineEdit* searchEdit;           // Text1: a surname or company name (record mode)
    QRadioButton* matchingOption;    // Option1 "Matching"
    QRadioButton* containingOption;  // Option2 "Containing"
    QGroupBox* displayFrame;         // Frame2 "Search Result Display"
    QRadioButton* addressOption;     // Option3 "Address"
    QRadioButton* telephoneOption;   // Option4 "Telephone"
    QLineEdit* typeAheadEdit;        // Text2: the type-ahead over the index list (list mode)
    QPushButton* okButton;           // Command1 "&Ok", or "&Select" in list mode
    QPushButton* cancelButton;       // Command2 "&Cancel", or "&Close" in list mode

    // A failure the form's handlers met, handed on once the form is closed.
    std::exception_ptr failure;

    void SelectSearchText() override;
    void ClearSearchText() override;
    void HideForm() override { hide(); }
    void CloseForm() override { done(QDialog::Accepted); }
    void reject() override;  // Esc and the close box: as "&Cancel"

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    template <class Fn>
    void guarded(Fn&& fn);
    void search();
    void select(bool enter);
    FindSession& find_;
    QPointer<IndexListWidget> list_;
};

// Select_Records: "Record Selection", the lines of a search with several matches.
class SelectRecordsDialog : public QDialog {
    Q_OBJECT
  public:
    SelectRecordsDialog(QWidget* parent, const QStringList& lines);
    LinesView* linesList;       // List1
    QPushButton* selectButton;  // Command1 "&Select"
    QPushButton* cancelButton;  // Command2 "&Cancel"
    int Picked() const { return picked_; }

  private:
    void pick();
    int picked_ = -1;
};

// The find's two dialogs as the window shows them.
class QtFindDialogs : public FindDialogs {
  public:
    // `list` is the main window's index list (for the type-ahead), or null.
    QtFindDialogs(QWidget* parent, IndexListWidget* list) : parent_(parent), list_(list) {}
    void ShowFindrec(FindSession& find) override;
    int ShowSelectRecords(const QStringList& lines) override;

  private:
    QPointer<QWidget> parent_;
    QPointer<IndexListWidget> list_;
};

}  // namespace vt
