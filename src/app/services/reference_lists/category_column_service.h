#pragma once
// Keeps the Categories tab of the Reference Lists spreadsheet and the category columns of every
// financial-year tab of the cashbook in step when a category is added, deleted or moved. Each
// operation reads the current state, then sends one batch of structural changes per
// spreadsheet. Saved rows keep their data: the app columns are never touched. Year tabs whose
// header row cannot be recognised are left alone.
//
// Nothing is caught or undone: a failure after the first write leaves the two spreadsheets out
// of step, and the caller shows it.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/reference_lists/category_service.h"
#include "services/cashbook/receipts_repository.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

namespace pq {

class CategoryColumnService
{
public:
    CategoryColumnService(SheetsService &sheets, CategoryService &categories, ReceiptsRepository &repository);

    // False (and nothing changed) for a blank or reserved name or an existing category.
    QCoro::Task<bool> addCategory(QString name, QString referenceListsSpreadsheetId, QString spreadsheetId);
    // False (and nothing changed) for the only category or a name that is not a category.
    QCoro::Task<bool> deleteCategory(QString name, QString referenceListsSpreadsheetId, QString spreadsheetId);
    // Moves a visible-column key to newIndex of the canonical order (clamped), in Categories
    // and in every year tab that has it, among the keys that tab has.
    QCoro::Task<> reorderColumn(QString name, int newIndex, QString referenceListsSpreadsheetId,
                                QString spreadsheetId);

private:
    SheetsService &_sheets;
    CategoryService &_categories;
    ReceiptsRepository &_repository;
};

} // namespace pq
