#include "core/financial_year_service.h"

#include "base/exceptions.h"

#include <QRegularExpression>

namespace pq {

QString FinancialYearService::sheetLabelFor(const QDate &date, const RegionConfig &region) const
{
    const int startMonth = region.financialYearStartMonth;
    if (startMonth == 1)
        return QString::number(date.year());
    const int startYear = date.month() < startMonth ? date.year() - 1 : date.year();
    return QStringLiteral("FY%1-%2").arg(startYear).arg((startYear + 1) % 100, 2, 10, QLatin1Char('0'));
}

QString FinancialYearService::sheetLabelFor(const QDateTime &date, const RegionConfig &region) const
{
    return sheetLabelFor(date.date(), region);
}

bool FinancialYearService::isFinancialYearTabTitle(const QString &title) const
{
    // Anchored as a whole: a plain "$" would also accept a title ending in a line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\d{4}|FY\d{4}-\d{2})")));
    return pattern.match(title).hasMatch();
}

int FinancialYearService::startYearOf(const QString &title) const
{
    const QString digits = title.startsWith(QLatin1String("FY")) ? title.mid(2, 4) : title;
    bool ok = false;
    const int year = digits.toInt(&ok);
    if (!ok)
        throw ProgrammingError(QStringLiteral("Not a financial-year tab title: %1").arg(title));
    return year;
}

QDateTime FinancialYearService::startOf(const QDateTime &date) const
{
    const QDate day = date.date();
    const int startYear = day.month() < 7 ? day.year() - 1 : day.year();
    return QDateTime(QDate(startYear, 7, 1), QTime(0, 0));
}

} // namespace pq
