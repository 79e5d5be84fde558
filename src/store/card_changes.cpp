/*
 * Builds the SQL that makes the database itself stamp changes to records, and reads those stamps
 * back. ensureCardTracking has to come before the version queries, because they read the two
 * tables it makes; readRecordRow and eachRecordRow need only Records. After that the triggers do
 * the writing: a change raises the one token in vantrope_card_sync and files it under the record's
 * number in vantrope_card_versions. Handing an earlier token to cardChangesSince yields what came
 * later. SQLite and PostgreSQL get separate scripts that lead to the same two tables.
 */
#include "store/card_changes.h"

// The server's own statements need bound values and triggers, which the Jet-style
// statement reader does not take; they go to the store directly.
#include "platform/backend.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/prepared.h"
#include "store/record_table.h"

namespace vt {

namespace {

const QString kRecordsTable = QStringLiteral("Records");
const QString kLockedFlag = columnName(Column::LockedFlag);

// Doubling an inner quote keeps the name one identifier: a"b becomes "a""b".
QString quoted(const QString& name) {
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

// Only a change to what a card shows moves its version: taking or giving up a lock does not.
QString changedCondition(Database& db, Dialect d) {
    QStringList parts;
    // Both operators treat Null as a value. With a plain <> a field going from Null to text would
    // compare as Null, and the trigger would not fire.
    const QString op =
        d == Dialect::Sqlite ? QStringLiteral(" IS NOT ") : QStringLiteral(" IS DISTINCT FROM ");
    for (const QString& c : db.Columns(kRecordsTable))
        if (c.compare(kLockedFlag, Qt::CaseInsensitive) != 0)
            parts << QStringLiteral("OLD.") + quoted(c) + op + QStringLiteral("NEW.") + quoted(c);
    return parts.join(QLatin1String(" OR "));
}

// The script for a file. A row without a Record_Number gets no version row, since that number is
// the key there.
QString sqliteTracking(Database& db) {
    const QString num = quoted(columnName(Column::RecordNumber));
    // Copies the token as it stands into the record's single version row; OR REPLACE overwrites
    // the earlier one. The text ends without a WHERE so that the update trigger can append its
    // own.
    auto version = [&](const QString& row, int deleted) {
        return QStringLiteral(
                   "INSERT OR REPLACE INTO vantrope_card_versions SELECT %1.%2, token, %3 "
                   "FROM vantrope_card_sync")
            .arg(row, num)
            .arg(deleted);
    };
    // Has to run before the version statement in each trigger. With the token at 7, adding record
    // 12 makes it 8 and files (12, 8, 0); stamped first, the row would carry 7 and be missed by a
    // reader who already holds 7.
    const QString bump = QStringLiteral("UPDATE vantrope_card_sync SET token = token + 1");
    // The sync table is seeded only when empty, so it keeps exactly one row. Changing a number
    // from 12 to 15 leaves a tombstone for 12 and a live version for 15, both under the same
    // token.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS vantrope_card_sync (token INTEGER NOT NULL);"
               "INSERT INTO vantrope_card_sync SELECT 0 WHERE NOT EXISTS "
               "(SELECT 1 FROM vantrope_card_sync);"
               "CREATE TABLE IF NOT EXISTS vantrope_card_versions (record_number INTEGER "
               "PRIMARY KEY, token INTEGER NOT NULL, deleted INTEGER NOT NULL);"
               "CREATE INDEX IF NOT EXISTS vantrope_card_versions_token ON "
               "vantrope_card_versions (token);"
               "CREATE TRIGGER IF NOT EXISTS vantrope_card_insert AFTER INSERT ON Records "
               "WHEN NEW.%1 IS NOT NULL BEGIN %2; %3; END;"
               "CREATE TRIGGER IF NOT EXISTS vantrope_card_delete AFTER DELETE ON Records "
               "WHEN OLD.%1 IS NOT NULL BEGIN %2; %4; END;"
               "CREATE TRIGGER IF NOT EXISTS vantrope_card_update AFTER UPDATE ON Records "
               "WHEN %5 BEGIN %2; %4 WHERE OLD.%1 IS NOT NEW.%1 AND OLD.%1 IS NOT NULL; "
               "%3 WHERE NEW.%1 IS NOT NULL; END;")
        .arg(num, bump, version(QStringLiteral("NEW"), 0), version(QStringLiteral("OLD"), 1),
             changedCondition(db, Dialect::Sqlite));
}

// On a server the counter moves once per transaction, as the store's own change counter
// does: one row updated per record would grow a chain of row versions in a long import.
// The function runs as the owner of the tables (the role that first served the book), so a
// station's role needs no rights on them; its search path is the schema they were made in.
QString postgresTracking(Database& db) {
    QString schema = QStringLiteral("public");
    {
        // current_schema() is Null when nothing on the search path exists; the name then stays
        // public.
        Stmt q(db, QStringLiteral("SELECT current_schema()"));
        if (q.step()) schema = q->value(0).value_or(schema);
    }
    const QString num = quoted(columnName(Column::RecordNumber));
    // Here t is the variable of the trigger function below. A number that is stored again after a
    // deletion turns its tombstone back into a live row.
    auto version = [&](const QString& row, const char* deleted) {
        return QStringLiteral(
                   "INSERT INTO vantrope_card_versions VALUES (%1.%2, t, %3) ON CONFLICT "
                   "(record_number) DO UPDATE SET token = EXCLUDED.token, deleted = "
                   "EXCLUDED.deleted;")
            .arg(row, num, QLatin1String(deleted));
    };
    // The mark holds "transaction:token" and lasts only for the transaction. If transaction 901
    // moves the token from 41 to 42, it sets "901:42", and its later rows reuse 42. An unset mark
    // reads as Null or as empty text, so both are tested. The UPDATE keeps the sync row locked
    // until commit, so a second writer waits for its token. Updates have a trigger of their own
    // because a WHEN that compares OLD with NEW is not allowed on inserts or deletes.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS vantrope_card_sync (token bigint NOT NULL);"
               "INSERT INTO vantrope_card_sync SELECT 0 WHERE NOT EXISTS "
               "(SELECT 1 FROM vantrope_card_sync);"
               "CREATE TABLE IF NOT EXISTS vantrope_card_versions (record_number bigint "
               "PRIMARY KEY, token bigint NOT NULL, deleted boolean NOT NULL);"
               "CREATE INDEX IF NOT EXISTS vantrope_card_versions_token ON "
               "vantrope_card_versions (token);"
               "CREATE OR REPLACE FUNCTION vantrope_card_change() RETURNS trigger "
               "LANGUAGE plpgsql SECURITY DEFINER SET search_path = %5, pg_temp "
               "AS $f$ DECLARE t bigint; mark text; BEGIN "
               "mark := current_setting('vantrope.card_token', true); "
               "IF mark IS NOT NULL AND mark <> '' AND split_part(mark, ':', 1) = "
               "txid_current()::text THEN t := split_part(mark, ':', 2)::bigint; "
               "ELSE UPDATE vantrope_card_sync SET token = token + 1 RETURNING token INTO t; "
               "PERFORM set_config('vantrope.card_token', txid_current()::text || ':' || t, "
               "true); END IF; "
               "IF TG_OP = 'DELETE' THEN IF OLD.%1 IS NOT NULL THEN %2 END IF; "
               "ELSIF TG_OP = 'INSERT' THEN IF NEW.%1 IS NOT NULL THEN %3 END IF; "
               "ELSE IF OLD.%1 IS NOT NULL AND OLD.%1 IS DISTINCT FROM NEW.%1 THEN %2 END IF; "
               "IF NEW.%1 IS NOT NULL THEN %3 END IF; END IF; "
               "RETURN NULL; END $f$;"
               "CREATE OR REPLACE TRIGGER vantrope_card_insert_delete AFTER INSERT OR DELETE "
               "ON \"Records\" FOR EACH ROW EXECUTE FUNCTION vantrope_card_change();"
               "CREATE OR REPLACE TRIGGER vantrope_card_update AFTER UPDATE ON \"Records\" "
               "FOR EACH ROW WHEN (%4) EXECUTE FUNCTION vantrope_card_change();")
        .arg(num, version(QStringLiteral("OLD"), "true"), version(QStringLiteral("NEW"), "false"),
             changedCondition(db, Dialect::Postgres), quoted(schema));
}

bool trackingThere(Database& db) {
    return db.HasTable(QStringLiteral("vantrope_card_sync")) &&
           db.HasTable(QStringLiteral("vantrope_card_versions"));
}

// Expects number, token and deleted in that order; a Null token comes from the left joins below.
CardVersion versionOf(Statement& s) {
    CardVersion v;
    v.number = s.int64(0);
    v.token = s.isNull(1) ? 0 : s.int64(1);
    v.deleted = !s.isNull(2) && s.int64(2) != 0;
    return v;
}

QString deletedColumn(Database& db) {
    // A boolean on a server, a number in a file: read both as a number.
    return db.StoreDialect() == Dialect::Postgres ? QStringLiteral("v.deleted::int")
                                                  : QStringLiteral("v.deleted");
}

}  // namespace

long long ensureCardTracking(Database& db) {
    // Looked at first without the write lock, so a book that is already tracked costs no write.
    if (!trackingThere(db)) {
        db.Write([&] {
            // Under the write lock: another server may have made them a moment ago.
            if (trackingThere(db)) return;
            db.Store().exec(db.StoreDialect() == Dialect::Sqlite ? sqliteTracking(db)
                                                                 : postgresTracking(db));
        });
        db.Store().forgetTables();
    }
    return currentCardToken(db);
}

long long currentCardToken(Database& db) {
    Stmt q(db, QStringLiteral("SELECT token FROM vantrope_card_sync"));
    return q.step() ? q->int64(0) : 0;
}

std::vector<CardVersion> allCardVersions(Database& db) {
    // The left join keeps records that have no version row yet. Deleted is a plain 0 because the
    // rows come from Records itself.
    Stmt q(db, QStringLiteral("SELECT r.\"Record_Number\", v.token, 0 FROM \"Records\" r "
                              "LEFT JOIN vantrope_card_versions v ON v.record_number = "
                              "r.\"Record_Number\" WHERE r.\"Record_Number\" IS NOT NULL "
                              "ORDER BY r.\"Record_Number\""));
    std::vector<CardVersion> out;
    while (q.step()) out.push_back(versionOf(*q));
    return out;
}

std::vector<CardVersion> cardChangesSince(Database& db, long long token) {
    // Reads the versions alone, as a deleted record has no row in Records to join. A record
    // changed at 43 and again at 45 appears once, with 45, for a reader holding 42.
    Stmt q(db, QStringLiteral("SELECT v.record_number, v.token, %1 FROM vantrope_card_versions "
                              "v WHERE v.token > ? ORDER BY v.record_number")
                   .arg(deletedColumn(db)));
    q->bindInt(1, token);
    std::vector<CardVersion> out;
    while (q.step()) out.push_back(versionOf(*q));
    return out;
}

std::optional<CardVersion> cardVersion(Database& db, long long number) {
    // Starts from Records, so a deleted number gives nullopt even though its tombstone remains.
    Stmt q(db, QStringLiteral("SELECT r.\"Record_Number\", v.token, 0 FROM \"Records\" r "
                              "LEFT JOIN vantrope_card_versions v ON v.record_number = "
                              "r.\"Record_Number\" WHERE r.\"Record_Number\" = ?"));
    q->bindInt(1, number);
    if (!q.step()) return std::nullopt;
    return versionOf(*q);
}

std::optional<QStringList> readRecordRow(Database& db, long long number,
                                         const QStringList& columns) {
    QStringList names;
    // Column names cannot be bound as values, so they go into the text quoted. SQLite takes no
    // SELECT without columns, so the list must not be empty.
    for (const QString& c : columns) names << quoted(c);
    Stmt q(db, QStringLiteral("SELECT %1 FROM \"Records\" WHERE \"Record_Number\" = ?")
                   .arg(names.join(QLatin1String(", "))));
    q->bindInt(1, number);
    if (!q.step()) return std::nullopt;
    QStringList out;
    for (int i = 0; i < int(columns.size()); ++i) out << q->value(i).value_or(QString());
    return out;
}

void eachRecordRow(Database& db, const QStringList& columns,
                   const std::function<void(const QStringList&)>& take) {
    QStringList names;
    for (const QString& c : columns) names << quoted(c);
    Stmt q(db, QStringLiteral("SELECT %1 FROM \"Records\" WHERE \"Record_Number\" IS NOT NULL "
                              "ORDER BY \"Record_Number\"")
                   .arg(names.join(QLatin1String(", "))));
    // One list is refilled for each row, so `take` must copy what it wants to keep beyond the
    // call.
    QStringList row;
    while (q.step()) {
        row.clear();
        for (int i = 0; i < int(columns.size()); ++i) row << q->value(i).value_or(QString());
        take(row);
    }
}

}  // namespace vt
