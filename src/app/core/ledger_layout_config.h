#pragma once
// The columns of one financial-year tab of the cashbook.
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace pq {

enum class MerchantColumnKind { merchant, items };

// "Merchant" (the entry's merchant) or "Items" (its items joined with ", ").
struct MerchantColumnEntry
{
    MerchantColumnKind kind = MerchantColumnKind::merchant;
    bool operator==(const MerchantColumnEntry &) const = default;
};

// One category: an expense's amount in that category, else empty.
struct CategoryColumnEntry
{
    QString name;
    bool operator==(const CategoryColumnEntry &) const = default;
};

// "Income": an income's amount, else empty.
struct IncomeColumnEntry
{
    bool operator==(const IncomeColumnEntry &) const = default;
};

// "Notes": the entry's notes.
struct NotesColumnEntry
{
    bool operator==(const NotesColumnEntry &) const = default;
};

// "Quantity": the entry's quantity line.
struct QuantityColumnEntry
{
    bool operator==(const QuantityColumnEntry &) const = default;
};

// A user-visible column after Date.
using VisibleColumn =
    std::variant<MerchantColumnEntry, CategoryColumnEntry, IncomeColumnEntry, NotesColumnEntry, QuantityColumnEntry>;

// "MerchantColumnEntry(merchant)", "CategoryColumnEntry(Fuel)", "IncomeColumnEntry()", ...
QString visibleColumnText(const VisibleColumn &column);

struct LedgerLayoutConfig
{
    // Visible columns after Date, in sheet order (columns B onward).
    QList<VisibleColumn> visibleColumns;
    // 1-based row of the header; data rows follow it.
    int headerRow = 1;
    // The "For App Use — do not edit" column stands between the visible and the app columns.
    bool hasAppUseDivider = true;
    // Header of the tax column (the region's tax name) when the tab has one.
    std::optional<QString> taxHeader;

    bool operator==(const LedgerLayoutConfig &) const = default;
};

} // namespace pq
