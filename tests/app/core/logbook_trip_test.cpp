/*
 * Checks how a logbook trip becomes a spreadsheet row or a JSON object and is read back from
 * either. The row form loses detail: it keeps the day and one decimal of a reading, while JSON
 * keeps the milliseconds and the reading as entered. Rows are read tolerantly, with a bad date or
 * reading marking the trip as unreadable, whereas a bad required key in JSON throws StateError.
 * Row cells go through tripCells and shownCells, so both sides of a comparison hold plain strings.
 * The last tests cover the text helpers for readings and trip types.
 */
#include "core/logbook_trip.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

// A fixed reading time keeps the results independent of the clock; one check below reads a day
// later to show that the trip does not take it over.
const QDateTime tripReadAt(QDate(2025, 6, 1), QTime(9, 30));

QList<QVariant> tripCells(const QStringList &texts)
{
    QList<QVariant> out;
    for (const QString &t : texts)
        out << t;
    return out;
}

// What the spreadsheet shows for written cells: the apostrophe protecting a text is not shown.
QList<QVariant> shownCells(const QList<QVariant> &row)
{
    QList<QVariant> out;
    for (const QVariant &cell : row) {
        QString text = cell.toString();
        if (text.startsWith(u'\''))
            text.remove(0, 1);
        out << text;
    }
    return out;
}

// The time of day and the second decimal of 142.46 get lost in a row but survive in JSON, and the
// leading equals sign would make the description a formula if it were written bare.
LogbookTrip sampleTrip()
{
    LogbookTrip t;
    t.id = QStringLiteral("5f0c8a7e-1111-4a4a-9b9b-000000000001");
    t.date = QDateTime(QDate(2025, 3, 4), QTime(14, 5, 6, 789));
    t.startOdometer = 100;
    t.endOdometer = 142.46;
    t.tripType = TripType::business;
    t.description = QStringLiteral("=Client meeting");
    t.createdAt = QDateTime::fromMSecsSinceEpoch(1741046400123);
    return t;
}

TEST(LogbookTrip, RowFormRoundsEachReadingAndProtectsFreeText)
{
    const QList<QVariant> row = sampleTrip().toRow();
    EXPECT_EQ(shownCells(row), tripCells({"2025-03-04", "100.0", "142.5", "42.5", "business", "=Client meeting",
                                     "1741046400123", "5f0c8a7e-1111-4a4a-9b9b-000000000001"}));
    EXPECT_EQ(row.at(5).toString(), QStringLiteral("'=Client meeting")) << "typed as text, never as a formula";

    const std::optional<LogbookTrip> back = LogbookTrip::fromRow(shownCells(row), tripReadAt);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->unreadable);
    EXPECT_EQ(back->date, QDate(2025, 3, 4).startOfDay()) << "the sheet keeps the day only";
    EXPECT_DOUBLE_EQ(back->endOdometer, 142.5);
    EXPECT_EQ(back->toRow(), LogbookTrip{*back}.toRow());
}

TEST(LogbookTrip, RowsAreReadTolerantlyButMarkedWhenACellDoesNotRead)
{
    struct Case
    {
        const char *name;
        QStringList cells;
        bool isTrip;
        bool unreadable;
        TripType type;
        double distance;
    };
    // A row without an id is no trip, which is how the totals row drops out. In the other rows the
    // written distance is ignored and recomputed: 12 - 10 gives 2 in spite of the 99, and a
    // reading that does not parse counts as 0, so "ten" and 12 give 12. A bad date or reading sets
    // the mark, a bad creation time does not.
    const Case cases[] = {
        {"blank id", {"2025-03-04", "1", "2", "1.0", "business", "x", "1", "   "}, false, false, TripType::personal, 0},
        {"totals row", {"Total Business Distance", "#NAME?"}, false, false, TripType::personal, 0},
        {"capitalised type", {"2025-03-04", "10", "12", "", "Business", "x", "1", "t1"}, true, false, TripType::personal, 2},
        {"distance recomputed", {"2025-03-04", "10", "12", "99", "business", "x", "1", "t1"}, true, false, TripType::business, 2},
        {"date-time cell", {"2025-03-04T08:00:00", "10", "12", "", "business", "x", "1", "t1"}, true, false, TripType::business, 2},
        {"date and id only", {"2025-03-04", "", "", "", "", "", "", "t1"}, true, true, TripType::personal, 0},
        {"unreadable date", {"04/03/2025", "10", "12", "", "business", "x", "1", "t1"}, true, true, TripType::business, 2},
        {"unreadable reading", {"2025-03-04", "ten", "12", "", "business", "x", "1", "t1"}, true, true, TripType::business, 12},
        {"unreadable creation time", {"2025-03-04", "10", "12", "", "business", "x", "soon", "t1"}, true, false, TripType::business, 2},
    };
    for (const Case &c : cases) {
        const std::optional<LogbookTrip> read = LogbookTrip::fromRow(tripCells(c.cells), tripReadAt);
        ASSERT_EQ(read.has_value(), c.isTrip) << c.name;
        if (!read)
            continue;
        EXPECT_EQ(read->unreadable, c.unreadable) << c.name;
        EXPECT_EQ(read->tripType, c.type) << c.name;
        EXPECT_DOUBLE_EQ(read->distance(), c.distance) << c.name;
    }
    const LogbookTrip bare = *LogbookTrip::fromRow(tripCells({"2025-03-04", "", "", "", "", "", "", "t1"}), tripReadAt);
    // A creation time that does not read stays the cell it was, at every reading.
    EXPECT_FALSE(bare.createdAt.isValid());
    EXPECT_EQ(bare.toRow().value(6), QVariant(QString()));
    const LogbookTrip typed = *LogbookTrip::fromRow(tripCells({"2025-03-04", "1", "2", "", "", "", "soon", "t1"}), tripReadAt);
    // The kept text goes back out with the protecting apostrophe, as free text does, while a blank
    // cell stays blank.
    EXPECT_EQ(typed.toRow().value(6), QVariant(QStringLiteral("'soon")));
    EXPECT_EQ(typed, *LogbookTrip::fromRow(tripCells({"2025-03-04", "1", "2", "", "", "", "soon", "t1"}), tripReadAt.addDays(1)));
    EXPECT_EQ(bare.description, QString());
}

TEST(LogbookTrip, JsonFormKeepsTheTimeAndRefusesMissingRequiredKeys)
{
    const LogbookTrip t = sampleTrip();
    const nlohmann::ordered_json json = t.toJson();
    // The text is compared as a whole, so key order counts; ordered_json keeps the order of
    // insertion, where plain nlohmann::json would sort the keys.
    EXPECT_EQ(json.dump(), R"({"id":"5f0c8a7e-1111-4a4a-9b9b-000000000001","date":"2025-03-04T14:05:06.789",)"
                           R"("startOdometer":100.0,"endOdometer":142.46,"tripType":"business",)"
                           R"("description":"=Client meeting","createdAt":1741046400123})");
    EXPECT_EQ(LogbookTrip::fromJson(nlohmann::json::parse(json.dump())), t);

    nlohmann::json noType = nlohmann::json::parse(json.dump());
    noType.erase("tripType");
    noType["startOdometer"] = 100; // an integer reads as a double
    noType["description"] = nullptr;
    const LogbookTrip lenient = LogbookTrip::fromJson(noType);
    EXPECT_EQ(lenient.tripType, TripType::personal);
    EXPECT_EQ(lenient.description, QString());

    // tripType and description are absent from this list because they have defaults, personal and
    // an empty text. An array serves as a value of the wrong kind, which must throw just like a
    // missing key.
    for (const char *key : {"id", "date", "startOdometer", "endOdometer", "createdAt"}) {
        nlohmann::json missing = nlohmann::json::parse(json.dump());
        missing.erase(key);
        EXPECT_THROW(LogbookTrip::fromJson(missing), StateError) << key;
        nlohmann::json wrongKind = nlohmann::json::parse(json.dump());
        wrongKind[key] = nlohmann::json::array();
        EXPECT_THROW(LogbookTrip::fromJson(wrongKind), StateError) << key;
    }
    nlohmann::json badDate = nlohmann::json::parse(json.dump());
    badDate["date"] = "yesterday";
    EXPECT_THROW(LogbookTrip::fromJson(badDate), StateError);
}

TEST(LogbookTrip, ReadingsAcceptDigitsWithOnePointOnly)
{
    // A point may lead or trail, but signs, grouping commas, exponents, spaces and digits outside
    // ASCII are refused, and an empty text is no reading rather than 0.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"1000", 1000.0}, {"1000.5", 1000.5}, {".5", 0.5}, {"12.", 12.0},     {"", std::nullopt},
        {"-5", std::nullopt}, {"+5", std::nullopt}, {"1,000", std::nullopt}, {"1.2.3", std::nullopt},
        {"1e3", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {" 5", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseReading(QString::fromUtf8(text)), expected) << text;
    EXPECT_EQ(parseReading(QString(400, QLatin1Char('9'))), std::nullopt) << "too large to be finite";
    EXPECT_EQ(formatReading(12345), QStringLiteral("12345.0"));
    // -0.01 rounds to zero at one decimal, and the minus sign has to go with it.
    EXPECT_EQ(formatReading(-0.01), QStringLiteral("0.0"));
}

TEST(LogbookTrip, TypeNamesAreExact)
{
    EXPECT_EQ(tripTypeFromName(QStringLiteral("business")), TripType::business);
    for (const char *name : {"Business", "", "personal", "work"})
        EXPECT_EQ(tripTypeFromName(QString::fromLatin1(name)), TripType::personal) << name;
    // The label is for display: fed back into tripTypeFromName, "Business" would read as personal.
    EXPECT_EQ(tripTypeLabel(TripType::business), QStringLiteral("Business"));
}

} // namespace
} // namespace pq
