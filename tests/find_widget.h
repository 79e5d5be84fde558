#pragma once

// Finds a control of a window by its object name, the name the program gives it.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace vt::test {

// The child of `window` called `name`, of type T. A missing or differently typed control
// stops the test at once with its name, rather than crashing on a null pointer later.
template <typename T>
T* widget(const QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found) qFatal("no control %s of the expected type", qPrintable(name));
    return found;
}

}  // namespace vt::test
