/*
 * Keeps the server's accounts in a text file and checks names and passwords against it. readUsers
 * turns the file into a map, writeUser rebuilds the file with one entry changed, and both must
 * agree on the colon-separated line format. UserCheck holds the map in memory and reloads it when
 * the file's modification time differs from the one it noted. Its set of passed digests lets
 * repeated requests skip the slow Argon2id check until the next successful load.
 */
#include "app/serve/users.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vt {

namespace {

bool sodiumReady() {
    // sodium_init returns 1 when it has already run and -1 on failure, so 0 and above mean ready;
    // the static keeps the result of a single call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

// A colon must stay out, since it separates the file's fields, and so must #, which starts a
// comment line there.
bool validUserName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (const QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-' ||
                        c == u'@';
        if (!ok) return false;
    }
    return name != QLatin1String(".") && name != QLatin1String("..");
}

QByteArray hashPassword(const QByteArray& password) {
    if (!sodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.constData(), size_t(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    // The string is null-terminated and carries its own salt and cost limits, so passwordMatches
    // needs nothing else to verify it.
    return QByteArray(out);
}

bool passwordMatches(const QByteArray& hash, const QByteArray& password) {
    if (!sodiumReady() || hash.isEmpty()) return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    size_t(password.size())) == 0;
}

std::optional<QHash<QString, ServeUser>> readUsers(const QString& file, QString& problem) {
    QFile f(file);
    QHash<QString, ServeUser> users;
    if (!f.exists()) return users;
    if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("Cannot read the users file %1").arg(file);
        return std::nullopt;
    }
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> parts = line.split(':');
        // A malformed line is dropped and the remaining lines still load.
        if (parts.size() < 2 || !validUserName(QString::fromUtf8(parts[0]))) continue;
        ServeUser u;
        u.hash = parts[1];
        u.readOnly = parts.size() > 2 && parts[2] == "readonly";
        users.insert(QString::fromUtf8(parts[0]), u);
    }
    return users;
}

bool writeUser(const QString& file, const QString& user, const QByteArray& hash, bool readOnly,
               QString& problem) {
    QByteArray out;
    bool replaced = false;
    QFile old(file);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("Cannot read the users file %1").arg(file);
            return false;
        }
        while (!old.atEnd()) {
            QByteArray line = old.readLine();
            // Without this, a new entry would be joined to an unterminated last line.
            if (!line.endsWith('\n')) line += '\n';
            if (line.split(':').value(0) == user.toUtf8()) {
                // Later duplicates are dropped, because readUsers keeps the last line of a name
                // and would prefer them to the new entry.
                if (replaced) continue;
                line = user.toUtf8() + ':' + hash + (readOnly ? ":readonly" : "") + '\n';
                replaced = true;
            }
            out += line;
        }
    }
    if (!replaced) out += user.toUtf8() + ':' + hash + (readOnly ? ":readonly" : "") + '\n';
    QSaveFile f(file);
    // Permissions are narrowed before the hashes are written, and the old file stays in place
    // until commit succeeds.
    if (!f.open(QIODevice::WriteOnly) ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(out) != out.size() || !f.commit()) {
        problem = QStringLiteral("Cannot write the users file %1").arg(file);
        return false;
    }
    return true;
}

UserCheck::UserCheck(QString file) : file_(std::move(file)) {
    key_.resize(32);
    if (sodiumReady()) randombytes_buf(key_.data(), size_t(key_.size()));
}

bool UserCheck::Load(QString& problem) {
    auto users = readUsers(file_, problem);
    if (!users) return false;
    users_ = *users;
    passed_.clear();
    loadedAt_ = QFileInfo(file_).lastModified();
    return true;
}

std::optional<ServeUser> UserCheck::Check(const QString& user, const QByteArray& password) {
    if (QFileInfo(file_).lastModified() != loadedAt_) {
        QString problem;
        Load(problem);  // a file that cannot be read now lets nobody in
        // A failed load leaves loadedAt_ as it was, so later calls try again.
        if (!problem.isEmpty()) users_.clear();
    }
    const auto it = users_.constFind(user);
    if (it == users_.constEnd()) return std::nullopt;
    QByteArray digest(crypto_generichash_BYTES, '\0');
    // The stored hash is part of the digest, so a pass counts only for the entry it was checked
    // against; the zero bytes keep name, password and hash apart.
    const QByteArray pair = user.toUtf8() + '\0' + password + '\0' + it->hash;
    crypto_generichash(
        reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()),
        reinterpret_cast<const unsigned char*>(pair.constData()), size_t(pair.size()),
        reinterpret_cast<const unsigned char*>(key_.constData()), size_t(key_.size()));
    if (passed_.contains(digest)) return *it;
    if (!passwordMatches(it->hash, password)) return std::nullopt;
    // Only successes are kept, so a wrong password costs a full Argon2id run each time.
    passed_.insert(digest);
    return *it;
}

}  // namespace vt
