/*
 * Tests the index list, the find dialogs and the width measuring with real widgets over databases
 * made for the purpose. Column layout is checked by painting each line through the view's delegate
 * into a TextRecorder and comparing where the texts fall, not by comparing pictures. Modal dialogs
 * block the call that opens them, so whenModal plants the steps to be played inside the dialog
 * before that call is made. The outcome is then read from the return value, the station's buffer
 * and the list's selection.
 */
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <array>
#include <functional>
#include <set>

#include "app/gui/find_dialogs.h"
#include "app/gui/index_list_widget.h"
#include "records/edit_buffer.h"
#include "station_fixture.h"
#include "text_recorder.h"

using namespace vt;
using namespace vt::test;

namespace {

// Runs `fn` on the modal dialog of type T once it is up.
template <class T>
void whenModal(std::function<void(T*)> fn) {
    // Call this before the code that opens the dialog, as that code does not return until the
    // dialog closes. The timer looks every 10 ms and runs fn inside the dialog's own event loop.
    // While there is no modal widget, or one of another type, the cast gives null and the timer
    // goes on looking, so a wait for a second dialog can be set up while the first is still open.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before fn runs, because fn may open another dialog whose event loop would
            // fire this timer again. deleteLater puts off destroying the timer, and with it this
            // lambda, until the lambda has returned.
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

// 200 records of mixed UK names: short and long, wide and narrow letters, with and
// without titles, companies and telephone numbers.
void addMixedNames(TestStation& a, int count = 200) {
    static const char* const titles[] = {"Mr", "Mrs", "", "Dr", "Ms", "Prof", "Rev", "Miss"};
    static const char* const forenames[] = {"John",        "Wu",     "Bartholomew", "Li",
                                            "Gwendolyn",   "Ian",    "Maximilian",  "Jo",
                                            "Christopher", "Mwangi", "Ill",         "Siobhan"};
    static const char* const surnames[] = {
        "Smith",        "Ng",    "Featherstonehaugh-Wolstenholme",
        "Williams",     "Ali",   "Montgomery-Whitfield",
        "O'Brien",      "Lill",  "WWWMMM",
        "Cholmondeley", "Iqbal", "Macintyre"};
    static const char* const companies[] = {
        "",         "ICI",       "Northern Rail & Freight Holdings Ltd",
        "Acme Ltd", "W H Smith", "Marks & Spencer plc",
        "Illi"};
    const int telephone = boxIndex(QStringLiteral("Telephone"));
    const int street = boxIndex(QStringLiteral("Address_Line_1"));
    const int town = boxIndex(QStringLiteral("Suburb"));
    // The steps 7 and 5 share no factor with 12, nor 3 with 7, so each array is gone through whole
    // but in its own order, and long and short names meet in many pairings. Record i = 1 is Mrs Jo
    // Montgomery-Whitfield of Acme Ltd, 2 Wellington Crescent, telephone "01037 4111". The names
    // and companies come round again after 168 records, while street numbers go on counting. Every
    // ninth record, from the first, has no telephone, which gives the list empty cells.
    for (int i = 0; i < count; ++i) {
        a.Add(
            {{kTitleBox, QLatin1String(titles[i % 8])},
             {kForenameBox, QLatin1String(forenames[(i * 7) % 12])},
             {kSurnameBox, QLatin1String(surnames[(i * 5) % 12])},
             {kCompanyNameBox, QLatin1String(companies[(i * 3) % 7])},
             {street, QStringLiteral("%1 Wellington Crescent").arg(i + 1)},
             {town, i % 2 ? QStringLiteral("Newcastle upon Tyne") : QStringLiteral("Ely")},
             {telephone,
              i % 9 == 0 ? QString() : QStringLiteral("0%1 %2").arg(1000 + i * 37).arg(i * 4111)}});
    }
}

// What a list view's delegate draws for each of its lines, across the view's width.
QList<QList<TextRecorder::Drawn>> drawnLines(QListView* view) {
    // Calls the delegate directly, so lines scrolled out of sight are covered as well. Each line
    // gets its own recorder and a rectangle starting at (0, 0), which keeps the lines apart and
    // makes their x positions comparable. The painter is ended before the recorder's texts are
    // read.
    QList<QList<TextRecorder::Drawn>> all;
    const int width = view->viewport()->width();
    const int height = QFontMetrics(view->font()).height() + 2;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        TextRecorder recorder(width, height);
        QPainter painter(&recorder);
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.widget = view;
        opt.font = view->font();
        opt.rect = QRect(0, 0, width, height);
        view->itemDelegate()->paint(&painter, opt, view->model()->index(row, 0));
        painter.end();
        all.append(recorder.drawn);
    }
    return all;
}

// Checks that the first `cells` cells of every line are drawn, in order, each column's
// cells all starting at one x and none running into the next column; nothing after them
// (the record number) is drawn. The start of each column, or empty after a failure.
std::vector<double> checkColumns(QListView* view, int cells) {
    // Collects the different x positions at which each column starts. A column that lines up
    // leaves exactly one in its set; a list without lines leaves none and so fails too.
    const QList<QList<TextRecorder::Drawn>> lines = drawnLines(view);
    std::vector<std::set<double>> starts(static_cast<size_t>(cells));
    for (qsizetype row = 0; row < lines.size(); ++row) {
        const QStringList parts = view->model()->index(int(row), 0).data().toString().split(u'\t');
        const QList<TextRecorder::Drawn>& drawn = lines[row];
        // An empty cell, such as a missing telephone, has to be recorded as a drawn text too, or
        // the count falls short.
        if (drawn.size() != cells) {
            qWarning("line %d: %d texts drawn", int(row), int(drawn.size()));
            return {};
        }
        for (int k = 0; k < cells; ++k) {
            if (drawn[k].text.trimmed() != parts[k].trimmed()) {
                qWarning("line %d cell %d: drew %s", int(row), k, qPrintable(drawn[k].text));
                return {};
            }
            starts[size_t(k)].insert(drawn[k].at.x());
            // Widths are taken in the font the text was drawn with. Touching the next column is
            // allowed, and the last column has no neighbour to run into.
            if (k + 1 < cells &&
                drawn[k].at.x() + QFontMetricsF(drawn[k].font).horizontalAdvance(drawn[k].text) >
                    drawn[k + 1].at.x()) {
                qWarning("line %d: cell %d runs into the next column", int(row), k);
                return {};
            }
        }
    }
    std::vector<double> columns;
    for (int k = 0; k < cells; ++k) {
        if (starts[size_t(k)].size() != 1) {
            qWarning("column %d starts at %d different places", k, int(starts[size_t(k)].size()));
            return {};
        }
        columns.push_back(*starts[size_t(k)].begin());
    }
    return columns;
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

        // The match ignores case and takes the first line that begins with the text. M is letter
        // 12, and 12 * 100000 / 26 is just under 46154, so that is the line expected; the one
        // before it still begins with L.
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

    void listColumnsLineUpOnEveryLine() {
        SharedFolder folder;
        CreateDatabase(folder);
        TestStation a(folder, QStringLiteral("ALICE"));
        QVERIFY(a.Open());
        addMixedNames(a);
        QWidget window;
        // The list is a child of this window and takes over its font, so the columns are measured
        // and drawn in bold, where names are wider.
        QFont bold = window.font();
        bold.setBold(true);
        window.setFont(bold);  // the main window's face
        auto* list = new IndexListWidget(&window);
        list->resize(660, 300);
        window.resize(660, 300);
        window.show();
        IndexListPage page(a.station);
        ListPageBinding binding(page, *list);
        page.controls = &binding;
        page.measure = list->Measure();
        a->listState = ListState::Idle;
        Rebuild_List(page);
        // One line for each record added.
        QCOMPARE(list->Lines().size(), 200);

        const std::vector<double> columns = checkColumns(list->List1, 3);
        QCOMPARE(columns.size(), size_t(3));
        QVERIFY(columns[2] < list->List1->viewport()->width());  // all three in sight
        // The headings stand over their columns.
        QCOMPARE(checkColumns(list->List2, 3), columns);
        // A normal list background, not a disabled control's grey.
        QListView plain;
        QCOMPARE(list->List1->palette().color(QPalette::Base),
                 plain.palette().color(QPalette::Base));

        // The find's result lines: the names and the addresses each in their column.
        std::vector<FindMatch> matches;
        QCOMPARE(
            runSearch(a.station, QStringLiteral("l"), FindMode::Containing, ResultDisplay::Address,
                      [&matches](const FindMatch& m) {
                          matches.push_back(m);
                          return true;
                      }),
            SearchOutcome::Found);
        QVERIFY(matches.size() > 100);
        // The lines are fitted to the column in the dialog's font, yet the dialog takes them in
        // its constructor. An empty dialog is therefore made first to supply the font and
        // resolution.
        SelectRecordsDialog probe(&window, {});
        const MeasureTwips measure = fontTwips(probe.font(), probe.logicalDpiX());
        QStringList results;
        for (const FindMatch& m : matches) results << resultLine(m, measure);
        SelectRecordsDialog select(&window, results);
        select.show();
        QCOMPARE(checkColumns(select.linesList, 2).size(), size_t(2));
    }

    // A company search gives many lines with one name, told apart by their addresses: the
    // result list shows each address whole, or scrolls sideways to it, and stays on screen.
    void resultListShowsTheAddresses() {
        SharedFolder folder;
        CreateDatabase(folder);
        TestStation a(folder, QStringLiteral("ALICE"));
        QVERIFY(a.Open());
        addMixedNames(a, 60);
        // These six differ only in the unit number. The mixed names add the same company at every
        // seventh record from i = 3, with other addresses.
        for (int i = 0; i < 6; ++i)
            a.Add({{kCompanyNameBox, QStringLiteral("Northern Rail & Freight Holdings Ltd")},
                   {boxIndex(QStringLiteral("Address_Line_1")), QStringLiteral("Unit %1").arg(i)},
                   {boxIndex(QStringLiteral("Address_Line_2")),
                    QStringLiteral("Wolstenholme Industrial Estate")},
                   {boxIndex(QStringLiteral("Address_Line_3")), QStringLiteral("Jesmond")},
                   {boxIndex(QStringLiteral("Suburb")), QStringLiteral("Newcastle upon Tyne")},
                   {boxIndex(QStringLiteral("State")), QStringLiteral("Tyne and Wear")},
                   {boxIndex(QStringLiteral("Postcode")), QStringLiteral("NE2 4QT")}});
        QStringList results;
        QWidget window;
        SelectRecordsDialog probe(&window, {});
        const MeasureTwips measure = fontTwips(probe.font(), probe.logicalDpiX());
        runSearch(a.station, QStringLiteral("Northern Rail"), FindMode::Containing,
                  ResultDisplay::Address, [&](const FindMatch& m) {
                      results << resultLine(m, measure);
                      return true;
                  });
        // An address of more than 400 characters, to force sideways scrolling. It has to stay the
        // last line, because the loop below excuses the last one from being seen whole without
        // scrolling.
        results << QStringLiteral("Northern Rail & Freight Holdings Ltd\t") +
                       QString(QStringLiteral("Long Address, ")).repeated(30) +
                       QStringLiteral("End\t\t\t\t 999");
        QVERIFY(results.size() > 5);
        SelectRecordsDialog select(&window, results);
        select.show();
        QVERIFY(QTest::qWaitForWindowExposed(&select));
        QVERIFY(select.frameGeometry().width() <= select.screen()->availableGeometry().width());
        QListView* list = select.linesList;
        const QList<QList<TextRecorder::Drawn>> lines = drawnLines(list);
        // The furthest x that can be brought into sight: a viewport of 600 with a scroll bar going
        // up to 250 reaches 850.
        const int reach = list->viewport()->width() + list->horizontalScrollBar()->maximum();
        for (qsizetype row = 0; row < lines.size(); ++row) {
            QCOMPARE(lines[row].size(), 2);
            const TextRecorder::Drawn& address = lines[row][1];
            const double end =
                address.at.x() + QFontMetricsF(address.font).horizontalAdvance(address.text);
            QVERIFY2(end <= reach, qPrintable(address.text));
            // An everyday address is seen whole without scrolling, unless the list
            // already takes most of the screen.
            if (row + 1 < lines.size() &&
                list->viewport()->width() < select.screen()->availableGeometry().width() * 3 / 4)
                QVERIFY2(end <= list->viewport()->width(), qPrintable(address.text));
        }
    }

    void doubleClickGivesTheLine() {
        IndexListWidget w;
        w.resize(400, 200);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ShowLines(sampleLines(10));
        QSignalSpy spy(&w, &IndexListWidget::lineDoubleClicked);
        // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the
        // view itself.
        const QRect r = w.List1->visualRect(w.List1->model()->index(2, 0));
        QTest::mouseClick(w.List1->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(w.List1->viewport(), Qt::LeftButton, {}, r.center());
        // One signal after both calls: the plain click before the double click must not send its
        // own.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), sampleLines(10)[2]);
    }

    void fontWidthsAddUp() {
        const MeasureTwips measure = fontTwips(QApplication::font());
        QVERIFY(measure(QStringLiteral("WWW")) > measure(QStringLiteral("iii")));
        QCOMPARE(measure(QString()), 0);
        const int once = measure(QStringLiteral("Smith, Mr John"));
        QCOMPARE(measure(QStringLiteral("Smith, Mr John")), once);
        // The fitted text ends less than one space short of the column's width: it stays below
        // kColumnTwips, and one more space would reach or pass it.
        const QString fitted = fitToColumn(QStringLiteral("Smith"), measure);
        QVERIFY(measure(fitted) < kColumnTwips);
        QVERIFY(measure(fitted + u' ') >= kColumnTwips);
    }

    void findrecSearchesAndOffersTheMatches_data() {
        // The test below runs once for each row, with the store kind carried as an int and cast
        // back there.
        QTest::addColumn<int>("store");
        QTest::newRow("file") << int(StoreKind::File);
        QTest::newRow("server") << int(StoreKind::Server);
    }
    void findrecSearchesAndOffersTheMatches() {
        QFETCH(int, store);
        SharedFolder folder{StoreKind(store)};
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
            QCOMPARE(d->promptLabel->text(),
                     QStringLiteral("Enter either a Surname or Company name"));
            QVERIFY(d->containingOption->isChecked());
            QVERIFY(d->addressOption->isChecked());
            QCOMPARE(d->okButton->text(), QStringLiteral("&Ok"));
            QVERIFY(d->typeAheadEdit->isHidden());
            d->matchingOption->click();  // Matching
            // Typed in small letters to show that case does not matter; Return then starts the
            // search without a click on the button.
            QTest::keyClicks(d->searchEdit, QStringLiteral("smithson"));
            QTest::keyClick(d->searchEdit, Qt::Key_Return);
        });
        QCOMPARE(Find_Record(a.station, dialogs), FindResult::RecordShown);
        QCOMPARE(a->buffer.label22, smithson);

        // Several: Select_Records offers them; a pick shows that record.
        whenModal<FindrecDialog>([](FindrecDialog* d) {
            // Set up before okButton is clicked, since that click opens the second dialog and does
            // not return until it is dealt with. "smi" fits Smith and Smithson but not Brown,
            // hence two lines.
            whenModal<SelectRecordsDialog>([](SelectRecordsDialog* s) {
                QCOMPARE(s->windowTitle(), QStringLiteral("Record Selection"));
                QCOMPARE(s->linesList->model()->rowCount(), 2);
                s->selectButton->click();  // nothing selected: nothing happens
                QVERIFY(s->isVisible());
                s->linesList->setCurrentIndex(s->linesList->model()->index(0, 0));
                s->selectButton->click();
            });
            QTest::keyClicks(d->searchEdit, QStringLiteral("smi"));
            d->okButton->click();
        });
        Find_Record(a.station, dialogs);
        QCOMPARE(a->buffer.label22, smith);

        whenModal<FindrecDialog>([](FindrecDialog* d) { d->cancelButton->click(); });
        QCOMPARE(Find_Record(a.station, dialogs), FindResult::Cancelled);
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
        a->listState = ListState::Idle;
        Rebuild_List(page);
        QCOMPARE(list.Lines().size(), 3);
        Show_List_Page(page);
        QtFindDialogs dialogs(nullptr, &list);
        whenModal<FindrecDialog>([&list](FindrecDialog* d) {
            QCOMPARE(d->promptLabel->text(), QStringLiteral("Enter text you wish to search for"));
            QCOMPARE(d->okButton->text(), QStringLiteral("&Select"));
            QCOMPARE(d->cancelButton->text(), QStringLiteral("&Close"));
            QVERIFY(d->searchEdit->isHidden());
            QVERIFY(d->displayFrame->isHidden());
            QTest::keyClicks(d->typeAheadEdit, QStringLiteral("SM"));
            QCOMPARE(list.SelectedLine(), 1);
            d->typeAheadEdit->clear();
            QCOMPARE(list.SelectedLine(), -1);
            QTest::keyClick(d->typeAheadEdit, Qt::Key_Return);  // no line: nothing
            QVERIFY(d->isVisible());
            QTest::keyClicks(d->typeAheadEdit, QStringLiteral("sm"));
            QTest::keyClick(d->typeAheadEdit, Qt::Key_Return);
        });
        // Passing the page makes this a search in the list. The result is Closed and not
        // RecordShown, although the chosen record is now in the buffer and the list page is gone.
        QCOMPARE(Find_Record(a.station, dialogs, &page), FindResult::Closed);
        QCOMPARE(a->buffer.label22, smith);
        QVERIFY(!a->buffer.listPageShown);
    }
};

QTEST_MAIN(BrowseWidgets)
#include "browse_widgets_qtest.moc"
