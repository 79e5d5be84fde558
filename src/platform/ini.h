#pragma once

#include <QString>

namespace vt {

// The per-user settings file keeps the private-profile layout: [Section] lines and
// Key=Value lines, key names with spaces as they stand. A read returns at most 49
// characters (the size of the buffer the program reads with), except for the keys that
// hold a folder (isPathKey), which are read whole; a write keeps every other line of
// the file and creates the file when it is missing.
QString Read_Ini(const QString& section, const QString& key, const QString& file);
// NetworkPath32 and HomePath32, in any letter case.
bool isPathKey(const QString& key);
bool Write_Ini(const QString& section, const QString& key, const QString& value,
               const QString& file);

// $XDG_CONFIG_HOME/Vantrope.ini, or ~/.config/Vantrope.ini.
QString settingsFile();

}  // namespace vt
