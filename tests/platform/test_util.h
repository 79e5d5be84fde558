#pragma once

#include <QDir>
#include <QString>
#include <functional>

#include <QTemporaryDir>
#include "platform/db_error.h"

namespace vt::test {

// A temporary folder that plays the office's shared network folder.
struct SharedFolder {
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("VANTROPE.MDB")) const {
        return dir.filePath(name);
    }
    QString folder() const { return dir.path() + u'/'; }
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
