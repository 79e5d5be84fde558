#pragma once

// A small dBASE III writer for tests: a table with character, number and memo columns,
// records optionally marked deleted, and its .dbt memo file (512-byte blocks ending in
// 0x1A). Values are raw bytes, so any code page can be written.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

namespace vt::test {

struct DbfColumn {
    QByteArray name;
    char type;  // 'C', 'N' or 'M'
    int length;
};

struct DbfTable {
    std::vector<DbfColumn> columns;
    std::vector<std::vector<QByteArray>> rows;  // a memo column's value is the memo's text
    std::vector<bool> deleted;                  // per row; missing entries are live
    unsigned char language = 0;                 // header byte 29

    bool HasMemo() const {
        for (const DbfColumn& c : columns)
            if (c.type == 'M') return true;
        return false;
    }

    // Writes NAME.dbf (and NAME.dbt when a column is a memo); returns the .dbf path.
    QString Write(const QString& folder, const QString& name) const {
        QByteArray dbt(512, '\0');
        int recordLength = 1;
        for (const DbfColumn& c : columns) recordLength += c.length;
        const int headerLength = 32 + 32 * int(columns.size()) + 1;
        QByteArray h(32, '\0');
        h[0] = char(HasMemo() ? 0x83 : 0x03);
        h[1] = 126;
        h[2] = 12;
        h[3] = 14;
        const quint32 n = quint32(rows.size());
        for (int i = 0; i < 4; ++i) h[4 + i] = char(n >> (8 * i));
        h[8] = char(headerLength & 0xFF);
        h[9] = char(headerLength >> 8);
        h[10] = char(recordLength & 0xFF);
        h[11] = char(recordLength >> 8);
        h[29] = char(language);
        QByteArray out = h;
        for (const DbfColumn& c : columns) {
            QByteArray d(32, '\0');
            for (int i = 0; i < c.name.size() && i < 10; ++i) d[i] = c.name[i];
            d[11] = c.type;
            d[16] = char(c.length & 0xFF);
            d[17] = char(c.type == 'C' ? c.length >> 8 : 0);
            out += d;
        }
        out += '\r';
        for (size_t r = 0; r < rows.size(); ++r) {
            out += (r < deleted.size() && deleted[r]) ? '*' : ' ';
            for (size_t i = 0; i < columns.size(); ++i) {
                const DbfColumn& c = columns[i];
                QByteArray v = i < rows[r].size() ? rows[r][i] : QByteArray();
                if (c.type == 'M') {
                    if (v.isEmpty()) {
                        v = QByteArray(c.length, ' ');
                    } else {
                        const int block = int(dbt.size() / 512);
                        dbt += v + "\x1A\x1A";
                        dbt += QByteArray((512 - dbt.size() % 512) % 512, '\0');
                        v = QByteArray::number(block).rightJustified(c.length, ' ');
                    }
                } else if (c.type == 'N') {
                    v = v.rightJustified(c.length, ' ', true);
                } else {
                    v = v.leftJustified(c.length, ' ', true);
                }
                out += v;
            }
        }
        out += '\x1A';
        const QString path = folder + u'/' + name + QStringLiteral(".dbf");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(out);
        if (HasMemo()) {
            const quint32 next = quint32(dbt.size() / 512);
            for (int i = 0; i < 4; ++i) dbt[i] = char(next >> (8 * i));
            QFile m(folder + u'/' + name + QStringLiteral(".dbt"));
            if (m.open(QIODevice::WriteOnly)) m.write(dbt);
        }
        return path;
    }
};

}  // namespace vt::test
