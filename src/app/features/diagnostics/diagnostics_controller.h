#pragma once
// The diagnostics screen: the on-device log (newest line first) with Copy, "Download as .txt" and
// Clear; the consent to an automatic report after a crash; sending the log or a test error on
// demand; and clearing the OCR cache on this device and in Drive.
#include "ui/screen_controller.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pq {

class DiagnosticsReportingController;

class DiagnosticsController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString logView READ logView NOTIFY logChanged)
    Q_PROPERTY(bool logEmpty READ logEmpty NOTIFY logChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sendingReport READ sendingReport NOTIFY sendingReportChanged)
    Q_PROPERTY(bool sendingTestError READ sendingTestError NOTIFY sendingTestErrorChanged)
    Q_PROPERTY(bool clearingCache READ clearingCache NOTIFY clearingCacheChanged)
    Q_PROPERTY(bool reportingEnabled READ reportingEnabled NOTIFY reportingEnabledChanged)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString logExplanation READ logExplanation CONSTANT)

public:
    explicit DiagnosticsController(const ScreenContext &context, QObject *parent = nullptr);
    ~DiagnosticsController() override;

    // The log as read, oldest line first (what Copy puts on the clipboard).
    QString logText() const { return _logText; }
    // Newest line first, empty lines dropped.
    QString logView() const { return _logView; }
    bool logEmpty() const { return _logText.isEmpty(); }
    bool loading() const { return _loading; }
    bool sendingReport() const { return _sendingReport; }
    bool sendingTestError() const { return _sendingTestError; }
    bool clearingCache() const { return _clearingCache; }
    bool reportingEnabled() const { return _reportingEnabled; }
    QString consentText() const;
    QString logExplanation() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void copyLog();
    Q_INVOKABLE void downloadLog();
    Q_INVOKABLE void clearLog();
    Q_INVOKABLE void clearOcrCache();
    Q_INVOKABLE void sendReport();
    Q_INVOKABLE void sendTestError();
    Q_INVOKABLE void setReportingEnabled(bool enabled);

    static const QString emptyLogMessage;
    static const QString consentNotSavedMessage;

    // The log shown newest line first: split at line feeds, empty lines dropped, reversed.
    static QString newestFirst(const QString &text);
    // "OCR cache cleared." or "OCR cache cleared (3 cached receipts).".
    static QString cacheClearedMessage(int trashed);

signals:
    void logChanged();
    void loadingChanged();
    void sendingReportChanged();
    void sendingTestErrorChanged();
    void clearingCacheChanged();
    void reportingEnabledChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> runDownload();
    QCoro::Task<> runClearLog();
    QCoro::Task<> runClearCache();
    QCoro::Task<> runSendReport();
    QCoro::Task<> runSendTestError();
    void setFlag(bool &flag, bool value, void (DiagnosticsController::*signal)());

    std::shared_ptr<DiagnosticsReportingController> _consent;
    QString _logText;
    QString _logView;
    bool _loading = true;
    bool _sendingReport = false;
    bool _sendingTestError = false;
    bool _clearingCache = false;
    bool _reportingEnabled = false;
};

} // namespace pq
