#pragma once
// The editable draft of one receipt, shared by the host screen and the entry form. This holds
// what the OCR runner reads and fills: the text fields and the receipt's file id.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pq {

// A text-field value that tells its listeners about every change.
class EditableText
{
public:
    using Listener = std::function<void(const QString &)>;

    const QString &text() const { return _text; }
    void setText(const QString &text)
    {
        _text = text;
        for (const auto &listener : _listeners)
            listener(_text);
    }
    void clear() { setText(QString()); }
    // Empty means length 0: a field holding only spaces is not empty.
    bool isEmpty() const { return _text.isEmpty(); }
    void addListener(Listener listener) { _listeners.push_back(std::move(listener)); }
    void dispose() { _listeners.clear(); }

private:
    QString _text;
    std::vector<Listener> _listeners;
};

class ReceiptDraftController
{
public:
    EditableText merchant;
    EditableText date;   // as typed, in the region's date format
    EditableText amount; // total before deductions
    EditableText items;
    EditableText notes;
    EditableText tax;
    std::optional<QString> sourceFileId; // Drive id of the receipt file
    bool taxManuallyEdited = false;

    // Clears the texts and the file id; called before the draft is pointed at another file.
    void reset()
    {
        for (EditableText *field : {&merchant, &date, &amount, &items, &notes, &tax})
            field->clear();
        sourceFileId.reset();
        taxManuallyEdited = false;
    }
    // Releases the listeners; called once when the draft is no longer used.
    void dispose()
    {
        for (EditableText *field : {&merchant, &date, &amount, &items, &notes, &tax})
            field->dispose();
    }
};

} // namespace pq
