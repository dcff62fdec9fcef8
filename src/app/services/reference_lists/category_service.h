#pragma once
// The Categories tab of the Reference Lists spreadsheet: column A from row 2 is at once the
// list of expense categories and the canonical order of the visible columns of every
// financial-year tab (Merchant and Items first, Income, Quantity and Notes last, normally).
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pq {

class CategoryService
{
public:
    static const QString tabTitle; // "Categories"

    explicit CategoryService(SheetsService &sheets);

    // The categories in sheet order, as written (untrimmed), without blanks and reserved names.
    QCoro::Task<QStringList> listCategories(QString referenceListsSpreadsheetId);
    // The full order of visible columns. Missing Merchant/Items are put in front and missing
    // Income/Quantity/Notes at the end, and then column A is rewritten in that order.
    QCoro::Task<QStringList> listCanonicalColumnOrder(QString referenceListsSpreadsheetId);
    // 1-based position of the name in the canonical order (trimmed, ignoring case).
    QCoro::Task<std::optional<int>> canonicalRowIndex(QString referenceListsSpreadsheetId, QString name);
    // 0-based sheet row of the name in Categories (the header is row 0), counting blank rows,
    // so that structural changes address the name's own row (see sheetRowIndexIn).
    QCoro::Task<std::optional<int>> sheetRowIndexOf(QString referenceListsSpreadsheetId, QString name);
    // Appends the trimmed name as a new last row unless it is blank or already a category
    // (ignoring case). Reserved names are not checked here.
    QCoro::Task<bool> addCategoryIfNew(QString referenceListsSpreadsheetId, QString name);

    // The first cell of each row as text, keeping the ones not blank after trimming.
    static QStringList columnAValuesFromRows(const SheetRows &rows);
    // The names that are not reserved ledger column names.
    static QStringList filterRealCategories(const QStringList &names);
    // 0-based sheet row of the name among rows read from A2 (row i is sheet row i + 1): the
    // first row equal to it after trimming, else the first equal ignoring case.
    static std::optional<int> sheetRowIndexIn(const SheetRows &rows, const QString &name);

private:
    QCoro::Task<SheetRows> readColumnA(QString referenceListsSpreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
