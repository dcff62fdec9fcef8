#pragma once
// The bridge to a native scanner component that scans receipts from a network scanner and hands
// back image files. On Linux there is none: isSupported is false and nothing is ever sent.
#include "platform/wifi_scanner_channel.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

// The current theme's colours the scanner component dresses itself in.
struct ScannerColorScheme
{
    QList<std::pair<QString, QColor>> roles; // by role name ("primary", "onPrimary", ...)
    bool isDark = false;

    // The 20 roles, in the order they are sent.
    static const QStringList &roleNames();
};

class WifiScannerService
{
public:
    static bool isSupported();
    // The paths of the scanned files, or nothing (unsupported, or the component answered
    // nothing / no "paths").
    static QCoro::Task<std::optional<QStringList>> scanReceipts(ScannerColorScheme scheme, DiagnosticLog &log);
    // The bytes of one scanned file; only for paths scanReceipts returned.
    static QCoro::Task<QByteArray> readFile(QString path);

    // Tests install a platform of their own; nullptr restores the built-in one.
    static void setPlatformForTesting(std::shared_ptr<WifiScannerPlatform> platform);

private:
    static WifiScannerPlatform &platform();
};

} // namespace pq
