#pragma once

// The users of the server: a file of "USER:HASH" lines, ":readonly" after the hash for a
// user who may only read. HASH is an Argon2id string, so the file holds no password.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace vt {

struct ServeUser {
    QByteArray hash;
    bool readOnly = false;
};

// A user name the server can put into a URL and a lock tag as it is.
bool validUserName(const QString& name);

QByteArray hashPassword(const QByteArray& password);  // empty when hashing failed
bool passwordMatches(const QByteArray& hash, const QByteArray& password);

// Reads the file; nullopt (with the reason in `problem`) when it cannot be read.
std::optional<QHash<QString, ServeUser>> readUsers(const QString& file, QString& problem);
// Adds or changes one user and writes the whole file anew, readable by its owner only.
bool writeUser(const QString& file, const QString& user, const QByteArray& hash, bool readOnly,
               QString& problem);

// Checks Basic credentials against the file, read again when it changed. A pair that
// passed once is remembered by a keyed digest only, so a client's every request does not
// cost a password hash.
class UserCheck {
  public:
    explicit UserCheck(QString file);
    // The user's entry when the name and password match.
    std::optional<ServeUser> Check(const QString& user, const QByteArray& password);
    bool Load(QString& problem);

  private:
    QString file_;
    QDateTime loadedAt_;
    QHash<QString, ServeUser> users_;
    QSet<QByteArray> passed_;
    QByteArray key_;
};

}  // namespace vt
