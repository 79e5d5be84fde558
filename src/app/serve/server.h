#pragma once

// `vantrope serve`: the HTTP side of the CardDAV server (libmicrohttpd), with the users'
// logins, the limits and the request log, until SIGINT or SIGTERM.

#include <sys/socket.h>

#include <QString>

namespace vt {

namespace dav {
class Book;
}

struct ServeOptions {
    QString listen = QStringLiteral("127.0.0.1:5232");
    QString usersFile;
    QString tlsCert, tlsKey;
    bool insecureHttp = false;
    int maxConnections = 64;
};

// "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) as a socket address; `loopback` says whether
// it is this machine's own.
bool parseListen(const QString& text, sockaddr_storage& into, socklen_t& size, bool& loopback);

// Serves until SIGINT or SIGTERM, requests in hand finishing first; prints "Serving URL"
// on stdout once it listens. The exit status, with `problem` said when it is not 0.
int runServer(const ServeOptions& options, dav::Book& book, QString& problem);

}  // namespace vt
