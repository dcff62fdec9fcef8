#pragma once
// Sends the whole diagnostic log as one message event, and remembers whether the user allows
// an automatic report after a crash.
#include "platform/state/state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;
class ErrorReportingClient;

class DiagnosticReportService
{
public:
    DiagnosticReportService(DiagnosticLog &log, ErrorReportingClient &client);
    // True when the endpoint accepted the report; false for an empty log or any failure.
    QCoro::Task<bool> send(QString reason);

private:
    DiagnosticLog &_log;
    ErrorReportingClient &_client;
};

class DiagnosticsReportingPreferenceStore
{
public:
    virtual ~DiagnosticsReportingPreferenceStore() = default;
    // true, false, or nothing when the user never chose (or the file cannot be read).
    virtual QCoro::Task<std::optional<bool>> read() = 0;
    // False when the choice could not be stored.
    virtual QCoro::Task<bool> write(bool enabled) = 0;
    // The same answer without waiting, from stores that can give it so (a small local file);
    // nothing from the others, which are then read asynchronously.
    virtual std::optional<std::optional<bool>> readAtOnce() { return std::nullopt; }
};

class FileDiagnosticsReportingPreferenceStore final : public DiagnosticsReportingPreferenceStore
{
public:
    using DirectoryLocator = std::function<std::optional<QString>()>;
    explicit FileDiagnosticsReportingPreferenceStore(DirectoryLocator locateDirectory);
    QCoro::Task<std::optional<bool>> read() override;
    QCoro::Task<bool> write(bool enabled) override;
    std::optional<std::optional<bool>> readAtOnce() override;

private:
    std::optional<bool> readFile();
    DirectoryLocator _locateDirectory;
};

DiagnosticsReportingPreferenceStore &diagnosticsReportingPreferenceStore();

// Whether the user allows an automatic report after a crash: the stored choice (false when
// none), read when the notifier is built if the store can answer at once (the app builds it
// before its first screen), else false at once and the stored choice once it has been read;
// setEnabled changes it and stores it.
class DiagnosticsReportingController : public Notifier<bool>
{
public:
    explicit DiagnosticsReportingController(
        DiagnosticsReportingPreferenceStore &store = diagnosticsReportingPreferenceStore());
    bool build(Ref &ref) override;
    // The state changes at once; answers false when the store could not keep it.
    QCoro::Task<bool> setEnabled(bool enabled);

private:
    static QCoro::Task<> loadStored(DiagnosticsReportingController *self, std::weak_ptr<int> alive,
                                    DiagnosticsReportingPreferenceStore *store);

    DiagnosticsReportingPreferenceStore &_store;
    bool _userChose = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

inline const NotifierProvider<DiagnosticsReportingController> diagnosticsReportingEnabledProvider{
    "diagnosticsReportingEnabledProvider", {}};

} // namespace pq
