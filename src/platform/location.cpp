/*
 * Tells a server location from a folder by its scheme and derives the forms other code needs: the
 * path to open, an absolute form and a text with passwords masked. The choice is made once, in the
 * constructor, and the path methods follow it.
 */
#include "platform/location.h"

#include <QDir>
#include <QRegularExpression>

#include "platform/location_text.h"

namespace vt {

namespace {

bool namesServer(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString withoutPassword(const QString& uri) {
    QString out = uri;
    // The user-information part ends at the first '@' after the scheme and before the
    // path; a password there follows the first ':'.
    const qsizetype start = out.indexOf(QLatin1String("://")) + 3;
    qsizetype end = out.indexOf(u'/', start);
    if (end < 0) end = out.indexOf(u'?', start);
    if (end < 0) end = out.size();
    const qsizetype at = out.lastIndexOf(u'@', end - 1);
    if (at >= start) {
        const qsizetype colon = out.indexOf(u':', start);
        if (colon >= 0 && colon < at) out.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
    }
    static const QRegularExpression password(QStringLiteral("([?&]password=)[^&]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    // A password may also stand as a query parameter; \1 puts back the separator and name.
    out.replace(password, QStringLiteral("\\1***"));
    return out;
}

}  // namespace

Location::Location(const QString& text) : text_(text), server_(namesServer(text)) {
    if (server_) shown_ = withoutPassword(text_);
}

QString Location::NetworkPath() const {
    if (server_) return text_.trimmed();
    return text_.endsWith(u'/') ? text_ : text_ + u'/';
}

QString Location::DatabasePath() const {
    return server_ ? NetworkPath() : NetworkPath() + QStringLiteral("VANTROPE.MDB");
}

QString Location::Absolute() const {
    return server_ ? text_ : QDir(text_).absolutePath();
}

QString shownLocation(const QString& location) {
    return Location(location).Shown();
}

}  // namespace vt
