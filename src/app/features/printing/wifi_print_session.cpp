/*
 * Opens the WiFi print screen with a new controller, waits until the router's future reports it
 * closed, and turns the closing value into the caller's answer.
 */
#include "features/printing/wifi_print_session.h"

#include "features/printing/wifi_print_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QCoro/QCoroFuture>

namespace pq {

namespace {

class IoWifiPrintSession final : public WifiPrintSession
{
public:
    QCoro::Task<std::optional<bool>> printDocument(ScreenContext context, QByteArray pdf, QString jobName) override
    {
        QFuture<QVariant> closed = openWifiPrintScreen(context, std::move(pdf), std::move(jobName));
        const QVariant result = co_await closed;
        // The type is checked too, because QVariant::toBool() also turns nonzero numbers and most
        // texts into true. Every other way of closing gives an empty answer, never false.
        if (result.typeId() == QMetaType::Bool && result.toBool())
            co_return true;
        co_return std::nullopt;
    }
};

} // namespace

std::unique_ptr<WifiPrintSession> buildWifiPrintSession()
{
    return std::make_unique<IoWifiPrintSession>();
}

WifiPrintSession &wifiPrintSession()
{
    // A function-local static is initialised once, even with several threads calling.
    static const std::unique_ptr<WifiPrintSession> session = buildWifiPrintSession();
    return *session;
}

QFuture<QVariant> openWifiPrintScreen(const ScreenContext &context, QByteArray pdf, QString jobName)
{
    // The printer search begins in this constructor, before the screen is pushed.
    auto *controller = new WifiPrintController(context, std::move(pdf), std::move(jobName));
    return context.router.push(QStringLiteral("WifiPrintScreen"),
                               screenComponent(QStringLiteral("features/printing/WifiPrintScreen.qml")), controller);
}

} // namespace pq
