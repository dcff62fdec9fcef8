#include "services/diagnostics/diagnostic_log.h"


#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace pq {

QString diagnosticTimestamp(const QDateTime &localTime)
{
    // QDateTime keeps milliseconds only, so the microsecond digits never apply.
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

FileDiagnosticLog::FileDiagnosticLog(DirectoryLocator locateDirectory, Clock &clock, LogSharer sharer)
    : _locateDirectory(std::move(locateDirectory)), _clock(clock), _sharer(std::move(sharer))
{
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
                if (file.exists() || file.open(QIODevice::WriteOnly | QIODevice::Append))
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
    QTimer::singleShot(0, _context.get(), [this] { flushPending(); });
}

void FileDiagnosticLog::flushPending()
{
    _flushScheduled = false;
    const QList<QByteArray> entries = std::exchange(_pending, {});
    for (const QByteArray &entry : entries)
        appendEntry(entry);
}

void FileDiagnosticLog::appendEntry(const QByteArray &entry)
{
    const auto path = filePath();
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (file.write(entry) != entry.size())
        return;
    file.flush();
    if (file.size() <= sizeLimit)
        return;
    file.close();

    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray tail = file.readAll().right(sizeLimit);
    file.close();
    // The byte cut may fall inside a multi-byte character: drop its continuation bytes so the
    // kept text stays valid UTF-8 (and at most sizeLimit bytes).
    qsizetype skip = 0;
    while (skip < tail.size() && (static_cast<unsigned char>(tail[skip]) & 0xC0) == 0x80)
        ++skip;
    tail.remove(0, skip);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(tail);
        file.flush();
    }
}

QCoro::Task<QString> FileDiagnosticLog::readAll()
{
    flushPending();
    const auto path = filePath();
    if (!path)
        co_return QString();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QString();
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<> FileDiagnosticLog::clear()
{
    flushPending();
    const auto path = filePath();
    if (!path)
        co_return;
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

QCoro::Task<bool> FileDiagnosticLog::download()
{
    flushPending();
    const auto path = filePath();
    if (!path || !_sharer)
        co_return false;
    try {
        co_return co_await _sharer(QFileInfo(*path).absoluteFilePath());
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
