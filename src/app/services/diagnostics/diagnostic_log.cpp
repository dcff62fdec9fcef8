#include "services/diagnostics/diagnostic_log.h"

#include "base/private_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace pq {

void logFailure(DiagnosticLog &log, const QString &line, const ErrorInfo &failure, const QString &after)
{
    log.log(line + failure.rawText + after);
}

void logFailure(DiagnosticLog &log, const QString &line, const std::exception_ptr &failure, const QString &after)
{
    logFailure(log, line, ErrorInfo::from(failure), after);
}

void logFailureSummary(DiagnosticLog &log, const QString &line, const ErrorInfo &failure, const QString &after)
{
    log.log(line + errorSummary(failure.error) + after);
}

void logFailureSummary(DiagnosticLog &log, const QString &line, const std::exception_ptr &failure, const QString &after)
{
    log.log(line + errorSummary(failure) + after);
}

void logFailureWithStack(DiagnosticLog &log, const QString &line, const ErrorInfo &failure)
{
    log.log(line + failure.rawText + QLatin1Char('\n') + failure.stackTrace);
}

QString diagnosticTimestamp(const QDateTime &localTime)
{
    // QDateTime keeps milliseconds only, so the microsecond digits never apply.
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

namespace {

// The last `limit` bytes of data. The byte cut may fall inside a multi-byte character: its
// continuation bytes are dropped so that the text stays valid UTF-8.
QByteArray lastBytes(QByteArray data, qint64 limit)
{
    if (data.size() <= limit)
        return data;
    data = data.right(limit);
    qsizetype skip = 0;
    while (skip < data.size() && (static_cast<unsigned char>(data[skip]) & 0xC0) == 0x80)
        ++skip;
    data.remove(0, skip);
    return data;
}

// Runs on a worker thread; nothing else touches the file meanwhile. The new content replaces
// the file in one rename, so a crash halfway leaves the old file, not a truncated one.
void trimFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= FileDiagnosticLog::sizeLimit)
        return;
    const QByteArray tail = lastBytes(file.readAll(), FileDiagnosticLog::sizeLimit);
    file.close();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(tail) != tail.size())
        return;
    out.commit();
}

} // namespace

FileDiagnosticLog::FileDiagnosticLog(DirectoryLocator locateDirectory, Clock &clock, LogSharer sharer)
    : _locateDirectory(std::move(locateDirectory)), _clock(clock), _sharer(std::move(sharer))
{
}

FileDiagnosticLog::~FileDiagnosticLog()
{
    if (_trim)
        _trim->waitForFinished();
}

std::optional<QString> FileDiagnosticLog::filePath()
{
    if (!_located) {
        // Located once per run; a missing directory keeps the log inert until the next start.
        _located = true;
        try {
            if (const auto dir = _locateDirectory()) {
                const QString path = *dir + QStringLiteral("/diagnostic_log.txt");
                QFile file(path);
                if (openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append) || file.exists())
                    _path = path;
            }
        } catch (...) {
            _path.reset();
        }
    }
    return _path;
}

void FileDiagnosticLog::log(const QString &line)
{
    _pending.append((diagnosticTimestamp(_clock.now()) + QStringLiteral("  ") + line + QLatin1Char('\n')).toUtf8());
    if (_flushScheduled)
        return;
    if (!QCoreApplication::instance()) {
        flushPending();
        return;
    }
    _flushScheduled = true;
    QTimer::singleShot(0, _context.get(), [this] {
        _flushScheduled = false;
        writeQueued();
    });
}

void FileDiagnosticLog::flushPending()
{
    if (_trim) {
        _trim->waitForFinished();
        _trim.reset();
    }
    writeQueued();
}

void FileDiagnosticLog::writeQueued()
{
    if (_trim)
        return; // the entries wait for the trim; its end writes them
    const QList<QByteArray> entries = std::exchange(_pending, {});
    const auto path = filePath();
    if (!path || entries.isEmpty())
        return;
    QByteArray batch;
    for (const QByteArray &entry : entries)
        batch += entry;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(batch) != batch.size())
        return;
    file.flush();
    const qint64 size = file.size();
    file.close();
    if (size > sizeLimit + trimMargin)
        startTrim(*path);
}

void FileDiagnosticLog::startTrim(const QString &path)
{
    if (!QCoreApplication::instance()) {
        trimFile(path); // no event loop to hear back from a worker
        return;
    }
    QFuture<void> trim = QtConcurrent::run(trimFile, path);
    _trim = trim;
    trim.then(_context.get(), [this] { trimFinished(); });
}

void FileDiagnosticLog::trimFinished()
{
    // flushPending may have waited for this trim already, and a newer one may be running.
    if (_trim && _trim->isFinished())
        _trim.reset();
    writeQueued();
}

QCoro::Task<> FileDiagnosticLog::settleTrim()
{
    while (_trim) {
        QFuture<void> trim = *_trim;
        co_await trim;
        if (_trim && _trim->isFinished())
            _trim.reset();
    }
}

QCoro::Task<> FileDiagnosticLog::settle()
{
    co_await settleTrim();
    writeQueued();
    co_await settleTrim();
}

QCoro::Task<QString> FileDiagnosticLog::readAll()
{
    co_await settle();
    const auto path = filePath();
    if (!path)
        co_return QString();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QString();
    co_return QString::fromUtf8(lastBytes(file.readAll(), sizeLimit));
}

QCoro::Task<> FileDiagnosticLog::clear()
{
    co_await settle();
    const auto path = filePath();
    if (!path)
        co_return;
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

QCoro::Task<bool> DiagnosticLog::downloadThrough(LogSharer)
{
    co_return co_await download();
}

QCoro::Task<bool> FileDiagnosticLog::download()
{
    co_return co_await downloadThrough(_sharer);
}

QCoro::Task<bool> FileDiagnosticLog::downloadThrough(LogSharer sharer)
{
    co_await settle();
    const auto path = filePath();
    if (!path || !sharer)
        co_return false;
    // The shared file holds what readAll would show: no more than the limit.
    if (QFileInfo(*path).size() > sizeLimit) {
        startTrim(*path);
        co_await settleTrim();
    }
    try {
        co_return co_await sharer(QFileInfo(*path).absoluteFilePath());
    } catch (...) {
        co_return false;
    }
}

BreadcrumbDiagnosticLog::BreadcrumbDiagnosticLog(std::unique_ptr<DiagnosticLog> inner, BreadcrumbSink sink)
    : _inner(std::move(inner)), _sink(std::move(sink))
{
}

void BreadcrumbDiagnosticLog::log(const QString &line)
{
    try {
        if (_sink)
            _sink(line);
    } catch (...) {
        // A breadcrumb that cannot be added must not cost the line.
    }
    _inner->log(line);
}

std::optional<QString> applicationDocumentsDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return std::nullopt;
    if (!QDir().mkpath(dir))
        return std::nullopt;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

} // namespace pq
