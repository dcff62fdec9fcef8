#pragma once
// The receipt-assistant switch (on by default). While it is off the entry form offers no
// merchant or item-category defaults, infers no category from items, asks the assistant
// nothing and learns nothing on save. Readers take its value at the moment of use.
//
// The user's choice is kept in a small local file that the switch reads when it is first
// built (the app builds it before its first screen), so an assistant turned off never runs
// for the first moments of a later start.
#include "platform/state/state.h"

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class ReceiptAssistantPreferenceStore
{
public:
    virtual ~ReceiptAssistantPreferenceStore() = default;
    // true or false as stored; nothing when no choice is stored or it cannot be read.
    virtual std::optional<bool> read() = 0;
    // Errors are ignored: the switch then keeps its value for this run only.
    virtual void write(bool enabled) = 0;
};

// "receipt_assistant_preference.txt" in the application documents folder, holding "true" or
// "false": on exactly when its trimmed text is "true"; a missing, blank or unreadable file
// stores nothing.
class FileReceiptAssistantPreferenceStore final : public ReceiptAssistantPreferenceStore
{
public:
    using DirectoryLocator = std::function<std::optional<QString>()>;
    explicit FileReceiptAssistantPreferenceStore(DirectoryLocator locateDirectory);
    std::optional<bool> read() override;
    void write(bool enabled) override;

    static const QString fileName;

private:
    DirectoryLocator _locateDirectory;
};

// Keeps the choice for the run only (tests and scopes that must not touch the user's file).
class MemoryReceiptAssistantPreferenceStore final : public ReceiptAssistantPreferenceStore
{
public:
    std::optional<bool> stored;
    std::optional<bool> read() override { return stored; }
    void write(bool enabled) override { stored = enabled; }
};

// The process's file store.
std::shared_ptr<ReceiptAssistantPreferenceStore> buildReceiptAssistantPreferenceStore(Ref &ref);
inline const Provider<std::shared_ptr<ReceiptAssistantPreferenceStore>> receiptAssistantPreferenceStoreProvider{
    "receiptAssistantPreferenceStoreProvider", {}, buildReceiptAssistantPreferenceStore};

class ReceiptAssistantSwitch : public Notifier<bool>
{
public:
    bool build(Ref &ref) override;
    // Takes effect at once, then is stored.
    void setEnabled(bool enabled);

private:
    std::shared_ptr<ReceiptAssistantPreferenceStore> _store;
};
inline const NotifierProvider<ReceiptAssistantSwitch> receiptAssistantEnabledProvider{
    "receiptAssistantEnabledProvider", {&receiptAssistantPreferenceStoreProvider}};

} // namespace pq
