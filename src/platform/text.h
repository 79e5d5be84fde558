#pragma once

#include <QString>

namespace vt {

// Trims spaces only, at both ends: the program's values keep a tab or line break stored
// at an end, since those are data (or separators) rather than padding.
inline QString trimSpaces(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

}  // namespace vt
