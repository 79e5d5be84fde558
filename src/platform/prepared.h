#pragma once

// A cached prepared statement of the database, for the store's own statements (those the
// engine's Jet-style reader does not take) as well as the engine's.

#include <QString>

#include "platform/backend.h"
#include "platform/engine.h"

namespace vt {

// A statement of the database's cache; reset by the caller's Stmt guard.
Statement* prepareCached(Database& db, const QString& sql);

// A cached statement of the database, reset when it leaves scope. A failure tells the
// database, which may have lost its transaction with it.
class Stmt {
  public:
    Stmt(Database& db, const QString& sql) : db_(db), s_(prepareCached(db, sql)) {}
    ~Stmt() { s_->reset(); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Statement* operator->() const { return s_; }
    Statement& operator*() const { return *s_; }
    bool step() {
        try {
            return s_->step();
        } catch (...) {
            db_.AfterFailure();
            throw;
        }
    }
    // Runs a statement that returns no rows.
    void run() {
        while (step()) {
        }
    }

  private:
    Database& db_;
    Statement* s_;
};

}  // namespace vt
