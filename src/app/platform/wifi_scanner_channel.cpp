/*
 * Fails each scanner call on Linux; the unreached co_return makes invoke a coroutine, so awaiting
 * it throws.
 */
#include "platform/wifi_scanner_channel.h"

#include "base/exceptions.h"

namespace pq {

QCoro::Task<QVariant> LinuxWifiScannerPlatform::invoke(QString method, QVariantMap)
{
    throw StateError(UserWords(u"No implementation found for method %1 on channel %2")
                         .arg(method, QString::fromLatin1(wifiScannerChannelName)));
    co_return QVariant();
}

} // namespace pq
