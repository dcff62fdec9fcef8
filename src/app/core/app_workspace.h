#pragma once
// One project in Google Drive as the rest of the app addresses it: the project folder, its
// two spreadsheets, its eight working folders and the OCR cache folder.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pq {

// The folder names of the workspace tree, exactly as they appear in Drive.
namespace WorkspaceFolders {
inline const QString receipts = QStringLiteral("Receipts");
inline const QString invoicesAndQuotes = QStringLiteral("Invoices And Quotes");
inline const QString receiptsToBeProcessed = QStringLiteral("Receipts To Be Processed");
inline const QString processedReceipts = QStringLiteral("Processed Receipts");
inline const QString quotes = QStringLiteral("Quotes");
inline const QString invoicesToBeProcessed = QStringLiteral("Invoices To Be Processed");
inline const QString processedInvoices = QStringLiteral("Processed Invoices");
inline const QString rubbish = QStringLiteral("Rubbish");
inline const QString customerReceipts = QStringLiteral("Customer Receipts Created From Invoices");
// The older name of customerReceipts, renamed in place by a resolution.
inline const QString legacyInvoiceReceipts = QStringLiteral("Invoice Receipts");
inline const QString invoiceLogos = QStringLiteral("Invoice Logos");
inline const QString referenceLists = QStringLiteral("Reference Lists");
inline const QString ocrCache = QStringLiteral("OCR Cache");
} // namespace WorkspaceFolders

// Folder name → id of the eight working folders, in the order the tree lists them.
class WorkspaceFolderIds
{
public:
    WorkspaceFolderIds() = default;
    explicit WorkspaceFolderIds(QList<std::pair<QString, QString>> entries) : _entries(std::move(entries)) {}

    std::optional<QString> value(const QString &name) const;
    bool contains(const QString &name) const { return value(name).has_value(); }
    QStringList names() const;
    int size() const { return int(_entries.size()); }
    const QList<std::pair<QString, QString>> &entries() const { return _entries; }

    // Replaces the entry of that name in place, or appends it.
    void insert(const QString &name, const QString &id);

    // "{Receipts To Be Processed: id, …}"
    QString toString() const;

    bool operator==(const WorkspaceFolderIds &) const = default;

private:
    QList<std::pair<QString, QString>> _entries;
};

struct AppWorkspace
{
    QString rootFolderId;
    QString spreadsheetId;               // the cashbook: year tabs and Invoices
    QString referenceListsSpreadsheetId;
    WorkspaceFolderIds subfolderIds;
    QString ocrCacheFolderId;

    std::optional<QString> subfolderId(const QString &name) const { return subfolderIds.value(name); }

    // "AppWorkspace(rootFolderId: …, spreadsheetId: …, referenceListsSpreadsheetId: …,
    //  subfolderIds: {…}, ocrCacheFolderId: …)"
    QString toString() const;

    bool operator==(const AppWorkspace &) const = default;
};

} // namespace pq
