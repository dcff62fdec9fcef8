/*
 * Passes scan and file requests to a replaceable platform object and turns its loosely typed
 * QVariant answers into typed results. The platform is made at first use and kept in one
 * process-wide slot, which tests can overwrite. An answer that is not valid means "no result" for
 * a scan but an exception for a file read.
 */
#include "services/printing/wifi_scanner_service.h"

#include "base/exceptions.h"
#include "services/diagnostics/diagnostic_log.h"

namespace pq {

namespace {

// Returned by reference so that platform can fill the slot and setPlatformForTesting can replace
// it. After a reset to null, the next call to platform builds the Linux one again.
std::shared_ptr<WifiScannerPlatform> &currentPlatform()
{
    static std::shared_ptr<WifiScannerPlatform> platform;
    return platform;
}

QStringList textItems(const QVariant &list)
{
    QStringList texts;
    // Items that are not strings are left out without an error, so the result can be shorter than
    // the list received.
    for (const QVariant &item : list.toList())
        if (item.typeId() == QMetaType::QString)
            texts.append(item.toString());
    return texts;
}

} // namespace

const QStringList &ScannerColorScheme::roleNames()
{
    static const QStringList names = {
        "primary", "onPrimary", "primaryContainer", "onPrimaryContainer", "secondary", "onSecondary",
        "secondaryContainer", "onSecondaryContainer", "surface", "onSurface", "surfaceContainerHighest",
        "onSurfaceVariant", "surfaceContainerLowest", "surfaceContainerLow", "surfaceContainer", "surfaceContainerHigh",
        "outlineVariant", "outline", "error", "onError",
    };
    return names;
}

WifiScannerPlatform &WifiScannerService::platform()
{
    std::shared_ptr<WifiScannerPlatform> &platform = currentPlatform();
    if (!platform)
        platform = std::make_shared<LinuxWifiScannerPlatform>();
    return *platform;
}

void WifiScannerService::setPlatformForTesting(std::shared_ptr<WifiScannerPlatform> platform)
{
    currentPlatform() = std::move(platform);
}

bool WifiScannerService::isSupported()
{
    return platform().isSupported();
}

QCoro::Task<std::optional<QStringList>> WifiScannerService::scanReceipts(ScannerColorScheme scheme, DiagnosticLog &log)
{
    // This reference does not keep the platform alive, so the platform must not be replaced while
    // a scan or a file read is suspended.
    WifiScannerPlatform &session = platform();
    if (!session.isSupported())
        co_return std::nullopt;
    QVariantMap arguments;
    // Going through the fixed list means every role is sent. One the scheme lacks goes out as
    // opaque black, the value of a default QColor; for a role given twice the last wins, and
    // unknown names are ignored.
    for (const QString &role : ScannerColorScheme::roleNames()) {
        QColor color;
        for (const auto &[name, value] : scheme.roles)
            if (name == role)
                color = value;
        // Widened because opaque colours do not fit a signed 32-bit number: opaque red is
        // 0xFFFF0000, or 4294901760.
        arguments.insert(role, qint64(color.rgba())); // ARGB, alpha in the top byte
    }
    arguments.insert(QStringLiteral("isDark"), scheme.isDark);
    QString method = QStringLiteral("scanReceipts");
    const QVariant answer = co_await session.invoke(method, arguments);
    if (!answer.isValid())
        co_return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QStringList lines = textItems(map.value(QStringLiteral("diagnosticLines")));
    if (!lines.isEmpty())
        log.log(QStringLiteral("WiFi Scanner session:\n") + lines.join(QLatin1Char('\n')));
    // No "paths" entry gives nothing, while an empty list gives an empty list, so callers can tell
    // the two apart. Diagnostic lines are logged in both cases.
    if (!map.contains(QStringLiteral("paths")))
        co_return std::nullopt;
    co_return textItems(map.value(QStringLiteral("paths")));
}

QCoro::Task<QByteArray> WifiScannerService::readFile(QString path)
{
    WifiScannerPlatform &session = platform();
    // Named arguments: g++ 12 mishandles braced temporaries given to a coroutine.
    QString method = QStringLiteral("readFile");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    const QVariant answer = co_await session.invoke(method, arguments);
    // Only an invalid answer throws; a valid but empty one is returned as an empty array.
    if (!answer.isValid())
        throw StateError(UserWords(u"Could not read the scanned file."), path);
    co_return answer.toByteArray();
}

} // namespace pq
