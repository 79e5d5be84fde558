/*
 * Lets another process of the same user run a look-up in the running window and read the reply
 * over a local socket. On the service side a connection passes from onNewConnection() to serve(),
 * which cuts the byte stream into frames, and on to handle(), which answers one frame. The reply
 * is not sent with the execute: it is left in text19_, and a second frame asks for it, so
 * lookupViaService() must keep that order. Look-ups run on the service's own thread, and serving_
 * and deferred_ keep one from starting inside another.
 */
#include "output/lookup_service.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <cstdio>

#include "output/lookup.h"

namespace vt {

namespace {

const QString kItemText19 = QStringLiteral("Text19");
// Application "Vantrope", topic "System": "Vantrope|System" with the bar made safe for a
// file name.
const QString kSocketName = QStringLiteral("Vantrope-System");

// A folder only this user can enter: nobody else can put a socket there or reach ours.
bool privateFolder(const QString& dir) {
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link fails the S_ISDIR test below. The mask
    // 077 covers group and others: mode 0700 passes, 0750 does not.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The user id at the other end of a connected local socket.
std::optional<uid_t> peerUid(qintptr fd) {
#if defined(__linux__)
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(fd), &uid, &gid) != 0) return std::nullopt;
    return uid;
#endif
}

// A user id that cannot be read counts as a stranger's.
bool sameUser(const QLocalSocket& socket) {
    const auto uid = peerUid(socket.socketDescriptor());
    return uid && *uid == ::geteuid();
}

// A client that hung up after sending gets no answer; its request is still carried out.
void reply(QLocalSocket* socket, char type, const QByteArray& payload) {
    if (socket->state() != QLocalSocket::ConnectedState) return;
    socket->write(lookup_frame::Encode(type, payload));
    // Pushes the bytes out without waiting for the event loop, which the look-up after an Accepted
    // answer would hold up.
    socket->flush();
}

quint32 payloadLength(const QByteArray& header) {
    return qFromBigEndian<quint32>(header.constData() + 1);
}

}  // namespace

// The text "Smith" sent as an execute becomes 10 bytes: 'E', then 0 0 0 5, then the five letters.
// The header starts uninitialised, so both writes below are needed to fill it.
QByteArray lookup_frame::Encode(char type, const QByteArray& payload) {
    QByteArray frame(HeaderSize, Qt::Uninitialized);
    frame[0] = type;
    qToBigEndian<quint32>(quint32(payload.size()), frame.data() + 1);
    return frame + payload;
}

// Service and client both come here when given no path, so they meet only if they see the same
// runtime and temporary folders. An empty result means neither folder is private.
QString lookupServicePath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !privateFolder(dir)) {
        dir = QDir::tempPath() + QStringLiteral("/vantrope-%1").arg(::geteuid());
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
        // The result of mkdir() is not looked at, because the folder may exist already. This test
        // decides instead, and also turns down a folder another user made first.
        if (!privateFolder(dir)) return {};
    }
    return dir + u'/' + kSocketName;
}

// ---- The service ------------------------------------------------------------------------

LookupService::LookupService(Station& station, QObject* parent, QString path)
    : QObject(parent), station_(station), path_(std::move(path)) {
    if (path_.isEmpty()) path_ = lookupServicePath();
    // Any non-empty value turns timing on, even "0".
    timing_ = !qEnvironmentVariableIsEmpty("VANTROPE_LOOKUP_TIMING");
}

LookupService::~LookupService() {
    stop();
}

bool LookupService::isListening() const {
    return server_ && server_->isListening();
}

bool LookupService::start() {
    if (isListening()) return true;
    error_.clear();
    if (path_.isEmpty()) {
        error_ = QStringLiteral("No private folder for the look-up socket");
        return false;
    }
    if (!server_) {
        // Made once and kept: stop() only closes it, so a later start() reuses it and the signal
        // is not connected twice.
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &LookupService::onNewConnection);
    }
    // A live service answers a connection. Listening would replace its socket file (Qt
    // makes the socket aside and renames it into place), so ask first; a file left by a
    // copy that ended without closing answers nothing and is replaced.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(1000)) {
        error_ = QStringLiteral("Another copy already answers look-ups at %1").arg(path_);
        return false;
    }
    if (server_->listen(path_)) return true;
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Reached only when the probe got no answer, so the file in the way is taken for a
        // leftover, deleted, and listening tried once more.
        QLocalServer::removeServer(path_);
        if (server_->listen(path_)) return true;
    }
    error_ = server_->errorString();
    return false;
}

void LookupService::stop() {
    if (server_) server_->close();
}

void LookupService::setText19(const QString& text) {
    if (text19_ == text) return;
    text19_ = text;
    Q_EMIT text19Changed(text19_);
}

// The failed flag is not asked for, so a database failure leaves the same text here as no match
// does: "[NO MATCHES]" and a TAB.
void LookupService::execute(const QString& command) {
    setText19(lookupItemText(station_, command));
}

std::optional<QString> LookupService::request(const QString& item) const {
    // Item names are matched as DDE matches them, ignoring case.
    if (item.compare(kItemText19, Qt::CaseInsensitive) == 0) return text19_;
    // Not the same as an empty box: that is answered with a Data frame of length 0, while this
    // becomes a refusal.
    return std::nullopt;
}

void LookupService::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!sameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came in before readyRead was connected may raise no further signal, so they
        // are looked at here.
        if (socket->bytesAvailable() > 0) serve(socket);
    }
}

void LookupService::serveAll() {
    if (!server_) return;
    // deferred_ does not say which socket was put off, so all are tried. The sockets are children
    // of the server, and one without a whole frame is left as it is.
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) serve(socket);
}

void LookupService::serve(QLocalSocket* socket) {
    if (serving_) {
        // Events let through during a look-up: served when it has finished.
        deferred_ = true;
        return;
    }
    serving_ = true;
    // A client may send its execute and hang up at once: what arrived is still served.
    while (socket->bytesAvailable() >= lookup_frame::HeaderSize) {
        // Peeking leaves the header in the buffer, so an incomplete frame can be measured again
        // when more bytes arrive.
        const QByteArray header = socket->peek(lookup_frame::HeaderSize);
        const quint32 length = payloadLength(header);
        // Checked before waiting for the payload, so an oversized frame is refused on its header
        // alone.
        if (length > lookup_frame::MaxRequest) {
            reply(socket, lookup_frame::Refused, "request too long");
            socket->disconnectFromServer();
            break;
        }
        // A header with length 5 needs 10 bytes in all; with 8 there, the loop ends and the next
        // readyRead comes back to it.
        if (socket->bytesAvailable() < qint64(lookup_frame::HeaderSize) + length) break;
        socket->skip(lookup_frame::HeaderSize);
        if (!handle(socket, header[0], socket->read(length))) break;
    }
    serving_ = false;
    if (deferred_) {
        deferred_ = false;
        // Queued, so the postponed sockets are served from the event loop after this call has
        // returned. One pass covers them, however many calls were put off.
        QMetaObject::invokeMethod(this, &LookupService::serveAll, Qt::QueuedConnection);
    }
}

bool LookupService::handle(QLocalSocket* socket, char type, const QByteArray& payload) {
    QElapsedTimer clock;
    clock.start();
    // The size is passed so that a NUL inside the text does not end it.
    const QString text = QString::fromUtf8(payload.constData(), payload.size());
    const char* kind = "request";
    switch (type) {
        case lookup_frame::Execute:
            kind = "execute";
            // The client's execute succeeds before the look-up runs.
            reply(socket, lookup_frame::Accepted, {});
            // Runs to its end before serve() takes the next frame, so a Text19 request that
            // follows on this connection finds the new reply.
            execute(text);
            break;
        case lookup_frame::Request:
            if (const auto value = request(text))
                reply(socket, lookup_frame::Data, value->toUtf8());
            else
                reply(socket, lookup_frame::Refused, "no such item");
            break;
        default:
            reply(socket, lookup_frame::Refused, "unknown request");
            socket->disconnectFromServer();
            return false;
    }
    if (timing_)
        std::fprintf(stderr, "vantrope lookup-service: %s %lld us\n", kind,
                     static_cast<long long>(clock.nsecsElapsed() / 1000));
    return true;
}

// ---- The client ---------------------------------------------------------------------------

namespace {

// Blocking exchange of frames that needs no event loop. One deadline covers every wait of the
// conversation: of 60000 ms, a first exchange that takes 10000 leaves 50000 for the second.
class Conversation {
  public:
    Conversation(QLocalSocket& socket, QDeadlineTimer deadline) : s_(socket), deadline_(deadline) {}

    // Sends one frame and reads the answer; false with `error` set on any failure.
    bool exchange(char type, const QByteArray& payload, char& answerType, QByteArray& answer) {
        s_.write(lookup_frame::Encode(type, payload));
        while (s_.bytesToWrite() > 0)
            if (!s_.waitForBytesWritten(remaining())) return fail();
        while (s_.bytesAvailable() < lookup_frame::HeaderSize)
            if (!s_.waitForReadyRead(remaining())) return fail();
        const QByteArray header = s_.read(lookup_frame::HeaderSize);
        const quint32 length = payloadLength(header);
        if (length > lookup_frame::MaxReply) {
            error = QStringLiteral("The look-up reply is too long");
            return false;
        }
        while (s_.bytesAvailable() < qint64(length))
            if (!s_.waitForReadyRead(remaining())) return fail();
        answerType = header[0];
        answer = s_.read(length);
        return true;
    }

    QString error;

  private:
    // At least 1 ms, even when the time is up, so a wait is never given -1, which Qt takes as no
    // time limit.
    int remaining() const { return int(std::max<qint64>(deadline_.remainingTime(), 1)); }
    bool fail() {
        error = deadline_.hasExpired()
                    ? QStringLiteral("The running Vantrope did not answer in time")
                    : s_.errorString();
        return false;
    }
    QLocalSocket& s_;
    QDeadlineTimer deadline_;
};

}  // namespace

LookupAnswer lookupViaService(const QString& text, const QString& path, int timeoutMs) {
    LookupAnswer a;
    const QString where = path.isEmpty() ? lookupServicePath() : path;
    const QDeadlineTimer deadline(timeoutMs);
    // Stands for the returns before a connection is made. A socket file that is absent or has no
    // listener keeps this status; other connection errors change it to Failed.
    a.status = LookupAnswer::Status::NotRunning;
    a.error = QStringLiteral("Vantrope is not running: no look-up service to ask");
    if (where.isEmpty()) return a;
    QLocalSocket socket;
    socket.connectToServer(where);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        const auto e = socket.error();
        if (e != QLocalSocket::ServerNotFoundError && e != QLocalSocket::ConnectionRefusedError) {
            a.status = LookupAnswer::Status::Failed;
            a.error = socket.errorString();
        }
        return a;
    }
    a.status = LookupAnswer::Status::Failed;
    // Only this user's own program may answer: anything else could hand back addresses of
    // its own making.
    if (!sameUser(socket)) {
        a.error = QStringLiteral("The look-up socket %1 belongs to another user").arg(where);
        return a;
    }
    Conversation talk(socket, deadline);
    char type = 0;
    QByteArray answer;
    if (!talk.exchange(lookup_frame::Execute, text.toUtf8(), type, answer)) {
        a.error = talk.error;
        return a;
    }
    if (type != lookup_frame::Accepted) {
        a.error = QStringLiteral("The look-up was refused: %1").arg(QString::fromUtf8(answer));
        return a;
    }
    // The look-up runs after Accepted was sent, so its duration is mostly waited for here.
    if (!talk.exchange(lookup_frame::Request, kItemText19.toUtf8(), type, answer)) {
        a.error = talk.error;
        return a;
    }
    if (type != lookup_frame::Data) {
        a.error = QStringLiteral("Text19 was refused: %1").arg(QString::fromUtf8(answer));
        return a;
    }
    socket.disconnectFromServer();
    a.status = LookupAnswer::Status::Ok;
    a.text = QString::fromUtf8(answer.constData(), answer.size());
    a.error.clear();
    return a;
}

}  // namespace vt
