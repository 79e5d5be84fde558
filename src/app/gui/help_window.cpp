/*
 * Shows the help document in a window of its own, with a contents tree and a search box beside the
 * text. SetDocument splits the loaded text into blocks and keeps three lists with one shared
 * index: the words, the position in the document and the contents item. The tree and Search both
 * lead to ShowBlock, which scrolls to a block by that index. showHelp reads and checks the file,
 * then reuses the open window or makes a new one.
 */
#include "app/gui/help_window.h"

#include "app/gui/dialog_place.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vt {

namespace {

// The window deletes itself on close, and this guarded pointer then turns null, so showHelp never
// meets a stale window.
QPointer<HelpWindow> g_help;

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Help"));
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(QStringLiteral("&Search For Help On..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setClearButtonEnabled(true);
    Label1->setBuddy(Text1);
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label2 = new QLabel(QStringLiteral("&Contents"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Contents = new QTreeWidget(this);
    Contents->setObjectName(QStringLiteral("Contents"));
    Contents->setHeaderHidden(true);
    Label2->setBuddy(Contents);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(false);

    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Label1);
    column->addWidget(Text1);
    column->addWidget(Label3);
    column->addWidget(Label2);
    column->addWidget(Contents, 1);
    auto* split = new QSplitter(this);
    split->addWidget(side);
    split->addWidget(Browser);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 580});
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(split);
    resize(860, 600);
    placeCentred(this);

    // Typing starts the search afresh, while Enter steps to the next match of the same search.
    connect(Text1, &QLineEdit::textChanged, this, [this] { Search(false); });
    connect(Text1, &QLineEdit::returnPressed, this, [this] { Search(true); });
    // The item is null when the tree loses its current item, for instance on being emptied.
    connect(Contents, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) ShowBlock(item->data(0, Qt::UserRole).toInt());
    });
}

void HelpWindow::SetDocument(const QString& path, const QString& text) {
    path_ = path;
    if (Qt::mightBeRichText(text))
        Browser->setHtml(text);
    else
        Browser->setPlainText(text);
    const QString title = Browser->document()->metaInformation(QTextDocument::DocumentTitle);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Vantrope Help") : title);

    // The old index must go before the new one is built, as its positions belong to the previous
    // document.
    blocks_.clear();
    position_.clear();
    headingItem_.clear();
    matches_.clear();
    shown_ = -1;
    // Emptying and filling the tree would otherwise fire currentItemChanged and move the text
    // about. The block lasts to the end of the function; the closing Search calls ShowBlock
    // directly and is not affected.
    const QSignalBlocker block(Contents);
    Contents->clear();
    // Each heading hangs under the nearest heading above it of a higher rank.
    std::vector<std::pair<int, QTreeWidgetItem*>> open;
    for (QTextBlock b = Browser->document()->begin(); b.isValid(); b = b.next()) {
        const QString words = b.text().simplified();
        // Blank blocks are left out, so an index into blocks_ is not the document's block number;
        // position_ is what leads back to the text.
        if (words.isEmpty()) continue;
        const int level = b.blockFormat().headingLevel();
        const int index = int(blocks_.size());
        blocks_.push_back({words, level});
        position_.push_back(b.position());
        QTreeWidgetItem* item = nullptr;
        // The stack holds the chain of headings still open. With levels 1, 2, 3, 2 the last
        // heading removes the 3 and the earlier 2 and hangs under the 1.
        if (level > 0) {
            while (!open.empty() && open.back().first >= level) open.pop_back();
            item = open.empty() ? new QTreeWidgetItem(Contents, {words})
                                : new QTreeWidgetItem(open.back().second, {words});
            item->setData(0, Qt::UserRole, index);
            open.emplace_back(level, item);
        }
        // Body text stores a null item, which keeps this list in step with the other two.
        headingItem_.push_back(item);
    }
    Contents->expandAll();
    Browser->moveCursor(QTextCursor::Start);
    // Text still in the search box is applied to the new document at once, and a match moves the
    // view away from the start.
    Search(false);
}

void HelpWindow::FocusSearch(bool search) {
    if (search) {
        Text1->setFocus();
        Text1->selectAll();
    } else {
        Contents->setFocus();
    }
}

void HelpWindow::ShowBlock(int index) {
    if (index < 0 || index >= int(blocks_.size())) return;
    shown_ = index;
    QTextDocument* doc = Browser->document();
    const QTextBlock block = doc->findBlock(position_[size_t(index)]);
    QTextCursor cursor(block);
    // Mark what the search found, so the eye lands on it.
    const QString wanted = Text1->text().trimmed();
    // The search list holds simplified text but this looks in the block as it stands, so differing
    // spaces can hide a match. The cursor then stays at the block's start with nothing marked.
    const qsizetype at =
        wanted.isEmpty() ? -1 : block.text().indexOf(wanted, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        cursor.setPosition(block.position() + int(at));
        cursor.setPosition(block.position() + int(at + wanted.size()), QTextCursor::KeepAnchor);
    }
    Browser->setTextCursor(cursor);
    // Setting the cursor merely brings it into view; this puts the top of the block at the top of
    // the window.
    const QRectF where = doc->documentLayout()->blockBoundingRect(block);
    Browser->verticalScrollBar()->setValue(int(where.top()));

    // Keep the contents on the topic being read.
    for (int i = index; i >= 0; --i) {
        // Walks back to the nearest heading at or above the block. Signals are blocked because
        // selecting that heading would call ShowBlock again and jump from the paragraph to its
        // heading.
        if (QTreeWidgetItem* item = headingItem_[size_t(i)]) {
            const QSignalBlocker block2(Contents);
            Contents->setCurrentItem(item);
            break;
        }
    }
}

void HelpWindow::Search(bool next) {
    if (!next) {
        matches_ = helpMatches(blocks_, Text1->text());
        // A new search starts at the first match. Stepping wraps round: from the last of three, (2
        // + 1) % 3 gives 0. The test for an empty list keeps the remainder from dividing by zero.
        match_ = 0;
    } else if (!matches_.empty()) {
        match_ = (match_ + 1) % matches_.size();
    }
    // With an empty box the text stays where it was.
    if (Text1->text().trimmed().isEmpty()) {
        Label3->clear();
        return;
    }
    if (matches_.empty()) {
        Label3->setText(QStringLiteral("No help topic contains that text."));
        return;
    }
    Label3->setText(matches_.size() == 1 ? QStringLiteral("1 place found.")
                                         : QStringLiteral("%1 of %2 places; Enter shows the next.")
                                               .arg(match_ + 1)
                                               .arg(matches_.size()));
    ShowBlock(matches_[match_]);
}

void showHelp(QWidget* parent, Ui& ui, const QString& helpPath, bool search) {
    QFile file(helpPath);
    if (helpPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ui.Message(QStringLiteral("Unable to open the help file ") + helpPath, Buttons::Ok,
                   Icon::Exclamation);
        return;
    }
    // The content is read and checked before any open window is touched, so a refused file leaves
    // the help on show as it is.
    const QByteArray content = file.readAll();
    // A help file of the old binary kind cannot be shown as a document.
    if (content.contains('\0')) {
        ui.Message(QStringLiteral("The help file ") + helpPath +
                       QStringLiteral(" is not a help document Vantrope can show."),
                   Buttons::Ok, Icon::Exclamation);
        return;
    }
    // An open window is reused for the same parent. For another parent it is closed and replaced,
    // so that the help belongs to the window that asked for it.
    if (!g_help || g_help->parentWidget() != parent) {
        if (g_help) g_help->close();
        g_help = new HelpWindow(parent);
    }
    g_help->SetDocument(helpPath, QString::fromUtf8(content));
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
    g_help->FocusSearch(search);
}

}  // namespace vt
