/*
 * Builds a Location from text and checks each form derived from it: the network path, the database
 * path, the help folder, the text fit to show and the absolute form. IsServer separates the two
 * families of results, since a folder gets separators and a file name added while a server address
 * serves as both network and database path.
 */
#include "platform/location.h"

#include <gtest/gtest.h>

#include <QDir>

#include "qstring_printer.h"

using namespace vt;

// What each kind of location is read as: a server by its scheme in any case, a folder as
// typed otherwise (a name that only contains a scheme is a folder).
TEST(Location, ReadsAFolderOrAServerOnce) {
    // The text column is also what Text() must return, trailing spaces included.
    const struct {
        const char* text;
        bool server;
        const char* networkPath;
        const char* database;
        const char* helpFolder;
        const char* shown;
    } cases[] = {
        {"/srv/office", false, "/srv/office/", "/srv/office/VANTROPE.MDB", "/srv/office",
         "/srv/office"},
        {"/srv/office/", false, "/srv/office/", "/srv/office/VANTROPE.MDB", "/srv/office/",
         "/srv/office/"},
        {"/srv/Office Book ", false, "/srv/Office Book /", "/srv/Office Book /VANTROPE.MDB",
         "/srv/Office Book ", "/srv/Office Book "},
        {"/srv/postgresql://x", false, "/srv/postgresql://x/", "/srv/postgresql://x/VANTROPE.MDB",
         "/srv/postgresql://x", "/srv/postgresql://x"},
        {"postgresql://ann:pw@db/book ", true, "postgresql://ann:pw@db/book",
         "postgresql://ann:pw@db/book", "", "postgresql://ann:***@db/book "},
        {"POSTGRESQL://db/book?password=pw", true, "POSTGRESQL://db/book?password=pw",
         "POSTGRESQL://db/book?password=pw", "", "POSTGRESQL://db/book?password=***"},
        {"Postgres:///book?host=/run/pg", true, "Postgres:///book?host=/run/pg",
         "Postgres:///book?host=/run/pg", "", "Postgres:///book?host=/run/pg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Location l(QString::fromUtf8(c.text));
        EXPECT_EQ(l.IsServer(), c.server);
        EXPECT_EQ(l.Text(), QString::fromUtf8(c.text));
        // A slash is added only when the folder lacks one. A trailing space counts as part of a
        // folder name, so the slash follows it, but it is dropped from a server address.
        EXPECT_EQ(l.NetworkPath(), QString::fromUtf8(c.networkPath));
        EXPECT_EQ(l.DatabasePath(), QString::fromUtf8(c.database));
        EXPECT_EQ(l.HelpFolder(), QString::fromUtf8(c.helpFolder));
        // Only the password is masked, whether it stands before the host or in the query; the
        // trailing space stays.
        EXPECT_EQ(l.Shown(), QString::fromUtf8(c.shown));
    }
}

TEST(Location, AFolderIsMadeAbsoluteAndAServerIsNot) {
    EXPECT_EQ(Location(QStringLiteral("book")).Absolute(),
              QDir::current().absoluteFilePath(QStringLiteral("book")));
    // Already absolute, yet the "." step must still be removed.
    EXPECT_EQ(Location(QStringLiteral("/srv/./book")).Absolute(), QStringLiteral("/srv/book"));
    const QString server = QStringLiteral("postgresql://db/book");
    EXPECT_EQ(Location(server).Absolute(), server);
}
