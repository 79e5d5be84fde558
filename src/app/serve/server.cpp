/*
 * Answers HTTP requests through libmicrohttpd: it limits bodies, checks passwords and passes the
 * rest to the Book. runServer starts the daemon and then sleeps until a signal, while the daemon's
 * thread calls onRequest. Server::Handle runs several times for one request, with a Pending kept
 * in between: once for the headers, once for each piece of body, and once to answer. A failed
 * login suspends the connection; the Resumer thread wakes it after the delay, and the next call
 * sends the 401. Suspended connections must be resumed before the daemon is stopped.
 */
#include "app/serve/server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "app/serve/dav.h"
#include "app/serve/users.h"

namespace vt {

namespace {

constexpr qsizetype kMaxBody = 1024 * 1024;
// A multiget names every card a client fetches (about 50 bytes each): a first sync of a
// 100,000-record book sends some 5 MB. Only a user who has logged in may send that much.
constexpr qsizetype kMaxReportBody = 64 * 1024 * 1024;

// One request as it arrives: its body, and what was decided before it was read.
struct Pending {
    // Started at the headers, so the logged time includes receiving the body and any login delay.
    QElapsedTimer clock;
    QByteArray body;
    qsizetype limit = kMaxBody;
    // Once set it stays set, and the rest of the body is dropped as it arrives.
    bool tooLarge = false;
    bool delayed = false;  // a failed login waiting out its delay
};

// Failed logins per client address; each one doubles the wait before the next answer.
class LoginDelays {
  public:
    // The count stops at 8: the first failure waits 250 ms, the second 500 ms, the third 1 s, and
    // the eighth and later ones 250 << 7 = 32,000 ms.
    std::chrono::milliseconds Failed(const QString& address) {
        int& n = failures_[address];
        n = std::min(n + 1, 8);
        return std::chrono::milliseconds(250LL << (n - 1));
    }
    // One successful login forgets the address's failures, so its next failure waits 250 ms again.
    void Passed(const QString& address) { failures_.remove(address); }

  private:
    QHash<QString, int> failures_;
};

// Resumes suspended connections when their time is up.
class Resumer {
  public:
    Resumer() : thread_([this] { Run(); }) {}
    ~Resumer() {
        {
            // The flag is set under the mutex so that Run cannot check it, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // The connection must already be suspended when it is handed over, as it may be resumed at
    // once.
    void At(std::chrono::steady_clock::time_point when, MHD_Connection* c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            due_.emplace(when, c);
        }
        // Wakes the thread even if it is sleeping towards a later time, since the new entry may be
        // due sooner.
        wake_.notify_all();
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Looked at before the queue, so stopping cuts the delays short: the connections still
            // waiting are resumed at once and none stays suspended.
            if (stopping_) {
                for (auto& [when, c] : due_) MHD_resume_connection(c);
                due_.clear();
                return;
            }
            // Both waits go back to the top of the loop, which looks at everything again; a
            // spurious wake or a new earliest entry therefore needs no special handling.
            if (due_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto first = due_.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, first->first);
                continue;
            }
            MHD_resume_connection(first->second);
            due_.erase(first);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by time, so begin() is the next one due; a multimap because two connections may fall
    // due at the same instant.
    std::multimap<std::chrono::steady_clock::time_point, MHD_Connection*> due_;
    bool stopping_ = false;
    // Declared last because members are built in order: Run uses the mutex, the condition, the
    // queue and the flag as soon as the thread starts.
    std::thread thread_;
};

struct Server {
    const ServeOptions& options;
    dav::Book& book;
    UserCheck users;
    LoginDelays delays;
    // Empty until runServer has blocked the signals, because making a Resumer starts its thread.
    std::unique_ptr<Resumer> resumer;

    Server(const ServeOptions& o, dav::Book& b) : options(o), book(b), users(o.usersFile) {}

    static QString ClientAddress(MHD_Connection* c) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        // Clients whose address is unknown share the name "?", and with it one count of failed
        // logins.
        if (!info || !info->client_addr) return QStringLiteral("?");
        char text[INET6_ADDRSTRLEN] = {};
        const sockaddr* a = info->client_addr;
        if (a->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text,
                      sizeof text);
        else if (a->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text,
                      sizeof text);
        return QString::fromLatin1(text);
    }

    // One line per request: never a password, a header's value or a card.
    static void Log(const QString& address, const QString& user, const char* method,
                    const char* url, int status, const Pending* p) {
        const QByteArray line =
            QStringLiteral("%1 %2 %3 %4 %5 %6 %7ms\n")
                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), address,
                     user.isEmpty() ? QStringLiteral("-") : user, QString::fromLatin1(method),
                     QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(url), "/@:")))
                .arg(status)
                .arg(p ? p->clock.elapsed() : 0)
                .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }

    MHD_Result Send(MHD_Connection* c, dav::Response r, const QString& user, const char* method,
                    const char* url, const Pending* p) {
        // The body is handed over, not copied: a whole book's listing runs to megabytes.
        auto* body = new QByteArray(std::move(r.body));
        // The response points into the QByteArray on the heap, and the callback deletes that when
        // libmicrohttpd is done with the response. The array must not be changed or freed here
        // after this call.
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            size_t(body->size()), body->data(),
            [](void* held) { delete static_cast<QByteArray*>(held); }, body);
        MHD_add_response_header(response, "DAV", "1, 3, addressbook");
        for (const auto& [name, value] : r.headers)
            MHD_add_response_header(response, name.constData(), value.constData());
        // Added here so that each 401, delayed or not, carries the challenge that makes a client
        // ask for or send its credentials.
        if (r.status == 401)
            MHD_add_response_header(response, "WWW-Authenticate",
                                    "Basic realm=\"Vantrope\", charset=\"UTF-8\"");
        const MHD_Result queued = MHD_queue_response(c, unsigned(r.status), response);
        // Gives up only this function's reference; a queued response lives on until it has been
        // sent.
        MHD_destroy_response(response);
        Log(ClientAddress(c), user, method, url, r.status, p);
        return queued;
    }

    static dav::Response Status(int status, const QByteArray& text = {}) {
        dav::Response r;
        r.status = status;
        if (!text.isEmpty()) {
            r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
            r.body = text + '\n';
        }
        return r;
    }

    static dav::Response TooLarge(const Pending& p) {
        // The limit has just two values, so being above kMaxBody means the larger one was granted.
        return Status(413, p.limit > kMaxBody ? "The request is larger than 64 MiB."
                                              : "The request is larger than 1 MiB.");
    }

    // Whether the request carries a user's right password (checked before its body is read).
    bool Authenticated(MHD_Connection* c) {
        char* password = nullptr;
        // The name is null when the request has no usable Basic credentials, and the result is
        // then false.
        char* name = MHD_basic_auth_get_username_password(c, &password);
        bool ok = false;
        if (name && password)
            ok = users.Check(QString::fromUtf8(name), QByteArray(password)).has_value();
        if (password) {
            sodium_memzero(password, std::strlen(password));
            MHD_free(password);
        }
        if (name) MHD_free(name);
        return ok;
    }

    MHD_Result Handle(MHD_Connection* c, const char* url, const char* method, const char* upload,
                      size_t* uploadSize, void** state) {
        auto* p = static_cast<Pending*>(*state);
        // First call, with headers only. Returning MHD_YES without queueing a response asks for
        // the body.
        if (!p) {
            p = new Pending;
            p->clock.start();
            *state = p;
            const char* length =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // A missing or unreadable length counts as 0, so such a request keeps the 1 MiB limit;
            // the pieces are counted as they arrive in any case.
            const long long declared = length ? QByteArray(length).toLongLong() : 0;
            // The password is checked last, so the costly hash is spent here only on a REPORT that
            // declares more than 1 MiB. A 5 MB multiget with a right password gets the 64 MiB
            // limit; without one it stays at 1 MiB.
            if (declared > kMaxBody && QByteArray(method) == "REPORT" && Authenticated(c))
                p->limit = kMaxReportBody;
            // A body a little over the limit is read and dropped, so the client hears the
            // answer instead of a connection cut while it sends; a huge one is not read.
            if (declared > 16 * kMaxBody && declared > p->limit)
                return Send(c, TooLarge(*p), {}, method, url, p);
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            // The flag is tested too, or a small later piece could still fit and be appended after
            // a gap. Setting the size to 0 below tells libmicrohttpd that the piece was consumed.
            if (!p->tooLarge && p->body.size() + qsizetype(*uploadSize) <= p->limit)
                p->body.append(upload, qsizetype(*uploadSize));
            else
                p->tooLarge = true;
            *uploadSize = 0;
            return MHD_YES;
        }
        if (p->tooLarge) return Send(c, TooLarge(*p), {}, method, url, p);
        // Reached when the Resumer has woken the connection: this call sends the answer held back
        // below, without checking the password again.
        if (p->delayed) return Send(c, Status(401), {}, method, url, p);

        const QByteArray m(method);
        const QString path = QString::fromUtf8(url);
        // Answered without a login, like the redirect below, so a client can find the server
        // before it has sent credentials.
        if (m == "OPTIONS") {
            dav::Response r = Status(200);
            r.headers.emplace_back("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, REPORT");
            return Send(c, r, {}, method, url, p);
        }
        if (path == QLatin1String("/.well-known/carddav") ||
            path == QLatin1String("/.well-known/carddav/")) {
            dav::Response r = Status(301);
            r.headers.emplace_back("Location", "/");
            return Send(c, r, {}, method, url, p);
        }
        if (dav::unsafePath(path)) return Send(c, Status(400, "Bad path."), {}, method, url, p);

        char* password = nullptr;
        char* name = MHD_basic_auth_get_username_password(c, &password);
        const QString user = name ? QString::fromUtf8(name) : QString();
        const QByteArray secret = password ? QByteArray(password) : QByteArray();
        if (password) {
            sodium_memzero(password, std::strlen(password));
            MHD_free(password);
        }
        if (name) MHD_free(name);
        // No credentials at all is not a failed login: the challenge goes out at once and nothing
        // is counted.
        if (!name) return Send(c, Status(401), {}, method, url, p);
        const QString address = ClientAddress(c);
        const auto entry = users.Check(user, secret);
        if (!entry) {
            // The answer waits; the connection is set aside so others are served meanwhile.
            p->delayed = true;
            // Suspending comes before At, because the other thread may resume the connection as
            // soon as it is queued. MHD_YES without a response is right here: Handle is called
            // again after the resume.
            MHD_suspend_connection(c);
            resumer->At(std::chrono::steady_clock::now() + delays.Failed(address), c);
            return MHD_YES;
        }
        delays.Passed(address);

        dav::Request q;
        q.method = m;
        q.path = path;
        q.body = p->body;
        q.user = user;
        q.readOnly = entry->readOnly;
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* into, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
                // Names are lowered because Request::Header looks them up that way. When a header
                // is repeated, the last value replaces the earlier ones.
                static_cast<dav::Request*>(into)->headers.insert(QByteArray(key).toLower(),
                                                                 QByteArray(value));
                return MHD_YES;
            },
            &q);
        return Send(c, book.Handle(q), user, method, url, p);
    }
};

MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                     const char* /*version*/, const char* upload, size_t* uploadSize,
                     void** state) {
    return static_cast<Server*>(cls)->Handle(c, url, method, upload, uploadSize, state);
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    // Called when a request ends, however it ends, so a Pending is freed even if the client hung
    // up halfway.
    delete static_cast<Pending*>(*state);
    *state = nullptr;
}

}  // namespace

bool parseListen(const QString& text, sockaddr_storage& into, socklen_t& size, bool& loopback) {
    const int colon = int(text.lastIndexOf(u':'));
    // Refuses text without a colon and text with nothing before it, such as ":5232". The last
    // colon is the one that counts, so "[::1]:5232" splits into "[::1]" and 5232.
    if (colon <= 0) return false;
    QString host = text.left(colon);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535) return false;
    if (host == QLatin1String("localhost")) host = QStringLiteral("127.0.0.1");
    into = {};
    // IPv6 needs its brackets: "::1:5232" gives the host "::1", which the IPv4 branch below then
    // refuses.
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&into);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        if (inet_pton(AF_INET6, host.mid(1, host.size() - 2).toLatin1().constData(),
                      &a->sin6_addr) != 1)
            return false;
        loopback = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
        size = sizeof(sockaddr_in6);
        return true;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&into);
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.toLatin1().constData(), &a->sin_addr) != 1) return false;
    loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    size = sizeof(sockaddr_in);
    return true;
}

int runServer(const ServeOptions& options, dav::Book& book, QString& problem) {
    sockaddr_storage address;
    socklen_t addressSize = 0;
    bool loopback = false;
    if (!parseListen(options.listen, address, addressSize, loopback)) {
        problem = QStringLiteral("--listen needs ADDRESS:PORT, not %1").arg(options.listen);
        return 2;
    }
    const bool tls = !options.tlsCert.isEmpty();
    // Plain HTTP off the loopback needs the explicit option; this is settled before any file is
    // read or socket opened.
    if (!loopback && !tls && !options.insecureHttp) {
        problem = QStringLiteral(
                      "Serving %1 without TLS would send passwords in clear: give --tls-cert and "
                      "--tls-key, or --insecure-http")
                      .arg(options.listen);
        return 1;
    }
    Server server(options, book);
    // An unreadable users file stops the start before anything listens.
    if (!server.users.Load(problem)) return 1;
    QByteArray cert, key;
    if (tls) {
        QFile c(options.tlsCert), k(options.tlsKey);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("Cannot read the TLS certificate or key");
            return 1;
        }
        cert = c.readAll();
        key = k.readAll();
    }
    // The signals are taken here, by this thread alone; the server's threads inherit
    // the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Ready before the daemon starts, since the very first request may fail its login and need it.
    server.resumer = std::make_unique<Resumer>();

    // One polling thread runs all the handlers, so the login counts need no lock, and one request
    // is handled at a time. The inter-thread channel lets a resume from the Resumer's thread wake
    // the polling thread.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    // Numbers and the callback go in the second field, data pointers in the third. The socket
    // address given here decides where to listen, so the port passed to MHD_start_daemon is 0.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_CONNECTION_LIMIT, options.maxConnections, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, 120, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&onCompleted), nullptr},
    };
    if (tls) {
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, cert.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key.data()});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    MHD_Daemon* daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, &server,
                                          MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!daemon) {
        server.resumer.reset();
        problem = QStringLiteral("Cannot listen on %1").arg(options.listen);
        return 1;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const int port = info ? int(info->port) : 0;
    const QString host = options.listen.left(options.listen.lastIndexOf(u':'));
    const QByteArray ready = QStringLiteral("Serving %1://%2:%3/\n")
                                 .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                                 .arg(port)
                                 .toUtf8();
    std::fwrite(ready.constData(), 1, size_t(ready.size()), stdout);
    // Flushed because stdout is buffered when it is a pipe, and a program waiting for this line
    // would otherwise not see it.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    // The request in hand finishes first: the server's thread runs it to the end.
    MHD_quiesce_daemon(daemon);
    // Before the stop, because libmicrohttpd requires suspended connections to be resumed before
    // MHD_stop_daemon; destroying the Resumer does that and joins its thread.
    server.resumer.reset();
    MHD_stop_daemon(daemon);
    return 0;
}

}  // namespace vt
