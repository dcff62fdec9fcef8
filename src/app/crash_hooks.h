#pragma once
// The two crash hooks of the start-up: errors the toolkit reports (Qt's critical and fatal
// messages, script errors nothing caught in QML) and errors nothing else caught (detached tasks,
// exceptions escaping event handlers). Each logs a "CRASH" entry with its stack and may start an
// automatic report when the user opted in. The toolkit's warnings (a binding loop, a value QML
// could not assign) are no crash: they are logged as warnings and never reported.
#include "base/clock.h"

#include <QSet>
#include <QtGlobal>
#include <QString>

#include <exception>
#include <optional>

class QQmlEngine;

namespace pq {

class DiagnosticLog;
class DiagnosticsReportingPreferenceStore;
class DiagnosticReportService;

class CrashReporter
{
public:
    static constexpr milliseconds minimumReportSpacing = std::chrono::minutes(10);

    CrashReporter(DiagnosticLog &log, DiagnosticsReportingPreferenceStore &consent,
                  DiagnosticReportService &reports, Clock &clock, std::function<void()> flushLog);

    // "CRASH (Qt Quick): <text>\n<stack>"
    void toolkitError(const QString &text, const QString &stack);
    // "Qt Quick: warning: <text>" (with where it was raised); no report.
    void toolkitWarning(const QString &text);
    // "CRASH (uncaught): <text>\n<stack>"; always answers false (not handled).
    bool uncaughtError(std::exception_ptr error);

    int reportsStarted() const { return _reportsStarted; }

private:
    void maybeAutoSendDiagnostics(QString crashText);

    DiagnosticLog &_log;
    DiagnosticsReportingPreferenceStore &_consent;
    DiagnosticReportService &_reports;
    Clock &_clock;
    std::function<void()> _flushLog;
    // An identical crash is reported once per run, and automatic reports are spaced out, so a
    // crash loop cannot flood the reporting service. Log lines are never throttled.
    QSet<QString> _reportedCrashes;
    std::optional<milliseconds> _lastReportAt;
    int _reportsStarted = 0;
};

// Routes uncaught errors and Qt's critical and fatal messages to the reporter.
void installCrashHooks(CrashReporter &reporter);
// Routes the engine's messages to the reporter (and still prints them to stderr): uncaught
// script errors and critical messages as crashes, the rest as warnings.
void attachToolkitErrorHook(QQmlEngine &engine, CrashReporter &reporter);
// Whether a QML engine message is a crash: an error a script threw that nothing caught
// ("TypeError: …", "ReferenceError: …"), or a critical or fatal message.
bool isToolkitCrash(QtMsgType type, const QString &description);

} // namespace pq
