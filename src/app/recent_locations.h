#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// The File menu's recent locations: the last folders of VANTROPE.MDB and server databases
// (postgresql:// addresses) the window opened, most recent first. They are kept per
// machine in Vantrope.ini, section [Recent], keys Location1 .. Location4.
class RecentLocations {
  public:
    static constexpr int kMax = 4;

    // The entries stored in the settings file; a missing file or section gives none.
    // Blank and repeated entries are skipped, and no more than kMax are taken.
    static RecentLocations Load(const QString& iniFile);
    // Writes Location1 .. Location4 (empty keys for missing entries), keeping every other
    // line of the file. False when the file could not be written.
    bool Save(const QString& iniFile) const;

    // A location was opened: it becomes the first entry, an equal entry further down
    // moves up rather than appearing twice, and the oldest falls off past kMax. Blank text,
    // and text the settings file cannot hold on one line, changes nothing.
    void Opened(const QString& location);

    // The window opened `location`: the stored list with it first, saved back.
    static RecentLocations Remember(const QString& iniFile, const QString& location);

    const QStringList& Entries() const { return entries_; }

    // Folders are held as Network_Path holds them, ending in "/", so "/srv/a" and
    // "/srv/a/" are one entry; a server address is kept as given.
    static QString Normalised(const QString& location);
    static bool IsServer(const QString& location);
    // The menu text of entry `index` (0 for the first): "&1 /srv/office/", with "&" in the
    // location doubled so that it shows, a server's password left out, and a long
    // location shortened in the middle.
    static QString MenuText(int index, const QString& location);

  private:
    QStringList entries_;
};

}  // namespace vt
