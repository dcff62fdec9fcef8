#pragma once
// The statistic chips shared by the home screen and the processing screen: what each chip
// shows for the state of its count, and which chips a row holds at a given width.
#include "platform/state/async_value.h"
#include "ui/row_list_model.h"

#include <QString>

#include <optional>
#include <vector>

namespace pq {

struct StatChip
{
    QString label;
    std::optional<int> value;
    bool loading = false; // loading with no value yet: a spinner
    bool error = false;   // failed with no value: the error icon
    bool invoice = false; // an invoice count chip
    bool highlighted = false;
    bool operator==(const StatChip &) const = default;
};

// A chip for the state of a count provider: a previous value stays while it reloads or after
// a later failure.
StatChip statChipFromAsync(QString label, const AsyncValue<int> &state);

// What the row is given. The invoice counts are absent until invoices are tracked.
struct StatChipInputs
{
    AsyncValue<int> processed;
    AsyncValue<int> deleted;
    std::optional<int> remaining;
    bool remainingLoading = false;
    bool remainingError = false;
    bool compact = false;
    std::optional<AsyncValue<int>> paidInvoices;
    std::optional<AsyncValue<int>> unpaidInvoices;
};

inline constexpr int statChipWidth = 74;
inline constexpr int statChipHeight = 60;

// The "Remaining Receipts" chip, or none when there is no value, no load and no failure.
std::optional<StatChip> remainingStatChip(std::optional<int> remaining, bool loading, bool error);
// The invoice chips show in a compact row only when all `chipCount` chips fit on one line.
bool invoiceChipsShown(bool compact, double width, int chipCount);
// The chips in their order: Processed, Deleted, Remaining (when present), then the invoice chips
// when they are shown.
std::vector<StatChip> statChipRow(const StatChipInputs &inputs, double width);

// The chips as StatChipRow.qml reads them (label, valueText, loading, failed, glowing).
RowsModel<StatChip> *makeStatChipModel(QObject *parent);

} // namespace pq
