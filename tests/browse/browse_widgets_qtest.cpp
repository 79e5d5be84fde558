#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/gui/find_dialogs.h"
#include "app/gui/index_list_widget.h"
#include "records/edit_buffer.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

// Runs `fn` on the modal dialog of type T once it is up.
template <class T>
void whenModal(std::function<void(T*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            fn(d);
        }
    });
    timer->start(10);
}

QStringList sampleLines(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("%1 Name%2,\tCompany\t0123\t\t%3")
                     .arg(QChar(char16_t(u'A' + (i * 26) / n)))
                     .arg(i)
                     .arg(i + 1);
    return lines;
}

}  // namespace

class BrowseWidgets : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void listHoldsManyLinesAndFindsByTypeAhead() {
        IndexListWidget w;
        w.resize(600, 300);
        w.show();
        const QStringList lines = sampleLines(100000);
        w.ShowLines(lines);
        w.ShowHeading(QStringLiteral("Full Name\tCompany Name\tTelephone\t"));
        QCOMPARE(w.List1->model()->rowCount(), 100000);
        QCOMPARE(w.List2->model()->rowCount(), 1);
        QCOMPARE(w.List2->selectionMode(), QAbstractItemView::NoSelection);

        w.SelectTypeAhead(QStringLiteral("m name"));
        const int m = w.SelectedLine();
        QVERIFY(m > 0);
        QVERIFY(lines[m].startsWith(QStringLiteral("M Name")));
        QVERIFY(!lines[m - 1].startsWith(QStringLiteral("M")));
        QCOMPARE(w.List1->indexAt(QPoint(5, 2)).row(), m);  // the line is now the top line
        w.SelectTypeAhead(QStringLiteral("zzz"));           // no such line: left as it was
        QCOMPARE(w.SelectedLine(), m);
        w.SelectTypeAhead(QString());
        QCOMPARE(w.SelectedLine(), -1);
        QCOMPARE(w.List1->indexAt(QPoint(5, 2)).row(), 0);

        // A letter goes on from the selected line and wraps to the top once.
        w.SelectLine(int(lines.size()) - 1);
        w.SelectLetter(u'B');
        QVERIFY(lines[w.SelectedLine()].startsWith(u'B'));
        QVERIFY(!lines[w.SelectedLine() - 1].startsWith(u'B'));
        QVERIFY(!w.grab().isNull());  // the cells are drawn at the tab stops
    }

    void doubleClickGivesTheLine() {
        IndexListWidget w;
        w.resize(400, 200);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ShowLines(sampleLines(10));
        QSignalSpy spy(&w, &IndexListWidget::lineDoubleClicked);
        const QRect r = w.List1->visualRect(w.List1->model()->index(2, 0));
        QTest::mouseClick(w.List1->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(w.List1->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), sampleLines(10)[2]);
    }

    void fontWidthsAddUp() {
        const MeasureTwips measure = fontTwips(QApplication::font());
        QVERIFY(measure(QStringLiteral("WWW")) > measure(QStringLiteral("iii")));
        QCOMPARE(measure(QString()), 0);
        const int once = measure(QStringLiteral("Smith, Mr John"));
        QCOMPARE(measure(QStringLiteral("Smith, Mr John")), once);
        const QString fitted = fitToColumn(QStringLiteral("Smith"), measure);
        QVERIFY(measure(fitted) < kColumnTwips);
        QVERIFY(measure(fitted + u' ') >= kColumnTwips);
    }

    void findrecSearchesAndOffersTheMatches() {
        SharedFolder folder;
        CreateDatabase(folder);
        TestStation a(folder, QStringLiteral("ALICE"));
        QVERIFY(a.Open());
        const QString smith = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
        const QString smithson =
            a.Add({{kSurnameBox, QStringLiteral("Smithson")}, {6, QStringLiteral("1 High St")}});
        a.Add({{kSurnameBox, QStringLiteral("Brown")}});
        QtFindDialogs dialogs(nullptr, nullptr);

        // One match is shown at once.
        whenModal<FindrecDialog>([](FindrecDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Find An Address"));
            QCOMPARE(d->Label1->text(), QStringLiteral("Enter either a Surname or Company name"));
            QVERIFY(d->Option2->isChecked());
            QVERIFY(d->Option3->isChecked());
            QCOMPARE(d->Command1->text(), QStringLiteral("&Ok"));
            QVERIFY(d->Text2->isHidden());
            d->Option1->click();  // Matching
            QTest::keyClicks(d->Text1, QStringLiteral("smithson"));
            QTest::keyClick(d->Text1, Qt::Key_Return);
        });
        Find_Record(a.station, dialogs);
        QCOMPARE(a->buffer.label22, smithson);
        QCOMPARE(a->dialogReply, DialogReply::RecordShown);

        // Several: Select_Records offers them; a pick shows that record.
        whenModal<FindrecDialog>([](FindrecDialog* d) {
            whenModal<SelectRecordsDialog>([](SelectRecordsDialog* s) {
                QCOMPARE(s->windowTitle(), QStringLiteral("Record Selection"));
                QCOMPARE(s->List1->model()->rowCount(), 2);
                s->Command1->click();  // nothing selected: nothing happens
                QVERIFY(s->isVisible());
                s->List1->setCurrentIndex(s->List1->model()->index(0, 0));
                s->Command1->click();
            });
            QTest::keyClicks(d->Text1, QStringLiteral("smi"));
            d->Command1->click();
        });
        Find_Record(a.station, dialogs);
        QCOMPARE(a->buffer.label22, smith);

        // Cancel answers "1".
        whenModal<FindrecDialog>([](FindrecDialog* d) { d->Command2->click(); });
        Find_Record(a.station, dialogs);
        QCOMPARE(a->dialogReply, DialogReply::FindCancelled);
    }

    void findrecOverTheListIsATypeAhead() {
        SharedFolder folder;
        CreateDatabase(folder);
        TestStation a(folder, QStringLiteral("ALICE"));
        QVERIFY(a.Open());
        a.Add({{kSurnameBox, QStringLiteral("Adams")}});
        const QString smith = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
        a.Add({{kSurnameBox, QStringLiteral("Stone")}});
        IndexListWidget list;
        list.resize(500, 200);
        list.show();
        IndexListPage page(a.station);
        ListPageBinding binding(page, list);
        page.controls = &binding;
        page.measure = list.Measure();
        a->listState = 0;
        Rebuild_List(page);
        QCOMPARE(list.Lines().size(), 3);
        Show_List_Page(page);
        QtFindDialogs dialogs(nullptr, &list);
        a->dialogReply = DialogReply::Zero;
        whenModal<FindrecDialog>([&list](FindrecDialog* d) {
            QCOMPARE(d->Label1->text(), QStringLiteral("Enter text you wish to search for"));
            QCOMPARE(d->Command1->text(), QStringLiteral("&Select"));
            QCOMPARE(d->Command2->text(), QStringLiteral("&Close"));
            QVERIFY(d->Text1->isHidden());
            QVERIFY(d->Frame2->isHidden());
            QTest::keyClicks(d->Text2, QStringLiteral("SM"));
            QCOMPARE(list.SelectedLine(), 1);
            d->Text2->clear();
            QCOMPARE(list.SelectedLine(), -1);
            QTest::keyClick(d->Text2, Qt::Key_Return);  // no line: nothing
            QVERIFY(d->isVisible());
            QTest::keyClicks(d->Text2, QStringLiteral("sm"));
            QTest::keyClick(d->Text2, Qt::Key_Return);
        });
        Find_Record(a.station, dialogs, &page);
        QCOMPARE(a->buffer.label22, smith);
        QVERIFY(!a->buffer.listPageShown);
        QCOMPARE(a->dialogReply, DialogReply::Zero);
    }
};

QTEST_MAIN(BrowseWidgets)
#include "browse_widgets_qtest.moc"
