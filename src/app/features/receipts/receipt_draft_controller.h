#pragma once
// The editable draft of one receipt, owned by the host screen (processing or re-edit) and
// shared with the entry form over it. The host fills it from OCR candidates or a stored row;
// the form validates, computes and saves it. The form never disposes it: the processing
// screen keeps one draft while it makes a new form for every inbox file, so every form must
// take its listeners off again.
#include "base/error_info.h"
#include "core/receipt_entry.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pq {

using ListenerId = quint64;

// Listeners with ids, called on a copy so a listener may remove itself (or others).
template<typename... Args>
class ListenerList
{
public:
    using Listener = std::function<void(Args...)>;

    ListenerId add(Listener listener)
    {
        const ListenerId id = ++_nextId;
        _listeners.emplace(id, std::move(listener));
        return id;
    }
    void remove(ListenerId id) { _listeners.erase(id); }
    void clear() { _listeners.clear(); }
    int count() const { return int(_listeners.size()); }
    void notify(Args... args) const
    {
        const auto copy = _listeners;
        for (const auto &[id, listener] : copy) {
            if (_listeners.count(id))
                listener(args...);
        }
    }

private:
    std::map<ListenerId, Listener> _listeners;
    ListenerId _nextId = 0;
};

// A text-field value that tells its listeners about every change of its text.
class EditableText
{
public:
    using Listener = std::function<void(const QString &)>;

    const QString &text() const { return _text; }
    void setText(const QString &text)
    {
        if (text == _text)
            return;
        _text = text;
        _listeners.notify(_text);
    }
    void clear() { setText(QString()); }
    // Empty means length 0: a field holding only spaces is not empty.
    bool isEmpty() const { return _text.isEmpty(); }
    // Blank means empty after trimming.
    bool isBlank() const { return _text.trimmed().isEmpty(); }
    ListenerId addListener(Listener listener) { return _listeners.add(std::move(listener)); }
    void removeListener(ListenerId id) { _listeners.remove(id); }
    int listenerCount() const { return _listeners.count(); }
    void dispose() { _listeners.clear(); }

private:
    QString _text;
    ListenerList<const QString &> _listeners;
};

// A value that tells its listeners only when it is set to a different value.
template<typename T>
class Observable
{
public:
    using Listener = std::function<void(const T &)>;

    explicit Observable(T initial = T()) : _value(std::move(initial)) {}
    const T &value() const { return _value; }
    void set(T value)
    {
        if (value == _value)
            return;
        _value = std::move(value);
        _listeners.notify(_value);
    }
    ListenerId addListener(Listener listener) { return _listeners.add(std::move(listener)); }
    void removeListener(ListenerId id) { _listeners.remove(id); }
    int listenerCount() const { return _listeners.count(); }
    void dispose() { _listeners.clear(); }

private:
    T _value;
    ListenerList<const T &> _listeners;
};

// One quantity line: "6" "Bales". The id keys the row on screen and is never reused.
struct QuantityRowDraft
{
    explicit QuantityRowDraft(int rowId) : id(rowId) {}

    const int id;
    EditableText quantity;
    EditableText unit;
    bool customUnit = false; // "Custom..." chosen: a free field edits the unit

    // Both parts non-blank after trimming.
    bool isFilled() const { return !quantity.isBlank() && !unit.isBlank(); }
    void dispose()
    {
        quantity.dispose();
        unit.dispose();
    }
};
using QuantityRowPtr = std::shared_ptr<QuantityRowDraft>;

// A list of quantity rows that is never empty and never reuses an id.
class QuantityRows
{
public:
    // Starts with one row of id 0; the next id is 1.
    QuantityRows();

    const std::vector<QuantityRowPtr> &rows() const { return _rows; }
    int nextRowId() const { return _nextRowId; }
    QuantityRowPtr add();
    // Only while more than one row is left; false otherwise.
    bool remove(const QuantityRowPtr &row);
    // Disposes every row and starts again with one new row of the next id.
    void reset();
    void dispose();

private:
    std::vector<QuantityRowPtr> _rows;
    int _nextRowId = 1;
};

// The host's answer to filing a saved receipt. moved is true only when the file reached its
// place. A host with nothing to move (no file, already elsewhere) answers skipped with the
// reason: the row is saved but the file is not known to be filed, so the form warns and the
// host flags the file rather than the form reporting it as moved.
struct FileMoveOutcome
{
    bool moved = false;
    QString fileId;
    QString originalFileName;       // "" when unknown
    std::optional<ErrorInfo> error; // the last error, with its stack trace
    std::optional<QString> skippedReason;

    bool skipped() const { return skippedReason.has_value(); }

    static FileMoveOutcome movedFile(QString fileId, QString originalFileName);
    static FileMoveOutcome failed(QString fileId, QString originalFileName, ErrorInfo error);
    static FileMoveOutcome skippedMove(QString fileId, QString originalFileName, QString reason);
};

class ReceiptDraftController
{
public:
    ReceiptDraftController() = default;
    ReceiptDraftController(const ReceiptDraftController &) = delete;
    ReceiptDraftController &operator=(const ReceiptDraftController &) = delete;

    EditableText merchant;
    EditableText date;   // as typed, in the region's date format
    EditableText amount; // total before deductions
    EditableText items;  // "Bread, Milk, " when written by the form
    EditableText notes;
    EditableText tax;    // computed values are written with two decimals
    Observable<ReceiptType> type{ReceiptType::expense};
    Observable<std::optional<QString>> category;
    Observable<bool> trackQuantity{false};
    // The deduction amount field that has the keyboard focus; a price tapped on the receipt
    // image goes there instead of into amount. Set and cleared by the form.
    EditableText *priceTarget = nullptr;
    std::optional<QString> sourceFileId; // Drive id of the receipt file
    bool taxManuallyEdited = false;

    const std::vector<QuantityRowPtr> &quantityRows() const { return _quantityRows.rows(); }
    int nextQuantityRowId() const { return _quantityRows.nextRowId(); }
    QuantityRowPtr addQuantityRow() { return _quantityRows.add(); }
    // With a single row nothing happens.
    void removeQuantityRow(const QuantityRowPtr &row) { _quantityRows.remove(row); }
    void resetQuantityRows() { _quantityRows.reset(); }

    // Where a tapped price goes: the focused deduction field, else the amount.
    EditableText &priceDestination() { return priceTarget ? *priceTarget : amount; }

    // The initial state again, in the order the form relies on: texts, then the observables,
    // then the quantity rows (with a new id), then the file id, the tax mark and the target.
    void reset();
    // Only the host calls it, once, when its screen goes.
    void dispose();

    // Listeners on the six texts and three observables (a form that has gone leaves none).
    int listenerCount() const;

private:
    QuantityRows _quantityRows;
};

} // namespace pq
