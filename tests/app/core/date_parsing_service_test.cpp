/*
 * Checks writing and reading dates in the region's order. format writes a date with slashes, parse
 * reads a text given as a date, and extractFromText looks for a date inside longer text. The round
 * trip feeds format's output back into parse for each order, and the table of cases covers what
 * people and receipts write. A successful read gives local midnight, and an unreadable text gives
 * no value.
 */
#include "core/date_parsing_service.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
RegionConfig regionWith(DateFormatPreference preference)
{
    RegionConfig region;
    region.dateFormatPreference = preference;
    return region;
}

const DateFormatPreference allOrders[] = {DateFormatPreference::dayMonthYear, DateFormatPreference::monthDayYear,
                                          DateFormatPreference::yearMonthDay};
} // namespace

TEST(DateParsingService, FormatsInTheRegionsOrder)
{
    DateParsingService dates;
    // Day and month are both at most 12, so swapping them still gives a possible date, and only
    // the exact text reveals a mistake. The late time must not push the date to the next day.
    const QDateTime date(QDate(2024, 4, 3), QTime(23, 59));
    EXPECT_EQ(dates.format(date, regionWith(DateFormatPreference::dayMonthYear)), "03/04/2024");
    EXPECT_EQ(dates.format(date, regionWith(DateFormatPreference::monthDayYear)), "04/03/2024");
    EXPECT_EQ(dates.format(date, regionWith(DateFormatPreference::yearMonthDay)), "2024/04/03");
}

TEST(DateParsingService, EveryDayFrom1900To2100RoundTripsInEveryOrder)
{
    DateParsingService dates;
    for (const auto order : allOrders) {
        const auto region = regionWith(order);
        int failures = 0;
        // Both ends are included, and they are the edges of the accepted years: the cases further
        // down refuse 1899 and accept 2100.
        for (QDate day(1900, 1, 1); day <= QDate(2100, 12, 31); day = day.addDays(1)) {
            const auto parsed = dates.parse(dates.format(day, region), region);
            // The test for a missing value comes first, because the other two read through the
            // optional.
            if (!parsed || parsed->date() != day || parsed->time() != QTime(0, 0)) {
                ADD_FAILURE() << dateFormatPreferenceName(order).toStdString() << " "
                              << day.toString(Qt::ISODate).toStdString();
                // The sixth failure ends this order only, which keeps the log short; the next
                // order still runs.
                if (++failures > 5)
                    break;
            }
        }
    }
}

TEST(DateParsingService, ReadingCases)
{
    DateParsingService dates;
    // Numeric dates follow the region's order only when the year is last: 03/04/2024 is 3 April
    // for day-first and year-first regions, 4 March for month-first ones. A leading four-digit
    // year settles the order by itself.
    const struct
    {
        // Two-digit years count from 2000, so 99 gives 2099, and three digits are refused.
        // Impossible days such as 31/02 give nothing and do not roll over into March.
        const char *text;
        DateFormatPreference order;
        // Surrounding words stop parse from reading a numeric date, but not one with a month name,
        // as "Paid on 5 March 2024 at noon" shows.
        bool whole; // parse (true) or extractFromText (false)
        QDate expected; // invalid: nothing
    } cases[] = {
        {"03/04/2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 4, 3)},
        {"03/04/2024", DateFormatPreference::yearMonthDay, true, QDate(2024, 4, 3)},
        {"03/04/2024", DateFormatPreference::monthDayYear, true, QDate(2024, 3, 4)},
        {"2024-04-03", DateFormatPreference::dayMonthYear, true, QDate(2024, 4, 3)},
        {"2024-04-03", DateFormatPreference::monthDayYear, true, QDate(2024, 4, 3)},
        {"2024-04-03", DateFormatPreference::yearMonthDay, true, QDate(2024, 4, 3)},
        {"Total 03/04/2024", DateFormatPreference::dayMonthYear, true, QDate()},
        {"Total 03/04/2024", DateFormatPreference::dayMonthYear, false, QDate(2024, 4, 3)},
        {"Ref 123/04/2024", DateFormatPreference::dayMonthYear, false, QDate()},
        {"03/04/2024.5", DateFormatPreference::dayMonthYear, false, QDate()},
        {"12/03/2024/7", DateFormatPreference::dayMonthYear, false, QDate()},
        {"5th March 24", DateFormatPreference::dayMonthYear, true, QDate(2024, 3, 5)},
        {"March 5th, 2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 3, 5)},
        {"5-Mar-2024", DateFormatPreference::monthDayYear, true, QDate(2024, 3, 5)},
        {"Sept 5 2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 9, 5)},
        {"Paid on 5 March 2024 at noon", DateFormatPreference::dayMonthYear, true, QDate(2024, 3, 5)},
        {"31/02/2024", DateFormatPreference::dayMonthYear, true, QDate()},
        {"31/04/2024", DateFormatPreference::dayMonthYear, true, QDate()},
        {"29/02/2023", DateFormatPreference::dayMonthYear, true, QDate()},
        {"29/02/2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 2, 29)},
        {"00/01/2024", DateFormatPreference::dayMonthYear, true, QDate()},
        {"01/01/1899", DateFormatPreference::dayMonthYear, true, QDate()},
        {"01/01/2100", DateFormatPreference::dayMonthYear, true, QDate(2100, 1, 1)},
        {"01/02/99", DateFormatPreference::dayMonthYear, true, QDate(2099, 2, 1)},
        {"01/02/999", DateFormatPreference::dayMonthYear, true, QDate()},
        {"", DateFormatPreference::dayMonthYear, true, QDate()},
        {"   ", DateFormatPreference::dayMonthYear, false, QDate()},
        // A word that is not a month falls through to the later patterns.
        {"12 items 03/04/2024", DateFormatPreference::dayMonthYear, false, QDate(2024, 4, 3)},
        // The first day-word-year match decides even when it is not a valid date.
        {"31 Feb 2024 then 01/03/2024", DateFormatPreference::dayMonthYear, false, QDate()},
        // A glued year-first match falls back to the year-last pattern.
        {"2024/04/031", DateFormatPreference::dayMonthYear, false, QDate()},
        {"  03/04/2024  ", DateFormatPreference::dayMonthYear, true, QDate(2024, 4, 3)},
        // Unicode spaces read as blanks: no-break, narrow no-break, thin, ideographic.
        {"5\u00A0March 2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 3, 5)},
        {"March\u202F5,\u202F2024", DateFormatPreference::dayMonthYear, true, QDate(2024, 3, 5)},
        {"Paid\u20095\u2009Mar\u20092024", DateFormatPreference::dayMonthYear, false, QDate(2024, 3, 5)},
        {"\u3000" "03/04/2024\u00A0", DateFormatPreference::dayMonthYear, true, QDate(2024, 4, 3)},
    };
    for (const auto &c : cases) {
        const auto region = regionWith(c.order);
        const QString text = QString::fromUtf8(c.text);
        const auto result = c.whole ? dates.parse(text, region) : dates.extractFromText(text, region);
        // A mismatch here ends the whole test, so the cases after it do not run.
        ASSERT_EQ(result.has_value(), c.expected.isValid()) << c.text;
        if (result) {
            EXPECT_EQ(result->date(), c.expected) << c.text;
            EXPECT_EQ(result->time(), QTime(0, 0)) << c.text;
            EXPECT_EQ(result->timeSpec(), Qt::LocalTime) << c.text;
        }
    }
}

} // namespace pq
