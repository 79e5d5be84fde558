#pragma once

// The help document VANTROPE.HLP: an HTML user guide that travels with the program and
// is kept beside each database, and the rules of searching it.

#include <QString>
#include <vector>

namespace vt {

inline const QString kHelpFileName = QStringLiteral("VANTROPE.HLP");

// The installed copy: beside the program (a build), else in share/vantrope beside the
// program's bin folder (an installed package). When neither is there, the place beside
// the program.
QString installedHelpFile();
// The same for the program in `programFolder`.
QString installedHelpFile(const QString& programFolder);

// Puts a copy of the help document installed beside the program into `folder`, replacing
// an older one there. True when the folder then holds the program's help document.
bool copyHelpFile(const QString& folder);
// The same from a given source file.
bool copyHelpFile(const QString& source, const QString& folder);

// One paragraph or heading of the help document, as the help window reads it.
struct HelpBlock {
    QString text;
    int headingLevel = 0;  // 1 for a main heading, 2 below it ...; 0 for a paragraph
};

// The blocks a search text leads to, best first: the headings that contain it, then the
// paragraphs that contain it, each in document order. Letter case and the spaces around
// the typed text do not count; no text finds nothing.
std::vector<int> helpMatches(const std::vector<HelpBlock>& blocks, const QString& text);

}  // namespace vt
