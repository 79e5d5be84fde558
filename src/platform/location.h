#pragma once

#include <QString>

namespace vt {

// Where a database is: a folder holding VANTROPE.MDB, or a server database named by a
// postgresql:// (or postgres://) URI, the scheme in any case. Read once from its text.
class Location {
  public:
    Location() = default;
    explicit Location(const QString& text);

    bool IsServer() const { return server_; }
    // The text it was read from.
    const QString& Text() const { return text_; }
    // As it may be shown (messages, logs, titles): a password in a server URI reads ***.
    const QString& Shown() const { return server_ ? shown_ : text_; }
    // As Network_Path holds it: a folder as typed (file names are case-sensitive here),
    // ending in the separator; a server URI trimmed.
    QString NetworkPath() const;
    // The database itself: VANTROPE.MDB in the folder, or the server URI.
    QString DatabasePath() const;
    // The folder whose VANTROPE.HLP the stations read: the database's folder as given.
    // Empty for a server, which holds no help file.
    QString HelpFolder() const { return server_ ? QString() : text_; }
    // A folder made absolute against the current folder; a server URI as given.
    QString Absolute() const;

  private:
    QString text_;
    QString shown_;  // servers only
    bool server_ = false;
};

}  // namespace vt
