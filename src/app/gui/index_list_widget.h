#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "browse/index_list.h"

namespace vt {

// Twips of a text in a font: the sum of its characters' advances, each measured once and
// kept (the list fits 300,000 cells in one build). A pixel is 1440 / dpi twips.
MeasureTwips fontTwips(const QFont& font, int dpi = 96);

// The lines a list box shows, held as one list (copied cheaply: the text is shared).
class ListLinesModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    void SetLines(const QStringList& lines);
    const QStringList& Lines() const { return lines_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    QStringList lines_;
};

// Draws a line's tab-separated cells in columns: cell n starts at n column widths from
// the left whatever the widths of the cells before it, so the columns line up on every
// line. A column is as wide as the widest fitted cell (2450 twips) and a small gap. Only
// the first `visibleCells` cells are drawn (the record number stays out of sight); the
// last of them runs on to the end of the line. The item's text stays the whole line.
class ColumnDelegate : public QStyledItemDelegate {
  public:
    ColumnDelegate(int visibleCells, QObject* parent);
    // Pixels from one column's left edge to the next at `dpi`.
    static int ColumnPitch(int dpi);
    // The drawn cells of `line`: each one's text and left edge, relative to the text area.
    struct Cell {
        QString text;
        int x;
    };
    QList<Cell> Cells(const QString& line, int dpi) const;
    // The width the cells of a line share: a wider list spreads its columns evenly over
    // it; no column gets narrower than ColumnPitch. 0: every column at ColumnPitch.
    void SetRowWidth(int pixels) { rowWidth_ = pixels; }
    int Pitch(int dpi) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    int visibleCells_;
    int rowWidth_ = 0;
};

// A list box over a lines model: one line per row, drawn in columns.
class LinesView : public QListView {
    Q_OBJECT
  public:
    // `visibleCells`: how many of a line's tab-separated cells are drawn.
    explicit LinesView(int visibleCells, QWidget* parent = nullptr);
    ListLinesModel* Model() const { return model_; }
    ColumnDelegate* Columns() const { return columns_; }

  private:
    ListLinesModel* model_;
    ColumnDelegate* columns_;
};

// The index list page: List2 (the heading line, never selected) above List1 (a line per
// record). It shows what the page's logic holds when told to; while the build runs with
// painting suspended it keeps showing the lines it had.
class IndexListWidget : public QWidget {
    Q_OBJECT
  public:
    explicit IndexListWidget(QWidget* parent = nullptr);

    LinesView* List2;
    LinesView* List1;

    void ShowHeading(const QString& heading);
    void ShowLines(const QStringList& lines);
    const QStringList& Lines() const { return List1->Model()->Lines(); }

    // The selected line of List1, -1 for none; selecting scrolls it into view.
    int SelectedLine() const;
    void SelectLine(int line);
    // The type-ahead of Findrec: the first line that begins with the text, ignoring
    // case, selected and made the top line; an empty text selects nothing and shows the
    // first line. A text that begins no line leaves the list as it is.
    void SelectTypeAhead(const QString& text);
    // A letter button on the list page: the next line starting with the letter.
    void SelectLetter(QChar letter);
    // Widths in List1's font, for fitting the cells.
    MeasureTwips Measure() const { return fontTwips(List1->font(), logicalDpiX()); }

  Q_SIGNALS:
    // A double-click on a line of List1, with the line's text.
    void lineDoubleClicked(const QString& line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The list page's side of the main window for the logic: List1 and List2 are handled
// here; the buttons, menus and page switches go to the hooks the window fills (an empty
// hook does nothing).
class ListPageBinding : public ListPageControls {
  public:
    ListPageBinding(IndexListPage& page, IndexListWidget& widget);

    std::function<void(bool)> findEnabled, listButtonEnabled, refreshEnabled, menusEnabled,
        preferencesEnabled;
    std::function<void()> showListPage;        // Show_List_Page steps 1 to 3
    std::function<void(bool)> showRecordPage;  // Show_Record_Page steps 1 to 4
    bool PaintSuspended() const { return suspended_; }

    void SetFindEnabled(bool on) override { call(findEnabled, on); }
    void SetListButtonEnabled(bool on) override { call(listButtonEnabled, on); }
    void SetRefreshEnabled(bool on) override { call(refreshEnabled, on); }
    void SetMenusEnabled(bool on) override { call(menusEnabled, on); }
    void SetPreferencesEnabled(bool on) override { call(preferencesEnabled, on); }
    void SuspendListPaint(bool on) override { suspended_ = on; }
    void ListChanged() override;
    void HeadingChanged() override;
    void ShowListPage() override {
        if (showListPage) showListPage();
    }
    void ShowRecordPage(bool extraPageButton) override { call(showRecordPage, extraPageButton); }
    void SelectListLine(int line) override;

  private:
    static void call(const std::function<void(bool)>& fn, bool on) {
        if (fn) fn(on);
    }
    IndexListPage& page_;
    IndexListWidget& widget_;
    bool suspended_ = false;
};

}  // namespace vt
