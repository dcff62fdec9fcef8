#pragma once
// The one entry to printing straight to a network printer: opens "Print Directly Over WiFi"
// over the current screen with a finished PDF and its job name, and answers true once a printer
// accepted the job, nothing when the user left without that.
#include "ui/screen_controller.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace pq {

class WifiPrintSession
{
public:
    virtual ~WifiPrintSession() = default;
    // jobName ends in ".pdf" ("Invoice 12.pdf").
    virtual QCoro::Task<std::optional<bool>> printDocument(ScreenContext context, QByteArray pdf, QString jobName) = 0;
};

std::unique_ptr<WifiPrintSession> buildWifiPrintSession();
// The process-wide session, made at first use.
WifiPrintSession &wifiPrintSession();

// Pushes the print screen for the PDF; the future answers true after an accepted job.
QFuture<QVariant> openWifiPrintScreen(const ScreenContext &context, QByteArray pdf, QString jobName);

} // namespace pq
