#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace vt::test {

// A temporary folder that plays the office's shared network folder.
struct SharedFolder {
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("VANTROPE.MDB")) const {
        return dir.filePath(name);
    }
    QString folder() const { return dir.path() + u'/'; }
};

}  // namespace vt::test
