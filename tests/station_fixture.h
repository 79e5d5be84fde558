#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>

#include "open_result_printer.h"
#include "platform/test_util.h"
#include "platform/ui.h"
#include "qstring_printer.h"
#include "records/edit_buffer.h"
#include "records/save.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

namespace vt::test {

// One station of the office: its own screen (answered by script), its own lock tag, and
// its own connection to the shared file.
struct TestStation {
    ScriptedUi ui;
    Station station{ui};

    TestStation(const SharedFolder& folder, const QString& tag) {
        station.settings.networkPath = folder.folder();
        station.iniFile = folder.path(QStringLiteral("Vantrope.ini"));
        station.userLockTag = tag;
    }
    bool Open() { return Open_Database(station) == OpenResult::Opened; }
    // Types one character into a box as a person would; false when the key was dropped.
    bool Type(int box, QChar c) {
        int code = c.unicode();
        Key_Press(station, box, code);
        if (code == 0) return false;
        station.buffer.text[size_t(box)] += c;
        return true;
    }
    // Stores a new record with the given box texts; returns its number.
    QString Add(std::initializer_list<std::pair<int, QString>> values) {
        New_Record(station);
        for (const auto& [box, text] : values) station.buffer.text[size_t(box)] = text;
        Save_Record(station);
        return station.buffer.label22;
    }
    Station* operator->() { return &station; }
};

// A person at another desk adding records at a brisk typing pace, on a thread of its own,
// from construction until Stop.
class TypingStation {
  public:
    explicit TypingStation(const SharedFolder& folder)
        : thread_([this, &folder] {
              TestStation b(folder, QStringLiteral("OTHER"));
              if (!b.Open()) return;
              while (!done_) {
                  if (b.Add({{kSurnameBox, QStringLiteral("Other")}}).isEmpty())
                      ++refused_;
                  else
                      ++saved_;
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~TypingStation() { Stop(); }
    void Stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Saved() const { return saved_; }
    int Refused() const { return refused_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<int> saved_{0}, refused_{0};
    std::thread thread_;
};

// Creates VANTROPE.MDB in the folder; captions and lengths of extra fields optional.
inline void CreateDatabase(const SharedFolder& folder, Ui::CreateFormText form = {}) {
    ScriptedUi ui;
    Station s(ui);
    s.settings.networkPath = folder.folder();
    createDatabaseFile(s, createFormFields(form));
}

}  // namespace vt::test
