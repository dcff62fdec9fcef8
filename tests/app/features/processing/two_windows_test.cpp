// Two windows (or devices) saving the same inbox file at once, over the fake cloud.
#include "scripted_window.h"

namespace pq::test {
namespace {

using TwoWindows = ProcessingFixture;

TEST_F(TwoWindows, SavingOneFileAtOnceLeavesOneRowOneFolderOneParentAndTellsTheSecond)
{
    const struct {
        const char *name;
        QDate date;
        QString yearTab;
        bool yearExists; // with a stored receipt of that day that both windows are asked about
    } cases[] = {{"existing year", QDate(2025, 3, 3), "FY2024-25", true},
                 {"new year", QDate(2031, 3, 3), "FY2030-31", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = addInboxFile(QStringLiteral("%1.jpg").arg(c.name));
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        std::shared_ptr<ReceiptsRepository> repository;
        ScriptedWindow first(*this, {file});
        ScriptedWindow second(*this, {file});
        repository = first.harness->container.read(receiptsRepositoryProvider);
        if (c.yearExists) {
            // Another receipt of that shop and day: both windows stop at its question, so both
            // duplicate checks have read before either window writes.
            ReceiptEntry other;
            other.rowId = QStringLiteral("other-%1").arg(c.name);
            other.date = QDateTime(c.date, QTime(0, 0));
            other.merchant = QStringLiteral("Harbour Hardware");
            other.amount = 9.99;
            other.category = QStringLiteral("Supplies");
            other.sourceFileId = QStringLiteral("another-file");
            test::waitFor(repository->append(other, workspace.referenceListsSpreadsheetId, region,
                                             workspace.spreadsheetId));
        }
        ASSERT_TRUE(waitUntil([&] { return first.showsContent() && second.showsContent(); }, std::chrono::seconds(60)));
        for (ScriptedWindow *window : {&first, &second}) {
            window->fillIn(*this, QStringLiteral("Harbour Hardware"), c.date, 45.5);
            window->presenter.duplicateAnswers = {DuplicateResolution::saveAnyway};
            window->presenter.duplicateGate = gate;
        }
        auto firstDone = std::make_shared<bool>(false);
        auto secondDone = std::make_shared<bool>(false);
        QCoro::Task<> a = markDone(first.form->save(), firstDone);
        QCoro::Task<> b = markDone(second.form->save(), secondDone);
        if (c.yearExists)
            ASSERT_TRUE(waitUntil([&] { return first.calls.size() == 1 && second.calls.size() == 1; }));
        gate->finish();
        ASSERT_TRUE(waitUntilPausing([&] { return *firstDone && *secondDone; }));

        QStringList rowsOfFile;
        for (const ReceiptEntry &row : test::waitFor(repository->listAllReceipts(
                 c.yearTab, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId))) {
            if (row.sourceFileId == file)
                rowsOfFile << row.rowId;
        }
        EXPECT_EQ(rowsOfFile.size(), 1);
        EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId).count(c.yearTab), 1);
        QStringList yearFolders;
        for (const QString &id : drive->childIds(processedFolder)) {
            if (drive->file(id)->name == c.yearTab)
                yearFolders << id;
        }
        ASSERT_EQ(yearFolders.size(), 1);
        EXPECT_EQ(drive->file(file)->parents, yearFolders);

        // One window saved and filed; the other was told, and neither failed.
        const QStringList all = first.calls + second.calls;
        EXPECT_EQ(all.count("Saved"), 1) << all.join(" | ").toStdString();
        EXPECT_EQ(all.count("message: Saved from another window"), 1) << all.join(" | ").toStdString();
        EXPECT_FALSE(all.contains("Save failed")) << all.join(" | ").toStdString();
    }
}

TEST_F(TwoWindows, RetryAfterTheOtherWindowSavedInBetweenIsToldSoAndLeavesItsOneRow)
{
    const struct {
        const char *name;
        QByteArray method; // of the first window's request that fails
        bool retry;        // Retry in the failure dialog, else Cancel and Save pressed again
        QDate date;        // each case its own day, so no case's row is another's duplicate
    } cases[] = {{"duplicate check read, Retry", "GET", true, QDate(2025, 3, 3)},
                 {"duplicate check read, Save again", "GET", false, QDate(2025, 3, 4)},
                 {"append refused, Retry", "POST", true, QDate(2025, 3, 5)}};
    const QString yearTab = QStringLiteral("FY2024-25");
    ScreenHarness reader(overrides(workspace), clock);
    const std::shared_ptr<ReceiptsRepository> repository = reader.container.read(receiptsRepositoryProvider);
    // The year tab stands, with a receipt of another day that is nobody's duplicate.
    ReceiptEntry other;
    other.rowId = QStringLiteral("other");
    other.date = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    other.merchant = QStringLiteral("Metro Fuel");
    other.amount = 12;
    other.category = QStringLiteral("Fuel");
    test::waitFor(repository->append(other, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = addInboxFile(QStringLiteral("%1.jpg").arg(c.name));
        ScriptedWindow first(*this, {file});
        ScriptedWindow second(*this, {file});
        ASSERT_TRUE(waitUntil([&] { return first.showsContent() && second.showsContent(); }, std::chrono::seconds(60)));
        for (ScriptedWindow *window : {&first, &second})
            window->fillIn(*this, QStringLiteral("Harbour Hardware"), c.date, 45.5);
        auto held = std::make_shared<QPromise<void>>();
        held->start();
        first.presenter.retryGate = held;
        first.presenter.retryAnswers = {c.retry};

        // The first window's save fails; the second saves and files before it tries again.
        cloud.server().addFault(c.method, yearTab, fake::Fault{});
        auto firstDone = std::make_shared<bool>(false);
        QCoro::Task<> a = markDone(first.form->save(), firstDone);
        ASSERT_TRUE(waitUntilPausing([&] { return first.calls.contains("Save failed"); }));
        auto secondDone = std::make_shared<bool>(false);
        QCoro::Task<> b = markDone(second.form->save(), secondDone);
        ASSERT_TRUE(waitUntilPausing([&] { return *secondDone; }));
        EXPECT_EQ(second.calls.count("Saved"), 1) << second.calls.join(" | ").toStdString();
        held->finish();
        ASSERT_TRUE(waitUntilPausing([&] { return *firstDone; }));
        if (!c.retry) {
            auto againDone = std::make_shared<bool>(false);
            QCoro::Task<> again = markDone(first.form->save(), againDone);
            ASSERT_TRUE(waitUntilPausing([&] { return *againDone; }));
        }

        // The retry is told of the other window's save: no question about the receipt's own
        // row, and no second row of it.
        EXPECT_TRUE(first.calls.contains("message: Saved from another window")) << first.calls.join(" | ").toStdString();
        EXPECT_FALSE(first.calls.contains("Saved")) << first.calls.join(" | ").toStdString();
        EXPECT_TRUE(first.presenter.askedAbout.isEmpty()) << first.calls.join(" | ").toStdString();
        QStringList rowsOfFile;
        for (const ReceiptEntry &row : test::waitFor(repository->listAllReceipts(
                 yearTab, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId))) {
            if (row.sourceFileId == file)
                rowsOfFile << row.rowId;
        }
        EXPECT_EQ(rowsOfFile.size(), 1);
        EXPECT_FALSE(inFolder(file, inboxFolder));
        EXPECT_FALSE(first.form->saving());
    }
}

TEST_F(TwoWindows, YearFolderCreatedTwiceAtOnceEndsAsTheOldestOne)
{
    QList<std::optional<QString>> made(2);
    auto ensure = [this](std::optional<QString> *into) -> QCoro::Task<> {
        QString name = QStringLiteral("FY2040-41");
        QString parent = processedFolder;
        *into = co_await driveService->ensureProcessedSubfolder(std::move(name), std::move(parent));
    };
    QCoro::Task<> a = ensure(&made[0]);
    QCoro::Task<> b = ensure(&made[1]);
    ASSERT_TRUE(waitUntil([&] { return made[0] && made[1]; }));
    EXPECT_EQ(made[0], made[1]);
    const QStringList live = drive->childIds(processedFolder);
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.front(), *made[0]);
}

} // namespace
} // namespace pq::test
