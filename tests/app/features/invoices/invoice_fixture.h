/*
 * Gives the invoicing tests a seeded workspace and short helpers to write and read it. SetUp
 * builds on the processing fixture: it signs a user in, adds the folders, records their ids in the
 * workspace, makes the cashbook and has the tracking service add its Invoices tab. Tests then
 * build a record, store it, act through a screen and read back rows, settings, file names or PDF
 * text. The read helpers go to the fake cloud itself, not to a provider's cached value, so they
 * show what was really stored.
 */
#pragma once
// A workspace with every invoicing folder over the real provider graph and the real Drive and
// Sheets clients against the fake cloud; a calendar-year region with GST; records written and
// read through the real invoice tracking service.
#include "app/features/processing/processing_fixture.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/invoices/invoices_providers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace pq::test {

struct InvoiceFixture : ProcessingFixture
{
    QString invoicesFolder;
    QString quotesFolder;
    QString processedInvoicesFolder;
    QString customerReceiptsFolder;
    QString logosFolder;
    // Made in SetUp, once the base fixture has its Sheets client. It writes behind the providers'
    // backs, so a screen already open sees a change made here only after its provider is
    // invalidated.
    std::shared_ptr<InvoiceTrackingService> tracking;

    void SetUp() override
    {
        ProcessingFixture::SetUp();
        // Signed in: the invoice settings are read only for a user.
        auth.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
        // The parent folder's id stays local: the workspace is given the five folders inside it,
        // not the parent.
        const QString iq = drive->addFolder(WorkspaceFolders::invoicesAndQuotes, workspace.rootFolderId);
        invoicesFolder = drive->addFolder(WorkspaceFolders::invoicesToBeProcessed, iq);
        quotesFolder = drive->addFolder(WorkspaceFolders::quotes, iq);
        processedInvoicesFolder = drive->addFolder(WorkspaceFolders::processedInvoices, iq);
        customerReceiptsFolder = drive->addFolder(WorkspaceFolders::customerReceipts, iq);
        logosFolder = drive->addFolder(WorkspaceFolders::invoiceLogos, iq);
        // Each id is kept twice: in a member for the tests to look into, and in the workspace for
        // the code under test to find the folder by name.
        workspace.subfolderIds.insert(WorkspaceFolders::invoicesToBeProcessed, invoicesFolder);
        workspace.subfolderIds.insert(WorkspaceFolders::quotes, quotesFolder);
        workspace.subfolderIds.insert(WorkspaceFolders::processedInvoices, processedInvoicesFolder);
        workspace.subfolderIds.insert(WorkspaceFolders::customerReceipts, customerReceiptsFolder);
        workspace.subfolderIds.insert(WorkspaceFolders::invoiceLogos, logosFolder);
        // A cashbook with two year tabs and no Invoices tab yet (the service makes it).
        workspace.spreadsheetId = sheets->addSpreadsheet("Plumquill", {{"2025", {{"Date"}}}, {"2024", {{"Date"}}}});
        region.financialYearStartMonth = 1;
        region.taxName = QStringLiteral("GST");
        region.currencySymbol = QStringLiteral("$");
        region.defaultTaxRatePercent = 10;
        region.taxInclusive = false;
        test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, region));
        // The tab has to exist before a test stores its first record, and the spreadsheet id above
        // has to be set before the tab can be made.
        tracking = std::make_shared<InvoiceTrackingService>(sheetsService, clock, log);
        test::waitFor(tracking->ensureTab(workspace.spreadsheetId));
    }

    // The amounts agree with each other: 2 hours at 50 make the subtotal of 100, 10 percent tax
    // adds 10, and the total is 110. The creation time is 09:00 on the issue date, so tests about
    // ordering set createdAt themselves.
    static InvoiceRecord record(QString id, InvoiceRecordKind kind, QString number, QDate issued,
                                InvoiceRecordStatus status = InvoiceRecordStatus::sent)
    {
        InvoiceRecord r;
        r.id = std::move(id);
        r.kind = kind;
        r.number = std::move(number);
        r.status = status;
        r.clientName = QStringLiteral("Acme");
        r.clientAddressLine1 = QStringLiteral("1 Road St");
        r.clientCity = QStringLiteral("Hobart");
        r.issueDate = QDateTime(issued, QTime(0, 0));
        r.subtotal = 100;
        r.taxAmount = 10;
        r.total = 110;
        r.lineItems = {InvoiceLineItem{QStringLiteral("Fencing"), 2, QStringLiteral("hours"), 50, 10}};
        r.templateId = QStringLiteral("classic");
        r.createdAt = QDateTime(issued, QTime(9, 0));
        return r;
    }
    // Stored with a PDF of its own in the folder.
    InvoiceRecord store(InvoiceRecord r, const QString &folder = {})
    {
        // Without a folder the record keeps no file id. The returned copy carries the id, which a
        // test needs to find the PDF after its row is gone.
        if (!folder.isEmpty())
            r.processedFileId = drive->addFile(r.number + ".pdf", folder, "application/pdf", "%PDF-1.4 old");
        test::waitFor(tracking->addRecord(workspace.spreadsheetId, r));
        return r;
    }
    QList<InvoiceRecord> stored() { return test::waitFor(tracking->listRecords(workspace.spreadsheetId)); }
    std::optional<InvoiceRecord> storedById(const QString &id)
    {
        for (const InvoiceRecord &r : stored())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    void storeSettings(const InvoiceSettings &settings)
    {
        test::waitFor(driveService->writeInvoiceSettings(workspace.referenceListsSpreadsheetId, settings));
    }
    std::optional<InvoiceSettings> storedSettings()
    {
        return test::waitFor(driveService->findInvoiceSettings(workspace.spreadsheetId,
                                                               workspace.referenceListsSpreadsheetId));
    }
    // The counters hold the next number to give out: with 7 stored, the first conversion makes
    // INV-0007 and leaves 8.
    static InvoiceSettings businessSettings()
    {
        InvoiceSettings s;
        s.businessName = QStringLiteral("Hay & Co");
        s.nextInvoiceNumber = 7;
        s.nextQuoteNumber = 3;
        s.paymentInstructions = QStringLiteral("BSB 000-000 ACC 12345678");
        s.paypalMeUsername = QStringLiteral("haycopay");
        return s;
    }
    // The names of the files (not trashed) in a folder.
    QStringList namesIn(const QString &folder) const
    {
        QStringList names;
        for (const QString &id : drive->childIds(folder))
            names << drive->file(id)->name;
        // Sorted, so that expected lists don't depend on the order in which the fake Drive returns
        // its children.
        names.sort();
        return names;
    }
    // The text of a stored PDF, through poppler's pdftotext.
    static QString pdfText(const QByteArray &bytes, const QStringList &extra = {})
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.pdf");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Closed before the program starts, so that buffered bytes are on disk when it reads the
        // file.
        f.close();
        QProcess p;
        p.start("pdftotext", QStringList(extra) << "-layout" << path << "-");
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The same round trip through pdfinfo, returning its raw list of link addresses.
    static QString pdfUrls(const QByteArray &bytes)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.pdf");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        QProcess p;
        p.start("pdfinfo", {"-url", path});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

} // namespace pq::test
