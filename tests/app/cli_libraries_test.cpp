// Which shared libraries a command loads: a command loads the window's, the server's and the
// foreign formats' libraries only when it needs them, so that a script's `lookup` or `add`
// starts in milliseconds. The dynamic loader itself lists what it loads (LD_DEBUG=files).
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "qstring_printer.h"

namespace {

struct Loaded {
    int code;
    QSet<QString> loaded;  // file names of every object loaded, without their folders
    QString err;
};

// `vantrope ARGS` with its own settings folder; with `listing`, the loader lists its objects.
Loaded run(const QTemporaryDir& dir, const QStringList& args, bool listing = true) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    e.insert(QStringLiteral("VANTROPE_USER"), QStringLiteral("TESTER"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (listing) e.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(VANTROPE_BINARY), args);
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // e.g. "  1234:\tfile=libQt6Core.so.6 [0];  needed by /usr/bin/vantrope [0]"
    static const QRegularExpression file(QStringLiteral("file=(?:.*/)?([^/ ]+) \\["));
    QSet<QString> loaded;
    for (auto it = file.globalMatch(err); it.hasNext();) loaded.insert(it.next().captured(1));
    return {p.exitCode(), loaded, err};
}

QStringList matching(const QSet<QString>& loaded, const QString& prefix) {
    QStringList found;
    for (const QString& name : loaded)
        if (name.startsWith(prefix)) found << name;
    return found;
}

TEST(CliLibraries, CommandsLoadOnlyWhatTheyNeed) {
    QTemporaryDir dir;
    const QStringList d = {QStringLiteral("--dir"), dir.path()};
    ASSERT_EQ(run(dir, QStringList{QStringLiteral("create")} + d, false).code, 0);
    ASSERT_EQ(run(dir,
                  QStringList{QStringLiteral("add")} + d +
                      QStringList{QStringLiteral("Surname=Smith"), QStringLiteral("Suburb=Leeds")},
                  false)
                  .code,
              0);

    const QStringList window = {QStringLiteral("libQt6Widgets"),
                                QStringLiteral("libQt6PrintSupport"), QStringLiteral("window.so")};
    const QStringList gui = {QStringLiteral("libQt6Gui"), QStringLiteral("libX11"),
                             QStringLiteral("libGL")};
    const QStringList server = {QStringLiteral("libpq"), QStringLiteral("postgresql.so")};
    const QStringList foreign = {QStringLiteral("libmdb"), QStringLiteral("libpx"),
                                 QStringLiteral("readers.so")};
    const QStringList carddav = {QStringLiteral("libmicrohttpd"), QStringLiteral("libsodium"),
                                 QStringLiteral("serve.so")};
    // Only a look-up through the running window talks over a socket.
    const QStringList network = {QStringLiteral("libQt6Network"), QStringLiteral("lookup.so")};
    const QString pdf = dir.path() + QStringLiteral("/1.pdf");
    struct Case {
        const char* what;
        QStringList args;
        QStringList loads;  // prefixes of names that must be loaded
        QStringList never;  // prefixes of names that must not be
    };
    const Case cases[] = {
        {"version",
         {QStringLiteral("--version")},
         {QStringLiteral("libQt6Core")},
         window + gui + server + foreign + carddav + network},
        {"help",
         {QStringLiteral("--help")},
         {},
         window + gui + server + foreign + carddav + network},
        {"lookup",
         QStringList{QStringLiteral("lookup")} + d + QStringList{QStringLiteral("Smi")},
         {QStringLiteral("libsqlite3")},
         window + gui + server + foreign + carddav + network},
        {"add",
         QStringList{QStringLiteral("add")} + d + QStringList{QStringLiteral("Surname=Jones")},
         {},
         window + gui + server + foreign + carddav + network},
        // Printing draws with Qt Gui, and needs neither the window's widgets nor a server.
        {"print",
         QStringList{QStringLiteral("print"), QStringLiteral("1")} + d +
             QStringList{QStringLiteral("--out"), pdf},
         {QStringLiteral("libQt6Gui"), QStringLiteral("print.so")},
         window + server + foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded r = run(dir, c.args);
        EXPECT_EQ(r.code, 0) << r.err.right(2000).toStdString();
        for (const QString& name : c.loads)
            EXPECT_FALSE(matching(r.loaded, name).isEmpty()) << name.toStdString();
        for (const QString& name : c.never)
            EXPECT_EQ(matching(r.loaded, name), QStringList()) << name.toStdString();
    }
}

}  // namespace
