#pragma once
// The channel "com.plumquill.app/wifi_scanner" to a native document-scanner component, and the
// platform's say on whether that component exists. Neither exists on Linux: the platform
// reports itself unsupported and the channel has no handler (a call fails).
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace pq {

class WifiScannerPlatform
{
public:
    virtual ~WifiScannerPlatform() = default;
    virtual bool isSupported() const = 0;
    // One method call; an invalid QVariant is an absent answer. Throws when nothing handles it.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) = 0;
};

class LinuxWifiScannerPlatform final : public WifiScannerPlatform
{
public:
    bool isSupported() const override { return false; }
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) override;
};

inline constexpr const char *wifiScannerChannelName = "com.plumquill.app/wifi_scanner";

} // namespace pq
