// The queue of unsent trips on this device and the flush that sends it, with the real Sheets
// client against the fake Sheets (which inserts appended rows after the table).
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "fakes/loopback_http_server.h"
#include "services/logbook/logbook_pending_trips_store.h"
#include "services/logbook/logbook_sync.h"

#include <QFile>
#include <QRegularExpression>

namespace pq::test {
namespace {

using fake::Fault;

// All but the id and the readings is fixed, so two calls with the same id give equal trips, which
// the read-back comparison in the first test relies on. The time of 8:15 makes that comparison
// fail if the store keeps just the day.
LogbookTrip trip(const QString &id, double start = 10, double end = 20)
{
    LogbookTrip t;
    t.id = id;
    t.date = QDateTime(QDate(2025, 3, 4), QTime(8, 15));
    t.startOdometer = start;
    t.endOdometer = end;
    t.tripType = TripType::business;
    t.description = QStringLiteral("Site visit");
    t.createdAt = QDateTime::fromMSecsSinceEpoch(1741046400000);
    return t;
}

// Keeps the queue's order, so comparing the result checks the order of trips as well as which are
// there.
QStringList idsOf(const QList<LogbookTrip> &trips)
{
    QStringList ids;
    for (const LogbookTrip &t : trips)
        ids << t.id;
    return ids;
}

// Puts a file-backed queue at one end and a tab in the fake Sheets at the other, so a test can
// break either and then look at both: the file through fileBytes and readAll, the tab through
// sheetIds.
class LogbookQueue : public WorkspaceFixture
{
protected:
    QTemporaryDir folder;
    std::shared_ptr<FileLogbookPendingTripsStore> store;
    std::shared_ptr<LogbookTrackingService> tracking;
    QString book;

    void SetUp() override
    {
        // The services used below are inherited, so the base set-up has to come first.
        WorkspaceFixture::SetUp();
        const QString dir = folder.path();
        store = std::make_shared<FileLogbookPendingTripsStore>([dir] { return std::optional<QString>(dir); }, log);
        tracking = std::make_shared<LogbookTrackingService>(sheetsService, clock, log, [] { return std::nullopt; });
        book = sheets->addSpreadsheet(QStringLiteral("Vehicle Logbook"));
        // The tab is laid out before the test body runs, so faults added there meet the requests
        // of a flush and not those of the set-up.
        test::waitFor(tracking->ensureTab(book));
    }
    QString path() const { return folder.filePath(FileLogbookPendingTripsStore::fileName); }
    // A file that cannot be opened gives the same empty bytes as an empty file, so absence is
    // tested with QFile::exists instead.
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole file, and closes it on return so that the store reads the full bytes. A
    // failed assertion leaves this helper but not the calling test.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The pattern needs one character, so blank ids are dropped: "t1", "", "t3" becomes "t1",
    // "t3".
    QStringList sheetIds() { return test::waitFor(tracking->listTripIds(book)).filter(QRegularExpression(QStringLiteral("."))); }
    // The tests expect true when at least one trip left the queue, even if a later one failed, and
    // false when none did.
    bool flush() { return test::waitFor(flushPendingLogbookTrips(tracking, book, store)); }
};

TEST_F(LogbookQueue, QueuesPerSpreadsheetSurviveEachOthersWrites)
{
    EXPECT_EQ(store->readAll(book), PendingTrips{});
    store->remove(book, QStringLiteral("t1"));
    EXPECT_FALSE(QFile::exists(path())) << "removing from nothing writes nothing";

    // Writes to the two queues alternate, so a store that saved just the queue at hand would lose
    // the other one here.
    store->add(book, trip(QStringLiteral("t1")));
    store->add(QStringLiteral("other-book"), trip(QStringLiteral("o1")));
    store->add(book, trip(QStringLiteral("t2")));
    store->remove(book, QStringLiteral("t1"));
    EXPECT_EQ(idsOf(store->readAll(book).trips), QStringList{"t2"});
    EXPECT_EQ(idsOf(store->readAll(QStringLiteral("other-book")).trips), QStringList{"o1"});
    EXPECT_EQ(store->readAll(book).trips.first(), trip(QStringLiteral("t2"))) << "the time of day is kept";
    EXPECT_FALSE(fileBytes().contains('\n')) << "written without indentation";
}

TEST_F(LogbookQueue, UnreadableEntriesAreCountedAndUnreadableFilesSetAside)
{
    store->add(book, trip(QStringLiteral("t1")));
    store->add(book, trip(QStringLiteral("t3")));
    nlohmann::json content = nlohmann::json::parse(fileBytes().toStdString());
    // The file is an object with one array per spreadsheet id. The entry with nothing but an id
    // goes between t1 and t3, so reading has to get past it to reach t3.
    content[book.toStdString()].insert(content[book.toStdString()].begin() + 1, nlohmann::json{{"id", "t2"}});
    writeFile(QByteArray::fromStdString(content.dump()));
    PendingTrips read = store->readAll(book);
    EXPECT_EQ(idsOf(read.trips), (QStringList{"t1", "t3"})) << "one bad entry blocks nothing after it";
    EXPECT_EQ(read.unreadable, 1);

    // A flush sends what reads and leaves the bad entry for the user to see.
    EXPECT_TRUE(flush());
    EXPECT_EQ(sheetIds(), (QStringList{"t1", "t3"}));
    read = store->readAll(book);
    EXPECT_TRUE(read.trips.isEmpty());
    EXPECT_EQ(read.unreadable, 1);

    // A file that is not a queue at all reads as empty, flagged, and is never overwritten.
    for (const QByteArray &corrupt : {QByteArray("{\"id\": tr"), QByteArray("[]")}) {
        // The first sample is broken JSON; the second parses but is an array where an object is
        // expected. Both have to be treated alike.
        writeFile(corrupt);
        EXPECT_TRUE(store->readAll(book).fileUnreadable);
        store->add(book, trip(QStringLiteral("t9")));
        EXPECT_EQ(idsOf(store->readAll(book).trips), QStringList{"t9"});
        QStringList aside = QDir(folder.path()).entryList({FileLogbookPendingTripsStore::fileName + QStringLiteral(".unreadable-*")});
        ASSERT_FALSE(aside.isEmpty());
        QFile kept(folder.filePath(aside.last()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), corrupt);
        // Both files go before the next round, or aside.last() could pick the copy kept from this
        // one.
        kept.remove();
        QFile::remove(path());
    }
}

TEST_F(LogbookQueue, AFailedWriteIsAnErrorNotASave)
{
    // The documents "folder" is a file: nothing can be written beneath it.
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);
    FileLogbookPendingTripsStore blocked([blocker] { return std::optional<QString>(blocker + QStringLiteral("/docs")); }, log);
    EXPECT_THROW(blocked.add(book, trip(QStringLiteral("t1"))), StateError);
    EXPECT_TRUE(blocked.readAll(book).trips.isEmpty());
}

TEST_F(LogbookQueue, FlushStopsAtTheFirstFailureAndKeepsOrder)
{
    for (const char *id : {"t1", "t2", "t3"})
        store->add(book, trip(QString::fromLatin1(id)));
    // The first append goes through, the second is refused by the server.
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DelayHeaders, 200, {}, 0});
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503});
    EXPECT_TRUE(flush());
    // Had the flush gone on after t2 failed, t3 would be in the sheet ahead of it.
    EXPECT_EQ(sheetIds(), QStringList{"t1"});
    EXPECT_EQ(idsOf(store->readAll(book).trips), (QStringList{"t2", "t3"}));

    EXPECT_TRUE(flush());
    EXPECT_EQ(sheetIds(), (QStringList{"t1", "t2", "t3"}));
    EXPECT_FALSE(flush()) << "an empty queue sends nothing";
}

TEST_F(LogbookQueue, AnAppendWhoseAnswerWasLostIsNotWrittenTwice)
{
    store->add(book, trip(QStringLiteral("t1")));
    // The server writes the row and then drops the connection, so the client sees a failure and t1
    // has to stay queued.
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply});
    EXPECT_FALSE(flush());
    EXPECT_EQ(idsOf(store->readAll(book).trips), QStringList{"t1"});
    EXPECT_EQ(sheetIds(), QStringList{"t1"}) << "the row landed";

    cloud.server().clearJournal();
    // True without an append: t1 is found in the sheet and just taken off the queue.
    EXPECT_TRUE(flush());
    EXPECT_EQ(sheetIds(), QStringList{"t1"});
    EXPECT_TRUE(store->readAll(book).trips.isEmpty());
    for (const auto &r : journal())
        EXPECT_FALSE(r.path.endsWith(QLatin1String(":append"))) << "no second append";
}

TEST_F(LogbookQueue, ATripQueuedDuringAFlushIsKept)
{
    store->add(book, trip(QStringLiteral("t1")));
    store->add(book, trip(QStringLiteral("t2")));
    auto sync = std::make_shared<LogbookSync>(tracking, store);
    QCoro::Task<bool> running = sync->flush(book); // suspended at its first request
    store->add(book, trip(QStringLiteral("t3")));
    // A second caller shares the running flush instead of sending the same trips again.
    QCoro::Task<bool> joined = sync->flush(book);
    EXPECT_TRUE(test::waitFor(std::move(running)));
    EXPECT_TRUE(test::waitFor(std::move(joined)));
    // The flush works from the trips it read at its start, so t3 waits for the next one. Two
    // separate flushes here could have appended t1 and t2 twice.
    EXPECT_EQ(sheetIds(), (QStringList{"t1", "t2"}));
    EXPECT_EQ(idsOf(store->readAll(book).trips), QStringList{"t3"});
}

// Unlike additions, removals count during a flush: a trip has to be still queued when its turn
// comes. In the first case t1 is on its way, t2 is gone and t3 follows; in the second t1 lands
// because its request had already left, and nothing follows.
TEST_F(LogbookQueue, ATripDeletedOrWipedDuringAFlushIsNotSent)
{
    const struct
    {
        const char *name;
        QStringList removed; // taken off the queue while the first append is on its way
        QStringList inSheet;
    } cases[] = {
        {"the later trip deleted", {"t2"}, {"t1", "t3"}},
        {"the queue wiped by a reset", {"t1", "t2", "t3"}, {"t1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spreadsheet gives the case its own tab and queue, free of the rows of the case
        // before.
        book = sheets->addSpreadsheet(QStringLiteral("Vehicle Logbook"));
        test::waitFor(tracking->ensureTab(book));
        for (const char *id : {"t1", "t2", "t3"})
            store->add(book, trip(QString::fromLatin1(id)));
        cloud.server().clearJournal();
        cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Held});
        QCoro::Task<bool> running = flushPendingLogbookTrips(tracking, book, store);
        // Removing before the append has reached the server could take t1 off the queue before it
        // was sent, and the expected rows would not hold.
        ASSERT_TRUE(waitUntil([&] { return cloud.server().heldCount() == 1; }));
        for (const QString &id : c.removed)
            store->remove(book, id);
        cloud.server().releaseHeld();
        EXPECT_TRUE(test::waitFor(std::move(running)));
        EXPECT_EQ(sheetIds(), c.inSheet);
        EXPECT_TRUE(store->readAll(book).trips.isEmpty());
    }
}

} // namespace
} // namespace pq::test
