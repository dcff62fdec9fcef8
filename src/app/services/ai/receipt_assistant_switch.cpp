/*
 * Keeps the on/off choice for the receipt assistant in a small text file and publishes it as
 * notifier state. build() fetches the store and reads the starting value; setEnabled() changes the
 * state and writes through that same store.
 */
#include "services/ai/receipt_assistant_switch.h"

#include "base/private_file.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QFile>

namespace pq {

const QString FileReceiptAssistantPreferenceStore::fileName = QStringLiteral("receipt_assistant_preference.txt");

FileReceiptAssistantPreferenceStore::FileReceiptAssistantPreferenceStore(DirectoryLocator locateDirectory)
    : _locateDirectory(std::move(locateDirectory))
{
}

std::optional<bool> FileReceiptAssistantPreferenceStore::read()
{
    // The folder is looked up anew on each read and write. Without one, a read reports no choice
    // and a write does nothing.
    const std::optional<QString> dir = _locateDirectory();
    if (!dir)
        return std::nullopt;
    QFile file(*dir + QLatin1Char('/') + fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString text = QString::fromUtf8(raw).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Any other text that is not blank counts as off, "True" included, since the comparison is
    // case-sensitive.
    return text == QLatin1String("true");
}

void FileReceiptAssistantPreferenceStore::write(bool enabled)
{
    const std::optional<QString> dir = _locateDirectory();
    if (!dir)
        return;
    writePrivateFile(*dir + QLatin1Char('/') + fileName, enabled ? "true" : "false");
}

std::shared_ptr<ReceiptAssistantPreferenceStore> buildReceiptAssistantPreferenceStore(Ref &)
{
    return std::make_shared<FileReceiptAssistantPreferenceStore>(applicationDocumentsDirectory);
}

bool ReceiptAssistantSwitch::build(Ref &ref)
{
    // Kept for setEnabled(), which has no Ref to fetch it with. If the store has no choice, the
    // switch starts on.
    _store = ref.watch(receiptAssistantPreferenceStoreProvider);
    // A few bytes on the local disk: read at once rather than after the first screen shows.
    return _store->read().value_or(true);
}

void ReceiptAssistantSwitch::setEnabled(bool enabled)
{
    setState(enabled);
    // The store is null until build() has run; a change made before that is not written.
    if (_store)
        _store->write(enabled);
}

} // namespace pq
