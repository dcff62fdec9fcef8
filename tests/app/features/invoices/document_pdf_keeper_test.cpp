// Whatever write of a Save or a conversion fails, and however often, a document ends with one
// PDF in its folder: the one its row points at, drawn as last previewed. Driven through the
// editor and the invoice list over the fake cloud, as a user retries, in the same screen or
// after closing it; the PDFs read by poppler.
#include "app/features/invoices/invoice_editor_fixture.h"

#include "features/invoices/invoice_list_controller.h"

#include <algorithm>
#include <cctype>

namespace pq::test {
namespace {

enum class Road { newInvoice, editedInvoice, conversion };

struct PdfFault
{
    fake::FaultMatch match; // "{refs}" in the path stands for the Reference Lists spreadsheet id
    fake::Fault fault;
    int times = 1; // -1: for the whole attempt
};

struct PdfAttempt
{
    std::vector<PdfFault> faults;
    bool fails;
    // The business name stored in the settings before this attempt; empty: as it was.
    const char *businessName = "";
    // The screen is closed first, and the attempt made from a new one: a new Quotes list while
    // the document is still a quote, else an editor on its stored row, else a new invoice.
    bool newScreen = false;
};

struct PdfFaultCase
{
    const char *name;
    Road road;
    std::vector<PdfAttempt> attempts;
    int nextInvoice = 0; // the invoice counter afterwards; 0: the one the road's document takes
};

void PrintTo(const PdfFaultCase &c, std::ostream *os) { *os << c.name; }

const fake::Fault failing500{fake::Fault::Kind::Status, 500};
const fake::Fault failing503{fake::Fault::Kind::Status, 503};
const fake::Fault rateLimited{fake::Fault::Kind::Status, 429};
const fake::Fault refusedWrite{fake::Fault::Kind::Status, 403};
const fake::Fault answerLost{fake::Fault::Kind::DropAfterApply};
const fake::Fault appliedThen500{fake::Fault::Kind::StatusAfterApply, 500};

PdfFault at(QByteArray method, QString path, fake::Fault fault)
{
    return PdfFault{fake::FaultMatch{std::move(method), std::move(path), {}, std::nullopt}, std::move(fault)};
}
PdfFault upload(fake::Fault fault) { return at("POST", "/upload/drive/v3/files", std::move(fault)); }
PdfFault rowAppend(fake::Fault fault) { return at("POST", "Invoices'!A1:append", std::move(fault)); }
PdfFault rowUpdate(fake::Fault fault) { return at("PUT", "Invoices'!A", std::move(fault)); }
PdfFault clientRow(fake::Fault fault) { return at("POST", "Clients'!A", std::move(fault)); }
PdfFault merchantRow(fake::Fault fault) { return at("POST", "MerchantList'!A", std::move(fault)); }
PdfFault counter(fake::Fault fault) { return at("PATCH", "/drive/v3/files/{refs}", std::move(fault)); }
PdfFault trash(fake::Fault fault)
{
    return PdfFault{fake::FaultMatch{"PATCH", "/drive/v3/files/", "\"trashed\"", std::nullopt}, std::move(fault)};
}
// Every read of the path refused from the write on, for the rest of the attempt: the look-up
// after a lost answer fails, and so does any read-back.
PdfFault lookUpsRefusedAfter(QByteArray readMethod, QString readPath, QByteArray writeMethod, QString writePath)
{
    return PdfFault{fake::FaultMatch{std::move(readMethod), std::move(readPath), {},
                                     std::pair{std::move(writeMethod), std::move(writePath)}},
                    refusedWrite, -1};
}
PdfFault rowReadBackRefused(QByteArray writeMethod)
{
    return lookUpsRefusedAfter("GET", "Invoices'!A2", std::move(writeMethod), "Invoices'!A");
}

const char *const otherName = "Harbour Plumbing & Gas";
// An attempt from a new screen.
PdfAttempt reopened(std::vector<PdfFault> faults = {}, bool fails = false)
{
    return PdfAttempt{std::move(faults), fails, "", true};
}
PdfFault always(PdfFault fault)
{
    fault.times = -1;
    return fault;
}

struct InvoicePdfFaults : InvoiceEditorFixture, testing::WithParamInterface<PdfFaultCase>
{
    InvoiceRecord edited; // the edited road's stored invoice
    QString editedPdf;
    InvoiceRecord quote; // the conversion's stored quote
    std::unique_ptr<InvoiceListController> list;

    void SetUp() override
    {
        InvoiceEditorFixture::SetUp();
        InvoiceTrackingService tracking(sheetsService, clock, log);
        if (GetParam().road == Road::editedInvoice) {
            edited.id = QStringLiteral("edited-rec");
            edited.number = QStringLiteral("INV-0005");
            edited.clientName = QStringLiteral("Acme");
            edited.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
            edited.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
            edited.subtotal = 100;
            edited.taxAmount = 10;
            edited.total = 110;
            edited.lineItems = {{QStringLiteral("Hay bales"), 2, QString(), 50, 10}};
            edited.templateId = QStringLiteral("classic");
            editedPdf = drive->addFile(QStringLiteral("Invoice INV-0005 - Acme.pdf"), invoicesFolder, "application/pdf", "%PDF-old");
            drive->setAppProperty(editedPdf, QString(DriveKeys::documentPdfOf), edited.id);
            edited.processedFileId = editedPdf;
            edited.createdAt = QDateTime(QDate(2025, 1, 10), QTime(8, 0));
            test::waitFor(tracking.addRecord(workspace.spreadsheetId, edited));
        }
        if (GetParam().road == Road::conversion) {
            quote.id = QStringLiteral("q");
            quote.kind = InvoiceRecordKind::quote;
            quote.number = QStringLiteral("Q-0003");
            quote.clientName = QStringLiteral("Acme");
            quote.issueDate = QDateTime(QDate(2025, 2, 1), QTime(0, 0));
            quote.subtotal = 100;
            quote.taxAmount = 10;
            quote.total = 110;
            quote.lineItems = {{QStringLiteral("Hay bales"), 2, QString(), 50, 10}};
            quote.templateId = QStringLiteral("classic");
            quote.processedFileId = drive->addFile(QStringLiteral("Quote Q-0003 - Acme.pdf"), quotesFolder, "application/pdf", "%PDF-quote");
            drive->setAppProperty(*quote.processedFileId, QString(DriveKeys::documentPdfOf), quote.id);
            quote.createdAt = QDateTime(QDate(2025, 2, 1), QTime(8, 0));
            test::waitFor(tracking.addRecord(workspace.spreadsheetId, quote));
        }
    }
    void TearDown() override
    {
        list.reset();
        InvoiceEditorFixture::TearDown();
    }

    void openRoad(Road road)
    {
        if (road == Road::newInvoice) {
            open({});
            fillIn();
        } else if (road == Road::editedInvoice) {
            open({InvoiceRecordKind::invoice, {}, edited.id});
            screen->draft()->setNotes(QStringLiteral("Thanks again"));
        } else {
            harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
            list = std::make_unique<InvoiceListController>(harness->context(), InvoiceCardFilterModel::Filter::quotes);
            ASSERT_TRUE(waitUntil([&] { return list->listState() != "loading"; }, std::chrono::seconds(30)));
        }
    }

    // The business name changed in the settings, as another window would, and seen by the screen.
    void renameBusiness(const QString &name)
    {
        InvoiceSettings renamed = storedSettings();
        renamed.businessName = name;
        storeSettings(renamed);
        harness->container.invalidate(invoiceSettingsProvider);
        ASSERT_TRUE(waitUntil([&] {
            const AsyncValue<std::optional<InvoiceSettings>> seen = harness->container.read(invoiceSettingsProvider);
            return !seen.isLoading() && seen.hasValue() && *seen.value() && (*seen.value())->businessName == name
                && (!screen || screen->canSave());
        }, std::chrono::seconds(30)));
    }

    // The stored row of the road's document: the one record a road ends with.
    std::optional<InvoiceRecord> storedDocument()
    {
        const QList<InvoiceRecord> records = storedRecords();
        return records.isEmpty() ? std::nullopt : std::optional<InvoiceRecord>(records.front());
    }

    // Closes the open screen as a user would (the app's state stays), then opens the next one
    // on what is stored: a Quotes list while the document is a quote, else an editor on its
    // row (on the same changes for the edited road), else a new invoice.
    void reopen(Road road)
    {
        list.reset();
        if (screen) {
            if (screen->resultShown())
                screen->closeResult();
            else
                harness->router.popPage(screen);
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        }
        const std::optional<InvoiceRecord> row = storedDocument();
        if (row && row->kind == InvoiceRecordKind::quote) {
            list = std::make_unique<InvoiceListController>(harness->context(), InvoiceCardFilterModel::Filter::quotes);
            ASSERT_TRUE(waitUntil([&] { return list->listState() != "loading"; }, std::chrono::seconds(30)));
            return;
        }
        if (harness->router.pages().empty())
            harness->router.push(QStringLiteral("InvoicesHub"), QUrl(), nullptr);
        InvoiceCreateRequest request;
        if (row)
            request.recordId = row->id;
        openInvoiceCreateScreen(harness->context(), std::move(request));
        screen = qobject_cast<InvoiceCreateController *>(harness->router.pages().back()->controller());
        ASSERT_TRUE(waitUntil([&] { return screen && screen->draft() && screen->draft()->defaultsApplied() && screen->canSave(); },
                              std::chrono::seconds(30)));
        if (!row)
            fillIn();
        else if (road == Road::editedInvoice)
            screen->draft()->setNotes(QStringLiteral("Thanks again"));
        editorSaved = true;
    }

    bool editorSaved = false; // an editor saved the document (and its customer)

    // One Save (or one tap on "Convert to Invoice"); true when it failed.
    bool attempt()
    {
        if (!list) {
            saveAnswering(true);
            EXPECT_TRUE(screen);
            if (!screen)
                return false;
            if (screen->hasError())
                EXPECT_FALSE(screen->error().message().contains("changed elsewhere")) << screen->error().message().toStdString();
            return screen->hasError();
        }
        const int serial = harness->messages.snackSerial();
        list->convertToInvoice(quote.id);
        EXPECT_TRUE(waitUntil([&] { return !list->busy(); }, std::chrono::seconds(60)));
        const bool failed = harness->messages.snackSerial() != serial
            && harness->messages.snackText().startsWith("Could not convert this to an invoice: ");
        if (failed)
            EXPECT_FALSE(harness->messages.snackText().contains("changed elsewhere")) << harness->messages.snackText().toStdString();
        return failed;
    }
};

TEST_P(InvoicePdfFaults, TheDocumentEndsWithOnePdfTheOneItsRowHolds)
{
    const PdfFaultCase &c = GetParam();
    openRoad(c.road);
    editorSaved = c.road != Road::conversion;
    QString businessName = settings.businessName;
    for (std::size_t i = 0; i < c.attempts.size(); ++i) {
        const PdfAttempt &a = c.attempts[i];
        SCOPED_TRACE(testing::Message() << "attempt " << i + 1);
        if (a.newScreen) {
            reopen(c.road);
            if (HasFatalFailure())
                return;
        }
        if (*a.businessName) {
            businessName = QString::fromUtf8(a.businessName);
            renameBusiness(businessName);
        }
        for (const PdfFault &f : a.faults) {
            fake::FaultMatch match = f.match;
            match.pathContains.replace("{refs}", workspace.referenceListsSpreadsheetId);
            cloud.server().addFault(match, f.fault, f.times);
        }
        const bool failed = attempt();
        cloud.server().clearFaults();
        ASSERT_EQ(failed, a.fails);
    }
    if (!list) {
        ASSERT_TRUE(screen && screen->resultShown());
    }

    const QString recordId = c.road == Road::newInvoice ? storedRecords().value(0).id
                           : c.road == Road::editedInvoice ? edited.id
                                                           : quote.id;
    const QString number = c.road == Road::editedInvoice ? "INV-0005" : "INV-0007";
    const QString fileName = "Invoice " + number + " - Acme.pdf";
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    const InvoiceRecord &row = records.front();
    EXPECT_EQ(row.id, recordId);
    EXPECT_EQ(row.kind, InvoiceRecordKind::invoice);
    EXPECT_EQ(row.number, number);
    if (c.road == Road::editedInvoice)
        EXPECT_EQ(row.notes, "Thanks again");

    // One PDF in the folder, the row's, drawn as last previewed; the ones it replaced are gone.
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{fileName});
    EXPECT_EQ(row.processedFileId, idOf(invoicesFolder, fileName));
    EXPECT_TRUE(namesIn(quotesFolder).isEmpty()) << namesIn(quotesFolder).join(", ").toStdString();
    ASSERT_TRUE(row.processedFileId && drive->file(*row.processedFileId));
    EXPECT_FALSE(drive->isTrashed(*row.processedFileId));
    const QString text = pdfText(*row.processedFileId);
    EXPECT_TRUE(text.contains(businessName)) << text.toStdString();
    EXPECT_TRUE(text.contains(number));

    const QList<Client> clients = storedClients();
    if (!editorSaved) {
        EXPECT_TRUE(clients.isEmpty());
    } else {
        ASSERT_EQ(clients.size(), 1);
        EXPECT_EQ(clients.front().name, "Acme");
        EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList").count(QStringList{"Acme"}), 1);
    }
    const InvoiceSettings after = storedSettings();
    EXPECT_EQ(after.nextInvoiceNumber, c.nextInvoice ? c.nextInvoice : c.road == Road::editedInvoice ? 7 : 8);
    EXPECT_EQ(after.nextQuoteNumber, 3);
}

std::string caseName(const testing::TestParamInfo<PdfFaultCase> &info)
{
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    EachWrite, InvoicePdfFaults,
    testing::Values(
        // A new invoice.
        PdfFaultCase{"new: upload fails", Road::newInvoice, {{{upload(failing500)}, true}, {{}, false}}},
        PdfFaultCase{"new: upload answer lost, its look-up refused",
                     Road::newInvoice,
                     {{{upload(answerLost), lookUpsRefusedAfter("GET", "/drive/v3/files", "POST", "/upload/drive/v3/files")}, true},
                      {{}, false}}},
        PdfFaultCase{"new: row append fails", Road::newInvoice, {{{rowAppend(failing503)}, true}, {{}, false}}},
        PdfFaultCase{"new: row append applied, answered 500", Road::newInvoice, {{{rowAppend(appliedThen500)}, false}}},
        PdfFaultCase{"new: row append answer lost, its look-up refused",
                     Road::newInvoice,
                     {{{rowAppend(answerLost), rowReadBackRefused("POST")}, true}, {{}, false}}},
        PdfFaultCase{"new: row append fails, then the business details change",
                     Road::newInvoice,
                     {{{rowAppend(refusedWrite)}, true}, {{}, false, otherName}}},
        // The document is stored: a customer's list that fails is said in the result, and the
        // next Save, from the document opened again, adds the customer.
        PdfFaultCase{"new: client fails, then the row update fails",
                     Road::newInvoice,
                     {{{clientRow(failing500)}, false}, reopened({rowUpdate(failing503)}, true), {{}, false}}},
        PdfFaultCase{"new: client fails, then the row update of a changed document fails",
                     Road::newInvoice,
                     {{{clientRow(failing500)}, false}, {{rowUpdate(failing503)}, true, otherName, true}, {{}, false}}},
        PdfFaultCase{"new: client fails, then the row update of a changed document is lost unseen",
                     Road::newInvoice,
                     {{{clientRow(failing500)}, false},
                      {{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true, otherName, true},
                      {{}, false}}},
        PdfFaultCase{"new: merchant fails", Road::newInvoice, {{{merchantRow(rateLimited)}, false}, reopened()}},
        // The document is stored: the save ends in its result, saying the counter is not.
        PdfFaultCase{"new: counter fails", Road::newInvoice, {{{counter(failing500)}, false}}, 7},
        // The document is stored: the trash that fails is only logged, and its PDF goes with the
        // next Save of the document.
        PdfFaultCase{"new: client fails, then trashing the replaced PDF fails",
                     Road::newInvoice,
                     {{{clientRow(failing500)}, false}, {{trash(failing500)}, false, otherName, true}, reopened()}},
        // An invoice opened for editing.
        PdfFaultCase{"edit: upload fails", Road::editedInvoice, {{{upload(failing503)}, true}, {{}, false}}},
        PdfFaultCase{"edit: row update fails", Road::editedInvoice, {{{rowUpdate(failing503)}, true}, {{}, false}}},
        PdfFaultCase{"edit: row update rate-limited", Road::editedInvoice, {{{rowUpdate(rateLimited)}, true}, {{}, false}}},
        PdfFaultCase{"edit: row update applied, answered 500", Road::editedInvoice, {{{rowUpdate(appliedThen500)}, false}}},
        PdfFaultCase{"edit: row update answer lost, its read-back refused",
                     Road::editedInvoice,
                     {{{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true}, {{}, false}}},
        PdfFaultCase{"edit: row update lost unseen, then the business details change",
                     Road::editedInvoice,
                     {{{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true}, {{}, false, otherName}}},
        PdfFaultCase{"edit: client refused", Road::editedInvoice, {{{clientRow(refusedWrite)}, false}, reopened()}},
        PdfFaultCase{"edit: merchant fails", Road::editedInvoice, {{{merchantRow(failing500)}, false}, reopened()}},
        PdfFaultCase{"edit: trashing the old PDF fails", Road::editedInvoice, {{{trash(failing503)}, false}, reopened()}},
        PdfFaultCase{"edit: trashing refused for good fails no Save",
                     Road::editedInvoice,
                     {{{always(trash(refusedWrite))}, false}, reopened({always(trash(refusedWrite))}), reopened()}},
        // A quote converted into an invoice.
        PdfFaultCase{"convert: upload fails", Road::conversion, {{{upload(failing500)}, true}, {{}, false}}},
        PdfFaultCase{"convert: row update fails", Road::conversion, {{{rowUpdate(failing503)}, true}, {{}, false}}},
        PdfFaultCase{"convert: row update applied, answered 500", Road::conversion, {{{rowUpdate(appliedThen500)}, false}}},
        PdfFaultCase{"convert: row update answer lost, its read-back refused",
                     Road::conversion,
                     {{{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true}, {{}, false}}},
        PdfFaultCase{"convert: row update fails, then the business details change",
                     Road::conversion,
                     {{{rowUpdate(failing500)}, true}, {{}, false, otherName}}},
        PdfFaultCase{"convert: row update fails and so does trashing its PDF",
                     Road::conversion,
                     {{{rowUpdate(failing503), trash(failing503)}, true}, {{}, false}}},
        PdfFaultCase{"convert: trashing the quote's PDF fails", Road::conversion, {{{trash(failing500)}, false}, reopened()}},
        PdfFaultCase{"convert: counter fails", Road::conversion, {{{counter(failing500)}, false}}, 7}),
    caseName);

// The same failing writes, each followed by closing the screen and saving (or converting) again
// from a new one, which knows nothing of what the failed attempt uploaded.
INSTANTIATE_TEST_SUITE_P(
    EachWriteThenANewScreen, InvoicePdfFaults,
    testing::Values(
        PdfFaultCase{"new: upload fails", Road::newInvoice, {{{upload(failing500)}, true}, reopened()}},
        PdfFaultCase{"new: upload answer lost, its look-up refused",
                     Road::newInvoice,
                     {{{upload(answerLost), lookUpsRefusedAfter("GET", "/drive/v3/files", "POST", "/upload/drive/v3/files")}, true},
                      reopened()}},
        PdfFaultCase{"new: row append fails", Road::newInvoice, {{{rowAppend(failing503)}, true}, reopened()}},
        PdfFaultCase{"new: row append fails and so does trashing its PDF",
                     Road::newInvoice,
                     {{{rowAppend(failing503), trash(failing503)}, true}, reopened()}},
        PdfFaultCase{"new: row append answer lost, its look-up refused",
                     Road::newInvoice,
                     {{{rowAppend(answerLost), rowReadBackRefused("POST")}, true}, reopened()},
                     7},
        PdfFaultCase{"new: row append refused", Road::newInvoice, {{{rowAppend(refusedWrite)}, true}, reopened()}},
        PdfFaultCase{"new: client fails", Road::newInvoice, {{{clientRow(failing500)}, false}, reopened()}},
        PdfFaultCase{"new: merchant fails", Road::newInvoice, {{{merchantRow(rateLimited)}, false}, reopened()}},
        PdfFaultCase{"new: counter fails", Road::newInvoice, {{{counter(failing500)}, false}, reopened()}, 7},
        PdfFaultCase{"new: client fails, then the row update of a changed document is lost unseen",
                     Road::newInvoice,
                     {{{clientRow(failing500)}, false},
                      {{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true, otherName, true},
                      reopened()}},
        PdfFaultCase{"edit: upload fails", Road::editedInvoice, {{{upload(failing503)}, true}, reopened()}},
        PdfFaultCase{"edit: upload answer lost, its look-up refused",
                     Road::editedInvoice,
                     {{{upload(answerLost), lookUpsRefusedAfter("GET", "/drive/v3/files", "POST", "/upload/drive/v3/files")}, true},
                      reopened()}},
        PdfFaultCase{"edit: row update fails", Road::editedInvoice, {{{rowUpdate(failing503)}, true}, reopened()}},
        PdfFaultCase{"edit: row update rate-limited", Road::editedInvoice, {{{rowUpdate(rateLimited)}, true}, reopened()}},
        PdfFaultCase{"edit: row update fails and so does trashing its PDF",
                     Road::editedInvoice,
                     {{{rowUpdate(failing503), trash(failing503)}, true}, reopened()}},
        PdfFaultCase{"edit: row update answer lost, its read-back refused",
                     Road::editedInvoice,
                     {{{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true}, reopened()}},
        PdfFaultCase{"edit: client refused", Road::editedInvoice, {{{clientRow(refusedWrite)}, false}, reopened()}},
        PdfFaultCase{"edit: merchant fails", Road::editedInvoice, {{{merchantRow(failing500)}, false}, reopened()}},
        PdfFaultCase{"edit: trashing the old PDF refused", Road::editedInvoice, {{{trash(refusedWrite)}, false}, reopened()}},
        PdfFaultCase{"convert: upload fails", Road::conversion, {{{upload(failing500)}, true}, reopened()}},
        PdfFaultCase{"convert: row update fails", Road::conversion, {{{rowUpdate(failing503)}, true}, reopened()}},
        PdfFaultCase{"convert: row update fails and so does trashing its PDF",
                     Road::conversion,
                     {{{rowUpdate(failing503), trash(failing503)}, true}, reopened()}},
        PdfFaultCase{"convert: row update answer lost, its read-back refused",
                     Road::conversion,
                     {{{rowUpdate(answerLost), rowReadBackRefused("PUT")}, true}, reopened()},
                     7},
        PdfFaultCase{"convert: row update applied, answered 500", Road::conversion,
                     {{{rowUpdate(appliedThen500)}, false}, reopened()}},
        PdfFaultCase{"convert: trashing the quote's PDF refused", Road::conversion, {{{trash(refusedWrite)}, false}, reopened()}},
        PdfFaultCase{"convert: counter fails", Road::conversion, {{{counter(failing500)}, false}, reopened()}, 7}),
    caseName);

} // namespace
} // namespace pq::test
