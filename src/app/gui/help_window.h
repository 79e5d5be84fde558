#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

#include "app/help_file.h"
#include "platform/ui.h"

namespace vt {

// The help window: the help document on the right, its contents (built from the
// document's headings) and a search box on the left.
class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent);

    // Shows a document (HTML, or plain text).
    void SetDocument(const QString& path, const QString& text);
    QString Path() const { return path_; }
    // Puts the keyboard into the search box (true) or the contents (false).
    void FocusSearch(bool search);
    // Shows the document from one of its blocks, by the index Blocks() uses.
    void ShowBlock(int index);
    const std::vector<HelpBlock>& Blocks() const { return blocks_; }
    // The block on show after the last contents choice or search; -1 before any.
    int ShownBlock() const { return shown_; }

    QLabel* Label1 = nullptr;    // "&Search For Help On..."
    QLineEdit* Text1 = nullptr;  // the search text
    QLabel* Label3 = nullptr;    // what the search found
    QLabel* Label2 = nullptr;    // "&Contents"
    QTreeWidget* Contents = nullptr;
    QTextBrowser* Browser = nullptr;

  private:
    void Search(bool next);

    QString path_;
    std::vector<HelpBlock> blocks_;
    std::vector<int> position_;                  // document position of each block
    std::vector<QTreeWidgetItem*> headingItem_;  // contents entry of each block, or null
    std::vector<int> matches_;
    size_t match_ = 0;
    int shown_ = -1;
};

// Opens the help document at `helpPath` in the help window (one window, raised again when
// it is already open), with the keyboard in the search box when `search` is set. A file
// that cannot be opened is reported through `ui`.
void showHelp(QWidget* parent, Ui& ui, const QString& helpPath, bool search);

}  // namespace vt
