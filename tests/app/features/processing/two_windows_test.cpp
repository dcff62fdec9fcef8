// Two windows (or devices) saving the same inbox file at once, over the fake cloud.
#include "scripted_window.h"

#include "base/run_detached.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"

namespace pq::test {
namespace {

struct TwoWindows : ProcessingFixture
{
    // The rows of the year tab that name the inbox file, as the repository reads them now.
    QList<ReceiptEntry> rowsNaming(ReceiptsRepository &repository, const QString &yearTab, const QString &file)
    {
        QList<ReceiptEntry> rows;
        for (const ReceiptEntry &row : test::waitFor(repository.listAllReceipts(
                 yearTab, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId))) {
            if (row.sourceFileId == file)
                rows << row;
        }
        return rows;
    }
};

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

        EXPECT_EQ(rowsNaming(*repository, c.yearTab, file).size(), 1);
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
        EXPECT_EQ(rowsNaming(*repository, yearTab, file).size(), 1);
        EXPECT_FALSE(inFolder(file, inboxFolder));
        EXPECT_FALSE(first.form->saving());
    }
}

// A save whose first duplicate check failed knows nothing of the rows standing before it. Its
// retry meets a row of its file that no other window wrote since it began: it asks about it
// as any duplicate, rather than dropping the form as if another window had saved the receipt.
TEST_F(TwoWindows, ARetryAfterAFailedCheckAsksAboutTheFilesRowsThatStoodBefore)
{
    enum class Before {
        savedEarlier,  // an earlier save of the file, stamped a day ago
        ownLostAppend, // this form's own row, whose append answer was lost before an edit
    };
    const struct {
        const char *name;
        Before before;
        bool flagged; // the inbox flags the file as already saved
        QDate date;   // each case its own day, so no case's row is another's duplicate
        double saved; // the amount of the one row left
    } cases[] = {{"saved before, flagged", Before::savedEarlier, true, QDate(2025, 3, 10), 45.5},
                 {"saved before, not flagged", Before::savedEarlier, false, QDate(2025, 3, 11), 45.5},
                 {"own append landed unseen, then edited", Before::ownLostAppend, false, QDate(2025, 3, 13), 46}};
    const QString yearTab = QStringLiteral("FY2024-25");
    ScreenHarness reader(overrides(workspace), clock);
    const std::shared_ptr<ReceiptsRepository> repository = reader.container.read(receiptsRepositoryProvider);
    const auto rowsOfFile = [&](const QString &file) { return rowsNaming(*repository, yearTab, file); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("%1.jpg").arg(c.name);
        const QString file = addInboxFile(c.flagged ? alreadySavedFlag + name : name);
        ScriptedWindow window(*this, {file});
        ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, std::chrono::seconds(60)));
        EntryFormController &form = window.fillIn(*this, QStringLiteral("Harbour Hardware"), c.date, 45.5);

        QString standing; // the row of the file that stood before the retried save
        if (c.before == Before::ownLostAppend) {
            // The append lands but its answer is lost, and the look-up of its row id is refused:
            // the user cancels, corrects the amount and saves again.
            cloud.server().addFault(fake::FaultMatch{"POST", ":append", {}, std::nullopt},
                                    fake::Fault{fake::Fault::Kind::DropAfterApply});
            cloud.server().addFault(fake::FaultMatch{"GET", yearTab, {}, std::pair{QByteArray("POST"), QString(":append")}},
                                    fake::Fault{fake::Fault::Kind::Status, 403, "The caller does not have permission"});
            window.presenter.retryAnswers = {false};
            waitPausing(form.save());
            ASSERT_EQ(window.calls, QStringList{"Save failed"});
            const QList<ReceiptEntry> landed = rowsOfFile(file);
            ASSERT_EQ(landed.size(), 1);
            standing = landed.front().rowId;
            window.draft.amount.setText(QStringLiteral("46.00"));
        } else {
            ReceiptEntry earlier;
            earlier.rowId = QStringLiteral("earlier-%1").arg(c.name);
            earlier.date = QDateTime(c.date, QTime(0, 0));
            earlier.merchant = QStringLiteral("Harbour Hardware");
            earlier.amount = 45.5;
            earlier.category = QStringLiteral("Supplies");
            earlier.sourceFileId = file;
            earlier.processedFileId = file;
            earlier.createdAt = clock.now().addDays(-1);
            test::waitFor(repository->append(earlier, workspace.referenceListsSpreadsheetId, region,
                                             workspace.spreadsheetId));
            standing = earlier.rowId;
        }

        // The duplicate check's read fails; Retry.
        window.calls.clear();
        window.presenter.retryAnswers = {true};
        window.presenter.duplicateAnswers = {DuplicateResolution::deleteExistingAndSave};
        cloud.server().addFault("GET", yearTab, fake::Fault{});
        waitPausing(form.save());

        const QString calls = window.calls.join(" | ");
        EXPECT_FALSE(window.calls.contains("message: Saved from another window")) << calls.toStdString();
        QStringList askedAbout;
        for (const ReceiptEntry &row : window.presenter.askedAbout)
            askedAbout << row.rowId;
        EXPECT_EQ(askedAbout, QStringList{standing}) << calls.toStdString();
        EXPECT_EQ(window.calls.count("Saved"), 1) << calls.toStdString();
        const QList<ReceiptEntry> rows = rowsOfFile(file);
        EXPECT_EQ(rows.size(), 1);
        for (const ReceiptEntry &row : rows) {
            EXPECT_NE(row.rowId, standing);
            EXPECT_EQ(row.amount, c.saved);
        }
        EXPECT_FALSE(inFolder(file, inboxFolder));
        EXPECT_FALSE(form.saving());
    }
}

// The inbox flags the file as already saved, and the one row of it bears a creation time this
// device's clock has only now reached: the device that saved it runs ahead. A retried save
// cannot tell that row from another window's save and asks about it.
TEST_F(TwoWindows, AFlaggedFilesRowStampedByAClockRunningAheadIsAskedAboutOnRetry)
{
    const QString yearTab = QStringLiteral("FY2024-25");
    const QString file = addInboxFile(alreadySavedFlag + QStringLiteral("ahead.jpg"));
    ReceiptProcessingController &s = openQueue({file});
    ASSERT_TRUE(waitUntil([&] { return s.form() && s.contentState() == "content" && !s.overlayItemsByPage().isEmpty(); }));
    s.draft().merchant.setText(QStringLiteral("Harbour Hardware"));
    s.draft().date.setText(QStringLiteral("03/03/2025"));
    s.draft().amount.setText(QStringLiteral("45.50"));
    s.draft().category.set(QStringLiteral("Supplies"));
    s.draft().items.setText(QStringLiteral("Copper pipe"));
    // The screen drops its form once the save moves it on.
    QPointer<EntryFormController> form = s.form();
    EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(s.formObject())->dialogs();

    const std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
    ReceiptEntry earlier;
    earlier.rowId = QStringLiteral("earlier");
    earlier.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    earlier.merchant = QStringLiteral("Harbour Hardware");
    earlier.amount = 45.5;
    earlier.category = QStringLiteral("Supplies");
    earlier.sourceFileId = file;
    earlier.processedFileId = file;
    earlier.createdAt = clock.now();
    test::waitFor(repository->append(earlier, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));

    // The duplicate check's read fails; Retry.
    cloud.server().addFault("GET", yearTab, fake::Fault{});
    runDetached(form->save());
    const auto failed = waitForDialog();
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->kind, MessagePresenter::DialogKind::ErrorRetry);
    answer(*failed, true);

    ASSERT_TRUE(waitUntil([&] { return s.duplicateDialog() || !harness->messages.pendingDialogs().empty(); }));
    ASSERT_TRUE(s.duplicateDialog()) << harness->messages.pendingDialogs().front().data.value("title").toString().toStdString();
    s.duplicateDialog()->answer(DuplicateComparison::DeleteExistingAndSave);
    ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }));
    const QList<ReceiptEntry> rowsOfFile = rowsNaming(*repository, yearTab, file);
    ASSERT_EQ(rowsOfFile.size(), 1);
    EXPECT_NE(rowsOfFile.front().rowId, earlier.rowId);
    EXPECT_FALSE(inFolder(file, inboxFolder));
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return !form || !form->saving(); }));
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
