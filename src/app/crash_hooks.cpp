/*
 * Collects crashes from Qt's message handler, the QML engine's warnings signal and the
 * uncaught-error handler, and passes them to one CrashReporter. The reporter logs first, then
 * starts a detached task that reads the user's consent, applies the limits on repeats and spacing,
 * and sends a report. The hooks keep a plain pointer or reference to the reporter, so it must
 * outlive them.
 */
#include "crash_hooks.h"

#include "base/error_info.h"
#include "base/run_detached.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>

#include <cstdio>

namespace pq {

CrashReporter::CrashReporter(DiagnosticLog &log, DiagnosticsReportingPreferenceStore &consent,
                             DiagnosticReportService &reports, Clock &clock, std::function<void()> flushLog)
    : _log(log), _consent(consent), _reports(reports), _clock(clock), _flushLog(std::move(flushLog))
{
}

// The text alone, without the stack, identifies the crash when repeats are filtered.
void CrashReporter::toolkitError(const QString &text, const QString &stack)
{
    _log.log(QStringLiteral("CRASH (Qt Quick): ") + text + QLatin1Char('\n') + stack);
    maybeAutoSendDiagnostics(text);
}

void CrashReporter::toolkitWarning(const QString &text)
{
    _log.log(QStringLiteral("Qt Quick: warning: ") + text);
}

bool CrashReporter::uncaughtError(std::exception_ptr error)
{
    const ErrorInfo info = ErrorInfo::from(error);
    _log.log(QStringLiteral("CRASH (uncaught): ") + info.rawText + QLatin1Char('\n') + info.stackTrace);
    maybeAutoSendDiagnostics(info.typeName + QLatin1Char(':') + info.rawText);
    return false;
}

namespace {
// Limits are checked through admit() only after consent is known, so a crash without consent uses
// up neither its one report nor the waiting time.
QCoro::Task<> autoSend(CrashReporter *reporter, DiagnosticsReportingPreferenceStore *consent,
                       std::function<bool()> admit, std::function<void()> flushLog,
                       DiagnosticReportService *reports)
{
    std::optional<bool> allowed;
    try {
        allowed = co_await consent->read();
    } catch (...) {
        // A failed read counts as no consent, as does a preference that was not set.
        allowed.reset();
    }
    if (allowed != true || !admit())
        co_return;
    // Runs before send(), so the lines just logged for this crash have been flushed when the
    // report starts.
    if (flushLog)
        flushLog();
    co_await reports->send(QStringLiteral("crash"));
}
} // namespace

void CrashReporter::maybeAutoSendDiagnostics(QString crashText)
{
    // Runs after the consent read, so of two crashes waiting together the first admitted one
    // blocks the other. With a report at minute 0, a different crash at minute 4 is refused but
    // not remembered; the same crash at minute 10 is admitted, since the gap is no longer below
    // the minimum.
    auto admit = [this, crashText] {
        if (_reportedCrashes.contains(crashText))
            return false;
        const milliseconds now = _clock.monotonic();
        if (_lastReportAt && now - *_lastReportAt < minimumReportSpacing)
            return false;
        _reportedCrashes.insert(crashText);
        _lastReportAt = now;
        ++_reportsStarted;
        return true;
    };
    runDetached(autoSend(this, &_consent, std::move(admit), _flushLog, &_reports));
}

namespace {
CrashReporter *g_reporter = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The message is passed on before anything is logged, so installing the hook does not silence
    // the earlier output.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_reporter) {
        QString where;
        if (context.file)
            where = QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file), QString::number(context.line));
        g_reporter->toolkitError(message, where.isEmpty() ? QString() : where + QLatin1Char('\n'));
        // Qt ends the process once a fatal message has been handled, so the log is flushed here
        // rather than left to the detached task.
        if (type == QtFatalMsg)
            flushDiagnosticLog();
    }
}
} // namespace

void installCrashHooks(CrashReporter &reporter)
{
    g_reporter = &reporter;
    setUncaughtErrorHandler([&reporter](std::exception_ptr error) { return reporter.uncaughtError(error); });
    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    // On a second install the returned handler is messageHandler itself; storing it would make the
    // handler call itself without end.
    if (previous != messageHandler) // installed again (tests): keep the handler it replaced first
        g_previousHandler = previous;
}

bool isToolkitCrash(QtMsgType type, const QString &description)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        return true;
    // The engine reports a script's uncaught exception with the error's name first: the built-in
    // error types all end in "Error" (a plain `throw new Error(…)` included).
    static const QRegularExpression scriptError(QStringLiteral("^[A-Za-z]*Error(:|$)"));
    // "RangeError: bad" and a bare "Error" match; "Errors found" and "File Error: x" do not.
    return scriptError.match(description).hasMatch();
}

void attachToolkitErrorHook(QQmlEngine &engine, CrashReporter &reporter)
{
    // The engine would print its warnings through qWarning; we print and log them ourselves.
    engine.setOutputWarningsToStandardError(false);
    // The engine is the context object, so the connection ends with it.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&reporter](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
            if (!isToolkitCrash(error.messageType(), error.description())) {
                reporter.toolkitWarning(error.toString());
                continue;
            }
            const QString stack = error.url().isValid()
                                      ? QStringLiteral("at %1:%2:%3\n")
                                            .arg(error.url().toString(), QString::number(error.line()),
                                                 QString::number(error.column()))
                                      : QString();
            // The position goes into the stack and not the text, so the same description raised at
            // two places counts as one crash for reporting.
            reporter.toolkitError(error.description(), stack);
        }
    });
}

} // namespace pq
