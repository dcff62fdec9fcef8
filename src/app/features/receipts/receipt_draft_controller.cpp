/*
 * Holds the life cycle of a receipt draft: its quantity rows, the outcomes of filing its file, and
 * resetting or disposing the whole. Rows are shared pointers, so one dropped from the list can
 * live on with a holder; it is therefore disposed first, which takes its listeners off. Resetting
 * leaves the draft's own listeners in place and notifies them of changed values, while disposing
 * removes them and keeps the values.
 */
#include "features/receipts/receipt_draft_controller.h"

#include <algorithm>

namespace pq {

QuantityRows::QuantityRows()
{
    _rows.push_back(std::make_shared<QuantityRowDraft>(0));
}

QuantityRowPtr QuantityRows::add()
{
    auto row = std::make_shared<QuantityRowDraft>(_nextRowId++);
    _rows.push_back(row);
    return row;
}

bool QuantityRows::remove(const QuantityRowPtr &row)
{
    if (_rows.size() <= 1)
        return false;
    // Rows are matched by pointer, so another row with the same quantity and unit is not taken for
    // this one.
    const auto it = std::find(_rows.begin(), _rows.end(), row);
    if (it == _rows.end())
        return false;
    (*it)->dispose();
    _rows.erase(it);
    return true;
}

void QuantityRows::reset()
{
    for (const QuantityRowPtr &row : _rows)
        row->dispose();
    _rows.clear();
    // The id counter is not reset: after rows 0 and 1, the new row gets id 2.
    add();
}

void QuantityRows::dispose()
{
    for (const QuantityRowPtr &row : _rows)
        row->dispose();
}

FileMoveOutcome FileMoveOutcome::movedFile(QString fileId, QString originalFileName)
{
    FileMoveOutcome outcome;
    outcome.moved = true;
    outcome.fileId = std::move(fileId);
    outcome.originalFileName = std::move(originalFileName);
    return outcome;
}

FileMoveOutcome FileMoveOutcome::failed(QString fileId, QString originalFileName, ErrorInfo error)
{
    FileMoveOutcome outcome;
    outcome.fileId = std::move(fileId);
    outcome.originalFileName = std::move(originalFileName);
    outcome.error = std::move(error);
    return outcome;
}

FileMoveOutcome FileMoveOutcome::skippedMove(QString fileId, QString originalFileName, QString reason)
{
    FileMoveOutcome outcome;
    outcome.fileId = std::move(fileId);
    outcome.originalFileName = std::move(originalFileName);
    outcome.skippedReason = std::move(reason);
    return outcome;
}

void ReceiptDraftController::reset()
{
    for (EditableText *field : {&merchant, &date, &amount, &items, &notes, &tax})
        field->clear();
    type.set(ReceiptType::expense);
    category.set(std::nullopt);
    trackQuantity.set(false);
    resetQuantityRows();
    sourceFileId.reset();
    // Cleared after the texts, so a listener that sets this mark while tax is being cleared cannot
    // leave it set.
    taxManuallyEdited = false;
    // Only the pointer is dropped; the deduction field it pointed to keeps its text.
    priceTarget = nullptr;
}

void ReceiptDraftController::dispose()
{
    for (EditableText *field : {&merchant, &date, &amount, &items, &notes, &tax})
        field->dispose();
    _quantityRows.dispose();
    type.dispose();
    category.dispose();
    trackQuantity.dispose();
}

int ReceiptDraftController::listenerCount() const
{
    int n = type.listenerCount() + category.listenerCount() + trackQuantity.listenerCount();
    for (const EditableText *field : {&merchant, &date, &amount, &items, &notes, &tax})
        n += field->listenerCount();
    return n;
}

} // namespace pq
