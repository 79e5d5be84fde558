#pragma once

#include <QString>

namespace vt {

// Gives a control the name the forms, tests and tooltips find it by, and hands it back.
template <class W>
W* named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace vt
