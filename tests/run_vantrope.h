#pragma once

// `vantrope` run as a separate process, as a user or a script runs it: the settings in a
// folder of the test's own and a lock tag. Needs VANTROPE_BINARY, the program's path.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vt::test {

// What a run left: its exit code and its two streams.
struct Ran {
    int code;
    QString out, err;
};

// The environment of a run: settings under `config` (XDG_CONFIG_HOME), lock tag `user`.
inline QProcessEnvironment vantropeEnvironment(const QString& config, const QString& user) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    e.insert(QStringLiteral("VANTROPE_USER"), user);
    return e;
}

// Runs `vantrope args` to its end. A run still going after two minutes (a wait that never
// ends) is killed and reads as code -1 with "<did not finish>".
inline Ran runVantrope(const QString& config, const QStringList& args,
                       const QString& user = QStringLiteral("TESTER")) {
    QProcess p;
    p.setProcessEnvironment(vantropeEnvironment(config, user));
    p.start(QStringLiteral(VANTROPE_BINARY), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("<did not finish>")};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace vt::test
