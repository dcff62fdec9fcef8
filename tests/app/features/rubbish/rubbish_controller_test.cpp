/*
 * Drives the Rubbish screen's controller against a fake Drive server, from the first listing to
 * files moving back to the inbox. Each test puts files, and where needed a fault, on the fake
 * server before calling open, because open starts the listing and waits for it to settle.
 * Selection and restore calls then go through the controller, while dialogs are answered through
 * the harness's message presenter. Results are checked both in the controller's state and in the
 * inbox folder on the fake drive.
 */
#include "features/rubbish/rubbish_controller.h"
#include "failure_words.h"

#include "app/features/processing/processing_fixture.h"
#include "services/rubbish/rubbish_providers.h"

#include <QAbstractItemModelTester>

namespace pq::test {
namespace {

struct RubbishTest : ProcessingFixture
{
    std::unique_ptr<RubbishController> rubbish;

    // Returns once the state leaves "loading", so "list", "empty" and "error" all end the wait and
    // each test must check which one it got. The harness is built first because the controller
    // takes its context.
    void open(std::optional<AppWorkspace> ws)
    {
        harness = std::make_unique<ScreenHarness>(overrides(std::move(ws)), clock);
        rubbish = std::make_unique<RubbishController>(harness->context());
        ASSERT_TRUE(waitUntil([&] { return rubbish->listState() != "loading"; }));
    }

    // Gives nullopt while no dialog is pending, which lets a test poll it inside waitUntil.
    std::optional<MessagePresenter::DialogRequest> pendingDialog() const
    {
        const auto pending = harness->messages.pendingDialogs();
        return pending.empty() ? std::nullopt : std::optional(pending.front());
    }

    // Reads the fake drive rather than the controller, so it shows what was really moved. Names
    // keep the order of childIds, and comparisons with a list depend on that order.
    QStringList inboxNames() const
    {
        QStringList names;
        for (const QString &id : drive->childIds(inboxFolder))
            names << drive->file(id)->name;
        return names;
    }
};

TEST_F(RubbishTest, RestoresTheSelectionAndKeepsExactlyTheFailedFilesSelected)
{
    const QString a = drive->addFile("a.jpg", rubbishFolder, "image/jpeg", "a");
    const QString b = drive->addFile("b.pdf", rubbishFolder, "application/pdf", "b");
    const QString c = drive->addFile("c.jpg", rubbishFolder, "image/jpeg", "c");
    open(workspace);
    // Checks the model's signals and indexes through the selection changes and row removals below,
    // and aborts the run on an inconsistency.
    QAbstractItemModelTester tester(rubbish->files(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rubbish->listState(), "list");
    EXPECT_EQ(rubbish->rows().size(), 3u);
    EXPECT_EQ(rubbish->restoreLabel(), "Restore to Inbox");
    EXPECT_FALSE(rubbish->restoreEnabled());
    EXPECT_EQ(rubbish->selectionAction(), "Select all");
    rubbish->selectAllOrClear();
    EXPECT_EQ(rubbish->selectionAction(), "Clear");
    // Dropping one of three selected files is enough to turn "Clear" back into "Select all";
    // "Clear" needs the whole list selected.
    rubbish->setSelected(b, false);
    EXPECT_EQ(rubbish->selectionAction(), "Select all");
    rubbish->setSelected(b, true);
    EXPECT_EQ(rubbish->restoreLabel(), "Restore 3 to Inbox");

    // Only b's PATCH fails, so of three files two are restored and one is not. The fault is used
    // up by then: the second restore succeeds without clearFaults.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + b, fake::Fault{fake::Fault::Kind::Status, 500});
    rubbish->restoreSelected();
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    const MessagePresenter::DialogRequest dialog = *pendingDialog();
    EXPECT_EQ(dialog.data.value("title").toString(), "Restore finished with problems");
    EXPECT_EQ(dialog.data.value("message").toString(), "Restored 2; 1 failed.");
    harness->messages.answer(dialog.id, true);
    // The row count is part of the condition because the state alone could still be "list" with
    // the old three rows.
    ASSERT_TRUE(waitUntil([&] { return rubbish->listState() == "list" && rubbish->rows().size() == 1; }));
    EXPECT_EQ(rubbish->selection(), QStringList{b});
    EXPECT_EQ(rubbish->restoreLabel(), "Restore 1 to Inbox");
    EXPECT_TRUE(rubbish->hasRestoreError());
    EXPECT_TRUE(rubbish->rows().front().selected);
    EXPECT_EQ(inboxNames(), (QStringList{"a.jpg", "c.jpg"}));
    EXPECT_EQ(log.count("Rubbish restore: file=" + b + " failed"), 1);

    // No new selection is made: b stayed selected after failing, so this call retries just that
    // file.
    rubbish->restoreSelected();
    ASSERT_TRUE(waitUntil([&] { return rubbish->listState() == "empty"; }));
    EXPECT_EQ(harness->messages.snackText(), "Restored 1 file to the inbox.");
    EXPECT_EQ(rubbish->listMessage(), "Nothing in Rubbish.");
    EXPECT_FALSE(rubbish->hasRestoreError());
    EXPECT_TRUE(rubbish->selection().isEmpty());
    (void)a;
    (void)c;
}

TEST_F(RubbishTest, InvoiceDocumentsAreNamedAndOnlyRestoredOnceTheUserAgrees)
{
    const QString invoice = drive->addFile("Invoice INV-0007 - Acme Pty Ltd.pdf", rubbishFolder, "application/pdf");
    drive->addFile("Receipt INV-0003 - Bob.pdf", rubbishFolder, "application/pdf");
    drive->addFile("fuel.jpg", rubbishFolder, "image/jpeg");
    open(workspace);
    // The checks below go by row index, so they rely on the rows coming in the order invoice,
    // customer receipt, photo.
    ASSERT_EQ(rubbish->rows().size(), 3u);
    EXPECT_TRUE(rubbish->rows()[0].subtitle.startsWith(QString::fromUtf8("Invoice \u2014 not an expense receipt")));
    EXPECT_TRUE(rubbish->rows()[1].subtitle.startsWith(QString::fromUtf8("Customer receipt \u2014")));
    EXPECT_EQ(rubbish->rows()[2].subtitle, "image/jpeg");

    rubbish->setSelected(invoice, true);
    rubbish->restoreSelected();
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Restore invoices to the receipt inbox?");
    EXPECT_TRUE(pendingDialog()->data.value("message").toString().contains("Invoice INV-0007 - Acme Pty Ltd.pdf"));
    harness->messages.answer(pendingDialog()->id, false);
    // A refusal should change nothing, so there is no state to wait for. Running the event loop
    // for 20 ms gives an unwanted restore time to show up in the inbox.
    processEventsFor(milliseconds(20));
    EXPECT_TRUE(inboxNames().isEmpty());
    EXPECT_EQ(rubbish->selection(), QStringList{invoice});
}

TEST_F(RubbishTest, WithoutARubbishFolderNothingIsListed)
{
    AppWorkspace without = workspace;
    // The workspace now maps the inbox alone. The file added next still sits in the drive's
    // rubbish folder, so an empty list shows that the controller goes by the workspace's folder
    // ids.
    without.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder}});
    drive->addFile("a.jpg", rubbishFolder, "image/jpeg");
    open(without);
    EXPECT_EQ(rubbish->listState(), "empty");
    EXPECT_EQ(rubbish->listMessage(), "Nothing in Rubbish.");
    EXPECT_EQ(rubbish->selectionAction(), "");

}

// A listing that fails says why in the banners' words, keeps the server's answer for "Copy full
// details", and Retry lists the folder again.
TEST_F(RubbishTest, AFailedListingSaysWhyKeepsTheDetailsAndRetryListsAgain)
{
    drive->addFile("a.jpg", rubbishFolder, "image/jpeg");
    // The fault is set before open so that it hits the first listing, and the count of -1 keeps it
    // in force until clearFaults.
    cloud.server().addFault("GET", "/drive/v3/files", fake::Fault{fake::Fault::Kind::Status, 403}, -1);
    open(workspace);
    EXPECT_EQ(rubbish->listState(), "error");
    expectSaidInWords(rubbish->listFailure(), "Couldn't load Rubbish: Your account isn't allowed to do this.");
    EXPECT_EQ(rubbish->listMessage(), rubbish->listFailure().text());

    cloud.server().clearFaults();
    // Counted after the failed listing and before the retry, so a higher count later proves that
    // Retry sent a new request.
    const qsizetype listings = cloud.server().requestsTo("/drive/v3/files", "GET").size();
    rubbish->retryLoad();
    ASSERT_TRUE(waitUntil([&] { return rubbish->listState() == "list"; }));
    EXPECT_GT(cloud.server().requestsTo("/drive/v3/files", "GET").size(), listings);
    EXPECT_FALSE(rubbish->listFailure().present());
}

} // namespace
} // namespace pq::test
