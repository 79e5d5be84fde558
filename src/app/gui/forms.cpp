/*
 * Builds the dialogs that ask for the database location, take the extra fields of a new database,
 * show the splash or about box, and confirm the clearing of locks. They collect input and answer
 * through their result, their boxes or a flag; the work itself is left to the caller. The location
 * and create dialogs check the input when their button is pressed and stay open, with the text
 * selected, until the check passes. Each constructor fills its layout before placeCentred, so the
 * dialog is placed with its contents known.
 */
#include "app/gui/forms.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/gui/dialog_place.h"
#include "app/gui/named.h"
#include "app/startup.h"
#include "store/create_database.h"
#include "store/open_database.h"

namespace vt {

namespace {}  // namespace

// `ok` decides whether a location is accepted. It gets the text by reference and may rewrite it,
// and it is kept for the life of the dialog, so whatever it captures must live as long.
NetLocnDialog::NetLocnDialog(QWidget* parent, Ui& ui, const QString& initial,
                             std::function<bool(QString&)> ok)
    : QDialog(parent), ui_(ui), ok_(std::move(ok)) {
    setObjectName(QStringLiteral("Net_Locn"));
    setWindowTitle(QStringLiteral("Network Drive Location"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    promptLine1 = named(
        new QLabel(QStringLiteral("Please enter the network drive letter and path which"), this),
        "Label1");
    promptLine2 =
        named(new QLabel(QStringLiteral("contains the Vantrope database file VANTROPE.MDB"), this),
              "Label2");
    locationEdit = named(new QLineEdit(initial, this), "Text1");
    okButton = named(new QPushButton(QStringLiteral("&Ok"), this), "Command1");
    cancelButton = named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");
    browseButton = named(new QPushButton(QStringLiteral("&Browse..."), this), "Command3");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLine1);
    layout->addWidget(promptLine2);
    layout->addWidget(locationEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(browseButton);
    layout->addLayout(buttons);
    locationEdit->selectAll();
    // Enter in the box presses OK as the default button, once.
    okButton->setDefault(true);
    placeCentred(this, Border::Fixed);
    connect(okButton, &QPushButton::clicked, this, &NetLocnDialog::pressOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, [this] {
        // The busy state is on only while the chooser is asked, and is taken back before the reply
        // is looked at, so both outcomes below leave it off.
        ui_.SetBusy(true);
        const QString reply =
            ui_.ChooseFile(QStringLiteral("Vantrope Database(VANTROPE.MDB)"), locationEdit->text(),
                           QStringLiteral("Set Vantrope Database Location"));
        ui_.SetBusy(false);
        // An empty reply means that nothing was chosen: the typed location stays as it was.
        if (reply.isEmpty()) {
            locationEdit->setFocus();
            return;
        }
        locationEdit->setText(netLocnBrowseReply(reply));
        // A browsed location goes through the same check as a typed one. If it passes, the dialog
        // closes without another click; if not, the text stays in the box for correction.
        pressOk();
    });
}

void NetLocnDialog::pressOk() {
    // A copy, because ok_ may change it. On a refusal the changed text goes back into the box,
    // selected, so that typing replaces it; on acceptance the box is left as typed.
    QString text = locationEdit->text();
    if (ok_(text)) {
        accept();
        return;
    }
    locationEdit->setText(text);
    locationEdit->selectAll();
    locationEdit->setFocus();
}

CreateDialog::CreateDialog(QWidget* parent, Ui& ui) : QDialog(parent), ui_(ui) {
    setObjectName(QStringLiteral("Create"));
    setWindowTitle(QStringLiteral("Create New Vantrope Database"));
    // CustomizeWindowHint drops the default title-bar buttons, and none is asked for here, so the
    // title bar offers no close box. Together with the empty reject() this leaves the button as
    // the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* grid = new QGridLayout(this);
    auto* introLabel = named(
        new QLabel(
            QStringLiteral(
                "You may specify up to 10 extra pieces of data to be stored within the database."),
            this),
        "Label3");
    QFont bold = introLabel->font();
    bold.setBold(true);
    introLabel->setFont(bold);
    introLabel->setWordWrap(true);
    grid->addWidget(introLabel, 0, 0, 1, 2);
    grid->addWidget(named(new QLabel(QStringLiteral("Description"), this), "Label1"), 1, 0);
    grid->addWidget(named(new QLabel(QStringLiteral("Length"), this), "Label2"), 1, 1);
    // One validator serves all ten length boxes. The pattern also matches no digits at all, so a
    // length can be left empty while typing.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (size_t n = 0; n < 10; ++n) {
        // Names count from 1: n = 0 gives Text1 here and Text11 in the next loop, n = 9 gives
        // Text10 and Text20.
        descriptionEdits[n] = named(new QLineEdit(this), QStringLiteral("Text%1").arg(n + 1));
        descriptionEdits[n]->setMaxLength(20);
    }
    for (size_t n = 0; n < 10; ++n) {
        lengthEdits[n] = named(new QLineEdit(this), QStringLiteral("Text%1").arg(n + 11));
        // Three digits still allow 256 to 999, so the upper limit is left to the check in
        // pressCreate.
        lengthEdits[n]->setMaxLength(3);
        lengthEdits[n]->setValidator(digits);
    }
    for (size_t n = 0; n < 10; ++n) {
        // Rows 0 and 1 hold the introduction and the headings, so the entries fill rows 2 to 11
        // and the button takes row 12.
        grid->addWidget(descriptionEdits[n], int(n) + 2, 0);
        grid->addWidget(lengthEdits[n], int(n) + 2, 1);
    }
    createButton = named(new QPushButton(QStringLiteral("&Create Database"), this), "Command1");
    createButton->setDefault(true);
    grid->addWidget(createButton, 12, 0, 1, 2);
    // Tab goes along a row, description then length, then down to the next row.
    for (size_t n = 0; n < 10; ++n) {
        // Qt's default order follows creation, which would run down all the descriptions before
        // the first length. The last length box leads to the button.
        setTabOrder(descriptionEdits[n], lengthEdits[n]);
        setTabOrder(lengthEdits[n],
                    n + 1 < 10 ? static_cast<QWidget*>(descriptionEdits[n + 1]) : createButton);
    }
    placeCentred(this, Border::Fixed);
    connect(createButton, &QPushButton::clicked, this, &CreateDialog::pressCreate);
}

void CreateDialog::pressCreate() {
    const Ui::CreateFormText t = typed();
    const CreateFormProblem problem = findCreateFormProblem(t);
    // A negative row means that nothing is wrong. Otherwise rows count from 1, so row 3 is index 2
    // in the arrays, and inLength tells which of its two boxes gets the focus.
    if (problem.row < 0) {
        accept();
        return;
    }
    ui_.Notice(problem.text);
    const size_t row = size_t(problem.row - 1);
    QLineEdit* box = problem.inLength ? lengthEdits[row] : descriptionEdits[row];
    box->setFocus();
    box->selectAll();
}

Ui::CreateFormText CreateDialog::typed() const {
    Ui::CreateFormText t;
    // Index n ties a description to its length, so unused rows are copied too, as empty text, and
    // nothing is closed up. The text is passed on exactly as typed.
    for (size_t n = 0; n < 10; ++n) {
        t.descriptions[n] = descriptionEdits[n]->text();
        t.lengths[n] = lengthEdits[n]->text();
    }
    return t;
}

namespace {

// The splash picture: drawn, so the program carries no image files.
class SplashPicture : public QWidget {
  public:
    // The picture has no content that would give it a size, so the minimum keeps the layout from
    // squeezing it away.
    explicit SplashPicture(QWidget* parent) : QWidget(parent) { setMinimumSize(360, 150); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from corner to corner of the current area, so the picture fits
        // whatever size the layout gives it.
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0x12, 0x3a, 0x6b));
        g.setColorAt(1, QColor(0x2e, 0x7d, 0x9a));
        p.fillRect(rect(), g);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPointSize(26);
        f.setBold(true);
        p.setFont(f);
        // At the minimum size of 360 by 150 this box starts at (20, 10) and is 320 by 100; the 40
        // kept free below leaves room for the smaller line.
        p.drawText(rect().adjusted(20, 10, -20, -40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Vantrope"));
        f.setPointSize(10);
        f.setBold(false);
        // The painter holds its own copy of the font, so the changes to f count only after this
        // second setFont.
        p.setFont(f);
        p.drawText(rect().adjusted(22, 0, -20, -20), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("The office address book"));
    }
};

}  // namespace

IdentDialog::IdentDialog(QWidget* parent, bool splash) : QDialog(parent) {
    setObjectName(QStringLiteral("Ident"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new SplashPicture(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    // The caption is a child of the picture, and Qt paints children after their parent, so it
    // appears on top of the drawing. The stretch below keeps it at the upper edge.
    auto* pictureLayout = new QVBoxLayout(picture);
    versionCaption = named(new QLabel(versionLabel(), picture), "Label1");
    versionCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    versionCaption->setStyleSheet(QStringLiteral("color: white;"));
    pictureLayout->addWidget(versionCaption);
    pictureLayout->addStretch();
    layout->addWidget(picture);
    taglineLabel =
        named(new QLabel(QStringLiteral("Shared name and address book for the whole office"), this),
              "Label6");
    taglineLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(taglineLabel);
    okButton = named(new QPushButton(QStringLiteral("&OK"), this), "Command1");
    layout->addWidget(okButton, 0, Qt::AlignCenter);
    splashTimer = new QTimer(this);
    splashTimer->setObjectName(QStringLiteral("Timer1"));
    splashTimer->setInterval(3000);
    // The timer does not close the splash; it only raises the flag that splashDone() reports, and
    // whoever shows the splash has to ask for it. The timer repeats, but setting the flag again
    // changes nothing.
    connect(splashTimer, &QTimer::timeout, this, [this] { splashDone_ = true; });
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    okButton->setDefault(true);
    // In the splash the button exists but is hidden, so okButton is a valid pointer in both uses.
    okButton->setVisible(!splash);
    placeCentred(this, Border::Fixed);
    // The about box never starts the timer, so its splashDone() stays false.
    if (splash) splashTimer->start();
}

LocksClearDialog::LocksClearDialog(QWidget* parent, const QStringList& lines) : QDialog(parent) {
    setObjectName(QStringLiteral("Locks_Clear"));
    setWindowTitle(QStringLiteral("Clear Vantrope Lock(s)"));
    auto* layout = new QVBoxLayout(this);
    explanationLabel =
        named(new QLabel(
                  QStringLiteral("This process will clear all Vantrope record locks and should "
                                 "only be used if a record has "
                                 "been locked and the lock has not been released. This is caused "
                                 "by a machine or power "
                                 "failure after starting to edit a record but prior to saving it."),
                  this),
              "Label1");
    explanationLabel->setWordWrap(true);
    warningLabel = named(
        new QLabel(
            QStringLiteral(
                "Please ensure that no other users are editing data before running this process."),
            this),
        "Label2");
    QFont bold = warningLabel->font();
    bold.setBold(true);
    warningLabel->setFont(bold);
    warningLabel->setWordWrap(true);
    listCaption = named(
        new QLabel(QStringLiteral("The following locks exist in the database"), this), "Label3");
    locksList = named(new QListWidget(this), "List1");
    // Entries keep the order of `lines`. They are for reading only: the dialog does not report
    // which one is selected, so an OK concerns the list as a whole.
    locksList->addItems(lines);
    okButton = named(new QPushButton(QStringLiteral("&Ok"), this), "Command1");
    cancelButton = named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");
    layout->addWidget(explanationLabel);
    layout->addWidget(warningLabel);
    layout->addWidget(listCaption);
    layout->addWidget(locksList);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    // Clearing takes other stations' locks away: a careless Enter leaves them alone.
    cancelButton->setDefault(true);
    // Nothing is cleared here. The caller learns the decision from the dialog's result, accepted
    // for OK and rejected for Cancel, Esc or the close box.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    placeCentred(this, Border::Fixed);
}

}  // namespace vt
