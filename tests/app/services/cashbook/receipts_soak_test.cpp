// Bounded soaks of saving and deleting under every fault the loopback server can inject, with a
// fixed seed, the manual clock and one shared network manager, as the app runs. Each operation
// is tried with faults until one attempt meets none; that attempt must succeed.
#include "receipts_repository_fixture.h"

#include <QRandomGenerator>

#include <set>

namespace pq {

namespace {

const QList<Fault::Kind> faultKinds{Fault::Kind::Status,           Fault::Kind::DelayHeaders,
                                    Fault::Kind::StallBody,        Fault::Kind::StallAfterHeaders,
                                    Fault::Kind::DropAfterApply,   Fault::Kind::DropBeforeApply};

bool stalls(Fault::Kind kind)
{
    return kind == Fault::Kind::StallBody || kind == Fault::Kind::StallAfterHeaders;
}

} // namespace

class ReceiptsSoakTest : public ReceiptsRepositoryTest
{
protected:
    QRandomGenerator random{20250107};
    int requestsThisAttempt = 0;
    std::optional<int> faultAt; // index of the request of this attempt that meets the fault
    Fault plannedFault;
    bool stallArmed = false;
    // Another device's edit, run as some requests arrive (before the server handles them).
    std::function<void()> otherDevice;

    void SetUp() override
    {
        ReceiptsRepositoryTest::SetUp();
        QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                         [this](const fake::FakeRequest &) {
                             if (otherDevice)
                                 otherDevice();
                             if (faultAt && requestsThisAttempt == *faultAt) {
                                 // Taken by this very request: the server looks faults up next.
                                 cloud.server().addFault({}, {}, plannedFault);
                                 stallArmed = stalls(plannedFault.kind);
                             }
                             ++requestsThisAttempt;
                         });
    }

    // The next attempt meets one fault of a random kind at one of its first `span` requests
    // (which may be more than it sends), or none.
    void planAttempt(bool withFault, int span)
    {
        requestsThisAttempt = 0;
        stallArmed = false;
        faultAt.reset();
        if (!withFault)
            return;
        faultAt = int(random.bounded(span));
        plannedFault = Fault{faultKinds.at(int(random.bounded(int(faultKinds.size()))))};
        if (plannedFault.kind == Fault::Kind::Status)
            plannedFault.status = QList<int>{429, 500, 502, 503}.at(int(random.bounded(4)));
        plannedFault.delayMs = 3;
    }

    // Runs one attempt to its end. The clock moves over the repository's own pauses, and over
    // the time limit of a stalled request once it stalls; a healthy request is never timed out.
    std::exception_ptr attempt(QCoro::Task<LedgerLayoutConfig> task) { return attempt(layoutDropped(std::move(task))); }
    static QCoro::Task<> layoutDropped(QCoro::Task<LedgerLayoutConfig> task) { co_await std::move(task); }
    std::exception_ptr attempt(QCoro::Task<> task)
    {
        auto state = std::make_shared<test::detail::WaitState<test::detail::Unit>>();
        auto runner = test::detail::runInto(test::detail::toUnit(std::move(task)), state);
        const auto pausePending = [&] {
            const auto pending = clock.pendingDelays();
            return !pending.empty() && pending.front() < HttpResponse::defaultIdleLimit;
        };
        while (!state->done) {
            // Requests may run side by side: the stalled one is timed out only once it is the
            // last one waiting, so no healthy request's limit is reached.
            const bool moving = test::waitUntil(
                [&] { return state->done || pausePending() || (stallArmed && clock.pendingCount() == 1); });
            if (!moving)
                throw test::WaitTimeout();
            if (state->done)
                break;
            if (!pausePending())
                stallArmed = false; // this advance times the stalled request out
            clock.advanceToNext();
        }
        faultAt.reset();
        return state->error;
    }

    int countOf(const QStringList &ids, const QString &id) const { return int(ids.count(id)); }
};

TEST_F(ReceiptsSoakTest, SavesUnderFaultsWriteEachRowOnceAndNeverReportAMissingRowSaved)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}, {"FY2024-25", {headerOf(layout)}}, {"Invoices", {}}});

    int reportedSavedButMissing = 0;
    int failedWithoutFault = 0;
    int attempts = 0;
    QList<ReceiptEntry> saved;
    for (int i = 0; i < 200; ++i) {
        const QDate day = QDate(2023, 7, 1).addDays(int(random.bounded(700)));
        const auto entry = entryOn(day, double(random.bounded(100000)) / 100.0, "Shop " + QString::number(i),
                                   QStringLiteral("soak-%1").arg(i));
        const QString tab = FinancialYearService{}.sheetLabelFor(entry.date, region);
        // Faulty attempts first (as the user presses Retry), then one that meets no fault. Each
        // attempt has a repository of its own: nothing is remembered between them.
        const int faulty = int(random.bounded(4));
        for (int k = 0; k <= faulty; ++k) {
            planAttempt(k < faulty, 6);
            ++attempts;
            ReceiptsRepository fresh(*sheetsService, [this](QString id) { return readCanonicalOrder(sheetsService.get(), std::move(id)); },
                                     *driveService, FinancialYearService{}, ReceiptRowMapper{}, clock, log);
            // Half of the saves go as the entry form sends them: with the layout read first.
            std::optional<LedgerLayoutConfig> known;
            if (random.bounded(2))
                known = layout;
            const auto failure = attempt(fresh.append(entry, referenceListsId, region, cashbookId, known));
            if (!failure) {
                reportedSavedButMissing += rowIdsIn(tab, layout).contains(entry.rowId) ? 0 : 1;
                break;
            }
            if (k == faulty)
                ++failedWithoutFault;
        }
        saved << entry;
    }

    int writtenTwice = 0;
    int extraRows = 0;
    int missing = 0;
    QStringList all = rowIdsIn("FY2023-24", layout) + rowIdsIn("FY2024-25", layout);
    for (const auto &entry : saved) {
        const int n = countOf(all, entry.rowId);
        writtenTwice += n > 1 ? 1 : 0;
        extraRows += std::max(0, n - 1);
        missing += n == 0 ? 1 : 0;
    }
    std::cout << "appends: " << saved.size() << " receipts, " << attempts << " attempts; row ids written twice "
              << writtenTwice << ", extra rows " << extraRows << ", reported saved but missing "
              << reportedSavedButMissing << ", not saved by a fault-free attempt " << failedWithoutFault << "\n";
    EXPECT_EQ(writtenTwice, 0);
    EXPECT_EQ(extraRows, 0);
    EXPECT_EQ(reportedSavedButMissing, 0);
    EXPECT_EQ(failedWithoutFault, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(all.size(), saved.size());
}

TEST_F(ReceiptsSoakTest, FirstSavesOfNewYearsUnderFaultsLeaveFinishedTabs)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"Invoices", {{"Invoice"}}}});
    QList<int> appColumns;
    for (int c = ReceiptRowMapper::appUseSectionStartColumn(layout); c <= ReceiptRowMapper::totalColumnCount(layout); ++c)
        appColumns << c - 1;

    int neverSaved = 0;
    int reportedSavedButMissing = 0;
    int attempts = 0;
    QStringList years;
    for (int i = 0; i < 60; ++i) {
        const auto entry = entryOn(QDate(2030 + i, 8, 1), 10 + i, "Shop", QStringLiteral("year-%1").arg(i));
        const QString tab = FinancialYearService{}.sheetLabelFor(entry.date, region);
        years << tab;
        const int faulty = 1 + int(random.bounded(3));
        bool ok = false;
        for (int k = 0; k <= faulty && !ok; ++k) {
            // A new tab takes about a dozen requests: the fault can meet any of them.
            planAttempt(k < faulty, 14);
            ++attempts;
            const auto failure = attempt(repository->append(entry, referenceListsId, region, cashbookId));
            if (!failure) {
                ok = true;
                reportedSavedButMissing += rowIdsIn(tab, layout).contains(entry.rowId) ? 0 : 1;
            }
        }
        neverSaved += ok ? 0 : 1;
    }

    int withoutHeader = 0, withoutProtection = 0, withoutHiddenColumns = 0, rowIdsNotOnce = 0;
    for (int i = 0; i < years.size(); ++i) {
        const auto rows = sheets->displayedRows(cashbookId, years.at(i));
        withoutHeader += !rows.isEmpty() && rows.at(0) == headerOf(layout) ? 0 : 1;
        withoutProtection += sheets->protectedRanges(cashbookId, years.at(i)).empty() ? 1 : 0;
        withoutHiddenColumns += sheets->hiddenColumns(cashbookId, years.at(i)) == appColumns ? 0 : 1;
        rowIdsNotOnce += rowIdsIn(years.at(i), layout) == QStringList{QStringLiteral("year-%1").arg(i)} ? 0 : 1;
    }
    std::cout << "new years: " << years.size() << " years, " << attempts << " attempts; never saved " << neverSaved
              << ", reported saved but missing " << reportedSavedButMissing << ", tabs without header "
              << withoutHeader << ", without protection " << withoutProtection << ", without hidden columns "
              << withoutHiddenColumns << ", tabs whose row is not there exactly once " << rowIdsNotOnce << "\n";
    EXPECT_EQ(neverSaved, 0);
    EXPECT_EQ(reportedSavedButMissing, 0);
    EXPECT_EQ(withoutHeader, 0);
    EXPECT_EQ(withoutProtection, 0);
    EXPECT_EQ(withoutHiddenColumns, 0);
    EXPECT_EQ(rowIdsNotOnce, 0);
    EXPECT_EQ(sheets->tabTitles(cashbookId), years + QStringList{"Invoices"});
}

TEST_F(ReceiptsSoakTest, DeletesUnderFaultsAndMovingRowsRemoveOnlyTheirTargets)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const QString tab = QStringLiteral("FY2023-24");
    QList<QStringList> rows{headerOf(layout)};
    std::set<QString> expected; // the row ids that must be there at the end
    QStringList targets;
    for (int i = 0; i < 120; ++i) {
        const QString id = QStringLiteral("row-%1").arg(i);
        rows << rowOf(entryOn(QDate(2024, 1, 1).addDays(i % 90), 1 + i, "Shop " + QString::number(i), id), layout);
        expected.insert(id);
        if (i % 2 == 0)
            targets << id;
    }
    makeCashbook({{tab, rows}});

    // Another device inserts and deletes rows (never the targets) as requests arrive.
    int inserted = 0;
    otherDevice = [&] {
        if (random.bounded(4) != 0)
            return;
        const int rowCount = int(sheets->displayedRows(cashbookId, tab).size());
        if (rowCount < 2)
            return;
        if (random.bounded(2)) {
            const QString id = QStringLiteral("other-%1").arg(inserted++);
            const int at = 2 + int(random.bounded(rowCount - 1));
            sheets->insertRows(cashbookId, tab, at,
                               {rowOf(entryOn(QDate(2024, 2, 2), 5, QStringLiteral("Elsewhere"), id), layout)});
            expected.insert(id);
            return;
        }
        const QStringList ids = rowIdsIn(tab, layout);
        const int at = int(random.bounded(int(ids.size())));
        if (targets.contains(ids.at(at)))
            return;
        sheets->deleteRows(cashbookId, tab, layout.headerRow + 1 + at);
        expected.erase(ids.at(at));
    };

    int reportedDoneButThere = 0;
    int noRowOnRetry = 0;
    int failedWithoutFault = 0;
    int attempts = 0;
    for (const auto &target : targets) {
        const int faulty = int(random.bounded(3));
        for (int k = 0; k <= faulty; ++k) {
            planAttempt(k < faulty, 8);
            ++attempts;
            const auto failure = attempt(repository->deleteReceipt(referenceListsId, target, cashbookId, tab));
            if (!failure) {
                reportedDoneButThere += rowIdsIn(tab, layout).contains(target) ? 1 : 0;
                break;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const StateError &e) {
                noRowOnRetry += e.message().startsWith("No row") ? 1 : 0;
            } catch (...) {
            }
            if (k == faulty)
                ++failedWithoutFault;
        }
        expected.erase(target);
    }
    otherDevice = nullptr;

    const QStringList ids = rowIdsIn(tab, layout);
    const std::set<QString> actual(ids.begin(), ids.end());
    int wrongRowsRemoved = 0, shouldBeGone = 0, rowsTwice = 0;
    for (const auto &id : expected)
        wrongRowsRemoved += actual.count(id) ? 0 : 1;
    for (const auto &id : actual)
        shouldBeGone += expected.count(id) ? 0 : 1;
    for (const auto &id : actual)
        rowsTwice += ids.count(id) > 1 ? 1 : 0;
    std::cout << "deletes: " << targets.size() << " targets, " << attempts << " attempts, " << inserted
              << " rows inserted elsewhere; wrong rows removed " << wrongRowsRemoved << ", rows there that should be gone "
              << shouldBeGone << ", reported done but still there " << reportedDoneButThere << ", \"No row\" on retry "
              << noRowOnRetry << ", failed without fault " << failedWithoutFault << ", rows twice " << rowsTwice
              << "\n";
    EXPECT_EQ(wrongRowsRemoved, 0);
    EXPECT_EQ(shouldBeGone, 0);
    EXPECT_EQ(reportedDoneButThere, 0);
    EXPECT_EQ(noRowOnRetry, 0);
    EXPECT_EQ(failedWithoutFault, 0);
    EXPECT_EQ(rowsTwice, 0);
}

} // namespace pq
