#pragma once

// Text forms shared by the Access and Paradox readers, so that a date or a number reads
// the same whichever product wrote it: dates as yyyy-MM-dd (with " HH:mm:ss" only when
// the time is not midnight), numbers in plain decimals without an exponent where that
// stays readable, money with at least two decimals.

#include <QDate>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace vt::external {

// `msecs` is the time of day; outside 0..86399999 it is left out.
QString dateTimeText(const QDate& date, std::int64_t msecs);
QString timeText(std::int64_t msecs);
// The shortest text that reads back as the same double (or float).
QString numberText(double value);
QString numberText(float value);
// A scaled integer (for example money in ten-thousandths): `scale` decimals, trailing
// zeros dropped down to `minDecimals`.
QString scaledText(std::int64_t value, int scale, int minDecimals);
// Money held as a double: four decimals at most, two at least.
QString moneyText(double value);

// Turns one code page's bytes into text; bytes the code page does not define become
// U+FFFD. A code page iconv does not know falls back to Windows-1252.
class CodePageText {
  public:
    explicit CodePageText(int codePage);
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;
    QString decode(const char* bytes, std::size_t size) const;
    int codePage() const { return codePage_; }

  private:
    void* iconv_ = nullptr;
    int codePage_ = 1252;
};

}  // namespace vt::external
