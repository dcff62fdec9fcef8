#pragma once
// The category each item usually goes to, learned from saved expenses and kept in the Item
// Category Defaults tab of the Reference Lists spreadsheet with a confidence count of 1 to 5.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

namespace pq {

struct ItemCategoryDefault
{
    QString item;
    QString category;
    int count = 0;
    bool operator==(const ItemCategoryDefault &) const = default;
};

class ItemCategoryDefaultsService
{
public:
    static const QString tabTitle; // "Item Category Defaults"
    static constexpr int maxCount = 5;

    explicit ItemCategoryDefaultsService(SheetsService &sheets);

    QCoro::Task<> ensureTab(QString spreadsheetId);
    // Learns the category of each item of one save.
    QCoro::Task<> recordSave(QString spreadsheetId, QString category, QStringList items);
    // Lower-cased item → its default. When an item has several rows, the topmost one is the
    // one read here and the one recordSave updates.
    QCoro::Task<QMap<QString, ItemCategoryDefault>> getAllDefaults(QString spreadsheetId);

private:
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
