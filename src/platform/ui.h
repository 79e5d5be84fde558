#pragma once

#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <vector>

namespace vt {

// Every message box of the program carries the title "Vantrope".
inline const QString kMessageTitle = QStringLiteral("Vantrope");

enum class Buttons { Ok, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Exclamation, Question, Information, Critical };
enum class Answer { Ok, Yes, No, Cancel, Retry };

// The one seam between the program's logic and the person at the screen: message boxes
// and questions, the busy pointer, the beep, letting pending window events run, and the
// modal dialogs whose answers the logic needs.
class Ui {
  public:
    virtual ~Ui() = default;
    // `defaultButton` is the one Enter presses; it must be one of `buttons`.
    virtual Answer Message(const QString& text, Buttons buttons, Icon icon,
                           Answer defaultButton) = 0;
    // With the first of its buttons as the default.
    Answer Message(const QString& text, Buttons buttons, Icon icon) {
        return Message(text, buttons, icon, firstButton(buttons));
    }
    static Answer firstButton(Buttons buttons) {
        switch (buttons) {
            case Buttons::Ok:
                return Answer::Ok;
            case Buttons::RetryCancel:
                return Answer::Retry;
            case Buttons::YesNo:
            case Buttons::YesNoCancel:
                break;
        }
        return Answer::Yes;
    }
    virtual void SetBusy(bool busy) = 0;
    virtual void Beep() = 0;
    // Lets pending events run; an implementation may let them wait a few milliseconds
    // when they ran very recently.
    virtual void ProcessEvents() = 0;
    // How many times pending events really ran: a long walk need only look at the file
    // again when something may have happened meanwhile.
    long long EventRounds() const { return eventRounds_; }

    // The file chooser: request fields as the callers fill them; returns the chosen path,
    // or the empty text when cancelled.
    virtual QString ChooseFile(const QString& filters, const QString& folder,
                               const QString& title) = 0;

    // The network location dialog, opened with `initial` in its box. `ok` is its OK
    // button: true closes the dialog with a folder accepted, false keeps it open with the
    // box text put back. Returns whether a folder was accepted; Cancel and the close box
    // accept nothing.
    virtual bool LocationDialog(const QString& initial,
                                const std::function<bool(QString&)>& ok) = 0;

    // The create form: what was typed into its ten description and ten length boxes.
    struct CreateFormText {
        std::array<QString, 10> descriptions, lengths;
    };
    virtual CreateFormText CreateForm() = 0;

    // Convenience for the common shapes.
    void Notice(const QString& text) { Message(text, Buttons::Ok, Icon::Exclamation); }
    bool AskYesNo(const QString& text, Answer defaultButton = Answer::Yes) {
        return Message(text, Buttons::YesNo, Icon::Question, defaultButton) == Answer::Yes;
    }

  protected:
    long long eventRounds_ = 0;
};

// A Ui that answers from a script and records what was said; used by tests, and (with
// no script) by the command line, where every question is answered No.
class ScriptedUi : public Ui {
  public:
    struct Said {
        QString text;
        Buttons buttons;
        Icon icon;
        Answer defaultButton = Answer::Ok;
    };

    using Ui::Message;
    Answer Message(const QString& text, Buttons buttons, Icon icon, Answer defaultButton) override;
    void SetBusy(bool busy) override { busy_ = busy; }
    void Beep() override { ++beeps; }
    void ProcessEvents() override {
        ++eventRounds_;
        if (onProcessEvents) onProcessEvents();
    }
    QString ChooseFile(const QString& filters, const QString& folder,
                       const QString& title) override;
    bool LocationDialog(const QString& initial, const std::function<bool(QString&)>& ok) override;
    CreateFormText CreateForm() override;

    // Answers given in order; when they run out, questions get `defaultAnswer`.
    void SetNextAnswers(std::initializer_list<Answer> answers) {
        answers_.insert(answers_.end(), answers);
    }
    void SetNextFile(const QString& path) { files_.push_back(path); }
    // Texts typed into the location dialog, each followed by OK; Cancel when they run out.
    std::deque<QString> locationTexts;
    std::vector<QString> locationBoxAfterOk;  // the box text after each OK
    std::deque<CreateFormText> createForms;   // an empty form when none is scripted
    bool Busy() const { return busy_; }
    QString LastText() const { return said.empty() ? QString() : said.back().text; }
    int PendingAnswers() const { return int(answers_.size()); }

    std::vector<Said> said;
    struct FileRequest {
        QString filters, folder, title;
    };
    std::vector<FileRequest> fileRequests;
    int beeps = 0;
    Answer defaultAnswer = Answer::No;
    // Called for each message, e.g. to print it (the command line) as it is said.
    std::function<void(const Said&)> onMessage;
    std::function<void()> onProcessEvents;

  private:
    std::deque<Answer> answers_;
    std::deque<QString> files_;
    bool busy_ = false;
};

}  // namespace vt
