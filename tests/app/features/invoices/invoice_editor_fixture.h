#pragma once
// The invoice editor over the real provider graph and the real Drive and Sheets clients against
// the fake cloud, on a manual clock: a workspace with its invoice folders, the cashbook's
// Invoices tab, the Reference Lists spreadsheet with stored invoice settings, and a router with
// a page under the editor, so the editor is pushed (and closed) as the hub would.
#include "app/services/workspace_fixture.h"
#include "features/invoices/invoice_create_controller.h"
#include "features/invoices/invoice_preview_controller.h"
#include "qt_printers.h"
#include "screen_harness.h"
#include "services/invoices/invoices_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace pq::test {

struct InvoiceEditorFixture : WorkspaceFixture
{
    EventChannel<AuthState> auth{true};
    QTemporaryDir cacheDir;
    AppWorkspace workspace;
    RegionConfig region;
    InvoiceSettings settings;
    QString invoicesFolder;
    QString quotesFolder;
    std::unique_ptr<ScreenHarness> harness;
    QPointer<InvoiceCreateController> screen;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        const QString root = drive->addFolder(QStringLiteral("Project"));
        invoicesFolder = drive->addFolder(WorkspaceFolders::invoicesToBeProcessed, root);
        quotesFolder = drive->addFolder(WorkspaceFolders::quotes, root);
        workspace.rootFolderId = root;
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet(
            QStringLiteral("Reference Lists"), {{QStringLiteral("MerchantList"), {{QStringLiteral("Merchant Name")}}},
                                                {QStringLiteral("Categories"), {{QStringLiteral("Category Name")}}},
                                                {QStringLiteral("Units"), {{"Unit", "Use Count"}, {"Bales", "3"}}},
                                                {QStringLiteral("Item Category Defaults"), {{"Item", "Category", "Count"}}}},
            root);
        workspace.spreadsheetId =
            sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{QStringLiteral("Invoices"), {InvoiceRecord::headers()}}}, root);
        workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::invoicesToBeProcessed, invoicesFolder},
                                                     {WorkspaceFolders::quotes, quotesFolder}});
        region.currencySymbol = QStringLiteral("$");
        region.taxName = QStringLiteral("GST");
        region.businessNumberLabel = QStringLiteral("ABN");
        region.defaultTaxRatePercent = 10;
        region.taxInclusive = false;
        settings.businessName = QStringLiteral("Harbour Plumbing");
        settings.businessNumber = QStringLiteral("51 824 753 556");
        settings.nextInvoiceNumber = 7;
        settings.nextQuoteNumber = 3;
        settings.paypalMeUsername = QStringLiteral("harbourplumbing");
        storeSettings(settings);
        auth.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }

    void TearDown() override
    {
        // A load still running when the fixture ends would resume over its freed Drive and
        // Sheets clients, in whichever test runs next.
        EXPECT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)))
            << "the editor's loads did not end";
        harness.reset();
    }

    // None of the loads an open editor listens to is running. A screen already gone has to be
    // waited for by its test while it was still there: its loads are no longer in the container.
    bool editorLoadsSettled()
    {
        if (!harness)
            return true;
        ProviderContainer &c = harness->container;
        return settled(c, invoiceSettingsProvider) && settled(c, invoiceRecordsProvider) && settled(c, unitListProvider)
            && settled(c, clientsProvider);
    }
    template<typename T>
    static bool settled(ProviderContainer &c, const ProviderOf<AsyncValue<T>> &provider)
    {
        const auto element = std::static_pointer_cast<StateElement<AsyncValue<T>>>(c.existingElementFor(provider));
        const AsyncValue<T> *state = element ? element->peek() : nullptr;
        return !state || !state->isLoading();
    }

    void storeSettings(const InvoiceSettings &stored)
    {
        test::waitFor(driveService->writeInvoiceSettings(workspace.referenceListsSpreadsheetId, stored));
    }
    InvoiceSettings storedSettings()
    {
        return test::waitFor(driveService->findInvoiceSettings(workspace.spreadsheetId, workspace.referenceListsSpreadsheetId))
            .value_or(InvoiceSettings{});
    }
    QList<InvoiceRecord> storedRecords()
    {
        InvoiceTrackingService tracking(sheetsService, clock, log);
        return test::waitFor(tracking.listRecords(workspace.spreadsheetId));
    }
    QList<Client> storedClients()
    {
        ClientService clients(sheetsService, clock, log);
        return test::waitFor(clients.listClients(workspace.referenceListsSpreadsheetId));
    }
    QStringList namesIn(const QString &folder) const
    {
        QStringList names;
        for (const QString &id : drive->childIds(folder))
            names << drive->file(id)->name;
        return names;
    }
    QString idOf(const QString &folder, const QString &name) const
    {
        for (const QString &id : drive->childIds(folder))
            if (drive->file(id)->name == name)
                return id;
        return QString();
    }

    std::vector<Override> overrides(const AppWorkspace &ws)
    {
        std::vector<Override> list = providerGraphOverrides(auth);
        const QString dir = cacheDir.path();
        list.push_back(workspaceProvider.overrideWithValue(
            AsyncValue<std::optional<AppWorkspace>>::data(std::optional<AppWorkspace>(ws))));
        list.push_back(regionConfigProvider.overrideWithValue(
            AsyncValue<std::optional<RegionConfig>>::data(std::optional<RegionConfig>(region))));
        list.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(
            std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); }))));
        return list;
    }

    // Pushes the editor over a page, as the hub opens it; waits for its draft to be ready.
    InvoiceCreateController &open(InvoiceCreateRequest request, std::optional<AppWorkspace> ws = std::nullopt)
    {
        harness = std::make_unique<ScreenHarness>(overrides(ws.value_or(workspace)), clock);
        harness->router.push(QStringLiteral("InvoicesHub"), QUrl(), nullptr);
        openInvoiceCreateScreen(harness->context(), std::move(request));
        screen = qobject_cast<InvoiceCreateController *>(harness->router.pages().back()->controller());
        EXPECT_TRUE(waitUntil([&] { return screen && screen->draft() && screen->draft()->defaultsApplied() && screen->canSave(); },
                              std::chrono::seconds(30)));
        return *screen;
    }

    // A customer and one line: 2 × 50.
    void fillIn(const QString &customer = QStringLiteral("Acme"))
    {
        InvoiceDraftModel *draft = screen->draft();
        draft->setCustomerName(customer);
        draft->setAddressLine1(QStringLiteral("1 Main St"));
        draft->setCity(QStringLiteral("Springfield"));
        draft->setPostcode(QStringLiteral("0800"));
        InvoiceLineDraft *line = draft->lines().front();
        line->setDescription(QStringLiteral("Hay bales"));
        line->setQuantityText(QStringLiteral("2"));
        line->setUnitPriceText(QStringLiteral("50"));
    }

    // The preview the save pushed, once it is on top.
    InvoicePreviewController *waitForPreview()
    {
        InvoicePreviewController *preview = nullptr;
        waitUntil(
            [&] {
                const auto &pages = harness->router.pages();
                preview = pages.empty() ? nullptr : qobject_cast<InvoicePreviewController *>(pages.back()->controller());
                return preview != nullptr || (screen && screen->hasError());
            },
            std::chrono::seconds(60));
        return preview;
    }
    std::optional<MessagePresenter::DialogRequest> waitForDialog()
    {
        if (!waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }, std::chrono::seconds(30)))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    // Saves and answers the preview; the run has ended (result shown, or the form back) after.
    void saveAnswering(bool looksGood)
    {
        screen->save();
        InvoicePreviewController *preview = waitForPreview();
        ASSERT_NE(preview, nullptr) << (screen && screen->hasError() ? screen->error().report("Invoice").toStdString() : std::string());
        EXPECT_FALSE(screen->generationDialogShown()) << "hidden while the preview is open";
        if (looksGood)
            preview->looksGood();
        else
            preview->backToEdit();
        EXPECT_TRUE(waitUntil([&] { return !screen || screen->resultShown() || !screen->saving(); },
                              std::chrono::seconds(60)));
    }

    // poppler's view of a PDF kept in the fake Drive: the program's output for `args`, the file
    // and `after` (by default "-", the tools that write a file write to the output instead).
    QString pdfTool(const QString &program, const QStringList &args, const QByteArray &pdf,
                    const QStringList &after = {QStringLiteral("-")})
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pdf);
        file.close();
        QProcess process;
        process.start(program, args + QStringList{path} + after);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QString pdfText(const QString &fileId) { return pdfTool(QStringLiteral("pdftotext"), {}, drive->file(fileId)->content); }
    // pdffonts' table: "name type encoding emb sub uni object ID", one font a line.
    QStringList pdfFonts(const QString &fileId)
    {
        return pdfTool(QStringLiteral("pdffonts"), {}, drive->file(fileId)->content, {})
            .split(u'\n', Qt::SkipEmptyParts)
            .mid(2);
    }
    QStringList pdfLinks(const QString &fileId)
    {
        const QString info = pdfTool(QStringLiteral("pdfinfo"), {QStringLiteral("-url")}, drive->file(fileId)->content, {});
        QStringList found;
        static const QRegularExpression uri(QStringLiteral(R"(Annotation\s+(\S+))"));
        for (auto it = uri.globalMatch(info); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }
};

} // namespace pq::test
