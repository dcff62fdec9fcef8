#pragma once
// The app's own channels to the desktop: calls that the platform answers (sharing a file,
// opening it elsewhere). A failed call throws; its caller reports a failed action.
#include <QCoro/QCoroTask>
#include <QString>

namespace pq {

class DiagnosticsChannel
{
public:
    virtual ~DiagnosticsChannel() = default;
    // "shareLog": offers the log file at path to the user; true when the platform took it.
    virtual QCoro::Task<bool> shareLog(QString path) = 0;
};

// On Linux the log is opened with the desktop's handler for text files (xdg-open).
class XdgDiagnosticsChannel final : public DiagnosticsChannel
{
public:
    QCoro::Task<bool> shareLog(QString path) override;
};

DiagnosticsChannel &diagnosticsChannel();
void setDiagnosticsChannel(DiagnosticsChannel *channel); // tests; nullptr restores the default

} // namespace pq
