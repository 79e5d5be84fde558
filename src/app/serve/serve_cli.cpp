/*
 * Turns the words of the two commands into options, and their failures into exit statuses.
 * runServeCli prints the help itself or hands one of two handlers to runCliCommand. cliPasswd
 * reads a password twice, hashes it and writes the user's entry; cliServe opens the database,
 * wraps it in a Book and stays inside runServer until that returns. Both check the words they
 * parse before they read input or open anything, but the form of the --listen value is checked
 * later, by runServer.
 */
#include "app/serve/serve_cli.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/cli.h"
#include "app/serve/dav.h"
#include "app/serve/server.h"
#include "app/serve/users.h"
#include "platform/db_error.h"

namespace vt {

namespace {

const char* kServeUsage =
    "usage: vantrope serve [--dir DIR] --users FILE [--listen ADDRESS:PORT]\n"
    "                      [--tls-cert FILE --tls-key FILE] [--insecure-http]\n"
    "                      [--max-connections N]\n"
    "\n"
    "A CardDAV server over the database of DIR (a folder or a postgresql:// location), as the\n"
    "address book /addressbooks/USER/office/, until SIGINT or SIGTERM.\n"
    "\n"
    "  --dir DIR              folder of VANTROPE.MDB (default: NetworkPath32 of Vantrope.ini)\n"
    "  --users FILE           the users who may log in (made by vantrope passwd)\n"
    "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:5232; port 0: any free one)\n"
    "  --tls-cert FILE        the certificate (PEM) for HTTPS, with --tls-key\n"
    "  --tls-key FILE         its private key (PEM)\n"
    "  --insecure-http        allow plain HTTP on an address other than the loopback\n"
    "  --max-connections N    connections served at once (default 64)\n"
    "\n"
    "exit status: 0 stopped by a signal; 1 could not start (the reason on stderr); 2 a wrong\n"
    "command line\n";

const char* kPasswdUsage =
    "usage: vantrope passwd --users FILE USER [--readonly]\n"
    "\n"
    "Adds USER to the users file of vantrope serve, or changes USER's password. The password\n"
    "is read twice from standard input (from the terminal without echo) and stored as an\n"
    "Argon2id hash, never in clear.\n"
    "\n"
    "  --users FILE           the users file (made when missing)\n"
    "  --readonly             the user may only read (writes answer 403)\n"
    "\n"
    "exit status: 0 stored; 1 refused (the passwords differ or are empty; the reason on\n"
    "stderr); 2 a wrong command line\n";

// One line of standard input; from a terminal without echo.
bool readSecretLine(const char* prompt, QByteArray& into) {
    // With a pipe or a file as standard input there is no prompt and no change of terminal
    // settings, so a script can feed the two lines directly.
    const bool terminal = isatty(0) != 0;
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(0, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed ahead, so nothing typed while echo was still on
        // becomes part of the password.
        tcsetattr(0, TCSAFLUSH, &quiet);
    }
    std::string line;
    // Input that ends before any character is read fails; an empty line succeeds, and a last line
    // without a newline still counts.
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal) {
        // Runs whether or not a line came, or the shell would be left without echo. The newline is
        // printed because the user's Enter was not echoed.
        tcsetattr(0, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    into = QByteArray::fromStdString(line);
    // getline leaves the carriage return of a CRLF line ending: "abc\r" becomes "abc".
    if (into.endsWith('\r')) into.chop(1);
    return ok;
}

int cliPasswd(CliContext& c) {
    const QString usage = QStringLiteral("passwd takes --users FILE USER [--readonly]");
    QString file, user;
    bool readOnly = false;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        // An option in last place, without its value, fails this test and ends in the usage error,
        // because the name branch refuses a leading dash. A second name ends there too. The
        // arguments must not include the command word, which would be taken for the user.
        if (a == QLatin1String("--users") && i + 1 < c.args.size())
            file = c.args[++i];
        else if (a == QLatin1String("--readonly"))
            readOnly = true;
        else if (user.isEmpty() && !a.startsWith(u'-'))
            user = a;
        else
            return CliContext::Usage(usage);
    }
    if (file.isEmpty() || user.isEmpty()) return CliContext::Usage(usage);
    // Checked before the prompts, so a refused name costs nobody the typing.
    if (!validUserName(user))
        return CliContext::Usage(
            QStringLiteral("a user name holds letters, digits and . _ - @ only"));
    QByteArray first, second;
    if (!readSecretLine("Password: ", first) || !readSecretLine("Again: ", second)) {
        CliContext::Err(QStringLiteral("The password was not given twice."));
        return 1;
    }
    if (first != second) {
        CliContext::Err(QStringLiteral("The two passwords differ; nothing was changed."));
        return 1;
    }
    // Two empty lines compare equal and so reach this point.
    if (first.isEmpty()) {
        CliContext::Err(QStringLiteral("An empty password is not accepted."));
        return 1;
    }
    const QByteArray hash = hashPassword(first);
    first.fill('\0');
    second.fill('\0');
    QString problem;
    // An empty hash means hashing failed; writeUser is then not called and `problem` stays empty,
    // which is how the message below is chosen.
    if (hash.isEmpty() || !writeUser(file, user, hash, readOnly, problem)) {
        CliContext::Err(problem.isEmpty() ? QStringLiteral("The password could not be hashed.")
                                          : problem);
        return 1;
    }
    return 0;
}

int cliServe(CliContext& c) {
    ServeOptions o;
    const QString usage = QStringLiteral(
        "serve takes [--listen ADDRESS:PORT] [--users FILE] [--tls-cert FILE --tls-key FILE] "
        "[--insecure-http] [--max-connections N]");
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        const bool more = i + 1 < c.args.size();
        if (a == QLatin1String("--listen") && more) {
            o.listen = c.args[++i];
        } else if (a == QLatin1String("--users") && more) {
            o.usersFile = c.args[++i];
        } else if (a == QLatin1String("--tls-cert") && more) {
            o.tlsCert = c.args[++i];
        } else if (a == QLatin1String("--tls-key") && more) {
            o.tlsKey = c.args[++i];
        } else if (a == QLatin1String("--insecure-http")) {
            o.insecureHttp = true;
        } else if (a == QLatin1String("--max-connections") && more) {
            bool ok = false;
            // toInt gives 0 for text that is no number; zero and negative limits are refused with
            // it.
            o.maxConnections = c.args[++i].toInt(&ok);
            if (!ok || o.maxConnections < 1) return CliContext::Usage(usage);
        } else {
            return CliContext::Usage(usage);
        }
    }
    // True when just one of the two is given; neither (plain HTTP) and both (HTTPS) pass.
    if (o.tlsCert.isEmpty() != o.tlsKey.isEmpty())
        return CliContext::Usage(QStringLiteral("--tls-cert and --tls-key go together"));
    if (o.usersFile.isEmpty())
        return CliContext::Usage(QStringLiteral("serve needs --users FILE (see passwd)"));
    if (!c.OpenDatabase()) return 1;
    // From here the program's messages are answers to requests, not lines on stderr.
    c.ui.onMessage = {};
    c.ui.said.clear();
    dav::Book book(c.station);
    QString problem;
    const int status = runServer(o, book, problem);
    if (!problem.isEmpty()) {
        // Status 2 is how runServer reports a bad --listen value, so it is shown as a usage error;
        // other problems are printed and keep their status.
        if (status == 2) return CliContext::Usage(problem);
        CliContext::Err(problem);
    }
    return status;
}

}  // namespace

bool isServeCommand(const QString& word) {
    return word == QLatin1String("serve") || word == QLatin1String("passwd");
}

int runServeCli(const QStringList& arguments) {
    // Help wins wherever it stands, even where an option expects its value, as in `serve --users
    // --help`.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::fputs(arguments.front() == QLatin1String("serve") ? kServeUsage : kPasswdUsage,
                   stdout);
        return 0;
    }
    // Needs a non-empty list whose first word has passed isServeCommand: any first word other than
    // `serve` runs cliPasswd.
    return runCliCommand(arguments,
                         arguments.front() == QLatin1String("serve") ? cliServe : cliPasswd);
}

}  // namespace vt
