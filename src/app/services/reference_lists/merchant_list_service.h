#pragma once
// The merchant list: the MerchantList tab of the Reference Lists spreadsheet, one row per
// merchant (column A) with that merchant's items in the cells after it. Rows are kept in
// alphabetical order of the names by sorted insertion; a row written here lists its items
// alphabetically. Every operation re-reads the tab before it writes; only an open read
// snapshot (one save) lets its later steps reuse what an earlier step read of the tab.
//
// Alphabetical order compares the lower-cased texts code unit by code unit. A row matches a
// name when its first cell, trimmed and lower-cased, equals the name trimmed and lower-cased
// (the list yields names as typed, spaces and all); the topmost match wins.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/read_snapshot.h"
#include "services/google/sheets_service.h"

#include <memory>

#include <QCoro/QCoroTask>

namespace pq {

class MerchantService
{
public:
    static const QString tabTitle; // "MerchantList"

    explicit MerchantService(SheetsService &sheets, std::shared_ptr<ReadSnapshot> snapshot = nullptr);

    // Inserts the trimmed name in its sorted place unless it is blank or already listed.
    QCoro::Task<> addMerchantIfNew(QString spreadsheetId, QString merchant);
    // Adds the items the merchant does not have yet; creates its row when there is none.
    QCoro::Task<> addItemsForMerchant(QString spreadsheetId, QString merchant, QStringList items);
    // addMerchantIfNew then addItemsForMerchant, from one read of the tab: a new merchant's row
    // is written with its items at once.
    QCoro::Task<> addMerchantWithItems(QString spreadsheetId, QString merchant, QStringList items);
    // Keeps the items. Fails with a StateError when the new name belongs to another merchant.
    QCoro::Task<> renameMerchant(QString spreadsheetId, QString oldName, QString newName);
    QCoro::Task<> deleteMerchant(QString spreadsheetId, QString merchant);
    QCoro::Task<> removeItemForMerchant(QString spreadsheetId, QString merchant, QString item);
    QCoro::Task<> renameItemForMerchant(QString spreadsheetId, QString merchant, QString oldItem, QString newItem);
    // The names of column A, sorted. Fails when the tab is missing.
    QCoro::Task<QStringList> listMerchants(QString spreadsheetId);
    // The merchant's items, sorted; empty when it has no row.
    QCoro::Task<QStringList> listItemsForMerchant(QString spreadsheetId, QString merchant);

    // Names from rows read from "A2:A" of MerchantList, untrimmed, blanks dropped, sorted.
    static QStringList parseMerchantNames(const SheetRows &rows);

    // The alphabetical order of the merchant list.
    static bool sortsBefore(const QString &a, const QString &b);
    static void sortAlphabetically(QStringList &texts);

private:
    QCoro::Task<SheetRows> readWholeTab(QString spreadsheetId);
    QCoro::Task<SheetRows> fetchWholeTab(QString spreadsheetId);
    // Writes the row over sheet row `rowNumber`, blanking any cell up to the old width it
    // no longer reaches so no removed item stays behind.
    QCoro::Task<> rewriteRow(QStringList cells, qsizetype oldWidth, int rowNumber, QString spreadsheetId);
    // Adds the items the stored row `index` lacks (ignoring case), sorted; writes nothing when
    // it has them all.
    QCoro::Task<> mergeItemsIntoRow(SheetRows rows, qsizetype index, QString name, QStringList items,
                                    QString spreadsheetId);

    SheetsService &_sheets;
    std::shared_ptr<ReadSnapshot> _snapshot;
};

} // namespace pq
