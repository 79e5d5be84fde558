#pragma once

#include <QString>

namespace vt {

// The per-user settings file keeps the private-profile layout: [Section] lines and
// Key=Value lines, key names with spaces as they stand. A read returns at most 49
// characters (the size of the buffer the program reads with); a write keeps every other
// line of the file and creates the file when it is missing.
QString Read_Ini(const QString& section, const QString& key, const QString& file);
bool Write_Ini(const QString& section, const QString& key, const QString& value,
               const QString& file);

// $XDG_CONFIG_HOME/Vantrope.ini, or ~/.config/Vantrope.ini.
QString Settings_File();

}  // namespace vt
