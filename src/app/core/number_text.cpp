#include "core/number_text.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace pq {

QString formatMoney(double amount)
{
    QString text = QString::number(amount, 'f', 2);
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

QString shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        return QStringLiteral("0.0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> parseDecimalStrict(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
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
    return QString::number(value, 'f', 2);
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
