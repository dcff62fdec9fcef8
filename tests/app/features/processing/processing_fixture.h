/*
 * Builds a working processing screen for each test and gives handles to steer it. SetUp() fills
 * the fake Drive and Sheets and makes the caches; open() then turns the fixture's fields into
 * provider overrides, puts a new harness around them and creates the controller on top. The
 * scripted OCR engine holds pointers to the fixture's fields, so a test can hold, fail or replace
 * reads after the screen is open. Fields that overrides() copies, such as region and realOcr, must
 * be set before open().
 */
#pragma once
// The processing screen over the real provider graph and the real Drive and Sheets clients
// against the fake cloud: a workspace with its folders and spreadsheets, inbox files holding
// real JPEG pages, local caches in a temporary folder, and an OCR engine that reads a scripted
// text (the real program is the end-to-end test's). Dialogs are answered through the message
// functions, as the window's message host would.
#include "app/services/ocr/receipt_images.h"
#include "app/services/workspace_fixture.h"
#include "core/region_config.h"
#include "features/processing/receipt_processing_controller.h"
#include "screen_harness.h"
#include "services/backend/backend_providers.h"
#include "services/ocr/cloud_vision_ocr_service.h"
#include "services/ocr/ocr_providers.h"
#include "services/ocr/ocr_results_cache.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QTemporaryDir>

namespace pq::test {

using namespace std::chrono_literals;

// Reads every page as the same receipt: merchant, date and total with their boxes.
class ReceiptTextEngine final : public OcrService
{
public:
    // While *gate holds a promise, reads wait for it to finish; while *failure holds a text,
    // reads fail with it; while *script holds a result, reads give it instead of the receipt.
    ReceiptTextEngine(int *reads, std::shared_ptr<QPromise<void>> *gate, const QString *failure = nullptr,
                      const std::optional<OcrResult> *script = nullptr)
        : _reads(reads), _gate(gate), _failure(failure), _script(script)
    {
    }
    // The image bytes are ignored. Count, gate, failure, script and default receipt are taken in
    // that order, so a failure wins over a script when both are set.
    QCoro::Task<OcrResult> recognizeText(QByteArray) override
    {
        // Counted before the gate, so a test can see that a read has begun while it is still held.
        ++*_reads;
        if (_gate && *_gate) {
            // The future is a local of the coroutine, so replacing or resetting the fixture's gate
            // does not change which promise this read is waiting on.
            QFuture<void> open = (*_gate)->future();
            co_await open;
        }
        // Looked at after the gate, so a text set while the read was held still makes it fail.
        if (_failure && !_failure->isEmpty())
            throw StateError(UserWords(u"%1").arg(*_failure));
        if (_script && *_script) {
            // Copied before returning, which leaves the fixture's script in place for the next
            // read.
            OcrResult scripted = **_script;
            co_return scripted;
        }
        co_return text();
    }
    QCoro::Task<> dispose() override { co_return; }
    void cancel() override {}

    // The boxes agree with each other: words at left 10 and 120, each 100 wide, end at 110 and
    // 220, and the line box from 10 with width 210 also ends at 220. Change a word box and its
    // line box together.
    static OcrResult text()
    {
        auto at = [](QString t, double top, double left = 10, double width = 100) {
            return OcrTextBlock{std::move(t), {left, top, width, 20}};
        };
        OcrResult r;
        r.blocks = {at("HARBOUR", 10), at("HARDWARE", 10, 120), at("03/03/2025", 50), at("COPPER", 90),
                    at("PIPE", 90, 120), at("TOTAL", 130), at("45.50", 130, 120)};
        r.lines = {at("HARBOUR HARDWARE", 10, 10, 210), at("03/03/2025", 50), at("15MM COPPER PIPE", 90, 10, 210),
                   at("TOTAL 45.50", 130, 10, 210)};
        r.fullText = QStringLiteral("HARBOUR HARDWARE\n03/03/2025\n15MM COPPER PIPE\nTOTAL 45.50");
        return r;
    }
    // Another receipt: other merchant, date and total.
    static OcrResult otherText()
    {
        // The rows sit where text() has them, date at 50 and total at 130, but there is no item
        // line at 90.
        auto at = [](QString t, double top, double left = 10, double width = 100) {
            return OcrTextBlock{std::move(t), {left, top, width, 20}};
        };
        OcrResult r;
        r.blocks = {at("METRO", 10), at("FUEL", 10, 120), at("01/02/2025", 50), at("TOTAL", 130), at("12.00", 130, 120)};
        r.lines = {at("METRO FUEL", 10, 10, 210), at("01/02/2025", 50), at("TOTAL 12.00", 130, 10, 210)};
        r.fullText = QStringLiteral("METRO FUEL\n01/02/2025\nTOTAL 12.00");
        return r;
    }

private:
    // None of these is owned. They point at the fixture's fields and are followed anew on each
    // read, so the fields must outlive the engine.
    int *_reads;
    std::shared_ptr<QPromise<void>> *_gate;
    const QString *_failure;
    const std::optional<OcrResult> *_script;
};

// A backend that answers nothing (no cloud OCR, no assistant).
class OfflineFunctions final : public BackendFunctionCaller
{
public:
    using BackendFunctionCaller::callFunction;
    QCoro::Task<nlohmann::json> callFunction(QString, nlohmann::json, milliseconds, std::function<void()>) override
    {
        // The co_return after the throw is never reached, but it makes the function a coroutine:
        // the exception is kept in the task and reaches the caller at co_await, not at the call
        // itself.
        throw CallableFunctionException("UNAVAILABLE", "offline");
        co_return nlohmann::json();
    }
};

struct ProcessingFixture : WorkspaceFixture
{
    EventChannel<AuthState> auth{true};
    // Shared by the file, OCR and reference list caches. It is declared ahead of the harness and
    // the screen, so the folder is removed only after both are gone.
    QTemporaryDir cacheDir;
    AppWorkspace workspace;
    RegionConfig region;
    QString inboxFolder;
    QString processedFolder;
    QString rubbishFolder;
    QString ocrCacheFolder;
    std::shared_ptr<ReceiptFileCache> fileCache;
    // ocrCache is built on this object, so it is declared first and destroyed later.
    std::unique_ptr<FileOcrResultsCache> localOcr;
    std::shared_ptr<OcrCacheService> ocrCache;
    // Read by overrides(), so it has to be set before open(); true swaps the scripted engine for
    // the platform's own.
    bool realOcr = false;
    // The real program's language data; a folder without it makes every read fail.
    QString tessdataDir = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
    // Runs on across screens, since open() does not set it back to zero. Compare against an
    // earlier value after reopening.
    int ocrReads = 0;
    // Set it to hold reads and finish the promise to release them; left null, reads go straight
    // through.
    std::shared_ptr<QPromise<void>> ocrGate;
    // Set, every read of the scripted engine fails with this text.
    QString ocrFailure;
    // Set, the scripted engine reads this instead of the receipt.
    std::optional<OcrResult> ocrScript;
    // The screen is built from the harness's context, so the harness comes first here and is
    // destroyed last.
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<ReceiptProcessingController> screen;

    void SetUp() override
    {
        // Comes first because everything below works on the base fixture's drive, sheets and Drive
        // service.
        WorkspaceFixture::SetUp();
        const QString root = drive->addFolder(QStringLiteral("Project"));
        inboxFolder = drive->addFolder(WorkspaceFolders::receiptsToBeProcessed, root);
        processedFolder = drive->addFolder(WorkspaceFolders::processedReceipts, root);
        rubbishFolder = drive->addFolder(WorkspaceFolders::rubbish, root);
        ocrCacheFolder = drive->addFolder(WorkspaceFolders::ocrCache, root);
        // A header row followed by one row for each name, which makes five rows for the four
        // categories.
        QList<QStringList> categories{{"Category Name"}};
        for (const char *name : {"Merchant", "Items", "Supplies", "Fuel"})
            categories << QStringList{name};
        workspace.rootFolderId = root;
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet(
            "Reference Lists", {{"MerchantList", {{"Merchant Name"}, {"Harbour Hardware"}}},
                                {"Categories", categories},
                                {"Units", {{"Unit", "Use Count"}}},
                                {"Item Category Defaults", {{"Item", "Category", "Count"}}}});
        workspace.spreadsheetId = sheets->addSpreadsheet("Plumquill", {{"Invoices", {{"Invoice"}}}});
        // The OCR cache folder is not in this map; it has its own field, set just below.
        workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder},
                                                     {WorkspaceFolders::processedReceipts, processedFolder},
                                                     {WorkspaceFolders::rubbish, rubbishFolder}});
        workspace.ocrCacheFolderId = ocrCacheFolder;
        // Day first means that 01/02/2025 is 1 February, and a July start puts March 2025 in the
        // year that began in July 2024. The expected file and folder names in the tests rest on
        // both.
        region.dateFormatPreference = DateFormatPreference::dayMonthYear;
        region.financialYearStartMonth = 7;
        // The lambdas hold their own copy of the path and so do not refer back to the fixture.
        const QString dir = cacheDir.path();
        fileCache = std::make_shared<ReceiptFileCache>([dir] { return std::optional<QString>(dir); });
        localOcr = std::make_unique<FileOcrResultsCache>([dir] { return std::optional<QString>(dir); });
        ocrCache = std::make_shared<OcrCacheService>(*driveService, *localOcr);
    }

    void TearDown() override
    {
        // The screen goes before the harness whose context it was built from.
        screen.reset();
        harness.reset();
    }

    // A real one-page JPEG.
    static QByteArray receiptJpeg()
    {
        return encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 20), "JPEG", 80);
    }
    QString addInboxFile(const QString &name, QByteArray bytes = receiptJpeg(),
                         const QString &mime = QStringLiteral("image/jpeg"))
    {
        return drive->addFile(name, inboxFolder, mime, bytes);
    }
    DriveFileSummary summaryOf(const QString &id)
    {
        // The id must exist, as the pointer is not checked. The name is the one of this moment: a
        // later rename on the drive does not reach a request already made.
        const auto *f = drive->file(id);
        return DriveFileSummary{id, f->name, f->mimeType, std::nullopt};
    }

    // Takes the fixture's state as it is at the call. An empty ws still gives a loaded value, one
    // that says there is no workspace, not a loading or error state.
    std::vector<Override> overrides(std::optional<AppWorkspace> ws)
    {
        std::vector<Override> list = providerGraphOverrides(auth);
        const QString dir = cacheDir.path();
        list.push_back(workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(ws)));
        list.push_back(regionConfigProvider.overrideWithValue(
            AsyncValue<std::optional<RegionConfig>>::data(std::optional<RegionConfig>(region))));
        // A new cache object for each screen but on the same folder, so lists stored by an earlier
        // screen of the test are still there.
        list.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(
            std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); }))));
        list.push_back(backendFunctionCallerProvider.overrideWithValue(
            std::shared_ptr<BackendFunctionCaller>(std::make_shared<OfflineFunctions>())));
        // These two are the fixture's own objects, so a test can look into the very caches that
        // the screen uses.
        list.push_back(receiptFileCacheProvider.overrideWithValue(fileCache));
        list.push_back(ocrCacheServiceProvider.overrideWithValue(ocrCache));
        if (realOcr) {
            // The cloud refuses, so every page goes to the real local program.
            auto offline = std::make_shared<OfflineFunctions>();
            Clock *clk = &clock;
            DiagnosticLog *lg = &log;
            const QString languages = tessdataDir;
            list.push_back(ocrEngineBuilderProvider.overrideWithValue(
                OcrEngineBuilder([offline, clk, lg, dir, languages]() -> std::shared_ptr<OcrService> {
                    // The platform takes the backend caller as a plain pointer; the shared pointer
                    // captured by the builder is what keeps it alive.
                    OcrPlatform platform{offline.get(), clk, "/usr/bin/tesseract", languages, dir, lg};
                    return buildPlatformOcrService(platform);
                })));
            // Returns early so that the engine builder is not overridden a second time below.
            return list;
        }
        // Addresses, not values: changing a field after open() changes what the next read does.
        int *reads = &ocrReads;
        std::shared_ptr<QPromise<void>> *gate = &ocrGate;
        const QString *failure = &ocrFailure;
        const std::optional<OcrResult> *script = &ocrScript;
        list.push_back(ocrEngineBuilderProvider.overrideWithValue(
            OcrEngineBuilder([reads, gate, failure, script]() -> std::shared_ptr<OcrService> {
                return std::make_shared<ReceiptTextEngine>(reads, gate, failure, script);
            })));
        return list;
    }

    // An empty ws means the fixture's own workspace, not the lack of one: open(r) uses workspace,
    // open(r, w) uses w, and only open(r, {}, false) opens without any.
    ReceiptProcessingController &open(ReceiptProcessingRequest request, std::optional<AppWorkspace> ws = {},
                                      bool useWorkspace = true)
    {
        // The old screen must go before the harness under it is replaced. References returned by
        // an earlier open() are dead from here on, and messages and providers start afresh with
        // the new harness.
        screen.reset();
        harness = std::make_unique<ScreenHarness>(overrides(useWorkspace ? std::optional(ws.value_or(workspace)) : std::nullopt), clock);
        screen = std::make_unique<ReceiptProcessingController>(harness->context(), std::move(request));
        return *screen;
    }
    ReceiptProcessingController &openQueue(QList<QString> ids)
    {
        ReceiptProcessingRequest request;
        // The queue keeps the order of the ids, so the first one is shown first.
        for (const QString &id : ids)
            request.files << summaryOf(id);
        return open(std::move(request));
    }

    bool waitForState(const QString &state)
    {
        return waitUntil([&] { return screen && screen->contentState() == state; });
    }
    // The oldest open dialog, once one is asked for.
    std::optional<MessagePresenter::DialogRequest> waitForDialog()
    {
        // The dialog stays pending until answer() is called, so a second call before that returns
        // the same one.
        if (!waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    void answer(const MessagePresenter::DialogRequest &dialog, bool value) { harness->messages.answer(dialog.id, value); }

    int downloadsOf(const QString &id)
    {
        int n = 0;
        // A GET on the file's path with alt=media fetches its content. Without that parameter it
        // only reads metadata, which is not counted.
        for (const auto &r : journal())
            n += r.method == "GET" && r.path.endsWith(id) && r.queryValue("alt") == "media";
        return n;
    }
    bool logged(const QString &text) const
    {
        for (const QString &line : log.lines)
            if (line.contains(text))
                return true;
        return false;
    }
    // The file must exist, since the result of the look-up is not checked.
    bool inFolder(const QString &id, const QString &folder) { return drive->file(id)->parents.contains(folder); }
    QString child(const QString &parent, const QString &name) { return WorkspaceFixture::child(parent, name); }
};

} // namespace pq::test
