#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// `serve` and `passwd`: whether `word` names one of them, and running it.
bool isServeCommand(const QString& word);
int runServeCli(const QStringList& arguments);

}  // namespace vt
