// The receipt assistant's switch and its preference file, its reset, and the learned-words
// review over the fake cloud.
#include "features/settings/receipt_assistant_controllers.h"

#include "app/features/settings/settings_fixture.h"
#include "base/exceptions.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/workspace_providers.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// Every case writes the file afresh and reads it through a new store and a new container, so no
// cached value carries over. Two results are compared because they differ: the store tells
// "nothing said" (nullopt) from "off" (false), and the switch takes nullopt as on. So "" reads as
// nullopt with the switch on, while "yes" reads as false with the switch off.
TEST(ReceiptAssistantPreferenceFile, ReadsOnlyAnExactTrueAsOn)
{
    // The folder and its content go when this leaves scope. The lambda below holds it by
    // reference, so it must outlive the stores that call the lambda.
    QTemporaryDir dir;
    const auto locate = [&] { return std::optional<QString>(dir.path()); };
    const QString path = dir.filePath(FileReceiptAssistantPreferenceStore::fileName);
    struct Case
    {
        std::optional<QByteArray> content; // none: no file
        std::optional<bool> read;
        bool switchValue;
    };
    // White space around the word is ignored but its case is not: " true\n" is on and "TRUE" is
    // off. Content that is blank after trimming counts as no answer, the same as a missing file.
    const Case cases[] = {{std::nullopt, std::nullopt, true}, {"true", true, true},     {" true\n", true, true},
                          {"TRUE", false, false},             {" false ", false, false}, {"", std::nullopt, true},
                          {"  \n", std::nullopt, true},       {"yes", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.value_or("<missing>").toStdString());
        // The cases share one path, so what the case before wrote has to go first. On the first
        // pass there is nothing to remove, and the false result is ignored.
        QFile::remove(path);
        if (c.content) {
            // Scoped to this block on purpose: the destructor flushes and closes the file, so the
            // text is on disk before the store reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        auto store = std::make_shared<FileReceiptAssistantPreferenceStore>(locate);
        EXPECT_EQ(store->read(), c.read);
        // The switch starts from the file at its first build.
        ProviderContainer container({}, systemClock(),
                                    {receiptAssistantPreferenceStoreProvider.overrideWithValue(
                                        std::shared_ptr<ReceiptAssistantPreferenceStore>(store))});
        EXPECT_EQ(container.read(receiptAssistantEnabledProvider), c.switchValue);
    }
    // The file still holds "yes" from the last case, so the write has to replace the content and
    // not add to it. What is stored is the bare word without a line end.
    auto store = std::make_shared<FileReceiptAssistantPreferenceStore>(locate);
    store->write(false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "false");
}

// Adds three learned merchants to the settings fixture. Their rule counts are what the tests below
// turn on: metro fuel has 3, 2 and 1, Harbour Hardware has a single 1 and Bakery a single 4, so
// one merchant is partly shown in the learned words, one not at all and one fully.
struct ReceiptAssistantTest : SettingsFixture
{
    QString defaultsTab = QStringLiteral("Merchant Defaults");

    // The base goes first because it makes the sheets service and the workspace used here. The tab
    // is then ensured before its cells are set, and the rows start at A2 so that the first row
    // stays free for the heading.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        MerchantDefaultsService service(*sheetsService);
        test::waitFor(service.ensureTab(workspace.referenceListsSpreadsheetId));
        const auto rules = [](QList<FieldPhraseRule> list) { return fieldPhraseRulesJson(list); };
        // A rule is the field, the phrase seen, the value it leads to and how often it was seen.
        // The removals below name a rule by these same four parts and its merchant, so a change
        // here has to be made there too.
        sheets->setCells(
            workspace.referenceListsSpreadsheetId, defaultsTab, "A2",
            {{"metro fuel", "Fuel", "[]", "1",
              rules({{"item", "ULP 91", "Petrol", 3}, {"item", "E10", "Petrol", 2}, {"item", "PIE", "Snacks", 1}})},
             {"Harbour Hardware", "Supplies", "[]", "2", rules({{"item", "CU PIPE", "Copper pipe", 1}})},
             {"Bakery", "Food", "[]", "1", rules({{"item", "SOURDGH", "Bread", 4}})}});
    }
    // Looks into the fake sheet and not at the app's providers, so it shows what really reached
    // storage. mid(1) drops the heading row and gives an empty list when nothing is below it.
    QList<QStringList> defaultsRows()
    {
        return sheets->displayedRows(workspace.referenceListsSpreadsheetId, defaultsTab).mid(1);
    }
};

TEST_F(ReceiptAssistantTest, SwitchTakesEffectAtOnceAndIsStored)
{
    makeSettingsHarness(workspace);
    ReceiptAssistantController screen(harness->context());
    EXPECT_TRUE(screen.enabled());
    // No event loop runs between this call and the checks after it, so the new value and its
    // storing both have to be done by the time setEnabled() returns.
    screen.setEnabled(false);
    EXPECT_FALSE(screen.enabled());
    // Read from the container as well as from the controller: the change has to reach the shared
    // provider that other code reads, not just the object that made it.
    EXPECT_FALSE(harness->container.read(receiptAssistantEnabledProvider));
    EXPECT_EQ(assistantFile->stored, false);
    screen.setEnabled(true);
    EXPECT_EQ(assistantFile->stored, true);
    EXPECT_EQ(defaultsRows().size(), 3) << "switching keeps what was learned";
}

// Three resets run in a row: one cancelled, one accepted and one that the server refuses. The
// order matters, since the cancelled one needs the three rows still there and the last one runs on
// a tab already cleared.
TEST_F(ReceiptAssistantTest, ResetAsksWithExactlyWhatItClearsThenClearsTheMerchantRows)
{
    makeSettingsHarness(workspace);
    auto screen = std::make_unique<ReceiptAssistantController>(harness->context());
    // A learned default the entry form holds, read again after the reset.
    ASSERT_TRUE(waitUntil([&] {
        // Two checks, because a load can succeed and still find nothing: hasValue() tells that the
        // read ended, and the inner optional tells that Bakery has a learned default.
        const auto v = harness->container.read(merchantDefaultsProvider("Bakery"));
        return v.hasValue() && v.value()->has_value();
    }));
    // Kept to the end of the test so that the Bakery default stays in use during the reset, as
    // under an open form. The callback is empty because the value is read from the container.
    auto watching = harness->container.listen(merchantDefaultsProvider(QStringLiteral("Bakery")),
                                             [](const AsyncValue<std::optional<MerchantDefaults>> &) {});
    screen->reset();
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Reset Receipt Assistant?");
    EXPECT_EQ(pendingDialog()->data.value("message").toString(), ReceiptAssistantController::resetText);
    EXPECT_TRUE(ReceiptAssistantController::resetText.contains("single items stay"));
    harness->messages.answer(pendingDialog()->id, false);
    // Nothing signals the end of a cancelled reset, so the event loop runs for a moment. A clear
    // sent by mistake would have time to show before the rows are counted.
    processEventsFor(milliseconds(20));
    EXPECT_EQ(defaultsRows().size(), 3);

    // The spinner's state is seen through its signals: a reset over loopback can begin and end
    // between two looks at it.
    QSignalSpy resettingChanges(screen.get(), &ReceiptAssistantController::resettingChanged);
    screen->reset();
    answerDialog(true);
    // One change marks the start and one the end, hence at least two. Waiting for !resetting()
    // alone could succeed before the reset has begun.
    ASSERT_TRUE(waitUntil([&] { return resettingChanges.count() >= 2 && !screen->resetting(); }));
    EXPECT_TRUE(defaultsRows().isEmpty());
    EXPECT_FALSE(pendingDialog().has_value()) << "no message after a success";
    // A provider that is reloading can still carry its old value, so isLoading() is checked too.
    // The test does not refresh anything itself: the reset has to make the held default go.
    EXPECT_TRUE(waitUntil([&] {
        const auto v = harness->container.read(merchantDefaultsProvider("Bakery"));
        return v.hasValue() && !v.isLoading() && !v.value()->has_value();
    }));

    // A failure is told in its dialog, in the banners' words; the server's text is in the report.
    cloud.server().addFault("POST", ":clear", fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Quota spent here"), 0,
                                                          QStringLiteral("dailyLimitExceeded")});
    screen->reset();
    answerDialog(true);
    // The rows are already gone, yet the reset still has to send its clear, or it would not meet
    // the fault and no failure dialog would come.
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value() && !screen->resetting(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Reset failed");
    // A fixed lead is followed by words chosen for the kind of failure: here a 403 with the reason
    // dailyLimitExceeded reads as a busy service. The server's own "Quota spent here" must turn up
    // in the report below.
    EXPECT_EQ(pendingDialog()->data.value("message").toString(),
              "Couldn't reset Receipt Assistant: The service is busy right now \u2014 try again in a few minutes.");
    EXPECT_TRUE(pendingDialog()->data.value("error").value<ErrorDetail>().report("Reset").contains("Quota spent here"));
}

TEST_F(ReceiptAssistantTest, LearnedWordsListOnlyRulesSeenMoreThanOnceAndRemoveOne)
{
    makeSettingsHarness(workspace);
    auto screen = std::make_unique<ReceiptAssistantMemoryController>(harness->context());
    ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "list"; }));
    const QVariantList merchants = screen->merchants();
    ASSERT_EQ(merchants.size(), 2) << "Harbour Hardware has only rules seen once";
    // Bakery is the last row of the sheet but the first in the list, so the list does not follow
    // the row order.
    EXPECT_EQ(merchants.at(0).toMap().value("merchant"), "Bakery");
    const QVariantMap fuel = merchants.at(1).toMap();
    EXPECT_EQ(fuel.value("merchant"), "metro fuel");
    // ULP 91 (3) and E10 (2) share a group because both lead to Petrol. PIE (1) is the sole rule
    // for Snacks, so leaving it out takes the whole Snacks group away.
    const QVariantList groups = fuel.value("groups").toList();
    ASSERT_EQ(groups.size(), 1) << "PIE was seen once";
    EXPECT_EQ(groups.at(0).toMap().value("value"), "Petrol");
    QStringList phrases;
    for (const QVariant &p : groups.at(0).toMap().value("phrases").toList())
        phrases << p.toMap().value("phrase").toString();
    EXPECT_EQ(phrases, (QStringList{"ULP 91", "E10"}));

    screen->deleteRule("Bakery", "item", "SOURDGH", "Bread", 4);
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Stop watching for this word?");
    EXPECT_EQ(pendingDialog()->data.value("message").toString(),
              QString::fromUtf8("\u201CSOURDGH\u201D will no longer be able to auto-select \u201CBread\u201D for Bakery. "
                                "This can't be undone, but it'll start being learned again from scratch if it "
                                "genuinely keeps showing up next to that item."));
    harness->messages.answer(pendingDialog()->id, true);
    // Bakery's one rule is gone and Harbour Hardware was not listed to begin with, which leaves
    // metro fuel alone.
    ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "list" && screen->merchants().size() == 1; }));

    // The list already holds one merchant: wait for the removed phrase to go from it.
    const auto phrasesLeft = [&] {
        // Flattened over all listed merchants and groups, so that a comparison with {"E10"} shows
        // both that ULP 91 went and that nothing else came into view.
        QStringList left;
        for (const QVariant &m : screen->merchants())
            for (const QVariant &g : m.toMap().value("groups").toList())
                for (const QVariant &p : g.toMap().value("phrases").toList())
                    left << p.toMap().value("phrase").toString();
        return left;
    };
    screen->deleteRule("metro fuel", "item", "ULP 91", "Petrol", 3);
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "list" && phrasesLeft() == QStringList{"E10"}; }));
    screen->deleteRule("metro fuel", "item", "E10", "Petrol", 2);
    answerDialog(true);
    // "empty" means nothing to show, not nothing stored: PIE and CU PIPE were not removed, but
    // both were seen just once.
    ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "empty"; }));
    EXPECT_EQ(screen->emptyTextValue(), ReceiptAssistantMemoryController::emptyText);
}

// Every failure ends what it started and says so: the load in its text, the reset and the
// removal in their dialogs, also when reading the workspace itself fails.
TEST_F(ReceiptAssistantTest, FailuresOfTheLoadTheResetAndTheRemovalAreTold)
{
    makeSettingsHarness(workspace);
    // The fault is set before the controller is made, because its load starts without a call to
    // reload().
    cloud.server().addFault("GET", "/values", fake::Fault{fake::Fault::Kind::Status, 503, QStringLiteral("Backend Error here")}, -1);
    auto memory = std::make_unique<ReceiptAssistantMemoryController>(harness->context());
    // Waits for any end of the load and not for "error" itself, so a wrong outcome shows as a
    // failed comparison with its value instead of a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return memory->loadState() != "loading"; }));
    EXPECT_EQ(memory->loadState(), "error");
    EXPECT_EQ(memory->loadMessage(),
              "Couldn't load what's been learned: The service is unavailable right now \u2014 try again later.");
    EXPECT_TRUE(memory->loadErrorDetail().report("Learned words").contains("Backend Error here"));
    // Retry reads the learned words again.
    cloud.server().clearFaults();
    // Counts the value reads the fake has received. A state of "list" alone would not prove that
    // the server was asked again.
    const auto reads = [&] {
        int n = 0;
        for (const auto &r : journal())
            n += r.method == "GET" && r.path.contains(QLatin1String("/values"));
        return n;
    };
    const int before = reads();
    memory->reload();
    ASSERT_TRUE(waitUntil([&] { return memory->loadState() == "list"; }));
    EXPECT_GT(reads(), before);
    EXPECT_FALSE(memory->loadErrorDetail().present());

    // A removal stores its result with a PUT, so this fault lets the reading work and stops the
    // write.
    cloud.server().addFault("PUT", "/values", fake::Fault{fake::Fault::Kind::Status, 400, QStringLiteral("Range refused here")});
    memory->deleteRule("Bakery", "item", "SOURDGH", "Bread", 4);
    answerDialog(true);
    // The confirmation question is a pending dialog too, so the title is checked to be sure that
    // the failure is the one being looked at.
    ASSERT_TRUE(waitUntil([&] {
        return pendingDialog().has_value() && pendingDialog()->data.value("title").toString() == "Couldn't remove it";
    }));
    // A 400 has no words of its own here, so the general sentence follows the lead. The server's
    // text is again left to the report.
    EXPECT_EQ(pendingDialog()->data.value("message").toString(),
              "Something went wrong removing that word: Something went wrong.");
    EXPECT_TRUE(pendingDialog()->data.value("error").value<ErrorDetail>().report("Remove").contains("Range refused here"));
    harness->messages.answer(pendingDialog()->id, true);
    EXPECT_EQ(defaultsRows().size(), 3);
    // The controller works on the harness's context, so it goes before the next call replaces that
    // harness.
    memory.reset();

    // The workspace cannot be read.
    ErrorInfo unreadable = ErrorInfo::from(std::make_exception_ptr(StateError(UserWords(u"No project"))));
    // The provider holds a failure from its first read, so the reset and the removal fail before
    // any sheet is involved.
    makeSettingsHarness(workspace, {workspaceProvider.overrideWithValue(
                                       AsyncValue<std::optional<AppWorkspace>>::failure(unreadable))});
    auto settings = std::make_unique<ReceiptAssistantController>(harness->context());
    settings->reset();
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value() && !settings->resetting(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Reset failed");
    // Closes this failure so that the next pending dialog belongs to the removal.
    harness->messages.answer(pendingDialog()->id, true);

    memory = std::make_unique<ReceiptAssistantMemoryController>(harness->context());
    ASSERT_TRUE(waitUntil([&] { return memory->loadState() != "loading"; }));
    EXPECT_EQ(memory->loadState(), "error");
    // Can be asked although no list was loaded: the arguments carry the whole rule, so nothing is
    // looked up in merchants().
    memory->deleteRule("Bakery", "item", "SOURDGH", "Bread", 4);
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] {
        return pendingDialog().has_value() && pendingDialog()->data.value("title").toString() == "Couldn't remove it";
    }));
    EXPECT_EQ(defaultsRows().size(), 3);
}

} // namespace
} // namespace pq::test
