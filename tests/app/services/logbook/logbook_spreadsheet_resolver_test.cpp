// Finding or creating a project's logbook spreadsheet in the fake Drive, with the real clients.
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "fakes/loopback_http_server.h"
#include "services/logbook/logbook_spreadsheet_resolver.h"

namespace pq::test {
namespace {

using fake::Fault;

class LogbookResolver : public WorkspaceFixture
{
protected:
    QTemporaryDir folder;
    std::shared_ptr<LogbookTrackingService> tracking;
    std::shared_ptr<LogbookSpreadsheetResolver> resolver;
    QString root;
    QString cashbook;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        tracking = std::make_shared<LogbookTrackingService>(sheetsService, clock, log, [] { return std::nullopt; });
        resolver = makeResolver();
        root = drive->addFolder(QStringLiteral("My Business"));
        cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{QStringLiteral("FY 2024-25"), {{"Date"}}}}, root);
    }
    std::shared_ptr<LogbookSpreadsheetResolver> makeResolver()
    {
        const QString dir = folder.path();
        auto remembered = std::make_shared<LogbookSpreadsheetIdStore>([dir] { return std::optional<QString>(dir); }, log);
        return std::make_shared<LogbookSpreadsheetResolver>(driveService, sheetsService, tracking, remembered, log);
    }
    QString resolve() { return waitPausing(resolver->resolveLogbookSpreadsheet(cashbook, root)); }
    int creations()
    {
        int n = 0;
        for (const auto &r : journal())
            n += r.method == "POST" && r.path == QLatin1String("/drive/v3/files");
        return n;
    }
};

TEST_F(LogbookResolver, CreatesOneTaggedSpreadsheetInOneRequestThenFindsIt)
{
    // Two callers at once share one resolution.
    QCoro::Task<QString> first = resolver->resolveLogbookSpreadsheet(cashbook, root);
    QCoro::Task<QString> second = resolver->resolveLogbookSpreadsheet(cashbook, root);
    const QString id = test::waitFor(std::move(first));
    EXPECT_EQ(test::waitFor(std::move(second)), id);
    EXPECT_EQ(creations(), 1);
    const auto *file = drive->file(id);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, QStringLiteral("Vehicle Logbook"));
    EXPECT_EQ(file->parents, QStringList{root});
    EXPECT_EQ(file->appProperties.at(QStringLiteral("pqrpLogbook")), QStringLiteral("true"));
    EXPECT_EQ(sheets->tabTitles(id), QStringList{LogbookTrip::tabTitle});
    EXPECT_EQ(sheets->displayedRows(id, LogbookTrip::tabTitle).value(7), LogbookTrip::headers());

    cloud.server().clearJournal();
    EXPECT_EQ(resolve(), id);
    EXPECT_EQ(creations(), 0);
    EXPECT_TRUE(writes().isEmpty());

    // A trashed logbook is not found: a new one is made.
    drive->setTrashed(id, true);
    EXPECT_NE(resolve(), id);
}

TEST_F(LogbookResolver, OfSeveralTheOldestIsUsed)
{
    const QString older = drive->addFile(QStringLiteral("Vehicle Logbook"), root, QString::fromLatin1(fake::FakeDrive::spreadsheetMimeType),
                                         {}, {{QStringLiteral("pqrpLogbook"), QStringLiteral("true")}});
    drive->addFile(QStringLiteral("Vehicle Logbook"), root, QString::fromLatin1(fake::FakeDrive::spreadsheetMimeType), {},
                   {{QStringLiteral("pqrpLogbook"), QStringLiteral("true")}});
    EXPECT_EQ(resolve(), older);
}

TEST_F(LogbookResolver, OldCashbookTabGivesItsTripsAndIsKeptRenamed)
{
    QList<QStringList> oldRows;
    for (int i = 0; i < 7; ++i)
        oldRows << QStringList();
    oldRows << LogbookTrip::headers();
    oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
    oldRows << QStringList{"2024-11-03", "530", "", "", "personal", "Half typed", "1730000000001", "old-2"};
    // The tab as an older app left it in the cashbook.
    const QString withTab = sheets->addSpreadsheet(QStringLiteral("Plumquill 2"), {{LogbookTrip::tabTitle, oldRows}}, root);
    cashbook = withTab;

    const QString id = resolve();
    const QList<LogbookTrip> trips = test::waitFor(tracking->listTrips(id));
    ASSERT_EQ(trips.size(), 2);
    EXPECT_EQ(trips[0].id, QStringLiteral("old-1"));
    EXPECT_DOUBLE_EQ(trips[0].distance(), 30);
    EXPECT_EQ(trips[1].id, QStringLiteral("old-2"));
    EXPECT_TRUE(trips[1].unreadable) << "copied as it read, not with stand-ins";
    EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("C10")), QString());
    EXPECT_EQ(sheets->tabTitles(withTab), QStringList{LogbookSpreadsheetResolver::oldTabTitle});

    // An empty old tab is simply removed.
    const QString emptyTab = sheets->addSpreadsheet(QStringLiteral("Plumquill 3"), {{LogbookTrip::tabTitle, {LogbookTrip::headers()}},
                                                                                    {QStringLiteral("FY"), {{"x"}}}}, root);
    const QString otherRoot = drive->addFolder(QStringLiteral("Second Business"));
    test::waitFor(resolver->resolveLogbookSpreadsheet(emptyTab, otherRoot));
    EXPECT_EQ(sheets->tabTitles(emptyTab), QStringList{QStringLiteral("FY")});
}

TEST_F(LogbookResolver, AnOldTabCopyCutShortGoesOnAtALaterOpening)
{
    const struct
    {
        const char *name;
        std::function<void()> fault; // on the first opening's requests
        QStringList copiedFirst;
        bool noted;        // the user is told some trips are not copied yet
        bool renamedFirst; // the first opening finished the copy
    } cases[] = {
        {"the rows were not written",
         [&] { cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 400}, -1); }, {}, true, false},
        {"the rows were written, the tab not renamed",
         [&] { cloud.server().addFault("POST", cashbook + ":batchUpdate", Fault{Fault::Kind::Status, 400}, -1); },
         {"old-1", "old-2"}, false, false},
        {"the rows were written and their answer was lost",
         [&] { cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply}); }, {"old-1", "old-2"},
         false, true},
        {"the rows' request was lost before they were written",
         [&] { cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropBeforeApply}); }, {}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> oldRows{LogbookTrip::headers()};
        oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
        oldRows << QStringList{"2024-11-03", "530", "540", "10", "personal", "Next", "1730000000001", "old-2"};
        root = drive->addFolder(QStringLiteral("Business ") + c.name);
        cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{LogbookTrip::tabTitle, oldRows}}, root);
        resolver = makeResolver();

        // The logbook is made and the copy stops part-way.
        c.fault();
        const QString id = resolve();
        cloud.server().clearFaults();
        EXPECT_EQ(resolver->oldTabProblem(id), c.noted ? std::optional(LogbookSpreadsheetResolver::oldTabUnfinishedText)
                                                       : std::nullopt);
        EXPECT_EQ(sheets->tabTitles(cashbook),
                  QStringList{c.renamedFirst ? LogbookSpreadsheetResolver::oldTabTitle : LogbookTrip::tabTitle});
        QStringList copied;
        for (const LogbookTrip &trip : test::waitFor(tracking->listTrips(id)))
            copied << trip.id;
        EXPECT_EQ(copied, c.copiedFirst);

        // A later opening (a new run) finds the logbook and finishes the copy, once per trip.
        resolver = makeResolver();
        EXPECT_EQ(resolve(), id);
        copied.clear();
        for (const LogbookTrip &trip : test::waitFor(tracking->listTrips(id)))
            copied << trip.id;
        EXPECT_EQ(copied, (QStringList{"old-1", "old-2"}));
        EXPECT_EQ(sheets->tabTitles(cashbook), QStringList{LogbookSpreadsheetResolver::oldTabTitle});
        EXPECT_EQ(resolver->oldTabProblem(id), std::nullopt);
    }
}

// The old tab as the older app made it, no wider than its eight columns: the copy reads within
// its grid (a range past it is refused) and widens it for the marks.
TEST_F(LogbookResolver, AnOldTabNarrowerThanItsMarkColumnIsCopied)
{
    QList<QStringList> oldRows{LogbookTrip::headers()};
    oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
    cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill 2"), {{LogbookTrip::tabTitle, oldRows, 1000, 8}}, root);
    const QString id = resolve();
    EXPECT_EQ(resolver->oldTabProblem(id), std::nullopt);
    QStringList copied;
    for (const LogbookTrip &trip : test::waitFor(tracking->listTrips(id)))
        copied << trip.id;
    EXPECT_EQ(copied, QStringList{"old-1"});
    EXPECT_EQ(sheets->tabTitles(cashbook), QStringList{LogbookSpreadsheetResolver::oldTabTitle});
    EXPECT_EQ(sheets->displayed(cashbook, LogbookSpreadsheetResolver::oldTabTitle, QStringLiteral("I2")),
              LogbookSpreadsheetResolver::oldTabCopiedMarker);

    // One holding only its header is removed.
    const QString emptyTab = sheets->addSpreadsheet(
        QStringLiteral("Plumquill 3"),
        {{LogbookTrip::tabTitle, {LogbookTrip::headers()}, 1000, 8}, {QStringLiteral("FY"), {{"x"}}}}, root);
    const QString otherRoot = drive->addFolder(QStringLiteral("Second Business"));
    const QString other = test::waitFor(resolver->resolveLogbookSpreadsheet(emptyTab, otherRoot));
    EXPECT_EQ(resolver->oldTabProblem(other), std::nullopt);
    EXPECT_EQ(sheets->tabTitles(emptyTab), QStringList{QStringLiteral("FY")});
}

// Each write of the old tab's copy failing, or the app closed between the marks and the append:
// a later opening (a new run) puts every trip in the logbook, copying again those it cannot tell
// deleted from never arrived, names those, and renames the tab only then.
TEST_F(LogbookResolver, NoOldTripIsLeftOutAndThoseCopiedAgainAreNamed)
{
    const QString first = QStringLiteral("02/11/2024 Old trip (500.0 → 530.0)");
    const QString second = QStringLiteral("03/11/2024 Next (530.0 → 540.0)");
    const auto afterAppend = [&](QByteArray method, QString path, Fault fault) {
        cloud.server().addFault(fake::FaultMatch{std::move(method), std::move(path), {}, std::pair{QByteArray("POST"), QString(":append")}},
                                fault, -1);
    };
    const struct
    {
        const char *name;
        std::function<void()> fault; // on the first opening's requests
        QStringList copiedFirst;
        bool noted;              // the first opening says the copy is unfinished
        bool deleteSecond;       // the user deletes old-2 from the logbook before the next opening
        bool closedBeforeAppend; // the rows were left marked, nothing was sent
        QStringList copiedAgain;
    } cases[] = {
        {"the append failed and so did taking its marks back",
         [&] {
             cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 500}, -1);
             afterAppend("POST", cashbook + "/values:batchUpdate", Fault{Fault::Kind::Status, 500});
         },
         {}, true, false, false, {first, second}},
        {"the app was closed between the marks and the append",
         [&] { cloud.server().addFault("POST", cashbook + "/values:batchUpdate", Fault{Fault::Kind::Status, 400}); }, {},
         true, false, true, {first, second}},
        {"the trips landed, their marks failed and one was deleted",
         [&] { afterAppend("POST", cashbook + "/values:batchUpdate", Fault{Fault::Kind::Status, 500}); },
         {"old-1", "old-2"}, false, true, false, {second}},
        {"the append's answer was lost, the look-up failed and one was deleted",
         [&] {
             cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply});
             afterAppend("GET", "", Fault{Fault::Kind::Status, 500});
         },
         {"old-1", "old-2"}, true, true, false, {second}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> oldRows{LogbookTrip::headers()};
        oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
        oldRows << QStringList{"2024-11-03", "530", "540", "10", "personal", "Next", "1730000000001", "old-2"};
        root = drive->addFolder(QStringLiteral("Business ") + c.name);
        cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{LogbookTrip::tabTitle, oldRows}}, root);
        resolver = makeResolver();
        const auto logbookIds = [&](const QString &id) {
            QStringList ids;
            for (const LogbookTrip &trip : test::waitFor(tracking->listTrips(id)))
                ids << trip.id;
            return ids;
        };

        c.fault();
        const QString id = resolve();
        cloud.server().clearFaults();
        EXPECT_EQ(logbookIds(id), c.copiedFirst);
        EXPECT_EQ(resolver->oldTabProblem(id),
                  c.noted ? std::optional(LogbookSpreadsheetResolver::oldTabUnfinishedText) : std::nullopt);
        EXPECT_EQ(sheets->tabTitles(cashbook), QStringList{LogbookTrip::tabTitle});
        if (c.deleteSecond)
            test::waitFor(tracking->deleteTrip(id, QStringLiteral("old-2")));
        if (c.closedBeforeAppend)
            sheets->setCells(cashbook, LogbookTrip::tabTitle, QStringLiteral("I2"),
                             {{LogbookSpreadsheetResolver::oldTabSendingMarker},
                              {LogbookSpreadsheetResolver::oldTabSendingMarker}});

        resolver = makeResolver();
        EXPECT_EQ(resolve(), id);
        EXPECT_EQ(logbookIds(id), (QStringList{"old-1", "old-2"}));
        EXPECT_EQ(resolver->oldTabProblem(id), LogbookSpreadsheetResolver::oldTabCopiedAgainText(c.copiedAgain));
        EXPECT_EQ(sheets->tabTitles(cashbook), QStringList{LogbookSpreadsheetResolver::oldTabTitle});
        for (const char *cell : {"I2", "I3"})
            EXPECT_EQ(sheets->displayed(cashbook, LogbookSpreadsheetResolver::oldTabTitle, QString::fromLatin1(cell)),
                      LogbookSpreadsheetResolver::oldTabCopiedMarker);

        // Seen there now: a trip deleted after this stays deleted, and nothing more is said.
        test::waitFor(tracking->deleteTrip(id, QStringLiteral("old-2")));
        resolver = makeResolver();
        EXPECT_EQ(resolve(), id);
        EXPECT_EQ(logbookIds(id), QStringList{"old-1"});
        EXPECT_EQ(resolver->oldTabProblem(id), std::nullopt);
    }
}

// Each old row is copied once: a trip deleted after its copy never comes back, whether the
// old tab could not be renamed or its new title was taken; a creation time that does not read
// is copied as its cell.
TEST_F(LogbookResolver, AnOldTripIsCopiedOnceWhateverBecomesOfTheOldTab)
{
    const struct
    {
        const char *name;
        bool renameRefused; // at the first opening; else "Vehicle Logbook (old)" is taken
        QStringList titlesAfter;
    } cases[] = {
        {"the rename failed once", true, {LogbookSpreadsheetResolver::oldTabTitle}},
        {"the old title is taken", false,
         {QStringLiteral("Vehicle Logbook (old 2)"), LogbookSpreadsheetResolver::oldTabTitle}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> oldRows{LogbookTrip::headers()};
        oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "No time", "", "old-1"};
        oldRows << QStringList{"2024-11-03", "530", "540", "10", "personal", "Next", "1730000000001", "old-2"};
        QList<fake::FakeSheets::SeedTab> tabs;
        if (!c.renameRefused)
            tabs.append({LogbookSpreadsheetResolver::oldTabTitle, {{"kept"}}, 1000});
        tabs.append({LogbookTrip::tabTitle, oldRows, 1000});
        root = drive->addFolder(QStringLiteral("Business ") + c.name);
        cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill"), tabs, root);
        resolver = makeResolver();
        if (c.renameRefused)
            cloud.server().addFault("POST", cashbook + ":batchUpdate", Fault{Fault::Kind::Status, 400}, -1);
        const QString id = resolve();
        cloud.server().clearFaults();
        EXPECT_EQ(resolver->oldTabProblem(id), std::nullopt);
        EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("G9")), QString());
        EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("H9")), QStringLiteral("old-1"));

        // The user deletes a copied trip; later openings leave it deleted.
        test::waitFor(tracking->deleteTrip(id, QStringLiteral("old-2")));
        for (int opening = 0; opening < 2; ++opening) {
            resolver = makeResolver();
            EXPECT_EQ(resolve(), id);
            QStringList copied;
            for (const LogbookTrip &trip : test::waitFor(tracking->listTrips(id)))
                copied << trip.id;
            EXPECT_EQ(copied, QStringList{"old-1"});
            EXPECT_EQ(resolver->oldTabProblem(id), std::nullopt);
        }
        QStringList titles = sheets->tabTitles(cashbook);
        titles.sort();
        EXPECT_EQ(titles, c.titlesAfter);
    }
}

TEST_F(LogbookResolver, OfflineTheRememberedSpreadsheetIsUsed)
{
    const QString id = resolve();
    cloud.server().addFault("GET", "/drive/v3/files", Fault{Fault::Kind::Status, 503}, -1);
    resolver = makeResolver(); // a new run: only the file on this device remembers
    EXPECT_EQ(resolve(), id);

    // A refusal is not papered over.
    cloud.server().clearFaults();
    cloud.server().addFault("GET", "/drive/v3/files", Fault{Fault::Kind::Status, 403, QStringLiteral("Forbidden")}, -1);
    EXPECT_THROW(resolve(), ApiException);
    // Nothing remembered for another project: the failure stands.
    cloud.server().clearFaults();
    cloud.server().addFault("GET", "/drive/v3/files", Fault{Fault::Kind::Status, 503}, -1);
    const QString otherRoot = drive->addFolder(QStringLiteral("Second Business"));
    EXPECT_THROW(waitPausing(resolver->resolveLogbookSpreadsheet(cashbook, otherRoot)), ApiException);
}

} // namespace
} // namespace pq::test
