/*
 * Checks how a date and the start month of the financial year give a sheet label, and how a label
 * is recognised and read back as a start year. A year that starts in January is labelled by its
 * number alone, a later start by both years it touches. The tests share no state: each makes its
 * own service, and the label tests pass the start month in a region.
 */
#include "core/financial_year_service.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
// Only the start month is set; the other fields keep their RegionConfig defaults.
RegionConfig startingIn(int month)
{
    RegionConfig region;
    region.financialYearStartMonth = month;
    return region;
}
} // namespace

TEST(FinancialYearService, LabelsForEveryStartMonth)
{
    FinancialYearService years;
    // 15 June 2024 lies in the year that started in 2024 when the year starts in June or
    // earlier, else in the one that started in 2023.
    const QDate midJune(2024, 6, 15);
    const char *expected[] = {"2024",      "FY2024-25", "FY2024-25", "FY2024-25", "FY2024-25", "FY2024-25",
                              "FY2023-24", "FY2023-24", "FY2023-24", "FY2023-24", "FY2023-24", "FY2023-24"};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(years.sheetLabelFor(midJune, startingIn(month)), expected[month - 1]) << month;
        // The first day of the start month opens a new year; the day before closes the old one.
        const QDate first(2030, month, 1);
        const QString label = years.sheetLabelFor(first, startingIn(month));
        EXPECT_EQ(label, month == 1 ? QStringLiteral("2030") : QStringLiteral("FY2030-31")) << month;
        // For month 7, 30 June 2030 still belongs to the year from July 2029, hence FY2029-30.
        // January is left out because the day before it has a label without the FY form.
        if (month > 1) {
            EXPECT_EQ(years.sheetLabelFor(first.addDays(-1), startingIn(month)), "FY2029-30") << month;
        }
    }
}

TEST(FinancialYearService, LabelEdgeCases)
{
    FinancialYearService years;
    EXPECT_EQ(years.sheetLabelFor(QDate(2025, 3, 15), startingIn(7)), "FY2024-25");
    EXPECT_EQ(years.sheetLabelFor(QDate(2024, 7, 1), startingIn(7)), "FY2024-25");
    // The second year keeps only its last two digits, so 2100 is written as 00.
    EXPECT_EQ(years.sheetLabelFor(QDate(2099, 8, 1), startingIn(7)), "FY2099-00");
    EXPECT_EQ(years.sheetLabelFor(QDate(2024, 3, 31), startingIn(4)), "FY2023-24");
    EXPECT_EQ(years.sheetLabelFor(QDate(2024, 4, 1), startingIn(4)), "FY2024-25");
    EXPECT_EQ(years.sheetLabelFor(QDateTime(QDate(2024, 12, 31), QTime(23, 59)), startingIn(1)), "2024");
}

TEST(FinancialYearService, RecognisesTabTitles)
{
    FinancialYearService years;
    for (const char *title : {"2024", "FY2024-25", "FY2099-00"})
        EXPECT_TRUE(years.isFinancialYearTabTitle(QString::fromLatin1(title))) << title;
    // The whole title must match, case included: one trailing space, line feed or letter is enough
    // to refuse it.
    for (const char *title : {"FY2024-2025", "fy2024-25", "2024 ", "Invoices", "2024\n", "202", "FY2024-25x", ""})
        EXPECT_FALSE(years.isFinancialYearTabTitle(QString::fromLatin1(title))) << title;
}

TEST(FinancialYearService, StartYears)
{
    FinancialYearService years;
    EXPECT_EQ(years.startYearOf("2023"), 2023);
    EXPECT_EQ(years.startYearOf("FY2024-25"), 2024);
    EXPECT_THROW(years.startYearOf("Invoices"), ProgrammingError);
    // No region is passed here, and the year starts on 1 July: March 2025 goes back to July 2024,
    // and the first instant of a year gives itself.
    EXPECT_EQ(years.startOf(QDateTime(QDate(2025, 3, 15), QTime(10, 0))), QDateTime(QDate(2024, 7, 1), QTime(0, 0)));
    EXPECT_EQ(years.startOf(QDateTime(QDate(2024, 7, 1), QTime(0, 0))), QDateTime(QDate(2024, 7, 1), QTime(0, 0)));
}

} // namespace pq
