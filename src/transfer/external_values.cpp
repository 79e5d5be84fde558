/*
 * Turns raw values from foreign database files into display text. The number helpers share one
 * template over std::to_chars, money goes through an integer of ten-thousandths, and a date
 * appends its time through timeText. A value with no text form, such as an invalid date or an
 * infinite number, gives an empty string. CodePageText keeps one iconv handle from construction to
 * destruction and reuses it for each decode.
 */
#include "transfer/external_values.h"

#include <iconv.h>
#include <QByteArray>
#include <QTime>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace vt::external {

namespace {

constexpr std::int64_t kMsecsPerDay = 86400000;

// T stays float or double up to to_chars, which finds the fewest digits for that type: 0.1f gives
// 0.1, where widening it first would give 0.10000000149011612.
template <typename T>
QString shortestText(T value) {
    if (!std::isfinite(value)) return QString();
    // Plain decimals between a millionth and 10^15; beyond that the exponent is kinder.
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
    char buffer[400];
    const auto result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return QString();
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

}  // namespace

QString timeText(std::int64_t msecs) {
    if (msecs < 0 || msecs >= kMsecsPerDay) return QString();
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs))
        .toString(QStringLiteral("HH:mm:ss"));
}

QString dateTimeText(const QDate& date, std::int64_t msecs) {
    if (!date.isValid()) return QString();
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Whole seconds: a stored 23:59:59.9996 reads as the second it was meant to be.
    const std::int64_t seconds = (msecs + 500) / 1000;
    if (seconds > 0 && seconds < kMsecsPerDay / 1000)
        text += QLatin1Char(' ') + timeText(seconds * 1000);
    return text;
}

QString numberText(double value) {
    return shortestText(value);
}
QString numberText(float value) {
    return shortestText(value);
}

// Pads with zeros until a digit stands before the point, then splits by position: -5 at scale 4
// becomes 00005 and reads -0.0005, while 50000 with minDecimals 2 reads 5.00.
QString scaledText(std::int64_t value, int scale, int minDecimals) {
    const bool negative = value < 0;
    // Unsigned, so the most negative value has a magnitude too.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    QString digits = QString::number(magnitude);
    if (scale > 0) {
        while (digits.size() <= scale) digits.prepend(QLatin1Char('0'));
        QString whole = digits.left(digits.size() - scale);
        QString fraction = digits.right(scale);
        while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        digits = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

QString moneyText(double value) {
    // Below 9e14 the product with 10000 stays under 9e18 and fits std::int64_t; larger or
    // non-finite values skip the scaling.
    if (!std::isfinite(value) || std::fabs(value) >= 9e14) return numberText(value);
    return scaledText(std::llround(value * 10000.0), 4, 2);
}

CodePageText::CodePageText(int codePage) {
    const auto open = [this](int page) {
        const QByteArray name = "CP" + QByteArray::number(page);
        iconv_t handle = iconv_open("UTF-8", name.constData());
        if (handle == reinterpret_cast<iconv_t>(-1)) return false;
        iconv_ = handle;
        codePage_ = page;
        return true;
    };
    // The fallback also serves a page of 0 or less. If it fails too, iconv_ stays null and decode
    // reads the bytes as Latin-1.
    if (codePage <= 0 || !open(codePage)) open(1252);
}

CodePageText::~CodePageText() {
    if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

QString CodePageText::decode(const char* bytes, std::size_t size) const {
    if (size == 0) return QString();
    if (!iconv_) return QString::fromLatin1(bytes, static_cast<qsizetype>(size));
    iconv_t handle = static_cast<iconv_t>(iconv_);
    // Clears any state an earlier call left in the handle. decode is const but changes that state,
    // so two threads must not use one object at once.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes per input byte cover every single- and double-byte code page.
    QByteArray out(static_cast<qsizetype>(size * 4 + 4), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = size;
    char* outPtr = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        // The mark below takes three bytes, so the loop ends when they no longer fit. Otherwise
        // iconv has stopped with `in` at the offending byte; an incomplete sequence at the end is
        // marked the same way.
        if (errno == E2BIG || outLeft < 3) break;
        // A byte the code page does not define: mark it and go on with the next one.
        *outPtr++ = '\xEF';
        *outPtr++ = '\xBF';
        *outPtr++ = '\xBD';
        outLeft -= 3;
        ++in;
        --inLeft;
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(static_cast<qsizetype>(outPtr - out.data()));
    return QString::fromUtf8(out);
}

}  // namespace vt::external
