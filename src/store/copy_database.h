#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace vt {

// A copy the target refuses; nothing was written. The text is the message for the user.
class CopyRefused : public std::runtime_error {
  public:
    explicit CopyRefused(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

  private:
    QString text_;
};

// The database file of a location: VANTROPE.MDB in a folder, or the server database a
// postgresql:// location names.
QString databaseFileAt(const QString& location);

// Copies a whole database from one location to another (a folder to a server or back):
// every record as stored (record numbers and lock flags kept, in the order they were
// added), and the Header row with its counters and extra-field definitions. The target is
// created with the source's extra fields when it holds no database; one that already holds
// records is refused (CopyRefused). Everything is written in one transaction on the
// target, so a failure leaves it as it was. `progress` hears the count now and then.
// Returns the number of records copied; engine failures throw DbError.
int64_t copyDatabase(const QString& fromLocation, const QString& toLocation,
                     const std::function<void(int64_t done, int64_t total)>& progress = {});

}  // namespace vt
