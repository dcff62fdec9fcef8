// The preview and the delivery and print sheets without a window: pages rendered by the real
// PDF renderer, the Drive link shared view-only over the fake cloud, downloads written to disk,
// and the installed-printer job handed to an lp program as bytes on its standard input.
#include "app/features/invoices/invoice_editor_fixture.h"
#include "failure_words.h"

#include "core/drive_id.h"
#include "platform/installed_printing.h"
#include "services/export/export_providers.h"

#include <QCoro/QCoroFuture>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

namespace pq::test {
namespace {

QByteArray twoPagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("Page one"));
    writer.newPage();
    painter.drawText(QPointF(100, 100), QStringLiteral("Page two"));
    painter.end();
    return bytes;
}

// Queues from a list; jobs through the real CUPS path with the lp program given.
class ListedPrinting final : public InstalledPrinting
{
public:
    ListedPrinting(QStringList names, QString lp) : _names(std::move(names)), _cups(buildCupsPrinting(std::move(lp))) {}
    QStringList printerNames() const override { return _names; }
    QCoro::Task<> print(QByteArray pdf, QString printerName, int copies, QString jobName) override
    {
        co_await _cups->print(std::move(pdf), std::move(printerName), copies, std::move(jobName));
    }

private:
    QStringList _names;
    std::shared_ptr<InstalledPrinting> _cups;
};

struct InvoiceSheetsTest : InvoiceEditorFixture
{
    QTemporaryDir desktop;
    std::shared_ptr<FileExport> files;
    std::shared_ptr<InstalledPrinting> printing;
    std::unique_ptr<InvoicePreviewController> preview;

    void SetUp() override
    {
        InvoiceEditorFixture::SetUp();
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath("Downloads");
        hooks.handOverFolder = desktop.filePath("hand-over");
        hooks.findProgram = [](const QString &) { return QString(); };
        hooks.startProgram = [](const QString &, const QStringList &) { return false; };
        hooks.openUrl = [](const QUrl &) { return false; };
        hooks.pickFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        files = std::make_shared<DesktopFileExport>(hooks);
    }
    void TearDown() override
    {
        preview.reset();
        InvoiceEditorFixture::TearDown();
    }

    // The roles anyone with the link has on a file (the owner's own permission left out).
    QStringList anyoneRoles(const QString &fileId)
    {
        QStringList roles;
        for (const auto &p : drive->file(fileId)->permissions)
            if (p.type == QLatin1String("anyone"))
                roles << p.role;
        return roles;
    }

    InvoicePreviewController &show(InvoicePreviewRequest request)
    {
        std::vector<Override> list = overrides(workspace);
        list.push_back(fileExportProvider.overrideWithValue(files));
        if (printing)
            list.push_back(installedPrintingProvider.overrideWithValue(printing));
        preview.reset(); // before the container it reads
        harness = std::make_unique<ScreenHarness>(std::move(list), clock);
        preview = std::make_unique<InvoicePreviewController>(harness->context(), std::move(request));
        EXPECT_TRUE(waitUntil([&] { return preview->bodyState() != "rendering"; }, std::chrono::seconds(60)));
        return *preview;
    }

    static InvoicePreviewRequest saved(QByteArray pdf, QString fileId)
    {
        InvoicePreviewRequest request;
        request.pdf = std::move(pdf);
        request.title = QStringLiteral("Invoice INV-0007");
        request.diagnosticLabel = QStringLiteral("saved invoice, INV-0007, template=classic");
        request.savedDocument = true;
        request.share = [fileId](InvoicePreviewController &p) {
            p.sheets()->shareInvoiceDocument({twoPagePdf(), fileId, "Invoice INV-0007.pdf", "Invoice INV-0007"});
        };
        return request;
    }
};

TEST_F(InvoiceSheetsTest, PagesAndButtonsOfEachSituation)
{
    InvoicePreviewRequest question;
    question.pdf = twoPagePdf();
    question.title = QStringLiteral("Preview");
    question.diagnosticLabel = QStringLiteral("invoice, template=classic, logo=false, discount=0.0");
    InvoicePreviewController &before = show(question);
    EXPECT_EQ(before.bodyState(), "pages");
    ASSERT_EQ(before.pageImages().size(), 2);
    // Rendered at four times the page's size in points.
    EXPECT_NEAR(before.pageImages()[0].width(), 595 * 4, 8);
    EXPECT_EQ(before.buttons(), "question");

    InvoicePreviewRequest sample = question;
    sample.savedDocument = true;
    EXPECT_EQ(show(sample).buttons(), "saved");
    EXPECT_EQ(show(saved(twoPagePdf(), "file1")).buttons(), "share");
}

TEST_F(InvoiceSheetsTest, AnUnrenderablePdfIsSaidAndStillAnswers)
{
    InvoicePreviewRequest question;
    question.pdf = QByteArray("%PDF-1.4 not really");
    question.title = QStringLiteral("Preview");
    question.diagnosticLabel = QStringLiteral("quote, template=bold, logo=true, discount=5.0");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    harness->router.push(QStringLiteral("Editor"), QUrl(), nullptr);
    QFuture<QVariant> answer = openInvoicePreview(harness->context(), question);
    auto *opened = qobject_cast<InvoicePreviewController *>(harness->router.pages().back()->controller());
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(waitUntil([&] { return opened->bodyState() == "failed"; }, std::chrono::seconds(60)));
    EXPECT_EQ(opened->bodyMessage(), QString::fromUtf8("Couldn't render a preview on this device, but the invoice itself "
                                                       "is fine \u2014 you can still save it."));
    const bool logged = log.count("InvoicePreview: render threw ") == 1 || log.count("InvoicePreview: render returned no pages") == 1;
    EXPECT_TRUE(logged) << log.lines.join("\n").toStdString();
    EXPECT_TRUE(log.lines.last().endsWith(" [quote, template=bold, logo=true, discount=5.0, 19 bytes]"));
    opened->looksGood();
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.result(), QVariant(true));

    // The back action closes with no answer.
    QFuture<QVariant> closed = openInvoicePreview(harness->context(), question);
    qobject_cast<InvoicePreviewController *>(harness->router.pages().back()->controller())->close();
    ASSERT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_FALSE(closed.result().isValid());
}

TEST_F(InvoiceSheetsTest, CopyLinkSharesViewOnlyOnlyOnceTheUserAgrees)
{
    const QString open = drive->addFile("Invoice INV-0001 - Ann.pdf", invoicesFolder, "application/pdf", "%PDF");
    drive->addPermission(open, QStringLiteral("anyone"), QStringLiteral("reader"));
    const QString closed = drive->addFile("Invoice INV-0002 - Bob.pdf", invoicesFolder, "application/pdf", "%PDF");

    // Already viewable: copied at once, sharing untouched.
    InvoicePreviewController &first = show(saved(twoPagePdf(), open));
    first.share();
    EXPECT_TRUE(first.sheets()->deliveryOpen());
    const int before = int(writes().size());
    first.sheets()->chooseDelivery(QStringLiteral("copyLink"));
    EXPECT_FALSE(first.sheets()->deliveryOpen()) << "closed before the link is made";
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Link copied."; }));
    EXPECT_EQ(harness->clipboard.text(), driveFileWebLink(open));
    EXPECT_EQ(int(writes().size()), before);

    // Not shared: asked first; "Cancel" leaves it private.
    InvoicePreviewController &second = show(saved(twoPagePdf(), closed));
    second.share();
    second.sheets()->chooseDelivery(QStringLiteral("copyLink"));
    auto dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), "Share this document?");
    harness->messages.answer(dialog->id, false);
    processEventsFor(milliseconds(50));
    EXPECT_TRUE(anyoneRoles(closed).isEmpty());
    EXPECT_TRUE(harness->clipboard.text().isEmpty());

    second.share();
    second.sheets()->chooseDelivery(QStringLiteral("copyLink"));
    dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    harness->messages.answer(dialog->id, true);
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Link copied."; }));
    EXPECT_EQ(anyoneRoles(closed), QStringList{"reader"});
    EXPECT_EQ(harness->clipboard.text(), driveFileWebLink(closed));
}

TEST_F(InvoiceSheetsTest, AFailedShareIsReportedAndNothingCopied)
{
    const QString closed = drive->addFile("Invoice INV-0002 - Bob.pdf", invoicesFolder, "application/pdf", "%PDF");
    InvoicePreviewController &p = show(saved(twoPagePdf(), closed));
    cloud.server().addFault("POST", "/permissions",
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, 5);
    p.share();
    p.sheets()->chooseDelivery(QStringLiteral("copyLink"));
    auto dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    harness->messages.answer(dialog->id, true);
    dialog = waitForDialog();
    ASSERT_TRUE(waitUntil([&] {
        const auto pending = harness->messages.pendingDialogs();
        return !pending.empty() && pending.front().data.value("title").toString() == "Share failed";
    }));
    expectFailureDialog(harness->messages.pendingDialogs().front(), "Share failed",
                        "Could not share the link: Your account isn't allowed to do this.", "Refused here");
    EXPECT_TRUE(harness->clipboard.text().isEmpty());
}

TEST_F(InvoiceSheetsTest, DownloadSavesTheBytesUnderTheirName)
{
    InvoicePreviewController &p = show(saved(twoPagePdf(), "file1"));
    p.share();
    p.sheets()->chooseDelivery(QStringLiteral("download"));
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Saved to Downloads"; }));
    QFile file(desktop.filePath("Downloads/Invoice INV-0007.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
}

TEST_F(InvoiceSheetsTest, PrintOptions)
{
    // An lp that keeps its arguments and the document it was given.
    const QString lp = desktop.filePath("lp");
    const QString argsFile = desktop.filePath("lp-args");
    const QString docFile = desktop.filePath("lp-doc");
    {
        QFile script(lp);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\ncat > '%2'\n[ \"$2\" = Broken ] && { echo 'lp: Printer is stopped' >&2; exit 1; }\nexit 0\n")
                         .arg(argsFile, docFile).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    printing = std::make_shared<ListedPrinting>(QStringList{"Office", "Broken"}, lp);
    const QByteArray pdf = twoPagePdf();
    InvoicePreviewController &p = show(saved(pdf, "file1"));
    InvoiceSheets &sheets = *p.sheets();

    // Dismissed: nothing printed.
    p.print();
    EXPECT_TRUE(sheets.printOptionsOpen());
    QFuture<void> dismissed = sheets.showPrintOptionsSheet(pdf, "Invoice INV-0007.pdf");
    sheets.choosePrint(QString());
    EXPECT_TRUE(dismissed.isFinished());
    EXPECT_FALSE(sheets.systemPrintOpen());

    QFuture<void> printed = sheets.showPrintOptionsSheet(pdf, "Invoice INV-0007.pdf");
    sheets.choosePrint(QStringLiteral("installed"));
    ASSERT_TRUE(sheets.systemPrintOpen());
    EXPECT_EQ(sheets.printers(), (QStringList{"Office", "Broken"}));
    sheets.confirmSystemPrint(QStringLiteral("Broken"), 1);
    ASSERT_TRUE(waitUntil([&] { return !sheets.systemPrinting(); }, std::chrono::seconds(30)));
    // The print system's own text goes to the details, not the line.
    EXPECT_EQ(sheets.systemPrintError(), "The printer refused the job.");
    EXPECT_TRUE(sheets.systemPrintOpen()) << "another queue can be tried";
    sheets.confirmSystemPrint(QStringLiteral("Office"), 2);
    ASSERT_TRUE(waitUntil([&] { return printed.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(sheets.systemPrintOpen());
    EXPECT_EQ(harness->messages.snackText(), "Sent to the printer.");
    QFile doc(docFile);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_EQ(doc.readAll(), pdf) << "the bytes go to CUPS unchanged";
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
              lpArguments("Office", 2, "Invoice INV-0007.pdf"));
    EXPECT_EQ(lpArguments("Office", 2, "Invoice INV-0007.pdf"),
              (QStringList{"-d", "Office", "-n", "2", "-t", "Invoice INV-0007.pdf", "-o",
                           "document-format=application/pdf", "--"}));
}

} // namespace
} // namespace pq::test
