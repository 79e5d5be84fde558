#pragma once

// The program's optional parts (the window, printing, the server database, the foreign
// table readers, the CardDAV server) are shared objects loaded when a command first needs
// one, so that a command that needs none of them starts without their libraries. They
// lie in a folder found from the running executable: in the build tree beside it, once
// installed under the library folder.

#include <QString>

namespace vt {

// Loads the part named `name` (once per process; its static initialisers run then).
// nullptr when it cannot be found or loaded; `error` (when given) then says why.
void* loadModule(const char* name, QString* error = nullptr);
// The address of `symbol` in the part `name`, loading it first; nullptr as above.
void* moduleSymbol(const char* name, const char* symbol, QString* error = nullptr);

// The folder of the running executable, symbolic links resolved; empty when unknown. It
// needs no application object, which a look-up runs without.
QString programFolder();

}  // namespace vt
