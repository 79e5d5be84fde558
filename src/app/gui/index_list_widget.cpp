/*
 * Shows the record list and its heading line in columns and carries out selection requests. The
 * page logic reaches the widget through ListPageBinding, which copies its lines and heading into
 * two LinesView boxes, each with a model for the text and a delegate that cuts a line at its tabs
 * and paints the cells. An event filter on the lower box gives both delegates one row width.
 * fontTwips supplies the text measure for fitting the cells. New lines reset the model, so a
 * selection has to follow them.
 */
#include "app/gui/index_list_widget.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <memory>

#include "browse/find.h"
#include "records/navigation.h"

namespace vt {

// The returned function and its copies share one cache of widths, which is filled without a lock,
// so they belong on one thread. A dpi of zero or less counts as 96, where a pixel is 1440 / 96 =
// 15 twips.
MeasureTwips fontTwips(const QFont& font, int dpi) {
    struct Widths {
        QFontMetricsF metrics;
        double twipsPerPixel;
        std::array<double, 256> latin1;  // negative until measured
        QHash<char16_t, double> other;
        double advance(QChar c) {
            const char16_t u = c.unicode();
            if (u < 256) {
                double& a = latin1[u];
                if (a < 0) a = metrics.horizontalAdvance(c);
                return a;
            }
            auto it = other.constFind(u);
            if (it == other.constEnd()) it = other.insert(u, metrics.horizontalAdvance(c));
            return *it;
        }
    };
    auto w = std::make_shared<Widths>(
        Widths{QFontMetricsF(font), 1440.0 / double(dpi > 0 ? dpi : 96), {}, {}});
    // The initialiser leaves zeros, which advance() would take for measured widths; -1 marks an
    // entry as not measured.
    w->latin1.fill(-1);
    return [w](const QString& text) {
        double pixels = 0;
        for (QChar c : text) pixels += w->advance(c);
        // Rounded once, on the sum, so the fractions of single characters do not add up to an
        // error: 10.5 pixels at 15 twips are 157.5, returned as 158.
        return int(std::lround(pixels * w->twipsPerPixel));
    };
}

// ---- Lines -------------------------------------------------------------------------------

void ListLinesModel::SetLines(const QStringList& lines) {
    // The reset drops the view's selection and current line, so a line that is to be selected is
    // selected after this call.
    beginResetModel();
    lines_ = lines;
    endResetModel();
}

int ListLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant ListLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size()) return {};
    if (role == Qt::DisplayRole) return lines_[index.row()];
    return {};
}

ColumnDelegate::ColumnDelegate(int visibleCells, QObject* parent)
    : QStyledItemDelegate(parent), visibleCells_(std::max(1, visibleCells)) {}

// With 2450 twips at 96 dpi: 2450 / 15 = 163.3, rounded up to 164, plus the gap of 8 makes 172
// pixels.
int ColumnDelegate::ColumnPitch(int dpi) {
    const double twipsPerPixel = 1440.0 / double(dpi > 0 ? dpi : 96);
    return int(std::ceil(kColumnMaxTwips / twipsPerPixel)) + 8;
}

// A row width of 600 with 3 cells gives 600 / 3 = 200, more than the 172 of ColumnPitch at 96 dpi;
// a width of 480 gives 160, so 172 stays. visibleCells_ is at least 1, so the division holds.
int ColumnDelegate::Pitch(int dpi) const {
    return std::max(ColumnPitch(dpi), rowWidth_ / visibleCells_);
}

// Empty cells are kept, so a missing value does not move the ones after it: in a line of A,
// nothing and B, B still starts at two pitches.
QList<ColumnDelegate::Cell> ColumnDelegate::Cells(const QString& line, int dpi) const {
    QList<Cell> cells;
    const QStringList parts = line.split(u'\t');
    const int pitch = Pitch(dpi);
    for (qsizetype i = 0; i < parts.size() && i < visibleCells_; ++i) {
        QString text = parts[i];
        text.replace(u'\n', u' ').replace(u'\r', u' ');
        cells.append({text, int(i) * pitch});
    }
    return cells;
}

void ColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString line = opt.text;
    // The style then draws the row without its text; the whole line in one piece would lie under
    // the cells.
    opt.text.clear();
    const QWidget* w = opt.widget;
    if (QStyle* style = w ? w->style() : nullptr)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    const QRect r = opt.rect.adjusted(2, 0, -2, 0);
    const int dpi = w ? w->logicalDpiX() : 96;
    const int pitch = Pitch(dpi);
    const QList<Cell> cells = Cells(line, dpi);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const bool last = i + 1 == cells.size();
        // A cell never runs into the next column; the last one has the rest of the line.
        const int width = last ? std::max(0, r.width() - cells[i].x) : pitch;
        const QRect cell(r.left() + cells[i].x, r.top(), width, r.height());
        // Left edges grow with i, so no later cell can be inside the row either.
        if (cell.left() >= r.right()) break;
        painter->setClipRect(cell.intersected(r));
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          cells[i].text);
    }
    painter->restore();
}

QSize ColumnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics fm(option.font);
    const int dpi = option.widget ? option.widget->logicalDpiX() : 96;
    const QList<Cell> cells = Cells(index.data(Qt::DisplayRole).toString(), dpi);
    int width = fm.averageCharWidth() * 40;
    if (!cells.isEmpty())
        width = std::max(width, cells.back().x + fm.horizontalAdvance(cells.back().text) + 6);
    return {width, fm.height() + 2};
}

LinesView::LinesView(int visibleCells, QWidget* parent)
    : QListView(parent),
      model_(new ListLinesModel(this)),
      columns_(new ColumnDelegate(visibleCells, this)) {
    setModel(model_);
    setItemDelegate(columns_);
    setUniformItemSizes(true);  // a hundred thousand lines are never measured one by one
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// ---- The page ----------------------------------------------------------------------------

IndexListWidget::IndexListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("IndexList"));
    List2 = new LinesView(3, this);
    List2->setObjectName(QStringLiteral("List2"));
    List2->setSelectionMode(QAbstractItemView::NoSelection);  // never shows a selection
    List2->setFocusPolicy(Qt::NoFocus);
    List2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List2->setFixedHeight(QFontMetrics(font()).height() + 8);
    List1 = new LinesView(3, this);
    List1->setObjectName(QStringLiteral("List1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(List2);
    layout->addWidget(List1, 1);
    connect(List1, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) Q_EMIT lineDoubleClicked(Lines().value(index.row()));
    });
    // The viewport is watched and not List1 itself, because its width is what remains beside the
    // scroll bar and changes when that bar comes or goes.
    List1->viewport()->installEventFilter(this);
}

bool IndexListWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List1->viewport() && event->type() == QEvent::Resize) {
        // The heading and the lines share List1's text width, so their columns line up.
        const int width = std::max(0, List1->viewport()->width() - 4);
        // The 4 pixels taken off are the 2 that paint leaves free at each end of a row.
        List1->Columns()->SetRowWidth(width);
        List2->Columns()->SetRowWidth(width);
        // SetRowWidth stores a number without redrawing, so both boxes are repainted here.
        List1->viewport()->update();
        List2->viewport()->update();
    }
    return QWidget::eventFilter(watched, event);
}

void IndexListWidget::ShowHeading(const QString& heading) {
    List2->Model()->SetLines(heading.isEmpty() ? QStringList() : QStringList{heading});
}

void IndexListWidget::ShowLines(const QStringList& lines) {
    List1->Model()->SetLines(lines);
}

int IndexListWidget::SelectedLine() const {
    const QModelIndex i = List1->currentIndex();
    // A line can be current without being selected, so both are checked.
    return i.isValid() && List1->selectionModel()->isSelected(i) ? i.row() : -1;
}

void IndexListWidget::SelectLine(int line) {
    if (line < 0 || line >= Lines().size()) {
        List1->selectionModel()->clearSelection();
        // clearSelection leaves the current line in place, so it is taken away separately.
        List1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex i = List1->Model()->index(line);
    List1->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    List1->scrollTo(i);
}

void IndexListWidget::SelectTypeAhead(const QString& text) {
    if (text.isEmpty()) {
        SelectLine(-1);
        List1->scrollToTop();
        return;
    }
    const int line = typeAheadLine(Lines(), text);
    if (line < 0) return;
    SelectLine(line);
    // SelectLine scrolls only as far as it takes to see the line; this second scroll puts it at
    // the top.
    List1->scrollTo(List1->Model()->index(line), QAbstractItemView::PositionAtTop);
}

void IndexListWidget::SelectLetter(QChar letter) {
    const QStringList& lines = Lines();
    const int line = findLetterInList(
        int(lines.size()), [&lines](int i) { return lines[i]; }, SelectedLine(), letter);
    if (line >= 0) SelectLine(line);
}

// ---- Binding -----------------------------------------------------------------------------

ListPageBinding::ListPageBinding(IndexListPage& page, IndexListWidget& widget)
    : page_(page), widget_(widget) {}

void ListPageBinding::ListChanged() {
    widget_.ShowLines(page_.lines);
}

void ListPageBinding::HeadingChanged() {
    widget_.ShowHeading(page_.heading);
}

void ListPageBinding::SelectListLine(int line) {
    widget_.SelectLine(line);
}

}  // namespace vt
