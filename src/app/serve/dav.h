#pragma once

// The address book as CardDAV resources: discovery, properties, reports, and reads and
// writes of single cards. Free of any HTTP library: a request in, a response out, so the
// same code answers over any transport and in tests.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace vt {

class Station;

namespace dav {

struct Request {
    QByteArray method;
    QString path;                           // percent-decoded, without the query
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QString user;  // authenticated
    bool readOnly = false;
    QByteArray Header(const char* name) const { return headers.value(QByteArray(name)); }
};

struct Response {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A path that is no path of ours to walk: a "." or ".." segment, or no leading slash.
bool unsafePath(const QString& path);

// A request body as elements; refuses any document type declaration (so no entity is
// expanded at all), more than `maxDepth` levels and more than `maxElements` elements.
struct Element {
    QString ns, name, text;
    QHash<QString, QString> attributes;  // local names
    std::vector<Element> children;
    const Element* Child(const QString& ns, const QString& name) const;
};
bool parseXml(const QByteArray& body, Element& root, int maxDepth = 32, int maxElements = 100000);

inline const QString kBookName = QStringLiteral("office");

class Book {
  public:
    // Serves the database open in `station`; makes the change tracking when missing.
    explicit Book(Station& station);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    Response Handle(const Request& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The URL path of a user's book collection, ending in "/".
QString bookPath(const QString& user);

}  // namespace dav
}  // namespace vt
