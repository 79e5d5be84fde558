#include "platform/ui.h"

namespace vt {

Answer ScriptedUi::Message(const QString& text, Buttons buttons, Icon icon) {
    said.push_back({text, buttons, icon});
    if (onMessage) onMessage(said.back());
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (!answers_.empty()) {
        const Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    if (buttons == Buttons::RetryCancel && defaultAnswer == Answer::No) return Answer::Cancel;
    return defaultAnswer;
}

QString ScriptedUi::ChooseFile(const QString& filters, const QString& folder, const QString& title) {
    fileRequests.push_back({filters, folder, title});
    if (files_.empty()) return {};
    const QString f = files_.front();
    files_.pop_front();
    return f;
}

}  // namespace vt
