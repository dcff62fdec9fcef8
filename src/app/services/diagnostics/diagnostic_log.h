#pragma once
// The process-wide diagnostic log: one plain-text file, one stamped entry per message, capped
// at its last 512 KiB. Each line is also a breadcrumb of the error-reporting client.
#include "base/clock.h"
#include "base/error_info.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pq {

class DiagnosticLog
{
public:
    virtual ~DiagnosticLog() = default;
    // Returns at once and never throws; the entry reaches the file after every earlier one.
    virtual void log(const QString &line) = 0;
    // The whole file as text (after the appends queued before the call), "" on any failure.
    virtual QCoro::Task<QString> readAll() = 0;
    // Empties the file; failures are ignored.
    virtual QCoro::Task<> clear() = 0;
    // Hands the file to the platform for sharing; false when that fails.
    virtual QCoro::Task<bool> download() = 0;
    // Hands the file's path to sharer instead (the screen's file hand-over); false when that
    // fails. A log without a file of its own answers as download() does.
    using LogSharer = std::function<QCoro::Task<bool>(QString path)>;
    virtual QCoro::Task<bool> downloadThrough(LogSharer sharer);
};

// The one way screens put a failure's raw text anywhere: one log entry of line, the failure's
// own text, then after. Screens show the failure in words (ui/error_detail.h). A line that
// must tell failures apart names the type too: line + failure.typeName + ": ".
void logFailure(DiagnosticLog &log, const QString &line, const ErrorInfo &failure, const QString &after = {});
void logFailure(DiagnosticLog &log, const QString &line, const std::exception_ptr &failure, const QString &after = {});
// The same for lines that must tell failures apart: the failure's type before its text
// ("ApiException: HTTP 503: …").
void logFailureSummary(DiagnosticLog &log, const QString &line, const ErrorInfo &failure, const QString &after = {});
void logFailureSummary(DiagnosticLog &log, const QString &line, const std::exception_ptr &failure,
                       const QString &after = {});
// The same, followed by the stack captured with the failure.
void logFailureWithStack(DiagnosticLog &log, const QString &line, const ErrorInfo &failure);

// Formats a stamp as the log writes it: 2025-03-07T09:15:02.417 (local time, no zone).
QString diagnosticTimestamp(const QDateTime &localTime);

// Appends run on the UI thread, a batch per event-loop turn, and cost one short write. Cutting
// the file back to its last sizeLimit bytes means reading and rewriting all of it, so it is
// done only once the file has passed the limit by trimMargin, on a worker thread, while the
// entries logged meanwhile wait their turn. What readAll yields and download shares never
// exceeds the limit.
class FileDiagnosticLog final : public DiagnosticLog
{
public:
    static constexpr qint64 sizeLimit = 524288;
    static constexpr qint64 trimMargin = 65536;

    using DirectoryLocator = std::function<std::optional<QString>()>;

    FileDiagnosticLog(DirectoryLocator locateDirectory, Clock &clock, LogSharer sharer = {});
    ~FileDiagnosticLog() override;

    void log(const QString &line) override;
    QCoro::Task<QString> readAll() override;
    QCoro::Task<> clear() override;
    QCoro::Task<bool> download() override;
    QCoro::Task<bool> downloadThrough(LogSharer sharer) override;

    // Writes every queued entry now, in order, waiting for a running trim first. The crash
    // report calls this so that the log it attaches holds the crash line itself.
    void flushPending();
    // The log file's path, or nothing when the documents directory cannot be found.
    std::optional<QString> filePath();

private:
    void writeQueued();
    void startTrim(const QString &path);
    void trimFinished();
    QCoro::Task<> settleTrim();
    QCoro::Task<> settle();

    DirectoryLocator _locateDirectory;
    Clock &_clock;
    LogSharer _sharer;
    bool _located = false;
    std::optional<QString> _path;
    QList<QByteArray> _pending;
    bool _flushScheduled = false;
    std::optional<QFuture<void>> _trim;
    std::unique_ptr<QObject> _context = std::make_unique<QObject>(); // owns the queued flush
};

class BreadcrumbDiagnosticLog final : public DiagnosticLog
{
public:
    using BreadcrumbSink = std::function<void(const QString &line)>;
    BreadcrumbDiagnosticLog(std::unique_ptr<DiagnosticLog> inner, BreadcrumbSink sink);

    void log(const QString &line) override;
    QCoro::Task<QString> readAll() override { return _inner->readAll(); }
    QCoro::Task<> clear() override { return _inner->clear(); }
    QCoro::Task<bool> download() override { return _inner->download(); }
    QCoro::Task<bool> downloadThrough(LogSharer sharer) override { return _inner->downloadThrough(std::move(sharer)); }
    DiagnosticLog &inner() { return *_inner; }

private:
    std::unique_ptr<DiagnosticLog> _inner;
    BreadcrumbSink _sink;
};

// The application documents directory (created 0700 on first use), or nothing.
std::optional<QString> applicationDocumentsDirectory();

// The one log of the process, created on first use: a file log in the application documents
// directory whose lines are also error-reporting breadcrumbs. Defined by the composition root
// (process_environment.cpp); services are given a log, they never reach for this one.
DiagnosticLog &diagnosticLog();
// Writes the queued entries of the process-wide log now.
void flushDiagnosticLog();

} // namespace pq
