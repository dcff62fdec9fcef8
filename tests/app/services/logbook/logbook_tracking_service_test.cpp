// The "Vehicle Logbook" tab over the fake Sheets with the real client: its layout when created,
// the totals block moving as appends insert rows and deletes close them, relabelling where the
// block stands, and the guards of edits and deletes.
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "services/logbook/logbook_tracking_service.h"

namespace pq::test {
namespace {

// Row numbers in these tests come from one layout: banner above, header in row 8, trips from row
// 9, two blank rows, then the totals block of five rows. With n trips "Totals" stands in row 11 +
// n. The set-up leaves the tab out, so the first call of the service has to create it.
class LogbookTrackingServiceTest : public WorkspaceFixture
{
protected:
    std::unique_ptr<LogbookTrackingService> service;
    QString book;
    const QString tab = LogbookTrip::tabTitle;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        service = std::make_unique<LogbookTrackingService>(sheetsService, clock, log, [] {
            return std::optional<QString>(QStringLiteral("Sam Driver"));
        });
        book = sheets->addSpreadsheet(QStringLiteral("Vehicle Logbook"));
    }

    static LogbookTrip trip(const QString &id, double start, double end, TripType type = TripType::business)
    {
        LogbookTrip t;
        t.id = id;
        t.date = QDate(2025, 3, 4).startOfDay();
        t.startOdometer = start;
        t.endOdometer = end;
        t.tripType = type;
        t.description = QStringLiteral("Client visit");
        t.createdAt = QDateTime::fromMSecsSinceEpoch(1741046400000);
        return t;
    }
    QList<LogbookTrip> list() { return test::waitFor(service->listTrips(book)); }
    // Reads what a cell shows, while enteredB reads what was typed into it; for a formula these
    // are its result and its text.
    QString a(int row) { return sheets->displayed(book, tab, QStringLiteral("A") + QString::number(row)); }
    QString enteredB(int row) { return sheets->entered(book, tab, QStringLiteral("B") + QString::number(row)); }
    // The first row (1-based) whose column A reads label.
    int rowOf(const QString &label)
    {
        const QList<QStringList> rows = sheets->displayedRows(book, tab);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].value(0) == label)
                return i + 1;
        // Rows count from 1, so 0 cannot match an expected row when the label is missing.
        return 0;
    }
};

TEST_F(LogbookTrackingServiceTest, FirstListingLaysOutBannerHeaderAndTotals)
{
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(sheets->tabTitles(book).contains(tab));
    const QList<QStringList> rows = sheets->displayedRows(book, tab);
    // Lists count from 0, so index 7 is row 8. value() gives an empty list for a missing row,
    // which fails the comparison instead of crashing.
    EXPECT_EQ(rows.value(7), LogbookTrip::headers());
    EXPECT_EQ(rows.value(0).value(0), QStringLiteral("Plumquill"));
    EXPECT_EQ(rows.value(0).value(2), QStringLiteral("Vehicle Logbook"));
    EXPECT_EQ(rows.value(2).value(2), QStringLiteral("Name: Sam Driver"));
    EXPECT_EQ(rows.value(5).value(2), QStringLiteral("Receipt processor, cashbooks, invoicing, logbooks."));
    // The blank rows end the table at the header, so appended trips go in above the totals and
    // push them down.
    EXPECT_TRUE(rows.value(8).isEmpty() && rows.value(9).isEmpty());
    EXPECT_EQ(a(11), QStringLiteral("Totals"));
    EXPECT_EQ(a(12), QStringLiteral("Total Business Distance"));
    // Whole columns are summed, so these two formulas stay right however many trips are added. The
    // percentage below names cells, and its IFERROR gives 0 while there are no trips and the
    // divisor is 0.
    EXPECT_EQ(enteredB(12), QStringLiteral("=SUMIF(E:E,\"business\",D:D)"));
    EXPECT_EQ(enteredB(13), QStringLiteral("=SUMIF(E:E,\"personal\",D:D)"));
    EXPECT_EQ(enteredB(14), QStringLiteral("=IFERROR(B12/(B12+B13),0)"));
    EXPECT_EQ(a(15), QStringLiteral("Personal %"));
    EXPECT_FALSE(sheets->formattingRequests(book).empty());

    // With the tab present nothing more is written.
    cloud.server().clearJournal();
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(LogbookTrackingServiceTest, TotalsMoveWithAppendsAndDeletesAndRelabellingFindsThem)
{
    for (const auto &[id, start, end] : {std::tuple{"t1", 100.0, 130.0}, {"t2", 130.0, 140.0}, {"t3", 140.0, 142.46}})
        test::waitFor(service->addTrip(book, trip(QString::fromLatin1(id), start, end)));
    // Three trips fill rows 9 to 11 and move the block from row 11 to 14, with both blank rows
    // kept.
    EXPECT_EQ(rowOf(QStringLiteral("Totals")), 14);
    EXPECT_EQ(rowOf(QStringLiteral("Personal %")), 18);
    EXPECT_EQ(sheets->displayedRows(book, tab).value(10).value(3), QStringLiteral("2.5")) << "D11: 142.5 - 140.0";
    // The percentage formulas follow the rows they refer to.
    EXPECT_EQ(enteredB(17), QStringLiteral("=IFERROR(B15/(B15+B16),0)"));

    // The row is removed, not blanked: t3 moves up from row 11 to 10 and the totals from 14 to 13.
    test::waitFor(service->deleteTrip(book, QStringLiteral("t2")));
    EXPECT_EQ(rowOf(QStringLiteral("Totals")), 13);
    EXPECT_EQ(rowOf(QStringLiteral("Personal %")), 17);
    QStringList ids;
    for (const LogbookTrip &t : list())
        ids << t.id;
    EXPECT_EQ(ids, (QStringList{"t1", "t3"}));

    const QList<QStringList> before = sheets->displayedRows(book, tab);
    cloud.server().clearJournal();
    // With two trips left the distance labels stand in rows 14 and 15, not 12 and 13 as in an
    // empty logbook. Writing to fixed rows would hit the blank row above the totals, which the
    // comparison below would show.
    test::waitFor(service->updateDistanceUnitLabels(book, DistanceUnit::miles));
    const QList<QStringList> after = sheets->displayedRows(book, tab);
    for (int row = 1; row <= after.size(); ++row) {
        if (row == 14 || row == 15)
            continue;
        EXPECT_EQ(after.value(row - 1), before.value(row - 1)) << "row " << row;
    }
    EXPECT_EQ(a(14), QStringLiteral("Total Business Distance (mi)"));
    EXPECT_EQ(a(15), QStringLiteral("Total Personal Distance (mi)"));
    // Relabelled again, the earlier suffix is found and replaced.
    test::waitFor(service->updateDistanceUnitLabels(book, DistanceUnit::kilometres));
    // The new unit takes the place of "(mi)"; a label matched just in its plain form would not be
    // found the second time.
    EXPECT_EQ(a(14), QStringLiteral("Total Business Distance (km)"));

    // A reset lays the tab out afresh, so the unit suffix goes too and the totals return to row
    // 11.
    test::waitFor(service->resetLogbook(book));
    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(a(12), QStringLiteral("Total Business Distance"));
    EXPECT_EQ(rowOf(QStringLiteral("Totals")), 11);
    EXPECT_EQ(sheets->displayedRows(book, tab).value(7), LogbookTrip::headers());
}

TEST_F(LogbookTrackingServiceTest, EditsAndDeletesRefuseChangedRows)
{
    test::waitFor(service->addTrip(book, trip(QStringLiteral("t1"), 100, 130)));
    test::waitFor(service->addTrip(book, trip(QStringLiteral("t2"), 130, 140)));
    // The trip as it was read is the base for the later check: updateTrip compares it with the row
    // as it stands now. This is t2, in row 10.
    const LogbookTrip opened = list().at(1);
    LogbookTrip edited = opened;
    edited.description = QStringLiteral("Supplier visit");

    // Someone changes the description in the sheet meanwhile.
    sheets->setCells(book, tab, QStringLiteral("F10"), {{"Lunch"}});
    cloud.server().clearJournal();
    // Caught by hand because the message is checked as well as the type.
    try {
        test::waitFor(service->updateTrip(book, edited, opened));
        ADD_FAILURE() << "no refusal";
    } catch (const ConcurrentEditException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("This trip was changed elsewhere since it was opened.")));
    }
    // The comparison has to come before the first write, or the other person's text would be
    // partly overwritten.
    EXPECT_TRUE(writes().isEmpty());

    // Formatting alone is no change: "100" for "100.0".
    sheets->setCells(book, tab, QStringLiteral("F10"), {{"Client visit"}});
    // The description is back as opened, so the reading typed as "130" is the sole difference, and
    // it has to compare as a number.
    sheets->setCells(book, tab, QStringLiteral("B10"), {{"130"}});
    test::waitFor(service->updateTrip(book, edited, opened));
    EXPECT_EQ(list().at(1).description, QStringLiteral("Supplier visit"));

    EXPECT_THROW(test::waitFor(service->updateTrip(book, trip(QStringLiteral("gone"), 1, 2), trip(QStringLiteral("gone"), 1, 2))),
                 StateError);
    EXPECT_THROW(test::waitFor(service->deleteTrip(book, QStringLiteral("gone"))), StateError);

    // A row whose reading does not read is never rewritten with stand-in values.
    sheets->setCells(book, tab, QStringLiteral("B9"), {{"lots"}});
    // The row is still listed, but flagged, so the user can see it and an edit can be refused.
    const LogbookTrip unreadable = list().at(0);
    EXPECT_TRUE(unreadable.unreadable);
    cloud.server().clearJournal();
    EXPECT_THROW(test::waitFor(service->updateTrip(book, trip(QStringLiteral("t1"), 1, 2), unreadable)), StateError);
    EXPECT_TRUE(writes().isEmpty());
}

// A creation time that does not read is treated more mildly than an odometer reading: the trip
// stays editable and its cell is left alone.
TEST_F(LogbookTrackingServiceTest, ATripWhoseCreationTimeDoesNotReadSavesAndKeepsTheCell)
{
    for (const QString cell : {QString(), QStringLiteral("last spring")}) {
        SCOPED_TRACE(cell.toStdString());
        // Starting from an empty logbook puts t1 in row 9 in both rounds, which the cell G9 relies
        // on.
        test::waitFor(service->resetLogbook(book));
        test::waitFor(service->addTrip(book, trip(QStringLiteral("t1"), 100, 130)));
        sheets->setCells(book, tab, QStringLiteral("G9"), {{cell}});
        const LogbookTrip opened = list().at(0);
        EXPECT_FALSE(opened.unreadable);

        // Saved a while after the list was read.
        clock.advance(std::chrono::minutes(5));
        LogbookTrip edited = opened;
        edited.description = QStringLiteral("Supplier visit");
        // If the unread time were replaced by the current one, the row read now would differ from
        // opened by five minutes and the save would be refused as a change made elsewhere.
        test::waitFor(service->updateTrip(book, edited, opened));
        EXPECT_EQ(list().at(0).description, QStringLiteral("Supplier visit"));
        // The cell keeps its own text, "last spring" or nothing, rather than gaining a made-up
        // time.
        EXPECT_EQ(sheets->displayed(book, tab, QStringLiteral("G9")), cell);
    }
}

} // namespace
} // namespace pq::test
