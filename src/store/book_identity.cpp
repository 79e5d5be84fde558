#include "store/book_identity.h"

#include <optional>

#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"

namespace vt {

namespace {

// The URL namespace of RFC 4122; the names under it are the program's own.
const QUuid kNamespace(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}"));
const QString kBookId = QStringLiteral("Book_Id");

std::optional<QUuid> storedIdentifier(Database& db) {
    if (!db.HasTable(kBookTable)) return std::nullopt;
    auto rs = db.OpenTable(kBookTable);
    if (rs->RecordCount() == 0) return std::nullopt;
    rs->MoveFirst();
    const QString text = trimSpaces(rs->Text(kBookId));
    const QUuid id(text);
    // Text that is no UUID (a hand-edited row) still names this book, and always the same.
    if (id.isNull()) return QUuid::createUuidV5(kNamespace, "vantrope-book-" + text.toUtf8());
    return id;
}

}  // namespace

QUuid bookIdentifier(Database& db) {
    if (const auto id = storedIdentifier(db)) return *id;
    try {
        QUuid made;
        db.Write([&] {
            // Under the write lock: another station may have made it since the look above.
            if (const auto id = storedIdentifier(db)) {
                made = *id;
                return;
            }
            if (!db.HasTable(kBookTable))
                db.CreateTable({kBookTable, {{kBookId, ColumnKind::Text, QStringLiteral("36")}}});
            made = QUuid::createUuid();
            db.InsertRow(kBookTable, {{kBookId, made.toString(QUuid::WithoutBraces)}});
        });
        return made;
    } catch (const DbError& e) {
        if (e.number() != err::ReadOnly) throw;
    }
    return QUuid::createUuidV5(kNamespace, "vantrope-location-" + db.Path().toUtf8());
}

}  // namespace vt
