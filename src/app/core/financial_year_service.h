#pragma once
// Financial-year labels: the titles of the cashbook's year tabs ("2024" or "FY2024-25").
#include "core/region_config.h"

#include <QDateTime>
#include <QString>

namespace pq {

class FinancialYearService
{
public:
    // "2024" for a calendar-year region, else "FY" + start year + "-" + two digits of the next.
    QString sheetLabelFor(const QDateTime &date, const RegionConfig &region) const;
    QString sheetLabelFor(const QDate &date, const RegionConfig &region) const;
    // Exactly four digits, or "FY", four digits, "-", two digits.
    bool isFinancialYearTabTitle(const QString &title) const;
    // The year a title starts in; throws ProgrammingError for a title that is not a number.
    int startYearOf(const QString &title) const;
    // 1 July of the July-to-June year holding the date (the demo's region).
    QDateTime startOf(const QDateTime &date) const;
};

} // namespace pq
