/*
 * Plays the user from queues: each request takes the next scripted reply from the front, and an
 * empty queue gives a fallback instead of waiting.
 */
#include "platform/ui.h"

namespace vt {

Answer ScriptedUi::Message(const QString& text, Buttons buttons, Icon icon, Answer defaultButton) {
    said.push_back({text, buttons, icon, defaultButton});
    if (onMessage) onMessage(said.back());
    // Returns before the queue is touched, so a notice between two questions does not use up a
    // scripted answer.
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (!answers_.empty()) {
        const Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // A Retry/Cancel box has no No button, so a default of No becomes Cancel.
    if (buttons == Buttons::RetryCancel && defaultAnswer == Answer::No) return Answer::Cancel;
    return defaultAnswer;
}

QString ScriptedUi::ChooseFile(const QString& filters, const QString& folder,
                               const QString& title) {
    fileRequests.push_back({filters, folder, title});
    if (files_.empty()) return {};
    const QString f = files_.front();
    files_.pop_front();
    return f;
}

bool ScriptedUi::LocationDialog(const QString& initial, const std::function<bool(QString&)>& ok) {
    QString box = initial;
    while (!locationTexts.empty()) {
        box = locationTexts.front();
        locationTexts.pop_front();
        const bool accepted = ok(box);
        // Recorded after the call because `ok` takes the text by reference and may rewrite it.
        locationBoxAfterOk.push_back(box);
        if (accepted) return true;
    }
    return false;
}

Ui::CreateFormText ScriptedUi::CreateForm() {
    if (createForms.empty()) return {};
    CreateFormText f = createForms.front();
    createForms.pop_front();
    return f;
}

}  // namespace vt
