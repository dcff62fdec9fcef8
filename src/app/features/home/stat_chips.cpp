#include "features/home/stat_chips.h"

namespace pq {

StatChip statChipFromAsync(QString label, const AsyncValue<int> &state)
{
    StatChip chip;
    chip.label = std::move(label);
    if (state.isLoading() && !state.hasValue())
        chip.loading = true;
    else if (state.hasError() && !state.hasValue())
        chip.error = true;
    else
        chip.value = state.value().value_or(0);
    return chip;
}

std::optional<StatChip> remainingStatChip(std::optional<int> remaining, bool loading, bool error)
{
    StatChip chip;
    chip.label = QStringLiteral("Remaining Receipts");
    if (loading) {
        chip.loading = true;
        return chip;
    }
    if (!remaining) {
        if (!error)
            return std::nullopt;
        chip.error = true;
        return chip;
    }
    chip.value = remaining;
    return chip;
}

bool invoiceChipsShown(bool compact, double width, int chipCount)
{
    if (!compact)
        return true;
    return width >= chipCount * 88 + 16 + (chipCount - 1) * 10;
}

std::vector<StatChip> statChipRow(const StatChipInputs &inputs, double width)
{
    std::vector<StatChip> chips;
    chips.push_back(statChipFromAsync(QStringLiteral("Processed Receipts"), inputs.processed));
    chips.push_back(statChipFromAsync(QStringLiteral("Deleted Receipts"), inputs.deleted));
    std::optional<StatChip> remaining =
        remainingStatChip(inputs.remaining, inputs.remainingLoading, inputs.remainingError);
    if (remaining)
        chips.push_back(*remaining);
    const int n = 4 + (remaining ? 1 : 0);
    if (inputs.paidInvoices && inputs.unpaidInvoices && invoiceChipsShown(inputs.compact, width, n)) {
        StatChip paid = statChipFromAsync(QStringLiteral("Paid\nInvoices"), *inputs.paidInvoices);
        paid.invoice = true;
        chips.push_back(paid);
        StatChip unpaid = statChipFromAsync(QStringLiteral("Unpaid Invoices"), *inputs.unpaidInvoices);
        unpaid.invoice = true;
        unpaid.highlighted = true;
        chips.push_back(unpaid);
    }
    return chips;
}

RowsModel<StatChip> *makeStatChipModel(QObject *parent)
{
    return new RowsModel<StatChip>(
        {
            {"label", [](const StatChip &c) { return QVariant(c.label); }},
            {"value", [](const StatChip &c) { return c.value ? QVariant(*c.value) : QVariant(); }},
            {"valueText", [](const StatChip &c) { return c.value ? QString::number(*c.value) : QString(); }},
            {"loading", [](const StatChip &c) { return QVariant(c.loading); }},
            {"failed", [](const StatChip &c) { return QVariant(c.error); }},
            {"invoice", [](const StatChip &c) { return QVariant(c.invoice); }},
            // An unpaid count above 0 is drawn in red.
            {"glowing", [](const StatChip &c) { return QVariant(c.highlighted && c.value.value_or(0) > 0); }},
        },
        parent);
}

} // namespace pq
