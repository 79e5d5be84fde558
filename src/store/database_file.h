#pragma once

// The open database's own files (VANTROPE.MDB and the journals beside it): no import reads
// them and no output is written over them, whatever name or link leads there.

#include <QString>

namespace vt {

class Station;

inline const QString kUnableToOpenFileMessage =
    QStringLiteral("Unable To Open File Or Invalid File Name");

// Whether `path` names the open database or one of its journal files: by name, with links,
// "." and ".." resolved, or as the same file under another name (a hard link).
bool namesOpenDatabase(const Station& station, const QString& path);

// Whether the open descriptor `fd` is the open database or one of its journal files.
bool isOpenDatabase(const Station& station, int fd);

// What an output file's path (an export, a mail-merge file, a printed PDF) leads to. Never
// the open database or its journals; an existing file only when it is a plain file (links
// followed) that can be read; a new name not through a link to nowhere. Nothing is opened
// that could keep the caller waiting (a pipe, a device).
enum class OutputPath { New, Existing, Unusable, NoFolder };
OutputPath outputPath(const Station& station, const QString& path);

}  // namespace vt
