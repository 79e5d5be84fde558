/*
 * Defines the exception that the database code throws and the numbers it carries. Callers branch
 * on number() and show description(), so a changed number also changes which handler reacts. Some
 * numbers are translated on the way up, as when Database::Open turns a lock error into a
 * file-in-use error.
 */
#pragma once

#include <QString>
#include <stdexcept>

namespace vt {

// A numbered failure from the database engine or the file system. The numbers follow
// the ones the program's messages and handlers are written against.
class DbError : public std::runtime_error {
  public:
    // The text is kept twice: as UTF-8 for what(), so that handlers of std::exception can report
    // it, and as a QString for display.
    DbError(int number, const QString& description)
        : std::runtime_error(description.toStdString()),
          number_(number),
          description_(description) {}
    int number() const { return number_; }
    const QString& description() const { return description_; }

  private:
    int number_;
    QString description_;
};

namespace err {
inline constexpr int NoCurrentRecord = 3021;
// Database::Create reports this as DatabaseExists when stations create the same server tables at
// once.
inline constexpr int DuplicateKey = 3022;
inline constexpr int FileNotFound = 3024;
inline constexpr int DiskFull = 3026;
inline constexpr int ReadOnly = 3027;
inline constexpr int DiskOrNetwork = 3043;
inline constexpr int InvalidPath = 3044;
inline constexpr int FileInUse = 3045;
inline constexpr int CannotOpen = 3051;
inline constexpr int TooFewParameters = 3061;
inline constexpr int UnknownField = 3070;
inline constexpr int ExpressionError = 3075;
inline constexpr int CriteriaSyntax = 3077;
inline constexpr int FieldTooSmall = 3163;
inline constexpr int RecordDeleted = 3167;
inline constexpr int RowChanged = 3197;
inline constexpr int DatabaseExists = 3204;
inline constexpr int RowLocked = 3260;
inline constexpr int ItemNotFound = 3265;
inline constexpr int UpdateWithoutEdit = 3020;
inline constexpr int SqlSyntax = 3290;
inline constexpr int FieldDefinition = 3292;
inline constexpr int TypeConversion = 3421;
inline constexpr int Transaction = 3034;
// Also used for calls on a database that isn't open.
inline constexpr int Generic = 3000;
inline constexpr int Corrupt = 3049;
inline constexpr int TableNotFound = 3078;
// File system
inline constexpr int FileNotFoundFs = 53;
// Separate from DiskFull, which the database code uses.
inline constexpr int DiskFullFs = 61;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathNotFound = 76;
}  // namespace err

}  // namespace vt
