/*
 * Keeps a most-recent-first list of opened folders and server addresses, and moves it between
 * memory and one section of an ini file. Load and Remember both feed entries through Opened, so
 * trimming, the folder separator, the removal of duplicates and the length limit are applied in
 * one place. Reading parses the file directly, while writing goes through Write_Ini. MenuText
 * takes no part in storage and only shapes a location for display.
 */
#include "app/recent_locations.h"

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include "platform/ini.h"
#include "platform/location.h"
#include "store/open_database.h"

namespace vt {

namespace {

const QString kSection = QStringLiteral("Recent");

QString keyName(int i) {
    return QStringLiteral("Location%1").arg(i + 1);
}

// The values of one section, read whole: the settings reader gives ordinary keys no more
// than 49 characters, and folders and server addresses are often longer.
QStringList sectionValues(const QString& iniFile, const QString& section, int count) {
    // A null string marks a key not met yet. A file that cannot be opened returns them all null,
    // which Load takes as an empty list.
    QStringList values(count);
    QFile f(iniFile);
    if (!f.open(QIODevice::ReadOnly)) return values;
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without its closing bracket gives -1 here and ends the section.
            inSection = close > 0 &&
                        line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first equals sign splits the line, so an address with `?user=x` in it stays
        // whole.
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        for (int i = 0; i < count; ++i) {
            // The first line of a key counts, as for every other setting.
            if (key.compare(keyName(i), Qt::CaseInsensitive) == 0 && values[i].isNull())
                values[i] = line.mid(eq + 1).trimmed();
        }
    }
    return values;
}

}  // namespace

bool RecentLocations::IsServer(const QString& location) {
    return Location(location.trimmed()).IsServer();
}

QString RecentLocations::Normalised(const QString& location) {
    const QString t = location.trimmed();
    if (t.isEmpty() || IsServer(t)) return t;
    return folderWithSeparator(t);
}

void RecentLocations::Opened(const QString& location) {
    const QString entry = Normalised(location);
    if (entry.isEmpty() || entry.contains(u'\n') || entry.contains(u'\r')) return;
    // Removal comes first, or the new entry would go along with its older equals.
    entries_.removeAll(entry);
    entries_.prepend(entry);
    while (entries_.size() > kMax) entries_.removeLast();
}

RecentLocations RecentLocations::Load(const QString& iniFile) {
    RecentLocations recent;
    const QStringList values = sectionValues(iniFile, kSection, kMax);
    // Read from the oldest, so that each entry ends up in its own place.
    for (int i = kMax - 1; i >= 0; --i)
        if (!values[i].trimmed().isEmpty()) recent.Opened(values[i]);
    return recent;
}

bool RecentLocations::Save(const QString& iniFile) const {
    bool ok = true;
    // Write_Ini stands before `&& ok`, so one failed key does not keep the others from being
    // written.
    for (int i = 0; i < kMax; ++i)
        ok = Write_Ini(kSection, keyName(i), i < entries_.size() ? entries_[i] : QString(),
                       iniFile) &&
             ok;
    return ok;
}

RecentLocations RecentLocations::Remember(const QString& iniFile, const QString& location) {
    RecentLocations recent = Load(iniFile);
    const QStringList before = recent.entries_;
    recent.Opened(location);
    // Opening the location that is already first changes nothing, and the file is then left alone.
    if (recent.entries_ != before) recent.Save(iniFile);
    return recent;
}

QString RecentLocations::MenuText(int index, const QString& location) {
    QString shown = location;
    if (IsServer(location)) {
        QUrl url(location.trimmed());
        if (url.isValid()) {
            QUrlQuery query(url);
            query.removeAllQueryItems(QStringLiteral("password"));
            url.setQuery(query);
            shown = url.toString(QUrl::RemovePassword);
        }
    }
    // 20 characters, the ellipsis and the last 39 make exactly 60.
    constexpr int kLongest = 60;
    if (shown.size() > kLongest)
        shown = shown.left(20) + QChar(0x2026) + shown.right(kLongest - 21);
    // Doubling comes after shortening, so the cut cannot split a pair.
    shown.replace(u'&', QLatin1String("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

}  // namespace vt
