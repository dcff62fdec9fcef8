#include "core/number_text.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace pq {

namespace {

// The amount's magnitude in whole cents, rounded half up on its first 15 significant digits
// (DBL_DIG: every decimal of that many digits survives the trip through a double, while the
// error of a few operations sits below them). Nothing for amounts too large for whole cents.
std::optional<qint64> magnitudeInCents(double amount)
{
    const double magnitude = std::abs(amount);
    if (!std::isfinite(magnitude) || magnitude >= 1e16)
        return std::nullopt;
    if (magnitude == 0)
        return 0;
    // "d.dddddddddddddde±x": 15 digits and a decimal exponent.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The digits that make whole cents: those down to the hundredths.
    const int kept = exponent + 3;
    if (kept < 0)
        return 0;
    if (kept >= int(digits.size())) {
        qint64 cents = 0;
        for (const char c : digits)
            cents = cents * 10 + (c - '0');
        for (int i = int(digits.size()); i < kept; ++i)
            cents *= 10;
        return cents;
    }
    qint64 cents = 0;
    for (int i = 0; i < kept; ++i)
        cents = cents * 10 + (digits[std::size_t(i)] - '0');
    if (digits[std::size_t(kept)] >= '5')
        ++cents;
    return cents;
}

} // namespace

double roundMoney(double amount)
{
    const std::optional<qint64> cents = magnitudeInCents(amount);
    if (!cents)
        return amount;
    const double rounded = double(*cents) / 100.0;
    return amount < 0 && *cents != 0 ? -rounded : rounded;
}

QString formatMoney(double amount)
{
    const std::optional<qint64> cents = magnitudeInCents(amount);
    if (!cents)
        return QString::number(amount, 'f', 2);
    QString text = QString::number(*cents / 100) + u'.' + QString::number(*cents % 100).rightJustified(2, u'0');
    if (amount < 0 && *cents != 0)
        text.prepend(u'-');
    return text;
}

QString shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        return QStringLiteral("0.0");
    // The shortest digits that read back as the value ("d.ddde±x"), laid out without the
    // exponent: to_chars' own shortest form switches to an exponent from 1e+05 and 1e-05 on.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The point goes after the first exponent + 1 digits.
    const int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(std::size_t(-point), '0') + digits;
    } else if (point >= int(digits.size())) {
        out = digits + std::string(std::size_t(point - int(digits.size())), '0') + ".0";
    } else {
        out = digits.substr(0, std::size_t(point)) + '.' + digits.substr(std::size_t(point));
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString cellNumberText(double value)
{
    QString text = shortestDecimal(value);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

namespace {

// The trimmed text's value when it has the form sign, digits, optional point and digits:
// toDouble's reading, an infinity when the digits are too large for a double (ok is then false).
std::optional<std::pair<double, bool>> readPlainDecimal(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // QString::toDouble always reads the C locale; past the largest double it gives an
    // infinity and ok false.
    const double value = trimmed.toDouble(&ok);
    return std::make_pair(value, ok);
}

} // namespace

std::optional<double> parseDecimalStrict(const QString &text)
{
    const auto read = readPlainDecimal(text);
    if (!read || !read->second || !std::isfinite(read->first))
        return std::nullopt;
    return read->first;
}

std::optional<double> parseDecimalUnbounded(const QString &text)
{
    const auto read = readPlainDecimal(text);
    if (!read)
        return std::nullopt;
    if (std::isinf(read->first))
        return read->first;
    if (!read->second || !std::isfinite(read->first))
        return std::nullopt;
    return read->first;
}

std::optional<double> parseDecimalInput(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // QString::toDouble always reads the C locale.
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString decimalFieldText(double value)
{
    if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::floor(value))
        return QString::number(qlonglong(value));
    if (!std::isfinite(value))
        return QString::number(value);
    const QString twoDecimals = formatMoney(value);
    return parseDecimalStrict(twoDecimals) == value ? twoDecimals : shortestDecimal(value);
}

QString formatDuration(std::chrono::milliseconds duration)
{
    const qint64 micros = duration.count() * 1000;
    const qint64 totalSeconds = micros / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(totalSeconds / 3600)
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace pq
