/*
 * Opens the log file through xdg-open and holds the process-wide channel, which can be swapped.
 */
#include "platform/message_channels.h"

#include <QProcess>
#include <QStandardPaths>

namespace pq {

QCoro::Task<bool> XdgDiagnosticsChannel::shareLog(QString path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        co_return false;
    // True means xdg-open was launched, not that a viewer opened.
    co_return QProcess::startDetached(program, {path});
}

namespace {
DiagnosticsChannel *&overrideSlot()
{
    static DiagnosticsChannel *channel = nullptr;
    return channel;
}
} // namespace

DiagnosticsChannel &diagnosticsChannel()
{
    static XdgDiagnosticsChannel channel;
    return overrideSlot() ? *overrideSlot() : channel;
}

void setDiagnosticsChannel(DiagnosticsChannel *channel)
{
    // Not owned: the channel must outlive its use here.
    overrideSlot() = channel;
}

} // namespace pq
