#pragma once

// SQLite's own check of a database file, through a plain connection of its own.

#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <QStringList>

namespace vt::test {

// "ok" for a sound file; else what PRAGMA integrity_check found, or why it could not run.
// `vfs` names the SQLite layer to read the file through (nullptr: the default one).
inline QString integrityOf(const QString& path, const char* vfs = nullptr) {
    sqlite3* db = nullptr;
    QString out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, vfs) !=
        SQLITE_OK) {
        out = QStringLiteral("cannot open the file");
    } else {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        QStringList found;
        while (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (rc == SQLITE_OK) rc = sqlite3_finalize(st);
        out = rc == SQLITE_OK && !found.isEmpty() ? found.join(u' ')
                                                  : QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return out;
}

}  // namespace vt::test
