// The main window and the Preferences dialog as laid out on screen. The same checks run
// at the normal scale and with QT_SCALE_FACTOR=2 (a second run of this program).
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "app/gui/index_list_widget.h"
#include "app/gui/main_window.h"
#include "app/gui/preferences_dialog.h"
#include "find_widget.h"
#include "platform/ini.h"
#include "platform/test_util.h"
#include "station_fixture.h"

using namespace vt;

namespace {

constexpr int kAddressLine1 = 4;  // the first of the three wide boxes

// Every shown control lies inside its parent and has at least the room it asks for, so
// no text or frame is cut off. The inside of scroll areas (list lines, the comments'
// text) is the scroll area's own affair.
QStringList clipped(const QWidget& top) {
    QStringList found;
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        const QWidget* parent = w->parentWidget();
        if (!w->isVisible() || w->isWindow() || !parent) continue;
        if (qobject_cast<const QScrollBar*>(w) || parent->inherits("QAbstractScrollArea") ||
            (parent->parentWidget() && parent->parentWidget()->inherits("QAbstractScrollArea")))
            continue;
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        if (!parent->rect().contains(w->geometry()))
            found << name + QStringLiteral(" outside its parent");
        // A minimum the program set stands for the style's own (slim toolbar buttons).
        QSize need = w->minimumSizeHint();
        if (w->minimumWidth() > 0) need.setWidth(w->minimumWidth());
        if (w->minimumHeight() > 0) need.setHeight(w->minimumHeight());
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap())
            text = label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text().remove(u'&');
        if (!text.isEmpty() && !text.contains(u'<'))
            need.setWidth(std::max(need.width(), w->fontMetrics().horizontalAdvance(text)));
        const bool ignoresWidth = w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
        if ((!ignoresWidth && need.width() > w->width()) || need.height() > w->height())
            found << name + QStringLiteral(" cut to %1x%2 of %3x%4")
                                .arg(w->width())
                                .arg(w->height())
                                .arg(need.width())
                                .arg(need.height());
    }
    return found;
}

struct Window {
    test::TestStation s;
    MainWindow window;
    Window(const test::SharedFolder& folder)
        : s(folder, QStringLiteral("A")), window(s.station, s.ui) {
        window.exitProgram = [](int) {};
    }
    template <typename T = QWidget>
    T* get(const QString& name) {
        return test::widget<T>(window, name);
    }
    QWidget* box(int i) { return get(QLatin1String(editBoxes()[size_t(i)].box)); }
    void settle() {
        QCoreApplication::processEvents();
        if (QLayout* l = window.centralWidget()->layout()) l->activate();
        QCoreApplication::processEvents();
    }
};

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The window opens at least at the size the form was drawn (8280 by 4095 twips) and
    // may be made larger: the boxes widen, the labels keep their columns, the list's
    // columns spread over the width, and on no page is anything cut off.
    void windowGrowsWithoutClippingAnything() {
        test::SharedFolder folder;
        Ui::CreateFormText form;
        for (int n = 0; n < 6; ++n) {
            form.descriptions[size_t(n)] = QStringLiteral("Extra Field Number %1").arg(n + 1);
            form.lengths[size_t(n)] = QStringLiteral("20");
        }
        test::CreateDatabase(folder, form);
        {
            test::TestStation seed(folder, QStringLiteral("SEED"));
            QVERIFY(seed.Open());
            for (int i = 0; i < 5; ++i)
                seed.Add({{kSurnameBox, QStringLiteral("Featherstonehaugh %1").arg(i)},
                          {kCompanyNameBox, QStringLiteral("Northern Rail & Freight Holdings")}});
        }
        Window w(folder);
        QVERIFY(w.window.StartUp());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                : 1.0;
        QCOMPARE(w.window.devicePixelRatio(), scale);
        const QSize drawn(8280 * w.window.logicalDpiX() / 1440,
                          4095 * w.window.logicalDpiY() / 1440);
        QVERIFY(w.window.minimumWidth() >= drawn.width());
        QVERIFY(w.window.minimumHeight() >= drawn.height());
        QCOMPARE(w.window.size(), w.window.minimumSize());
        QVERIFY(w.window.maximumWidth() > w.window.minimumWidth());
        QCOMPARE(w.window.grab().size(), w.window.size() * scale);

        const QSize opened = w.window.size();
        QWidget* title = w.get(QStringLiteral("Label2"));
        QWidget* surnameLabel = w.get(QStringLiteral("Label4"));
        QWidget* forenameLabel = w.get(QStringLiteral("Label3"));
        QWidget* initialsLabel = w.get(QStringLiteral("Label5"));
        const int boxWidth = w.box(kSurnameBox)->width();
        const int lineWidth = w.box(kAddressLine1)->width();
        for (const QSize size : {opened, QSize(opened.width() * 3 / 2, opened.height() * 4 / 3)}) {
            w.window.resize(size);
            w.settle();
            QCOMPARE(w.window.size(), size);
            // Labels stay in their two columns, each left of its box.
            QCOMPARE(surnameLabel->x(), title->x());
            QCOMPARE(initialsLabel->x(), forenameLabel->x());
            QVERIFY(forenameLabel->x() > w.box(kTitleBox)->geometry().right());
            QVERIFY(w.box(kForenameBox)->x() > forenameLabel->geometry().right());
            QCOMPARE(w.box(kSurnameBox)->x(), w.box(kTitleBox)->x());
            if (size != opened) {
                QVERIFY(w.box(kSurnameBox)->width() > boxWidth);
                QVERIFY(w.box(kAddressLine1)->width() > lineWidth);
                // The rows keep their pitch; the room left over stays below them.
                QVERIFY(w.box(kSurnameBox)->y() - w.box(kTitleBox)->y() <=
                        w.box(kTitleBox)->height() + 6);
            }
            QWidget* area = w.get(QStringLiteral("RecordArea"));
            QVERIFY(w.box(kForenameBox)->geometry().right() > area->width() - 12);
            QStringList faults = clipped(w.window);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

            for (QString page : {QStringLiteral("Command35"), QStringLiteral("Command36")}) {
                w.get<QPushButton>(page)->click();
                w.settle();
                faults = clipped(w.window);
                QVERIFY2(faults.isEmpty(), qPrintable(page + u' ' + faults.join(u'\n')));
                QCOMPARE(w.window.size(), size);
            }
            w.get<QPushButton>(QStringLiteral("Command35"))->click();  // back to page 1
            w.settle();
        }

        // The list page: its three columns share the width of the lines.
        w.get<QTimer>(QStringLiteral("Timer2"))->start(1);
        QTRY_COMPARE(w.s->listState, ListState::Idle);
        w.get<QPushButton>(QStringLiteral("Command37"))->click();
        w.settle();
        auto* list = w.get<IndexListWidget>(QStringLiteral("IndexList"));
        QVERIFY(list->isVisible());
        const int dpi = list->logicalDpiX();
        const auto columnsOf = [](const LinesView* view) {
            return static_cast<const ColumnDelegate*>(view->itemDelegate());
        };
        const QList<ColumnDelegate::Cell> cells =
            columnsOf(list->List1)->Cells(list->Lines().value(0), dpi);
        QCOMPARE(cells.size(), 3);
        const int share = (list->List1->viewport()->width() - 4) / 3;
        QVERIFY2(share > ColumnDelegate::ColumnPitch(dpi), "the window is not wide enough");
        QCOMPARE(cells[1].x, share);
        QCOMPARE(cells[2].x, 2 * share);
        // The heading lines up with the lines.
        QCOMPARE(columnsOf(list->List2)->Cells(QStringLiteral("a\tb\tc"), dpi)[2].x, 2 * share);
        const QStringList faults = clipped(w.window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Preferences: "Possible" and "Where Possible" end their boxes' captions on the same
    // line; the examples keep their place and the dialog its size whatever is ticked; the
    // list columns are offered by caption and stored by name.
    void preferencesHoldsItsShape() {
        test::SharedFolder folder;
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birthday");
        form.lengths[0] = QStringLiteral("10");
        test::CreateDatabase(folder, form);
        test::TestStation s(folder, QStringLiteral("A"));
        QVERIFY(s.Open());
        s->settings.addressFormat = QStringLiteral("1010");
        s->settings.displayField2 = QStringLiteral("Extra_Field_1");
        s->settings.displayField3 = QStringLiteral("Fax");
        int rebuilt = 0;
        PreferencesDialog d(nullptr, s.station, [&] { ++rebuilt; });
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QStringList faults = clipped(d);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        for (const auto& [check, rest] : {std::pair{d.countryCheck, d.countryCaptionEnd},
                                          std::pair{d.companyCheck, d.companyCaptionEnd}}) {
            const QRect box = check->geometry();
            const QRect caption = rest->geometry();
            QVERIFY(caption.left() > box.right());
            QVERIFY(caption.left() - box.right() < 3 * rest->fontMetrics().horizontalAdvance(u' '));
            QVERIFY(qAbs(caption.center().y() - box.center().y()) <= 2);
            const bool was = check->isChecked();
            QTest::mouseClick(rest, Qt::LeftButton);  // the caption's end ticks the box too
            QCOMPARE(check->isChecked(), !was);
        }

        const QSize size = d.size();
        auto places = [&d] {
            QList<QRect> r;
            r << d.nameExampleLabel->geometry();
            for (int n = 3; n <= 17; ++n) r << d.exampleLines[size_t(n)]->geometry();
            return r;
        };
        const QList<QRect> before = places();
        // Every example line shows whole, in the bold of the chosen layout too.
        auto linesFit = [&d] {
            for (int n = 3; n <= 17; ++n) {
                QLabel* l = d.exampleLines[size_t(n)];
                if (l->isVisible() && l->fontMetrics().horizontalAdvance(l->text()) > l->width())
                    return false;
            }
            return true;
        };
        QVERIFY(linesFit());
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 d.countryCheck, d.layoutOptions[3], d.layoutOptions[2], d.titleCheck,
                 d.surnameCheck, d.countryCheck, d.titleCheck, d.layoutOptions[1],
                 d.surnameCheck}) {
            b->click();
            QCoreApplication::processEvents();
            QCOMPARE(d.size(), size);
            QVERIFY2(places() == before, qPrintable(b->objectName()));
            QVERIFY2(linesFit(), qPrintable(b->objectName()));
        }

        // Captions shown, names kept.
        QCOMPARE(d.fieldCombos[0]->currentText(), QStringLiteral("Full Name"));
        QCOMPARE(d.fieldCombos[1]->currentText(), QStringLiteral("Birthday"));
        QCOMPARE(d.fieldCombos[2]->currentText(), QStringLiteral("Facsimile"));
        QCOMPARE(d.sortCombo->currentText(), QStringLiteral("Surname"));
        QStringList shown;
        for (int i = 0; i < d.fieldCombos[0]->count(); ++i) shown << d.fieldCombos[0]->itemText(i);
        QCOMPARE(shown, (QStringList{"Full Name", "Company Name", "Telephone", "Facsimile",
                                     "Company Telephone", "Address Line 1", "Address Line 2",
                                     "Address Line 3", "Town", "County", "Postcode", "Country",
                                     "Birthday"}));
        QCOMPARE(d.form().field1, QStringLiteral("Full_Name"));
        QCOMPARE(d.form().field2, QStringLiteral("Birthday"));
        QCOMPARE(d.form().field3, QStringLiteral("Fax"));
        d.sortCombo->setCurrentText(QStringLiteral("Company Name"));
        d.fieldCombos[0]->setCurrentText(QStringLiteral("Town"));
        s.ui.SetNextAnswers({Answer::Yes});
        d.okButton->click();
        QCOMPARE(s->settings.sortSequence, QStringLiteral("Company_Name"));
        QCOMPARE(s->settings.displayField1, QStringLiteral("Suburb"));
        QCOMPARE(s->settings.displayField2, QStringLiteral("Extra_Field_1"));
        QCOMPARE(s->settings.displayField3, QStringLiteral("Fax"));
        QCOMPARE(rebuilt, 1);
    }
};

QTEST_MAIN(WindowLayoutTest)
#include "window_layout_qtest.moc"
