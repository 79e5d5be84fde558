#pragma once

#include <QDir>
#include <QString>
#include <functional>
#include <ostream>
#include <string>

#include <QTemporaryDir>
#include <memory>

#include "platform/db_error.h"
#include "server_database.h"

namespace vt::test {

// A temporary folder that plays the office's shared network folder. On the server kind
// the database is a server database of its own: the location and the database's path are
// then its postgresql:// location, and every other file stays in the folder.
struct SharedFolder {
    explicit SharedFolder(StoreKind kind = StoreKind::File) {
        if (kind == StoreKind::Server) server = std::make_unique<ServerDatabase>();
    }
    QTemporaryDir dir;
    std::unique_ptr<ServerDatabase> server;
    QString path(const QString& name = QStringLiteral("VANTROPE.MDB")) const {
        if (server && name == QLatin1String("VANTROPE.MDB")) return server->location();
        return dir.filePath(name);
    }
    QString folder() const { return server ? server->location() : dir.path() + u'/'; }
};

// Names the store kinds in the names of parameterised tests.
inline std::string storeName(StoreKind kind) {
    return kind == StoreKind::File ? "File" : "Server";
}
inline void PrintTo(StoreKind kind, std::ostream* os) {
    *os << storeName(kind);
}
struct StoreParamName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& p) const {
        return storeName(p.param);
    }
};

// The number of the DbError that fn throws, or 0 when it throws none.
inline int ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace vt::test
