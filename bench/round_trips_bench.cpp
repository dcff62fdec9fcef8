// Round trips on the main road: the real provider graph, services and entry form over the fake
// cloud, every answer held back by a fixed delay as a distant server would. For each road it
// prints the requests sent, the longest chain of requests that each waited for an earlier
// answer (the sequential depth), the time, and the reads asked again within the road, as
// medians over the runs.
//   round_trips_bench [--delay-ms N] [--runs N] [--journal FILE] [--trace]
#include "base/clock.h"
#include "features/processing/receipt_filing.h"
#include "features/reprocess/reprocess_receipt_controller.h"
#include "features/home/home_providers.h"
#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_save_dialogs.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_google_oauth.h"
#include "fakes/fake_sheets.h"
#include "following_browser.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "platform/keychain_store.h"
#include "recording_log.h"
#include "screen_harness.h"
#include "services/backend/backend_auth_client.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/ai/receipt_assistant_switch.h"
#include "services/google/google_auth_service.h"
#include "services/providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"
#include "test_environment.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSet>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>

namespace pq {
namespace {

using namespace std::chrono_literals;

// Each request's place in the longest chain leading to it, where each request arrived after
// the answer of the one before it.
QList<int> depths(const QList<fake::FakeRequest> &requests)
{
    // Every request starts as a chain of one. The list must be in order of arrival: only earlier
    // entries are looked at, so depth[j] is final by the time a later request builds on it. Take A
    // received at 0 and answered at 50, B received at 10 and answered at 60, and C received at 55.
    // A and B overlap and both get 1; C came after A's answer and gets 2.
    QList<int> depth(requests.size(), 1);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            // A negative time marks a request with no answer, which nothing can have waited for.
            // An answer in the same millisecond as the next arrival counts as coming before it.
            const qint64 answered = requests[j].answeredAtMs;
            if (answered >= 0 && answered <= requests[i].receivedAtMs)
                depth[i] = std::max(depth[i], depth[j] + 1);
        }
    }
    return depth;
}

// The longest such chain: the round trips a user waits for one after another.
int sequentialDepth(const QList<fake::FakeRequest> &requests)
{
    // The same rule as in depths(), which the trace prints. Change both together, or the depths
    // listed in the trace no longer lead up to the figure in the table. An empty list gives 0.
    QList<int> depth(requests.size(), 1);
    int deepest = 0;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            const qint64 answered = requests[j].answeredAtMs;
            if (answered >= 0 && answered <= requests[i].receivedAtMs)
                depth[i] = std::max(depth[i], depth[j] + 1);
        }
        deepest = std::max(deepest, depth[i]);
    }
    return deepest;
}

// The figures of one run, or of a road once median() has merged its runs. median() fills the
// fields by position, so their order here is part of its contract.
struct Measure
{
    int requests = 0;
    int depth = 0;
    qint64 ms = 0;
    int repeated = 0;
};

// Reads asked again within one road: the same method, path, query and body as an earlier one.
// The safety checks' own reads count too (a delete reads its row again, a made year folder is
// looked up again in case another window made one), as do refreshes after a save.
int repeatedReads(const QList<fake::FakeRequest> &requests, bool trace)
{
    QSet<QString> seen;
    int repeated = 0;
    for (const fake::FakeRequest &r : requests) {
        // Only GET requests count as reads. A write between two equal reads does not start the
        // count afresh, so a row read, changed and read again counts as one repeat.
        if (r.method != "GET")
            continue;
        // Two reads are the same only if path, encoded query and body all agree. The first is
        // remembered and each later one counts, so three equal reads give 2.
        const QString key = r.path + u'?' + r.query.toString(QUrl::FullyEncoded) + u' ' + QString::fromUtf8(r.body);
        if (!seen.contains(key)) {
            seen.insert(key);
            continue;
        }
        ++repeated;
        if (trace)
            std::fprintf(stderr, "  repeated: GET %s\n", qPrintable(key));
    }
    return repeated;
}

// Stands in for the dialogs of the form and answers each at once, so a save runs to its end with
// nobody there. What would have been shown as trouble is collected in problems, and saved becomes
// true only when the form shows its confirmation. Bench::save() and Bench::reEdit() report the
// problems only if saved stayed false.
class NullPresenter final : public EntryFormPresenter
{
public:
    QCoro::Task<> showMissingFieldsDialog(QString, QString, QString missing) override
    {
        problems << QStringLiteral("missing fields: ") + missing;
        co_return;
    }
    void scrollToSection(FormSection) override {}
    void showSaveProgress() override {}
    void hideSaveProgress() override {}
    QCoro::Task<std::optional<DuplicateResolution>> askAboutDuplicate(ReceiptEntry stored, ReceiptEntry, RegionConfig,
                                                                      bool) override
    {
        // Answering cancel, not save anyway, makes test data that collide with a stored receipt
        // visible as a message instead of adding a second row.
        problems << QStringLiteral("duplicate of ") + stored.merchant;
        co_return DuplicateResolution::cancel;
    }
    QCoro::Task<bool> askRetryAfterFailure(ErrorInfo error, QString label) override
    {
        problems << label + QStringLiteral(" failed: ") + error.rawText;
        // No retry: a step that fails is reported once, and its requests are not sent again into
        // the measured journal.
        co_return false;
    }
    QCoro::Task<> showSaveConfirmation(ReceiptEntry, RegionConfig) override
    {
        saved = true;
        co_return;
    }
    QCoro::Task<std::optional<FileMoveOutcome>> showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning) override
    {
        problems << QStringLiteral("move failed: ") + warning->currentError();
        // The warning must be cancelled before its result is read, since nobody will press retry
        // or skip here.
        warning->cancel();
        co_return warning->result();
    }
    QCoro::Task<> showMessage(QString title, QString) override
    {
        problems << title;
        co_return;
    }
    void showSnackBar(QString, bool) override {}

    QStringList problems;
    bool saved = false;
};

// The processing screen's filing: the real filer moves the inbox file into its year folder.
class FilingHost final : public EntryFormHost
{
public:
    // The screen knows the file's name from the inbox listing, so the filer need not read it.
    FilingHost(std::shared_ptr<ReceiptFiler> filer, QString fileId, QString fileName)
        : _filer(std::move(filer)), _fileId(std::move(fileId)), _fileName(std::move(fileName))
    {
    }
    // Called with the entry while its rows are being written. The look-up is started and not
    // awaited here, so it can overlap the writing instead of adding a round trip to the move that
    // follows.
    void onRowsWriting(const ReceiptEntry &entry) override { _filer->lookUpYearFolder(entry); }
    QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) override
    {
        co_return co_await _filer->moveToProcessed(std::move(entry), _fileId, _fileName, false);
    }
    QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString fileId) override
    {
        // A retry uses the file id the form hands over, not the one given to the constructor; the
        // name stays the same.
        co_return co_await _filer->moveToProcessed(std::move(entry), std::move(fileId), _fileName, false);
    }
    // Reports no error and sends nothing, so flagging adds no request to a measured save.
    QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<> onFinish() override { co_return; }

private:
    std::shared_ptr<ReceiptFiler> _filer;
    QString _fileId;
    QString _fileName;
};

// The re-edit screen's filing: the screen itself places the file and removes the old rows.
class ReEditHost final : public EntryFormHost
{
public:
    // Keeps a reference only, so the screen must outlive the host. In reEdit() the screen is
    // declared first for that reason.
    explicit ReEditHost(ReprocessReceiptController &screen) : _screen(screen) {}
    void onRowsWriting(const ReceiptEntry &entry) override { _screen.onRowsWriting(entry); }
    QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) override
    {
        co_return co_await _screen.onSaveMove(std::move(entry));
    }
    QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString fileId) override
    {
        co_return co_await _screen.onRetryMove(std::move(entry), std::move(fileId));
    }
    QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<> onFinish() override { co_return; }

private:
    ReprocessReceiptController &_screen;
};

// Owns the fake cloud, a signed-in user's stored credentials and the app built over them, and
// measures one road per call. setUp() must succeed before anything else is called. start() builds
// a fresh container every time, while the saves, re-edits and home counts share the one from app()
// and so find what earlier steps have already loaded.
class Bench
{
public:
    explicit Bench(int delayMs) : _delayMs(delayMs) {}

    bool setUp()
    {
        if (_cloud.start() == 0)
            return false;
        const fake::GoogleAccount account = fake::GoogleAccount::defaultAccount();
        _cloud.oauth().setAccount(account);
        // The same token goes to the fake sign-in server and into the keychain below; the two must
        // match for the app to restore the sign-in without a browser.
        const QString googleRefresh = QStringLiteral("1//bench-google-refresh-token");
        _cloud.oauth().seedRefreshToken(googleRefresh, account);
        const fake::BackendSession session = _cloud.backend().createSession(account, QStringLiteral("bench-session"));
        // The backend session is stored as JSON text under the client's own key, as left by an
        // earlier sign-in. With the two Google entries it makes every container start as a
        // returning user.
        nlohmann::json saved;
        saved["uid"] = session.uid.toStdString();
        saved["email"] = account.email.toStdString();
        saved["displayName"] = account.name.toStdString();
        saved["refreshToken"] = session.refreshToken.toStdString();
        _keychain.put(GoogleAuthService::refreshTokenKey, googleRefresh);
        _keychain.put(GoogleAuthService::refreshTokenAccountKey, account.sub);
        _keychain.put(BackendAuthClient::sessionKey, QString::fromStdString(saved.dump()));

        // The environment points at members of this object, so no container may outlive the Bench.
        // It has to be assigned to _env before the first makeContainer(), which hands it to the
        // providers.
        auto env = std::make_shared<AppEnvironment>();
        env->config = _cloud.config();
        env->network = &_network;
        env->clock = &systemClock();
        env->log = &_log;
        env->keychain = &_keychain;
        env->links = &deepLinkReceiver();
        env->browser = &_browser;
        env->errorReporting = &_errors;
        _env = env;

        // The project as the set-up wizard leaves it, made by the app's own bootstrap.
        _cloud.setAcceptAnyGoogleToken(true);
        _root = _cloud.drive().addFolder(QStringLiteral("Books"));
        {
            // A container of its own, gone at the end of this block, so nothing the bootstrap
            // loaded is still cached when the roads are measured.
            auto container = makeContainer();
            RegionConfig region;
            region.financialYearStartMonth = 7;
            region.taxName = QStringLiteral("GST");
            region.defaultTaxRatePercent = 10;
            region.taxInclusive = true;
            const QStringList categories{QStringLiteral("Supplies"), QStringLiteral("Fuel")};
            std::shared_ptr<AppBootstrapService> bootstrap = container->read(appBootstrapServiceProvider);
            _workspace = test::waitFor(bootstrap->setUpNewRoot(_root, {}, categories, region));
            // Records the new root as this user's active one, so that later containers find the
            // workspace by the user's id.
            test::waitFor(bootstrap->setActiveRoot(session.uid, _root));
        }
        _cloud.setAcceptAnyGoogleToken(false);
        // Set last, so the many requests of the set-up are answered without delay and only the
        // roads and what prepares them are slowed.
        _cloud.server().setAnswerDelay(_delayMs);
        return true;
    }

    std::unique_ptr<ProviderContainer> makeContainer()
    {
        return std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, systemClock(),
                                                   std::vector<Override>{appEnvironmentProvider.overrideWithValue(_env)});
    }

    // Runs the step with a clean journal and measures what it sent.
    template<typename Step>
    Measure measure(Step step)
    {
        // Whatever reaches the fake from here on is counted, including late requests of an earlier
        // step. That is why save(), reEdit() and homeCounts() wait for quiet before they measure.
        _cloud.server().clearJournal();
        QElapsedTimer timer;
        timer.start();
        step();
        Measure m;
        // The time is taken before the journal is copied and examined, so that work is not part of
        // it.
        m.ms = timer.elapsed();
        const QList<fake::FakeRequest> requests = _cloud.server().journal();
        m.requests = int(requests.size());
        m.depth = sequentialDepth(requests);
        m.repeated = repeatedReads(requests, _trace);
        if (_trace)
            trace(requests);
        return m;
    }

    // A returning user's start until the splash may hand over: the sign-in restored, the
    // workspace and its region loaded.
    Measure start()
    {
        // A new container for every run: a used one would already hold the workspace and send next
        // to nothing. It is built before the clock starts, and its providers are first listened to
        // inside the step.
        auto container = makeContainer();
        return measure([&] { awaitStart(*container); });
    }

    // As the splash waits: a known user, then the workspace and its region no longer loading.
    static std::shared_ptr<void> awaitStart(ProviderContainer &container)
    {
        // The listeners are made before the wait and held throughout it, so both providers stay in
        // use while they load.
        auto workspace = container.listen(workspaceProvider, [](const auto &) {});
        auto region = container.listen(regionConfigProvider, [](const auto &) {});
        test::waitUntil([&] {
            const AsyncValue<std::optional<AppWorkspace>> w = container.read(workspaceProvider);
            // The workspace must have loaded and must really be there: a user without one would
            // keep this waiting until the 60 seconds are over. The region need only have stopped
            // loading, whatever came of it.
            return selectUid(container.read(authStateProvider)).has_value() && !w.isLoading() && w.hasValue()
                   && w.value()->has_value() && !container.read(regionConfigProvider).isLoading();
        }, 60s);
        // Both subscriptions are packed into one untyped pointer, so the caller can hold them
        // without naming their types. They last as long as that pointer: app() keeps it, start()
        // lets it go.
        return std::make_shared<std::pair<decltype(workspace), decltype(region)>>(std::move(workspace), std::move(region));
    }

    // The shared container of the saves, past its start.
    ProviderContainer &app()
    {
        // Made on the first call and then kept. save() and reEdit() call app() before they
        // measure, so its start-up is not charged to a save.
        if (!_app) {
            _app = makeContainer();
            _appListeners = awaitStart(*_app);
            _filer = std::make_shared<ReceiptFiler>(*_app, systemClock(), _log);
        }
        return *_app;
    }

    QString inboxFile(QString *name = nullptr)
    {
        const QString inbox = _workspace.subfolderId(WorkspaceFolders::receiptsToBeProcessed).value_or(QString());
        // The number goes up with every call, so no two files share a name. The file is put
        // straight into the fake drive, which sends no request.
        const QString fileName = QStringLiteral("Scan %1.jpg").arg(++_files);
        if (name)
            *name = fileName;
        return _cloud.drive().addFile(fileName, inbox, QStringLiteral("image/jpeg"), QByteArray("\xFF\xD8\xFF\xE0 bench", 10));
    }

    // One receipt saved from the processing screen's form; measured from the Save press.
    Measure save(const QString &merchant, QDate date, double amount, QString *error)
    {
        ProviderContainer &container = app();
        QString fileName;
        const QString file = inboxFile(&fileName);
        ReceiptDraftController draft;
        draft.sourceFileId = file;
        FilingHost host(_filer, file, fileName);
        NullPresenter presenter;
        EntryFormController form(container, draft, host, presenter, EntryFormInputs{}, systemClock(), _log);
        // Started before the fields are filled, so that the form sees the edits and begins its
        // look-ups as it does for a typing user. settle() then waits for these, which leaves only
        // the work after the Save press to be measured.
        form.start();
        draft.merchant.setText(merchant);
        // The text is what a user would type: 3 September 2024 becomes 03/09/2024, and an amount
        // of 11 becomes 11.00 below.
        draft.date.setText(date.toString(QStringLiteral("dd/MM/yyyy")));
        draft.items.setText(QStringLiteral("Garden hose, Nails"));
        draft.amount.setText(QString::number(amount, 'f', 2));
        draft.category.set(QStringLiteral("Supplies"));
        settle(container, merchant);
        const Measure m = measure([&] { test::waitFor(form.save(), 120s); });
        // error is written only on failure and is not cleared on success, so the caller must empty
        // it before each run.
        if (!presenter.saved)
            *error = presenter.problems.join(QStringLiteral("; "));
        return m;
    }

    // A stored receipt corrected from the re-edit screen's form; measured from the Save press.
    Measure reEdit(const ReceiptEntry &stored, const QString &label, double amount, QString *error)
    {
        ProviderContainer &container = app();
        test::ScreenHarness harness({});
        ScreenContext context{container, harness.messages, harness.router, true};
        ReprocessReceiptController screen(context, stored, label);
        // The screen first loads what belongs to the stored receipt. Saving earlier would mix that
        // loading into the figures, so both flags must be down and the fake quiet.
        test::waitUntil([&] { return !screen.loadingLinked() && !screen.loading(); }, 60s);
        quiet();
        ReceiptDraftController draft;
        prefillReprocessDraft(draft, stored, container.read(regionConfigProvider).value().value_or(std::nullopt));
        // Comes after the prefill, which would otherwise put the stored amount back and leave
        // nothing corrected.
        draft.amount.setText(QString::number(amount, 'f', 2));
        EntryFormInputs inputs;
        inputs.excludedRowId = stored.rowId;
        inputs.initialDeductions = stored.deductions;
        inputs.initialCategorySplits = stored.categorySplits;
        ReEditHost host(screen);
        NullPresenter presenter;
        EntryFormController form(container, draft, host, presenter, std::move(inputs), systemClock(), _log);
        form.start();
        settle(container, stored.merchant);
        const Measure m = measure([&] { test::waitFor(form.save(), 120s); });
        if (!presenter.saved)
            *error = presenter.problems.join(QStringLiteral("; "));
        return m;
    }

    // The home screen's three counts, loaded afresh.
    Measure homeCounts()
    {
        ProviderContainer &container = app();
        quiet();
        // The shared container may still hold the counts of an earlier run, and reading those
        // would send nothing. The loading itself is started by the listeners inside the measured
        // step.
        container.invalidate(pendingReceiptsCountProvider);
        container.invalidate(processedFolderCountProvider);
        container.invalidate(rubbishFolderCountProvider);
        return measure([&] {
            auto pending = container.listen(pendingReceiptsCountProvider, [](const auto &) {});
            auto processed = container.listen(processedFolderCountProvider, [](const auto &) {});
            auto rubbish = container.listen(rubbishFolderCountProvider, [](const auto &) {});
            test::waitUntil([&] {
                // Both tests are needed for each count: a value alone could be an earlier run's
                // while the new one loads, and not loading alone would also accept a load that
                // failed.
                return container.read(pendingReceiptsCountProvider).hasValue() && !container.read(pendingReceiptsCountProvider).isLoading()
                       && container.read(processedFolderCountProvider).hasValue() && !container.read(processedFolderCountProvider).isLoading()
                       && container.read(rubbishFolderCountProvider).hasValue() && !container.read(rubbishFolderCountProvider).isLoading();
            }, 60s);
        });
    }

    QList<ReceiptEntry> rows(const QString &label)
    {
        ProviderContainer &container = app();
        std::shared_ptr<ReceiptsRepository> repository = container.read(receiptsRepositoryProvider);
        // The region may be absent at two levels, not loaded or loaded as none. Both end in a
        // default RegionConfig.
        RegionConfig region = container.read(regionConfigProvider).value().value_or(std::nullopt).value_or(RegionConfig{});
        return test::waitFor(repository->listAllReceipts(label, _workspace.referenceListsSpreadsheetId, region,
                                                         _workspace.spreadsheetId), 60s);
    }

    fake::FakeCloud &cloud() { return _cloud; }
    void setTrace(bool on) { _trace = on; }

private:
    // Every request of the step, with its place in the chain, for finding what waits on what.
    static void trace(const QList<fake::FakeRequest> &requests)
    {
        const QList<int> depth = depths(requests);
        // Times are printed relative to the first arrival, so the first line shows 0. An empty
        // step has no first request and prints nothing.
        const qint64 start = requests.isEmpty() ? 0 : requests.front().receivedAtMs;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const fake::FakeRequest &r = requests[i];
            QString detail;
            // Of the query only these three are shown, cut at 90 characters, which keeps a request
            // on one readable line.
            for (const QString key : {QStringLiteral("fields"), QStringLiteral("q"), QStringLiteral("ranges")}) {
                const QString value = r.queryValue(key);
                if (!value.isEmpty())
                    detail += QLatin1Char(' ') + key + QLatin1Char('=') + value.left(90);
            }
            std::fprintf(stderr, "  %3d %6lld %-6s %s%s\n", depth[i], static_cast<long long>(r.receivedAtMs - start),
                         r.method.constData(), qPrintable(r.path.left(110)), qPrintable(detail));
        }
    }

    // The look-ups the form starts for what was typed have answered.
    void settle(ProviderContainer &container, const QString &merchant)
    {
        // The merchant must be spelled as in the form, since it is the key of the two look-ups.
        // Waiting on the same providers joins the loads the form has begun; any request still
        // under way would otherwise land in the journal of the save.
        test::waitFor(container.awaitFuture(itemCategoryDefaultsProvider), 60s);
        test::waitFor(container.awaitFuture(merchantDefaultsProvider(merchant)), 60s);
        test::waitFor(container.awaitFuture(merchantItemsProvider(merchant)), 60s);
        quiet();
    }
    // Nothing more arrives at the fake for a few round trips.
    void quiet()
    {
        // Starting at -1 forces at least one wait. Each pass notes the count, lets events run for
        // three delays and 20 ms, which is 170 ms at the default delay of 50, and ends once the
        // count has not moved. A follow-up request sent after a delayed answer thus has time to
        // show itself and start another pass.
        qsizetype seen = -1;
        while (seen != _cloud.server().journal().size()) {
            seen = _cloud.server().journal().size();
            test::processEventsFor(std::chrono::milliseconds(3 * _delayMs + 20));
        }
    }

    int _delayMs;
    fake::FakeCloud _cloud;
    QNetworkAccessManager _network;
    test::RecordingLog _log;
    InMemoryKeychainStore _keychain;
    test::FollowingBrowser _browser;
    ErrorReportingClient _errors;
    AppEnvironmentPtr _env;
    QString _root;
    AppWorkspace _workspace;
    std::unique_ptr<ProviderContainer> _app;
    // Keeps the providers of app() listened to between the steps. Declared after _app, so the
    // subscriptions are released before the container they belong to.
    std::shared_ptr<void> _appListeners;
    std::shared_ptr<ReceiptFiler> _filer;
    int _files = 0;
    bool _trace = false;
};

// Takes the median of each column on its own, so the printed row need not be any single run. Times
// of 410, 395 and 520 give 410. With an even number of runs the upper of the two middle values is
// taken, and an empty list gives 0.
Measure median(QList<Measure> runs)
{
    const auto mid = [&](auto member) {
        QList<qint64> values;
        for (const Measure &m : runs)
            values << qint64(m.*member);
        std::sort(values.begin(), values.end());
        return values.value(values.size() / 2);
    };
    return Measure{int(mid(&Measure::requests)), int(mid(&Measure::depth)), mid(&Measure::ms),
                   int(mid(&Measure::repeated))};
}

} // namespace
} // namespace pq

int main(int argc, char **argv)
{
    using namespace pq;
    test::prepareTestEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Requests, sequential depth and time of the main road's steps."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("delay-ms"), QStringLiteral("Delay of every answer (default 50)."), QStringLiteral("N"),
                      QStringLiteral("50")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each road (default 3)."), QStringLiteral("N"),
                      QStringLiteral("3")});
    parser.addOption({QStringLiteral("journal"), QStringLiteral("Append every request to FILE as a JSON line."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("trace"), QStringLiteral("List every measured request with its depth on stderr.")});
    parser.process(app);
    // Text that is not a number is read as 0, so it and any negative value end up as 1, for the
    // delay and for the runs alike.
    const int delayMs = std::max(1, parser.value(QStringLiteral("delay-ms")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    Bench bench(delayMs);
    if (!bench.setUp()) {
        std::fprintf(stderr, "round_trips_bench: set-up failed\n");
        return 1;
    }
    bench.setTrace(parser.isSet(QStringLiteral("trace")));
    // Set after setUp(), so the file leaves out the set-up's requests. It does receive those of
    // the first save below and of the waits between measurements.
    if (parser.isSet(QStringLiteral("journal")))
        bench.cloud().server().setJournalFile(parser.value(QStringLiteral("journal")));

    QString error;
    const QDate inYear(2024, 9, 3);
    // The year tab and the merchant exist before the saves into them are measured.
    bench.save(QStringLiteral("Harbour Hardware"), inYear, 1.25, &error);
    // The later roads count on this tab and this merchant being there, so going on after a failure
    // would measure something else under their names.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "round_trips_bench: the first save failed: %s\n", qPrintable(error));
        return 1;
    }

    struct Road
    {
        const char *name;
        std::function<Measure(int run)> step;
    };
    // Order matters: the re-edit takes its row from the tab the earlier saves have filled. Dates
    // and amounts move with the run so that no save repeats another. For a known merchant run 0
    // saves 10.00 on 13 September 2024 and run 1 saves 11.00 on the 14th. The year-creating saves
    // use 2010, 2011 and 2012 in the default three runs, each a year without a tab.
    const QList<Road> roads{
        {"start to home (returning user)", [&](int) { return bench.start(); }},
        {"save, existing tab, known merchant",
         [&](int run) { return bench.save(QStringLiteral("Harbour Hardware"), inYear.addDays(10 + run), 10 + run, &error); }},
        {"save, existing tab, new merchant",
         [&](int run) { return bench.save(QStringLiteral("Merchant %1").arg(run), inYear.addDays(20 + run), 20 + run, &error); }},
        {"save creating the year tab",
         [&](int run) { return bench.save(QStringLiteral("Harbour Hardware"), QDate(2010 + run, 9, 3), 30 + run, &error); }},
        {"re-edit",
         [&](int run) {
             // This read is not part of the figure, as reEdit() clears the journal and starts its
             // clock later. Every run takes the first row of the tab as it now stands and gives it
             // a new amount.
             const QList<ReceiptEntry> rows = bench.rows(QStringLiteral("FY2024-25"));
             return bench.reEdit(rows.value(0), QStringLiteral("FY2024-25"), 40 + run, &error);
         }},
        {"home counts", [&](int) { return bench.homeCounts(); }},
    };

    std::printf("Answer delay %d ms, median of %d runs\n", delayMs, runs);
    std::printf("%-36s %9s %10s %9s %9s\n", "road", "requests", "sequential", "time ms", "repeated");
    for (const Road &road : roads) {
        QList<Measure> measured;
        for (int run = 0; run < runs; ++run) {
            if (parser.isSet(QStringLiteral("trace")))
                std::fprintf(stderr, "%s, run %d\n", road.name, run + 1);
            // Cleared for each run, so that a message printed below belongs to this run. A failed
            // run is reported on stderr but still enters the median, so check stderr before
            // trusting a row.
            error.clear();
            measured << road.step(run);
            if (!error.isEmpty())
                std::fprintf(stderr, "%s, run %d: %s\n", road.name, run + 1, qPrintable(error));
        }
        const Measure m = median(measured);
        std::printf("%-36s %9d %10d %9lld %9d\n", road.name, m.requests, m.depth, static_cast<long long>(m.ms),
                    m.repeated);
        // Shows each finished road at once, even when the output goes to a pipe or file and would
        // otherwise be held in the buffer.
        std::fflush(stdout);
    }
    return 0;
}
