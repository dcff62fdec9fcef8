/*
 * Puts plain text on the desktop clipboard and reads it back through Qt, which needs the
 * QGuiApplication to exist first.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pq {

namespace {
class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override
    {
        // Without a clipboard the text is dropped, and text() answers an empty string.
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    }
    QString text() const override
    {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }
};
} // namespace

Clipboard &systemClipboard()
{
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace pq
