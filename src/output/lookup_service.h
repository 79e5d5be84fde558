#pragma once

// The look-up service of the running window, and its client.
//
// A macro or the command line reaches the window through a local socket that only this
// user can open (the socket file is user-only and both ends check the other's user id).
// The conversation names application "Vantrope", topic "System"; it has two requests:
//
//   execute(text)   run the look-up for `text`, taken exactly as sent; answered
//                   "accepted" before the look-up runs; the reply goes into Text19
//   request(item)   the text of the item; the only item is "Text19"
//
// Every message is one frame: a type byte, the payload length as 4 bytes big-endian, and
// the payload in UTF-8, so any text (tabs, ESC, line ends, NUL) passes unchanged.
//
//   client -> service   'E' execute text      'R' item name
//   service -> client   'A' accepted (empty)  'D' item text   'N' refused, with a reason

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vt {

class Station;

namespace lookup_frame {
inline constexpr char Execute = 'E', Request = 'R', Accepted = 'A', Data = 'D', Refused = 'N';
inline constexpr int HeaderSize = 5;
// Largest text a client may send; anything longer is refused and the connection closed.
inline constexpr quint32 MaxRequest = 1u << 20;
// Largest reply a client takes (every record of a large file fits).
inline constexpr quint32 MaxReply = 1u << 30;
QByteArray Encode(char type, const QByteArray& payload);
}  // namespace lookup_frame

// Where this user's service listens: "Vantrope-System" in the user's runtime folder.
QString lookupServicePath();

// The service: created by the window at start-up, owned by it, and served on its thread
// from its event loop, one request at a time.
class LookupService : public QObject {
    Q_OBJECT
  public:
    // `path` empty: lookupServicePath().
    explicit LookupService(Station& station, QObject* parent = nullptr, QString path = {});
    ~LookupService() override;

    // Starts listening. False, with errorString(), when the socket cannot be made or a
    // live service of this user already answers there. A socket file left by a copy that
    // ended without closing is replaced.
    bool start();
    void stop();
    bool isListening() const;
    QString errorString() const { return error_; }
    const QString& path() const { return path_; }

    // The hidden reply box Text19: "DDE/Text19" until the first look-up. The window
    // empties it (setText19({})) when it blanks the record fields.
    const QString& text19() const { return text19_; }
    void setText19(const QString& text);

    // The execute request as the socket delivers it: Text19 = look-up reply + TAB.
    void execute(const QString& command);
    // The request of an item: Text19's text, or nullopt for an unknown item.
    std::optional<QString> request(const QString& item) const;

  Q_SIGNALS:
    void text19Changed(const QString& text);

  private:
    void onNewConnection();
    void serveAll();
    void serve(QLocalSocket* socket);
    // Answers one frame; false when the connection is to be dropped.
    bool handle(QLocalSocket* socket, char type, const QByteArray& payload);

    Station& station_;
    QString path_;
    QLocalServer* server_ = nullptr;
    QString error_;
    QString text19_ = QStringLiteral("DDE/Text19");
    bool serving_ = false;
    bool deferred_ = false;
    bool timing_ = false;  // VANTROPE_LOOKUP_TIMING: log each request's own time to stderr
};

// The client: execute(text), then request Text19. `path` empty: lookupServicePath().
struct LookupAnswer {
    enum class Status { Ok, NotRunning, Failed };
    Status status = Status::Failed;
    QString text;   // Text19 when Ok
    QString error;  // what went wrong otherwise
};
LookupAnswer lookupViaService(const QString& text, const QString& path = {}, int timeoutMs = 60000);

}  // namespace vt
