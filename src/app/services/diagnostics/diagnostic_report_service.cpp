/*
 * Sends the diagnostic log as a report and keeps the user's yes-or-no choice on automatic crash
 * reports in a small text file. The controller publishes that choice as its state: it takes the
 * stored value during build when the store answers at once, and otherwise starts with false and
 * loads the value on a later event-loop turn. A choice made through setEnabled wins over a load
 * still in progress.
 */
#include "services/diagnostics/diagnostic_report_service.h"

#include "base/private_file.h"
#include "base/run_detached.h"
#include "platform/error_reporting_client.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QFile>
#include <QTimer>

namespace pq {

DiagnosticReportService::DiagnosticReportService(DiagnosticLog &log, ErrorReportingClient &client)
    : _log(log), _client(client)
{
}

QCoro::Task<bool> DiagnosticReportService::send(QString reason)
{
    try {
        const QString text = co_await _log.readAll();
        // readAll also yields empty text when the file cannot be read, so that case ends here too,
        // before any request is made.
        if (text.trimmed().isEmpty())
            co_return false;
        // Only the exact word "crash" selects the first title; every other reason, an empty one
        // included, is reported as manual.
        const QString message = reason == QLatin1String("crash")
                                    ? QStringLiteral("Diagnostic report (after a crash)")
                                    : QStringLiteral("Diagnostic report (manual)");
        // A named argument of the exact parameter type: g++ 12 destroys a converted temporary
        // coroutine argument twice.
        std::optional<ErrorReportingAttachment> attachment(ErrorReportingAttachment{
            QStringLiteral("diagnostic_log.txt"), QStringLiteral("text/plain"), text.toUtf8()});
        const bool sent = co_await _client.captureMessage(message, std::move(attachment));
        co_return sent;
    } catch (...) {
        co_return false;
    }
}

FileDiagnosticsReportingPreferenceStore::FileDiagnosticsReportingPreferenceStore(DirectoryLocator locateDirectory)
    : _locateDirectory(std::move(locateDirectory))
{
}

namespace {
// Starts with a slash because it is appended directly to the directory path.
const QString consentFileName = QStringLiteral("/diagnostics_reporting_preference.txt");
}

std::optional<bool> FileDiagnosticsReportingPreferenceStore::readFile()
{
    const auto dir = _locateDirectory();
    if (!dir)
        return std::nullopt;
    QFile file(*dir + consentFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray raw = file.readAll();
    // readAll returns whatever it got before an error, so a partial read must not pass for a
    // choice.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString text = QString::fromUtf8(raw).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Any other non-empty text means no: "true" with a line break after it is trimmed and gives
    // true, while "TRUE" or "1" gives false.
    return text == QLatin1String("true");
}

QCoro::Task<std::optional<bool>> FileDiagnosticsReportingPreferenceStore::read()
{
    co_return readFile();
}

std::optional<std::optional<bool>> FileDiagnosticsReportingPreferenceStore::readAtOnce()
{
    // The outer optional is always filled here, even around an empty inner one. To build that
    // means "answered, never chosen", so it returns false and schedules no second read.
    return readFile();
}

QCoro::Task<bool> FileDiagnosticsReportingPreferenceStore::write(bool enabled)
{
    const auto dir = _locateDirectory();
    if (!dir)
        co_return false;
    co_return writePrivateFile(*dir + consentFileName, enabled ? "true" : "false");
}

DiagnosticsReportingPreferenceStore &diagnosticsReportingPreferenceStore()
{
    static FileDiagnosticsReportingPreferenceStore store(applicationDocumentsDirectory);
    return store;
}

DiagnosticsReportingController::DiagnosticsReportingController(DiagnosticsReportingPreferenceStore &store)
    : _store(store)
{
}

bool DiagnosticsReportingController::build(Ref &)
{
    if (const std::optional<std::optional<bool>> stored = _store.readAtOnce())
        return stored->value_or(false);
    // Read after this build has published its initial false: a state set during the build
    // itself would be overwritten by it.
    QTimer::singleShot(0, [self = this, alive = std::weak_ptr<int>(_alive), store = &_store] {
        if (!alive.expired())
            runDetached(loadStored(self, alive, store));
    });
    return false;
}

// Static, with everything passed in, because the coroutine can outlast the controller: self may be
// used only after alive has been checked.
QCoro::Task<> DiagnosticsReportingController::loadStored(DiagnosticsReportingController *self,
                                                         std::weak_ptr<int> alive,
                                                         DiagnosticsReportingPreferenceStore *store)
{
    const std::optional<bool> stored = co_await store->read();
    // The notifier may be gone, or the user may have chosen while the file was being read.
    if (alive.expired() || self->_userChose || !stored)
        co_return;
    self->setState(*stored);
}

QCoro::Task<bool> DiagnosticsReportingController::setEnabled(bool enabled)
{
    // Set before the write is awaited, so a loadStored that resumes meanwhile sees it and drops
    // the older value.
    _userChose = true;
    setState(enabled);
    const bool stored = co_await _store.write(enabled);
    co_return stored;
}

} // namespace pq
