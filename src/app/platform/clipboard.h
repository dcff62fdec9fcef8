#pragma once
// The system clipboard, plain text only. Screens take a Clipboard& so tests can read back what
// was copied without touching the desktop's clipboard.
#include <QString>

namespace pq {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

// The desktop clipboard of the running application.
Clipboard &systemClipboard();

// Keeps the text in memory (tests, and runs without a clipboard).
class MemoryClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override { _text = text; }
    QString text() const override { return _text; }

private:
    QString _text;
};

} // namespace pq
