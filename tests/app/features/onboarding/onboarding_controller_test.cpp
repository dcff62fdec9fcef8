// The wizard over the real provider graph: Drive, Sheets, the document store and the callable
// functions are the real clients talking to the fake cloud over loopback HTTP.
#include "features/onboarding/onboarding_controller.h"

#include "app/services/workspace_fixture.h"
#include "base/exceptions.h"
#include "screen_harness.h"
#include "services/backend/callable_functions_client.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "services/email/email_providers.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/workspace_providers.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

#include <functional>

namespace pq::test {
namespace {

using fake::CallableCall;
using fake::CallableOutcome;
using onboarding::StepKind;

// Takes the token by value, so the coroutine frame owns its own copy. SetUp() uses it to turn the
// signed-in user's plain string into the awaitable optional that the callable functions client
// asks for.
QCoro::Task<std::optional<QString>> optionalToken(QString token)
{
    co_return std::optional<QString>(token);
}

// The real Drive client, with a switch that holds the set-up's first look-up until released:
// a set-up that takes longer than the wizard waits for it.
class HeldDrive final : public DriveService
{
public:
    // Keeps the wrapped client alive by shared ownership. The gate starts out null, so until
    // hold() is called every method simply forwards.
    explicit HeldDrive(std::shared_ptr<DriveService> real) : _real(std::move(real)) {}
    // Arms a fresh gate for the createFolder() calls made from now on; a call that already passed
    // is not affected. Call it after the wizard has its folder, because createFolder() on the
    // folder page goes through the same gate.
    void hold()
    {
        _gate = std::make_shared<QPromise<void>>();
        _gate->start();
    }
    // Lets the parked createFolder() calls go on and leaves the gate open for later ones. Calling
    // it with no gate armed does nothing.
    void release()
    {
        // The promise is finished before the pointer is dropped: a QPromise destroyed while
        // unfinished cancels its future, and the waiting calls would then see a cancellation
        // instead of an ordinary release.
        if (_gate)
            _gate->finish();
        _gate.reset();
    }
    // Counts the createFolder() calls that met a closed gate, and is never lowered again. A test
    // waits for it to exceed 0 to know that the set-up is really parked inside Drive before it
    // moves the clock.
    int held = 0;

    // From here on the calls go straight to the real client. Only createFolder() is different, so
    // look-ups, uploads and property writes behave the same whether the gate is closed or open.
    QCoro::Task<QList<DriveFileSummary>> listFiles(QString f, DriveFileSort s, bool d) override { return _real->listFiles(f, s, d); }
    QCoro::Task<QList<DriveFileSummary>> listFolders(QString f) override { return _real->listFolders(f); }
    QCoro::Task<QString> uploadFile(QByteArray b, QString n, QString m, QString p) override { return _real->uploadFile(b, n, m, p); }
    QCoro::Task<> updateFileBytes(QByteArray b, QString f) override { return _real->updateFileBytes(b, f); }
    QCoro::Task<QByteArray> downloadFileBytes(QString f) override { return _real->downloadFileBytes(f); }
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString f) override { return _real->exportSheetAsXlsx(f); }
    QCoro::Task<QString> getFileName(QString f) override { return _real->getFileName(f); }
    QCoro::Task<bool> fileIsInFolder(QString f, QString p) override { return _real->fileIsInFolder(f, p); }
    QCoro::Task<> reparentFile(QString f, QString t, std::optional<QString> r, bool s) override { return _real->reparentFile(f, t, r, s); }
    QCoro::Task<> moveNewFileToFolder(QString f, QString p) override { return _real->moveNewFileToFolder(f, p); }
    QCoro::Task<> renameFile(QString f, QString n) override { return _real->renameFile(f, n); }
    QCoro::Task<> trashFile(QString f) override { return _real->trashFile(f); }
    // The one call that can be held. It goes through a private coroutine, since it may have to
    // suspend before the real client is asked.
    QCoro::Task<QString> createFolder(QString n, QString p) override { return heldCreate(n, p); }
    QCoro::Task<std::optional<pq::DriveFile>> findFirstFile(DriveFileQuery q) override { return _real->findFirstFile(q); }
    QCoro::Task<QList<pq::DriveFile>> findFiles(DriveFileQuery q) override { return _real->findFiles(q); }
    QCoro::Task<> shareFolderWithAnyone(QString f) override { return _real->shareFolderWithAnyone(f); }
    QCoro::Task<> unshareFolderFromAnyone(QString f) override { return _real->unshareFolderFromAnyone(f); }
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString f) override { return _real->anyonePermissionRole(f); }
    QCoro::Task<bool> isFolderSharedWithAnyone(QString f) override { return _real->isFolderSharedWithAnyone(f); }
    QCoro::Task<DriveAppProperties> readAppProperties(QString f) override { return _real->readAppProperties(f); }
    QCoro::Task<> writeAppProperties(QString f, DrivePropertyWrite p) override { return _real->writeAppProperties(f, p); }

private:
    // Name and parent are taken by value because the caller's strings may be gone by the time the
    // gate opens and the coroutine resumes.
    QCoro::Task<QString> heldCreate(QString name, QString parent)
    {
        if (_gate) {
            // Raised before suspending, so a test polling the counter sees the call while it is
            // parked, not after it was released.
            ++held;
            // The local future keeps the shared state alive on its own: release() resets the gate
            // pointer, and this coroutine must not reach through that pointer again after it
            // resumes.
            QFuture<void> released = _gate->future();
            co_await released;
        }
        // A released call still creates the folder for real, so a set-up the wizard has given up
        // on carries on and leaves its results in the fake cloud.
        QString id = co_await _real->createFolder(name, parent);
        co_return id;
    }
    std::shared_ptr<DriveService> _real;
    // Null while the gate is open. Both hold() and release() replace the pointer rather than reuse
    // the promise, because a finished QPromise can't be armed a second time.
    std::shared_ptr<QPromise<void>> _gate;
};

// Builds the signed-in app graph for one wizard and gives the tests the steps a user takes. A test
// prepares the fake cloud, calls open(), walks the pages with seeAndNext(), ends with
// finishAndWait() and then checks what was stored. The wizard talks through the held Drive client,
// while the checks go through the plain client or read the fake's own state, so they are never
// stopped by the gate.
class OnboardingWizard : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: the Drive client to wrap, the id token, the network and the
        // clock used below are all taken from the base fixture.
        WorkspaceFixture::SetUp();
        heldDrive = std::make_shared<HeldDrive>(driveService);
        // The token is copied into the lambda, so each call asks for a token without reaching back
        // into the fixture.
        functions = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [token = idToken] { return optionalToken(token); }, network, clock);
        // The fixture's graph, with the held Drive in place of the plain one.
        std::vector<Override> overrides = providerGraphOverrides(authChannel);
        std::shared_ptr<DriveService> drive = heldDrive;
        // The entry is found by the provider's address and replaced in place rather than appended,
        // so the list doesn't end up with two overrides for Drive.
        for (Override &o : overrides) {
            if (o.provider == &driveServiceProvider)
                o = driveServiceProvider.overrideWithValue(drive);
        }
        // The caller is built on the client the fixture owns. That client is declared before the
        // harness, so it is destroyed after the container that uses it.
        std::shared_ptr<BackendFunctionCaller> caller = std::make_shared<ClientFunctionCaller>(*functions);
        overrides.push_back(backendFunctionCallerProvider.overrideWithValue(caller));
        harness = std::make_unique<ScreenHarness>(std::move(overrides), clock);
        // Signs the user in under the fixture's uid, the same one the tests use for the
        // used-folder list and the inbound address.
        authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        // The wizard goes first because it was built on the harness's context; destroying the
        // harness before it would leave the wizard holding a context that is gone.
        wizard.reset();
        harness.reset();
    }

    // Opens the wizard once the workspace has loaded (as the router does).
    OnboardingController &open(bool fromSettings = false, bool newProject = false)
    {
        // The subscription is a local, so the workspace provider has a listener for as long as
        // this function waits. The callback is empty because the state is polled below.
        auto sub = harness->container.listen(workspaceProvider, [](const auto &) {});
        EXPECT_TRUE(waitUntil([&] { return !harness->container.read(workspaceProvider).isLoading(); }));
        // Built only after loading has ended, so tests can ask resuming() and steps() right after
        // open(). The reference returned is good until the wizard is reset or opened again; tests
        // that open a second one must stop using the first reference.
        wizard = std::make_unique<OnboardingController>(harness->context(), fromSettings, newProject);
        return *wizard;
    }
    // Reports a scroll position for the page now shown, identified by its serial. Tests call it
    // before expecting canGoNext() to be false, so that the refusal comes from the page's values
    // and not from a page that was not looked at yet.
    void seen() { wizard->scrollPositionChanged(wizard->pageSerial(), 0, 0); }
    // A failed assertion leaves this helper but not the test that called it, which is why tests
    // check stepKind() again where the page matters. The title in the message tells which page
    // refused.
    void seeAndNext()
    {
        seen();
        ASSERT_TRUE(wizard->canGoNext()) << wizard->title().toStdString();
        wizard->next();
    }
    // Answers the oldest open dialog.
    QVariantMap answerDialog(bool yes)
    {
        // Dialogs come up from asynchronous work, so the helper waits for one. The list is copied
        // before answering, so the data returned stays valid after the dialog has closed.
        EXPECT_TRUE(waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }));
        const auto dialogs = harness->messages.pendingDialogs();
        // After a timeout the caller gets an empty map: its title check then fails with a readable
        // message instead of front() being called on an empty list.
        if (dialogs.empty())
            return {};
        harness->messages.answer(dialogs.front().id, yes);
        return dialogs.front().data;
    }
    void chooseNewFolder(const QString &name)
    {
        // Waits for both conditions, since the wizard still looks into the new folder before the
        // page settles. With a folder already selected the condition may hold at once, so a test
        // that swaps folders has to wait for the new name instead.
        wizard->createFolder(name);
        ASSERT_TRUE(waitUntil([&] { return wizard->selectedFolder().has_value() && !wizard->folderResolving(); }));
    }
    // True means just that the wizard is no longer busy, within 30 seconds. A failed set-up, or a
    // Finish that was refused, also returns true, so callers check hasError() separately.
    bool finishAndWait()
    {
        seen();
        wizard->next();
        return waitUntil([&] { return !wizard->busy(); }, std::chrono::seconds(30));
    }
    // Looks through the folder's children for the first file that carries the property key,
    // whatever its value. Returns an empty string when there is none, which the tests use as "no
    // cashbook yet".
    QString tagged(const QString &key, const QString &folder)
    {
        for (const QString &id : drive->childIds(folder)) {
            const auto *f = drive->file(id);
            if (f->appProperties.count(key))
                return id;
        }
        return {};
    }

    // The members below are destroyed in reverse order: wizard, harness, functions client, held
    // Drive, then this channel. Each one is thus gone before what it was built on, even without
    // TearDown().
    EventChannel<AuthState> authChannel{true};
    std::shared_ptr<HeldDrive> heldDrive;
    std::unique_ptr<CallableFunctionsClient> functions;
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<OnboardingController> wizard;
};

// Walks the whole new-project path, trying a refused value on most pages before a good one, then
// checks the spreadsheets, the user's records and the order in which the requests reached the
// server.
TEST_F(OnboardingWizard, NewProjectGoesThroughEveryStepAndBuildsTheProjectInOrder)
{
    OnboardingController &w = open();
    EXPECT_EQ(w.title(), QStringLiteral("Choose your Drive folder"));
    EXPECT_FALSE(w.canGoBack());
    seen();
    EXPECT_FALSE(w.canGoNext()); // no folder yet

    // The padding is there to show that the name is trimmed before the folder is made: the
    // selected folder must read "Books".
    chooseNewFolder(QStringLiteral("  Books "));
    const QString folder = w.selectedFolder()->id;
    EXPECT_EQ(w.selectedFolder()->name, QStringLiteral("Books"));
    EXPECT_TRUE(drive->childIds(folder).isEmpty()); // looking into it created nothing
    EXPECT_TRUE(w.canGoNext());
    w.next();

    EXPECT_EQ(w.stepKind(), StepKind::businessDetails);
    // The field reports itself as required before anything was typed, so the page can say why Next
    // is off.
    EXPECT_EQ(w.businessNameError(), QStringLiteral("Required"));
    seen();
    EXPECT_FALSE(w.canGoNext());
    w.setBusinessName(QStringLiteral("  Ada's Plumbing  "));
    EXPECT_TRUE(w.canGoNext());
    w.chooseCurrency(QStringLiteral("GBP"));
    w.chooseStartMonth(7);
    w.next();

    EXPECT_EQ(w.stepKind(), StepKind::categories);
    // Differs from the default "Fuel" by case and by spaces, so both must be ignored in the
    // comparison. The refusal quotes the trimmed text as it was typed, in lower case.
    EXPECT_FALSE(w.addCategory(QStringLiteral(" fuel ")));
    EXPECT_EQ(w.categoryRefusal(), QStringLiteral("\"fuel\" is already in the list."));
    EXPECT_FALSE(w.addCategory(QStringLiteral("date")));
    EXPECT_EQ(w.categoryRefusal(),
              QStringLiteral("\"date\" is the name of one of the cashbook's own columns — choose another name."));
    EXPECT_TRUE(w.addCategory(QStringLiteral("Travel")));
    // A category that is accepted clears the refusal left by the attempt before it.
    EXPECT_EQ(w.categoryRefusal(), QString());
    seeAndNext();

    EXPECT_EQ(w.stepKind(), StepKind::businessPercentages);
    EXPECT_EQ(w.percentages().value(QStringLiteral("Fuel")), 100.0); // reported at once
    // 150 lies above the limit of 100. The page stays blocked until the text is corrected, and the
    // error is kept per category.
    w.setPercentText(QStringLiteral("Fuel"), QStringLiteral("150"));
    seen();
    EXPECT_FALSE(w.canGoNext()); // refused with a field message
    EXPECT_FALSE(w.percentErrors().value(QStringLiteral("Fuel")).toString().isEmpty());
    w.setPercentText(QStringLiteral("Fuel"), QStringLiteral("60"));
    w.setPercentText(QStringLiteral("Phone / Internet"), QString()); // cleared: left out
    EXPECT_TRUE(w.canGoNext());
    w.next();

    EXPECT_EQ(w.stepKind(), StepKind::tax);
    EXPECT_EQ(w.taxOption(), QStringLiteral("None"));
    w.chooseTaxOption(QStringLiteral("GST"));
    w.setTaxRateText(QStringLiteral("10"));
    // Switching to the custom option must carry over the name picked just before, and the rate of
    // 10 typed for it, which the review line below shows again.
    w.chooseTaxOption(QStringLiteral("Custom..."));
    EXPECT_EQ(w.taxNameText(), QStringLiteral("GST")); // the custom field starts with the name
    seeAndNext();

    EXPECT_EQ(w.stepKind(), StepKind::email);
    // The address comes from a callable function over HTTP, so the page starts in the loading
    // state. The expected address is then built from the token the backend holds for this user.
    ASSERT_TRUE(waitUntil([&] { return w.emailState() != QStringLiteral("loading"); }));
    const QString token = cloud.backend().inboundAddressToken(uid).value_or(QString());
    EXPECT_EQ(w.emailAddress(), token + QStringLiteral("@in.example.test"));
    w.copyAddress();
    EXPECT_EQ(harness->clipboard.text(), w.emailAddress());
    EXPECT_EQ(harness->messages.snackText(), QStringLiteral("Address copied."));
    seeAndNext();

    EXPECT_EQ(w.stepKind(), StepKind::review);
    EXPECT_EQ(w.nextLabel(), QStringLiteral("Finish"));
    const QVariantList lines = w.reviewLines();
    // Ten default categories plus "Travel" make 11; the refused "fuel" and "date" are not counted.
    EXPECT_EQ(lines.at(4).toMap().value("text").toString(), QStringLiteral("11 categories"));
    EXPECT_EQ(lines.at(6).toMap().value("text").toString(), QStringLiteral("GST • 10% • inclusive"));
    w.setConsent(true);
    w.setShareChoice(true);
    // Cleared right before Finish, so the order check at the end sees the set-up's own requests
    // and not those of the folder page or the email page.
    cloud.server().clearJournal();
    ASSERT_TRUE(finishAndWait());
    EXPECT_FALSE(w.hasError()) << w.error().error().rawText.toStdString();

    // The project in the folder, with the chosen columns, percentages and configuration.
    const QString cashbook = tagged(QString(DriveKeys::root), folder);
    EXPECT_FALSE(cashbook.isEmpty());
    // Found with the plain Drive client, the way the app would look it up, so the check also
    // covers the tagging that makes the spreadsheet findable.
    const QString referenceLists = *test::waitFor(driveService->findReferenceListsSpreadsheet());
    const QList<QStringList> categories = sheets->displayedRows(referenceLists, QStringLiteral("Categories"));
    ASSERT_GE(categories.size(), 17);
    EXPECT_EQ(categories.at(1).value(0), QStringLiteral("Merchant"));
    EXPECT_EQ(categories.at(13).value(0), QStringLiteral("Travel"));
    const QList<QStringList> percents = sheets->displayedRows(referenceLists, QStringLiteral("Business %"));
    bool fuelAt60 = false;
    bool phoneListed = false;
    // Scans all rows, so the order of the tab doesn't matter. The share is compared by its
    // beginning because the displayed text may carry formatting after the number, and the cleared
    // phone share must not appear at all.
    for (const QStringList &row : percents) {
        fuelAt60 = fuelAt60 || (row.value(0) == QStringLiteral("Fuel") && row.value(1).startsWith(QStringLiteral("60")));
        phoneListed = phoneListed || row.value(0) == QStringLiteral("Phone / Internet");
    }
    EXPECT_TRUE(fuelAt60);
    EXPECT_FALSE(phoneListed);
    const std::optional<RegionConfig> region = test::waitFor(driveService->findRegionConfig(cashbook, referenceLists));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->businessName, QStringLiteral("Ada's Plumbing"));
    // The page was given the code GBP, but what is stored is the symbol.
    EXPECT_EQ(region->currencySymbol, QStringLiteral("£"));
    EXPECT_EQ(region->financialYearStartMonth, 7);
    EXPECT_EQ(region->taxName, QStringLiteral("GST"));
    EXPECT_EQ(region->defaultTaxRatePercent, 10.0);

    // Recorded for the user: active project, used folder, consent; then shared.
    EXPECT_EQ(storedActiveRoot(), folder);
    EXPECT_TRUE(test::waitFor(usedStore->read(uid)).contains(folder));
    EXPECT_TRUE(harness->container.read(diagnosticsReportingEnabledProvider));
    // Sharing applies to the inner folder for processed receipts, not to the project folder
    // itself.
    const QString processed = child(child(folder, QStringLiteral("Receipts")), QStringLiteral("Processed Receipts"));
    EXPECT_TRUE(test::waitFor(driveService->isFolderSharedWithAnyone(processed)));

    // Order: the set-up's spreadsheets, then the active-project document, then the sharing.
    int created = -1, active = -1, shared = -1;
    const auto &requests = journal();
    for (int i = 0; i < requests.size(); ++i) {
        const auto &r = requests.at(i);
        if (created < 0 && r.method == "POST" && r.path == QLatin1String("/v4/spreadsheets"))
            created = i;
        if (active < 0 && r.path.endsWith(QLatin1String(":commit")))
            active = i;
        if (shared < 0 && r.method == "POST" && r.path.contains(QLatin1String("/permissions")))
            shared = i;
    }
    EXPECT_GE(created, 0);
    EXPECT_LT(created, active);
    EXPECT_LT(active, shared);
}

// A page is made when the step changes: what it shows must be there by then.
TEST_F(OnboardingWizard, PagesFindTheirValuesWhenTheyAreMadeAndRefuseWhatCannotBeStored)
{
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    seeAndNext();
    ASSERT_EQ(w.stepKind(), StepKind::businessDetails);

    // The business name: its file property holds 124 bytes with the key's 11.
    const struct
    {
        // With 11 of the 124 bytes taken by the key, 113 remain for the name, counted in UTF-8
        // after trimming. So 113 times "a" fits and 114 does not. U+00E9 takes two bytes: 56 of
        // them are 112 bytes and fit, 57 are 114 and don't.
        QString name;
        bool fits;
    } names[] = {{QString(113, u'a'), true},
                 {QStringLiteral("  ") + QString(113, u'a') + QStringLiteral("  "), true},
                 {QString(114, u'a'), false},
                 {QString(56, QChar(0xE9)), true},
                 {QString(57, QChar(0xE9)), false},
                 {QString(200, u'a'), false}};
    for (const auto &c : names) {
        w.setBusinessName(c.name);
        seen();
        EXPECT_EQ(w.canGoNext(), c.fits) << c.name.size();
        EXPECT_EQ(w.businessNameError().isEmpty(), c.fits) << w.businessNameError().toStdString();
    }
    // 115 bytes against a limit of 113 gives the 2 in the message.
    w.setBusinessName(QString(115, u'a'));
    EXPECT_EQ(w.businessNameError(), QString::fromUtf8("Too long \u2014 shorten it by 2 characters."));
    w.setBusinessName(QStringLiteral("Ada"));
    seeAndNext();
    ASSERT_EQ(w.stepKind(), StepKind::categories);

    // Filled from within the signal, so it holds what a page created at that very moment would
    // read. Looking at percentTexts() after next() returned would also pass if the values were
    // filled in too late. Later step changes overwrite it.
    QVariantMap textsWhenMade;
    QObject::connect(&w, &OnboardingController::stepChanged, [&] { textsWhenMade = w.percentTexts(); });
    seeAndNext();
    ASSERT_EQ(w.stepKind(), StepKind::businessPercentages);
    EXPECT_EQ(textsWhenMade.value(QStringLiteral("Fuel")).toString(), QStringLiteral("100"));
    // One text for each of the ten default categories.
    EXPECT_EQ(textsWhenMade.size(), 10);

    // Text that is no number is refused, not silently dropped.
    for (const QString &text : {QStringLiteral("abc"), QStringLiteral("1e2"), QStringLiteral("150")}) {
        w.setPercentText(QStringLiteral("Fuel"), text);
        seen();
        EXPECT_FALSE(w.canGoNext()) << text.toStdString();
        EXPECT_EQ(w.percentErrors().value(QStringLiteral("Fuel")).toString(), QStringLiteral("Enter a number from 0 to 100"));
    }
    // A valid number lifts the refusal, and a cleared field counts as valid too: an empty text
    // means that no share is set.
    w.setPercentText(QStringLiteral("Fuel"), QStringLiteral("60"));
    w.setPercentText(QStringLiteral("Tools"), QString());
    EXPECT_TRUE(w.canGoNext());

    // Categories removed afterwards are neither counted nor written, also when none is left.
    w.back();
    // The range is evaluated once, before the first removal, so the loop goes over the categories
    // as they were. Each removal asks for confirmation and takes effect after the answer, hence
    // the wait before the next one.
    for (const QString &category : onboarding::categoriesOf(w.columns())) {
        w.removeColumn(category);
        answerDialog(true);
        ASSERT_TRUE(waitUntil([&] { return !w.columns().contains(category); })) << category.toStdString();
    }
    while (w.stepKind() != StepKind::review)
        seeAndNext();
    EXPECT_EQ(w.reviewLines().at(5).toMap().value("text").toString(), QStringLiteral("No business % set yet"));
    // The shares typed earlier still had values when their categories were removed. The set-up
    // must leave out the whole "Business %" tab, not write an empty one.
    ASSERT_TRUE(finishAndWait());
    EXPECT_FALSE(w.hasError()) << w.error().error().rawText.toStdString();
    const QString referenceLists = *test::waitFor(driveService->findReferenceListsSpreadsheet());
    EXPECT_FALSE(sheets->tabTitles(referenceLists).contains(QStringLiteral("Business %")));
}

// A share or rate typed with more than two decimals shows as typed when its page opens again,
// and an edit of another field keeps it: the project is made with what was typed.
TEST_F(OnboardingWizard, ValuesWithMoreThanTwoDecimalsShowAndStayAsTyped)
{
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    seeAndNext();
    w.setBusinessName(QStringLiteral("Ada"));
    seeAndNext();
    seeAndNext();
    ASSERT_EQ(w.stepKind(), StepKind::businessPercentages);
    const struct
    {
        // Each row pairs the typed text with the number kept and the text shown later. The rows
        // cover both ways of showing: a whole number without decimals, 12.5 filled up to "12.50",
        // and three decimals left as they are.
        const char *category;
        const char *typed;
        double value;
        const char *shown; // when the page opens again
    } shares[] = {{"Fuel", "33.333", 33.333, "33.333"}, {"Tools", "12.345", 12.345, "12.345"},
                  {"Phone / Internet", "12.5", 12.5, "12.50"}, {"Equipment", "40", 40, "40"}};
    for (const auto &c : shares)
        w.setPercentText(QString::fromUtf8(c.category), QString::fromUtf8(c.typed));
    seeAndNext();
    ASSERT_EQ(w.stepKind(), StepKind::tax);
    w.chooseTaxOption(QStringLiteral("HST"));
    w.setTaxRateText(QStringLiteral("9.975"));
    // Going back makes the percentages page anew, which is when the texts are built from the
    // stored values. Text rounded to two decimals would show 33.33 here.
    w.back();
    ASSERT_EQ(w.stepKind(), StepKind::businessPercentages);
    for (const auto &c : shares)
        EXPECT_EQ(w.percentTexts().value(QString::fromUtf8(c.category)).toString(), QString::fromUtf8(c.shown)) << c.category;
    // Another field edited: every other one is read back as it was.
    w.setPercentText(QStringLiteral("Insurance"), QStringLiteral("50"));
    // The comparison of doubles is exact, so a share that went through a rounded text on the way,
    // 33.33 for 33.333, fails the test.
    for (const auto &c : shares)
        EXPECT_EQ(w.percentages().value(QString::fromUtf8(c.category)), c.value) << c.category;
    seeAndNext();
    // The rate page is also opened a second time, and must show the three decimals typed before
    // going back.
    ASSERT_EQ(w.stepKind(), StepKind::tax);
    EXPECT_EQ(w.taxRateText(), QStringLiteral("9.975"));
    // The review's label keeps its two decimals.
    while (w.stepKind() != StepKind::review)
        seeAndNext();
    EXPECT_EQ(w.reviewLines().at(6).toMap().value("text").toString(), QStringLiteral("HST • 9.98% • inclusive"));
}

// The tax heads a ledger column of its own: a name one of the cashbook's own columns or a
// category has is stopped at its page.
TEST_F(OnboardingWizard, ATaxNameAnotherColumnHasStopsItsPage)
{
    // Uses one name from the user's list and one from the cashbook's own columns, since the two
    // are refused with different messages.
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    seeAndNext();
    w.setBusinessName(QStringLiteral("Ada"));
    while (w.stepKind() != StepKind::tax)
        seeAndNext();
    // Lower case on purpose: the clash must be found whatever the case. The assertion below makes
    // sure there is a category, as value(0) on an empty list would give an empty name and test
    // something else.
    const QString category = onboarding::categoriesOf(w.columns()).value(0).toLower();
    ASSERT_FALSE(category.isEmpty());
    w.chooseTaxOption(QStringLiteral("Custom..."));
    const std::pair<QString, QString> cases[] = {
        {category, QString::fromUtf8(" is the name of one of your categories \u2014 choose another name.")},
        {QStringLiteral("Notes"),
         QString::fromUtf8(" is the name of one of the cashbook's own columns \u2014 choose another name.")}};
    for (const auto &[name, error] : cases) {
        w.setTaxNameText(name);
        seen();
        EXPECT_EQ(w.taxNameError(), QLatin1Char('"') + name + QLatin1Char('"') + error);
        EXPECT_FALSE(w.canGoNext());
        // Next is called although it is switched off, to show that next() itself refuses and
        // doesn't rely on the button being disabled.
        w.next();
        EXPECT_EQ(w.stepKind(), StepKind::tax);
    }
    w.setTaxNameText(QStringLiteral("Levy"));
    EXPECT_EQ(w.taxNameError(), QString());
    EXPECT_TRUE(w.canGoNext());
}

// The tax name's file property holds 124 bytes with the key's 11, like the business name's: a
// longer one is stopped at its page, and a set-up given a text Drive would refuse stops before
// it makes anything, with the text named in the user's words.
TEST_F(OnboardingWizard, ATextTooLongToStoreStopsItsPageAndTheSetUpMakesNothing)
{
    // Checks the same limit twice: first on the tax page, then by calling the set-up directly with
    // settings no page would let through.
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    const QString folder = w.selectedFolder()->id;
    seeAndNext();
    w.setBusinessName(QStringLiteral("Ada"));
    while (w.stepKind() != StepKind::tax)
        seeAndNext();
    w.chooseTaxOption(QStringLiteral("Custom..."));
    // After trimming, 114 characters remain against a limit of 113, so the message asks for 1
    // character, in the singular. Counting the two spaces would give 3.
    w.setTaxNameText(QString(114, u'T') + QStringLiteral("  ")); // stored trimmed
    seen();
    EXPECT_EQ(w.taxNameError(), QString::fromUtf8("Too long \u2014 shorten it by 1 character."));
    EXPECT_FALSE(w.canGoNext());
    w.next();
    EXPECT_EQ(w.stepKind(), StepKind::tax);
    w.setTaxNameText(QString(113, u'T'));
    EXPECT_EQ(w.taxNameError(), QString());
    EXPECT_TRUE(w.canGoNext());

    // Each configuration breaks the limit with one field, so the message can be tied to it. 114
    // characters of tax name are 1 over the 113 that fit, and 116 of business name are 3 over.
    RegionConfig longTax;
    longTax.businessName = QStringLiteral("Ada");
    longTax.taxName = QString(114, u'T');
    RegionConfig longName;
    longName.businessName = QString(116, u'B');
    const struct
    {
        RegionConfig region;
        QString message;
    } cases[] = {{longTax, QStringLiteral("The settings can't be saved: the tax name is 1 character too long for Google Drive.")},
                 {longName,
                  QStringLiteral("The settings can't be saved: the business name is 3 characters too long for Google Drive.")}};
    // Filled from the same container the wizard uses, so the direct call runs against the same
    // clients and the same fake cloud.
    onboarding::SetupServices services;
    services.bootstrap = harness->container.read(appBootstrapServiceProvider);
    services.drive = harness->container.read(driveServiceProvider);
    services.sheets = harness->container.read(sheetsServiceProvider);
    services.categories = harness->container.read(categoryServiceProvider);
    services.percentages = harness->container.read(categoryBusinessPercentServiceProvider);
    // A snapshot of the ids of all files. Comparing the full lists rather than their sizes would
    // also catch one file being replaced by another.
    const QStringList filesBefore = drive->allIds();
    for (const auto &c : cases) {
        onboarding::SetupPlan plan;
        plan.kind = onboarding::SetupKind::newProject;
        plan.folderId = folder;
        plan.columns = onboarding::defaultColumnList();
        plan.region = c.region;
        try {
            // Waiting on the task rethrows what it threw. Reaching the next line means that the
            // set-up accepted the text, which is reported as a failure without ending the loop.
            test::waitFor(onboarding::runSetup(services, plan));
            ADD_FAILURE() << "set up with " << c.message.toStdString();
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_EQ(drive->allIds(), filesBefore);
}

// A used folder that holds no project is offered again and accepted or turned down. The second
// half turns it down from the last page, which is the way to reach Finish without a folder.
TEST_F(OnboardingWizard, AFolderUsedBeforeIsAskedAboutAndFinishNeedsAFolder)
{
    OnboardingController &w = open();
    const QString used = drive->addFolder(QStringLiteral("Old books"));
    // Recorded through the app's own service, so the wizard finds the folder in the user's list
    // while nothing in the folder itself marks it as a project.
    test::waitFor(harness->container.read(appBootstrapServiceProvider)->recordUsedFolder(uid, used));
    // Picks the folder and answers the question. It waits for the look-up to end in both cases,
    // because the selection is settled only then, whether to this folder or to none.
    auto pickUsed = [&](bool continueAnyway) {
        w.chooseKnownProject(used, QStringLiteral("Old books"));
        EXPECT_EQ(answerDialog(continueAnyway).value("title").toString(),
                  QStringLiteral("You've used this folder before"));
        EXPECT_TRUE(waitUntil([&] { return !w.folderResolving(); }));
    };

    // "Continue anyway" takes it as a new project's folder.
    pickUsed(true);
    ASSERT_TRUE(w.selectedFolder());
    EXPECT_EQ(w.selectedFolder()->id, used);
    // Used before is not the same as holding a project: with no cashbook in it, the folder starts
    // a new project rather than resuming one.
    EXPECT_FALSE(w.resuming());
    // "Choose a different folder" leaves none; the page still names the folder it looked into.
    pickUsed(false);
    EXPECT_FALSE(w.selectedFolder());
    EXPECT_EQ(w.shownFolderName(), QStringLiteral("Old books"));
    seen();
    EXPECT_FALSE(w.canGoNext());

    // A folder turned down from a later page leaves Finish without one: it refuses and goes
    // back to the folder page instead of setting up a project nowhere.
    pickUsed(true);
    seeAndNext();
    w.setBusinessName(QStringLiteral("Ada's Plumbing"));
    while (!w.isLastStep())
        seeAndNext();
    // Turned down while the last page is showing, so the folder selected at the start of the walk
    // is gone when Finish is pressed.
    pickUsed(false);
    // Cleared after the folder was looked into, so what the loop below sees comes from Finish.
    // Requests that read are allowed; any other method would mean that something was written.
    cloud.server().clearJournal();
    seen();
    w.next();
    EXPECT_FALSE(w.busy());
    EXPECT_FALSE(w.progressDialogShown());
    EXPECT_EQ(harness->messages.snackText(), OnboardingController::noFolderMessage);
    EXPECT_EQ(w.stepKind(), StepKind::folder);
    EXPECT_FALSE(w.canGoNext());
    for (const auto &request : cloud.server().journal())
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
}

// A folder Drive refuses to make is said on the page in the banners' words, with the server's
// text in the report.
TEST_F(OnboardingWizard, AFolderDriveRefusesIsSaidInWordsWithItsReport)
{
    OnboardingController &w = open();
    // Carries both a text and a reason. The page must show its own words for a full storage, and
    // keep the server's text for the report.
    fake::Fault full{fake::Fault::Kind::Status, 403, QStringLiteral("The user's Drive storage quota has been exceeded.")};
    full.reason = QStringLiteral("storageQuotaExceeded");
    cloud.server().addFault("POST", QStringLiteral("/drive/v3/files"), full);
    w.createFolder(QStringLiteral("Books"));
    // Waits for the picking to end as well as for the error, so the checks and the next try start
    // from a settled page.
    ASSERT_TRUE(waitUntil([&] { return !w.folderError().isEmpty() && !w.folderPicking(); }));
    EXPECT_EQ(w.folderError(), QStringLiteral("Your Google Drive storage is full \u2014 free up space in Drive or add "
                                              "storage, then try again."));
    EXPECT_TRUE(w.folderErrorDetail().report(QStringLiteral("Choose folder")).contains(full.message));
    EXPECT_FALSE(w.selectedFolder().has_value());

    // The next try clears it.
    chooseNewFolder(QStringLiteral("Books"));
    EXPECT_TRUE(w.folderError().isEmpty());
    EXPECT_FALSE(w.folderErrorDetail().present());
}

TEST_F(OnboardingWizard, TimedOutSetUpFailsThenRefusesASecondRunUntilItEndsAndARerunResumesIt)
{
    // Parks the first set-up in Drive, lets the wizard's time run out, tries a second Finish, and
    // then lets the parked run end. The rerun has to build on what the first one left behind.
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    const QString folder = w.selectedFolder()->id;
    w.next();
    w.setBusinessName(QStringLiteral("Ada"));
    seeAndNext();
    while (w.stepKind() != StepKind::review)
        seeAndNext();

    // Closed only now, because the folder page had to create its folder through the same client.
    heldDrive->hold();
    seen();
    w.next();
    // The clock may be moved only once the set-up is known to be waiting in Drive; moved earlier,
    // the time could pass before the run had begun to count it.
    ASSERT_TRUE(waitUntil([&] { return heldDrive->held > 0; }));
    EXPECT_TRUE(w.busy());
    EXPECT_TRUE(w.progressDialogShown());
    // Moves the test's clock by 181 seconds at once, which takes the run past the wizard's limit
    // without any real waiting. The set-up itself stays parked at the gate.
    clock.advance(milliseconds(181000));
    ASSERT_TRUE(waitUntil([&] { return !w.busy(); }));
    EXPECT_FALSE(w.progressDialogShown());
    EXPECT_EQ(w.error().error().rawText, OnboardingController::timeoutMessage.text());
    // The dialog is answered as well as inspected, so that it isn't the oldest one open when a
    // later step asks for a dialog.
    const QVariantMap failed = answerDialog(true);
    EXPECT_EQ(failed.value("title").toString(), QStringLiteral("Setup failed"));
    EXPECT_EQ(failed.value("message").toString(), OnboardingController::timeoutMessage.text());
    // The user stays on the review page and can press Finish again from there.
    EXPECT_EQ(w.stepKind(), StepKind::review);

    // The first set-up still runs in Drive: a second Finish is refused.
    w.next();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(harness->messages.snackText(), OnboardingController::stillRunningMessage);

    // It completes; a rerun finds its spreadsheets and completes the project from them.
    heldDrive->release();
    // The tag on the cashbook shows that the abandoned run is at work again. It may still have
    // steps to do after that, so the rerun can be refused for a while longer.
    ASSERT_TRUE(waitUntil([&] { return !tagged(QString(DriveKeys::root), folder).isEmpty(); }, std::chrono::seconds(30)));
    // The condition presses Finish on each pass, because the wizard gives no sign when the old run
    // has ended. It stops with the first press that is accepted and makes the wizard busy.
    ASSERT_TRUE(waitUntil([&] {
        w.next();
        return w.busy();
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return !w.busy(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(w.hasError()) << w.error().error().rawText.toStdString();
    // Counts spreadsheets over the whole Drive, leaving out those in the trash, so a duplicate
    // made anywhere by the rerun would show.
    int cashbooks = 0;
    for (const QString &id : drive->allIds()) {
        const auto *f = drive->file(id);
        cashbooks += f->mimeType == QLatin1String(fake::FakeDrive::spreadsheetMimeType) && !drive->isTrashed(id);
    }
    EXPECT_EQ(cashbooks, 2); // one cashbook and one Reference Lists, never a second of either
    EXPECT_EQ(storedActiveRoot(), folder);
}

TEST_F(OnboardingWizard, AFailureToRecordTheActiveProjectFailsTheSetUp)
{
    // First the failure itself, then how long its banner stays: it survives walking through the
    // pages and disappears with an edit of a value the set-up used.
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    w.next();
    w.setBusinessName(QStringLiteral("Ada"));
    seeAndNext();
    while (w.stepKind() != StepKind::review)
        seeAndNext();
    // Hits the request that records the user's documents, after the spreadsheets were made. The
    // project exists in Drive by then, yet the set-up counts as failed, since the app would not
    // open it.
    cloud.server().addFault("POST", QStringLiteral(":commit"),
                            fake::Fault{fake::Fault::Kind::Status, 503, QStringLiteral("Backend Error here")});
    ASSERT_TRUE(finishAndWait());
    EXPECT_TRUE(w.hasError());
    // Said in the banners' words; the server's text is in the report only.
    const QVariantMap failed = answerDialog(true);
    EXPECT_EQ(failed.value("title").toString(), QStringLiteral("Setup failed"));
    EXPECT_EQ(failed.value("message").toString(),
              QStringLiteral("The service is unavailable right now \u2014 try again later."));
    // The dialog carries the full error along with its message, so the report can quote the server
    // while the message doesn't.
    EXPECT_TRUE(failed.value("error").value<ErrorDetail>().report(QStringLiteral("Setup")).contains("Backend Error here"));
    EXPECT_FALSE(storedActiveRoot());

    // Walking back over the pages and forward again changes nothing the set-up ran with.
    while (w.stepKind() != StepKind::folder)
        w.back();
    while (!w.isLastStep())
        seeAndNext();
    EXPECT_TRUE(w.hasError());

    // The banner is about the values the set-up ran with: it goes once one of them is changed.
    const struct
    {
        // Names the edit in the output of a failing check, since all four run through the same
        // loop body.
        const char *what;
        // The edits capture the wizard by reference and read the current value when run. The two
        // switches are flipped rather than set, so each is a real change whatever its state was.
        std::function<void()> edit;
    } edits[] = {
        {"business name", [&] { w.setBusinessName(QStringLiteral("Ada's Joinery")); }},
        {"sharing choice", [&] { w.setShareChoice(!w.shareChoice()); }},
        {"consent", [&] { w.setConsent(!w.consent()); }},
        {"folder", [&] {
             // Waits for the new name: a folder is selected already, so waiting for just any
             // selection would be over before the new one is there.
             w.createFolder(QStringLiteral("Other books"));
             ASSERT_TRUE(waitUntil([&] {
                 return w.selectedFolder() && w.selectedFolder()->name == QStringLiteral("Other books")
                        && !w.folderResolving();
             }));
         }},
    };
    // The first round uses the error left from above. Each edit clears it, so the later rounds
    // make the set-up fail again before they start.
    for (const auto &e : edits) {
        SCOPED_TRACE(e.what);
        if (!w.hasError()) {
            cloud.server().addFault("POST", QStringLiteral(":commit"), fake::Fault{fake::Fault::Kind::Status, 503});
            ASSERT_TRUE(finishAndWait());
            // Removes what may be left of the fault before the edit, as the folder edit has to
            // reach the server. The dialog is answered too, so none is left over for the next
            // round.
            cloud.server().clearFaults();
            EXPECT_EQ(answerDialog(true).value("title").toString(), QStringLiteral("Setup failed"));
        }
        ASSERT_TRUE(w.hasError());
        // Created once the error is in place, so it counts the edit's signals alone. Exactly one
        // is expected: clearing must neither be silent nor be announced twice.
        QSignalSpy errorChanges(&w, &OnboardingController::errorChanged);
        e.edit();
        EXPECT_FALSE(w.hasError());
        EXPECT_EQ(errorChanges.size(), 1);
    }
}

TEST_F(OnboardingWizard, ResumingWritesOnlyWhatIsMissing)
{
    // A project without a stored configuration.
    const QString root = drive->addFolder(QStringLiteral("Books"));
    // Resolving the folder gives it its spreadsheets but stores no business details, which is the
    // state the first wizard has to complete.
    const AppWorkspace workspace = test::waitFor(bootstrap->resolveWorkspace(root));
    // Stored before open(), so that the workspace loads with this project and the wizard starts
    // out resuming it.
    storeActiveRoot(root);
    {
        OnboardingController &w = open();
        // Attached before the event loop runs again, so the details that load in the background
        // can't arrive unnoticed.
        QSignalSpy detailsLoaded(&w, &OnboardingController::percentsChanged);
        EXPECT_TRUE(w.resuming());
        // The folder and the categories are settled already, so the steps shrink to the details
        // that are not stored yet, and the review.
        EXPECT_EQ(w.steps(), (QList<StepKind>{StepKind::businessDetails, StepKind::tax, StepKind::review}));
        EXPECT_EQ(w.reviewLines().at(1).toMap().value("text").toString(), OnboardingController::existingFolderName);
        w.setBusinessName(QStringLiteral("Ada"));
        seeAndNext();
        seeAndNext();
        // The details have to be in before Finish, and before the journal is cleared, so that the
        // requests loading them are not mixed with those of the set-up.
        ASSERT_TRUE(waitUntil([&] { return detailsLoaded.count() > 0; }, std::chrono::seconds(30)));
        cloud.server().clearJournal();
        ASSERT_TRUE(finishAndWait());
        EXPECT_FALSE(w.hasError()) << w.error().error().rawText.toStdString();
        // Writes to the document store are left out, as the user's records are expected to change.
        // What remains must be one PATCH on Reference Lists, which stores the configuration; a
        // second write would mean that existing parts were made again.
        QList<fake::FakeRequest> driveWrites;
        for (const auto &r : writes()) {
            if (!r.path.contains(QLatin1String("/documents")))
                driveWrites << r;
        }
        ASSERT_EQ(driveWrites.size(), 1);
        EXPECT_EQ(driveWrites.first().method, "PATCH");
        EXPECT_TRUE(driveWrites.first().path.endsWith(workspace.referenceListsSpreadsheetId));
    }
    // Now it has one: switching to it is the review alone and writes nothing to Drive or Sheets.
    wizard.reset();
    // Opened from settings to switch projects, not to start a new one, so the project is picked
    // through chooseKnownProject() as in the list.
    OnboardingController &again = open(true, false);
    again.chooseKnownProject(root, QStringLiteral("Books"));
    ASSERT_TRUE(waitUntil([&] { return again.selectedFolder().has_value() && !again.folderResolving(); }));
    EXPECT_EQ(again.steps(), (QList<StepKind>{StepKind::review}));
    EXPECT_EQ(again.nextLabel(), QStringLiteral("Finish"));
    // With a single step, the first page is also the last: progress is full and the button says
    // Finish.
    EXPECT_EQ(again.progress(), 1.0);
    again.setShareChoice(true); // not applied: the folder already holds a project
    cloud.server().clearJournal();
    ASSERT_TRUE(finishAndWait());
    EXPECT_FALSE(again.hasError());
    // Sharing or a repeated set-up would show up here as a path outside the document store.
    for (const auto &r : writes())
        EXPECT_TRUE(r.path.contains(QLatin1String("/documents"))) << r.method.toStdString() << " " << r.path.toStdString();
    EXPECT_EQ(storedActiveRoot(), root);
}

TEST_F(OnboardingWizard, LookingIntoAProjectFolderReadsItsRegionAndCreatesNothing)
{
    // Opened from settings for a new project. That is why a folder which turns out to hold one
    // brings up a question before the wizard switches to it.
    OnboardingController &w = open(true, true);
    // A cashbook carrying the older configuration keys, without Reference Lists.
    const QString root = drive->addFolder(QStringLiteral("Old books"));
    const QString cashbook = drive->addFile(QStringLiteral("Plumquill"), root, fake::FakeDrive::spreadsheetMimeType);
    // The tag makes this spreadsheet count as a cashbook. The configuration is written to the
    // cashbook itself, so the look-up has to find it there with no Reference Lists around.
    test::waitFor(driveService->tagAsAppRoot(cashbook));
    RegionConfig stored;
    stored.businessName = QStringLiteral("Old Co");
    stored.currencySymbol = QStringLiteral("€");
    test::waitFor(driveService->writeRegionConfig(cashbook, stored));
    // Taken once the project is in place; the count must be the same after the look-up, so no
    // Reference Lists may be created just by choosing the folder.
    const int before = int(drive->allIds().size());
    cloud.server().clearJournal();

    w.chooseKnownProject(root, QStringLiteral("Old books"));
    const QVariantMap question = answerDialog(true); // "Switch to it"
    EXPECT_EQ(question.value("title").toString(), QStringLiteral("Project already exists here"));
    ASSERT_TRUE(waitUntil([&] { return w.selectedFolder().has_value() && !w.folderResolving(); }));
    EXPECT_TRUE(w.resuming());
    // The stored business name is enough to skip the pages for details, although half of the
    // project's spreadsheets are not there.
    EXPECT_EQ(w.steps(), (QList<StepKind>{StepKind::review}));
    EXPECT_EQ(w.businessName(), QStringLiteral("Old Co"));
    EXPECT_EQ(int(drive->allIds().size()), before);
    for (const auto &r : writes())
        EXPECT_FALSE(r.path.startsWith(QLatin1String("/drive/"))) << r.method.toStdString() << " " << r.path.toStdString();
}

// Sets up one folder for each reason to be listed, renamed or left out, then compares the whole
// list, so that order and omissions are checked together.
TEST_F(OnboardingWizard, KnownProjectsListNewestFirstWithoutTheCurrentOneOrUnreadableOnes)
{
    // Used in the order A, B, C, D, E; A cannot be read, D has no business name, E is no project.
    QStringList roots;
    for (const char *name : {"A", "B", "C", "D"}) {
        const QString root = drive->addFolder(QString::fromUtf8(name));
        RegionConfig region;
        // "B" and "C" get a business name, which differs from the folder's name so the label shows
        // which one was used. "D" goes without and has to fall back on its folder name.
        if (QString::fromUtf8(name) != QStringLiteral("A") && QString::fromUtf8(name) != QStringLiteral("D"))
            region.businessName = QString::fromUtf8(name) + QStringLiteral(" Ltd");
        QMap<QString, double> none;
        test::waitFor(bootstrap->setUpNewRoot(root, none, QStringList(), region));
        test::waitFor(usedStore->add(uid, root));
        roots << root;
    }
    // Marked as used but never set up, so there is no project in it to offer.
    test::waitFor(usedStore->add(uid, drive->addFolder(QStringLiteral("E"))));
    const QString current = drive->addFolder(QStringLiteral("Current"));
    test::waitFor(bootstrap->setUpNewRoot(current, {}, QStringList(), RegionConfig()));
    test::waitFor(usedStore->add(uid, current));
    storeActiveRoot(current);
    // Matches reads that name the first folder, so "A" fails to load while the others are read
    // normally. One bad folder must not empty the list.
    cloud.server().addFault("GET", roots.first(), fake::Fault{fake::Fault::Kind::Status, 500}, -1);
    log.lines.clear();

    OnboardingController &w = open(true, false);
    EXPECT_EQ(w.folderPrompt(), QStringLiteral("Pick which project to switch to."));
    ASSERT_TRUE(waitUntil([&] { return !w.knownProjectsLoading() && !w.knownProjects().isEmpty(); }, std::chrono::seconds(30)));
    QStringList labels;
    for (const QVariant &project : w.knownProjects())
        labels << project.toMap().value("label").toString();
    // From newest to oldest: the current project is left out, "E" is no project, "D" shows its
    // folder name, then "C Ltd" and "B Ltd", and "A" fails to load.
    EXPECT_EQ(labels, (QStringList{"D", "C Ltd", "B Ltd"}));
    bool logged = false;
    // The folder left out must leave a trace with its id, because the user sees nothing of it in
    // the list.
    for (const QString &line : log.lines)
        logged = logged || line.startsWith(QStringLiteral("Switch Project: could not resolve known folder ") + roots.first());
    EXPECT_TRUE(logged) << log.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OnboardingWizard, EmailPageShowsAFailureAndLateResumeDetailsKeepATouchedShareChoice)
{
    // Replaced before the wizard opens, so the first request for the address already fails.
    cloud.backend().setFunction(InboundReceiptService::getAddressFunction, [](const CallableCall &) {
        return CallableOutcome::fail(QStringLiteral("UNAVAILABLE"), QStringLiteral("mail intake is down"));
    });
    OnboardingController &w = open();
    chooseNewFolder(QStringLiteral("Books"));
    w.next();
    w.setBusinessName(QStringLiteral("Ada"));
    while (w.stepKind() != StepKind::email)
        seeAndNext();
    ASSERT_TRUE(waitUntil([&] { return w.emailState() == QStringLiteral("failed"); }));
    seen();
    EXPECT_TRUE(w.canGoNext()); // the failure does not block Next

    // Resume details that arrive after the user moved the share switch leave it as set.
    const QString root = drive->addFolder(QStringLiteral("Shared books"));
    test::waitFor(bootstrap->setUpNewRoot(root, {}, QStringList(), RegionConfig()));
    const AppWorkspace shared = test::waitFor(bootstrap->resolveWorkspace(root));
    // Shared for real, so the details loaded later report sharing as on, the opposite of what the
    // test sets by hand.
    test::waitFor(driveService->shareFolderWithAnyone(*shared.subfolderId(WorkspaceFolders::processedReceipts)));
    storeActiveRoot(root);
    wizard.reset();
    // The provider still holds the state from before the project was stored. Invalidating it makes
    // the next read load the new active project.
    harness->container.invalidate(workspaceProvider);
    ASSERT_TRUE(waitUntil([&] {
        const auto state = harness->container.read(workspaceProvider);
        // Two levels of optional: the outer says that a value has loaded, the inner that there is
        // a workspace in it. Both are needed, as a loaded "no project" would open the wizard for a
        // new one.
        return !state.isLoading() && state.value().has_value() && state.value()->has_value();
    }, std::chrono::seconds(30)));
    OnboardingController &resumed = open();
    ASSERT_TRUE(resumed.resuming());
    QSignalSpy applied(&resumed, &OnboardingController::percentsChanged);
    // Set straight after opening, before the event loop runs again, so the stored state arrives
    // after the user's choice and could overwrite it.
    resumed.setShareChoice(false);
    ASSERT_TRUE(waitUntil([&] { return applied.count() > 0; }, std::chrono::seconds(30))); // the details arrived
    EXPECT_FALSE(resumed.shareChoice());
}

// Turns sharing off in a project that has it on while Drive refuses to remove the permission. The
// project is completed all the same, so this is told in a dialog of its own and not as a failed
// set-up.
TEST_F(OnboardingWizard, AFailedUnshareIsShownToTheUser)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    const AppWorkspace workspace = test::waitFor(bootstrap->resolveWorkspace(root));
    const QString processed = *workspace.subfolderId(WorkspaceFolders::processedReceipts);
    test::waitFor(driveService->shareFolderWithAnyone(processed));
    storeActiveRoot(root);
    OnboardingController &w = open();
    // The switch follows the stored state once the details have loaded. Turning it off before that
    // would not show that the wizard knew the folder was shared.
    ASSERT_TRUE(waitUntil([&] { return w.shareChoice(); }, std::chrono::seconds(30))); // the stored state
    w.setShareChoice(false);
    w.setBusinessName(QStringLiteral("Ada"));
    seeAndNext();
    seeAndNext();
    cloud.server().addFault("DELETE", QStringLiteral("/permissions"), fake::Fault{fake::Fault::Kind::Status, 500}, -1);
    seen();
    // Finish is pressed without finishAndWait(), so the dialog raised on the way can be answered
    // first and the end of the run awaited after that.
    w.next();
    const QVariantMap shown = answerDialog(true);
    EXPECT_EQ(shown.value("title").toString(), QStringLiteral("Sharing is still on"));
    ASSERT_TRUE(waitUntil([&] { return !w.busy(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(w.hasError()); // the set-up itself succeeded
    // Asks Drive itself, to confirm that the message is true: the folder can still be opened by
    // anyone.
    EXPECT_TRUE(test::waitFor(driveService->isFolderSharedWithAnyone(processed)));
}

// Declining the question must leave the state at idle, as if the button had not been pressed.
TEST_F(OnboardingWizard, DiagnosticsButtonAsksBeforeSending)
{
    OnboardingController &w = open();
    w.sendDiagnostics();
    const QVariantMap question = answerDialog(false);
    EXPECT_EQ(question.value("title").toString(), QStringLiteral("Send diagnostics?"));
    EXPECT_EQ(w.diagnosticsState(), QStringLiteral("idle")); // declined: nothing sent
}

} // namespace
} // namespace pq::test
