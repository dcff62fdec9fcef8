#include "features/home/receipt_intake.h"

#include "base/exceptions.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"

#include <QFile>
#include <QFileInfo>

namespace pq {

namespace {
const QString importLabel = QStringLiteral("Import (device)");
}

QString mimeTypeForFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("application/octet-stream");
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("heic"))
        return QStringLiteral("image/heic");
    if (extension == QLatin1String("heif"))
        return QStringLiteral("image/heif");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("application/octet-stream");
}

PendingImportFile pendingImportFile(const QString &path)
{
    PendingImportFile file;
    file.path = path;
    file.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    file.mimeType = mimeTypeForFileName(file.name);
    return file;
}

QByteArray readImportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(UserWords(u"Couldn't read the file."), file.errorString());
    // The size is checked before reading and the read is bounded, so a file that grows
    // meanwhile cannot be taken in whole either.
    if (file.size() > maxImportFileBytes)
        throw StateError(UserWords(u"The file is too large to import (over 50 MiB)."));
    QByteArray bytes = file.read(maxImportFileBytes + 1);
    if (bytes.size() > maxImportFileBytes)
        throw StateError(UserWords(u"The file is too large to import (over 50 MiB)."));
    if (file.error() != QFileDevice::NoError)
        throw StateError(UserWords(u"Couldn't read the file."), file.errorString());
    return bytes;
}

QCoro::Task<ImportOutcome> importFiles(std::vector<PendingImportFile> files, std::shared_ptr<DriveService> drive,
                                       QString inbox, AppEnvironmentPtr env, ImportHooks hooks)
{
    DiagnosticLog &log = *env->log;
    log.log(importLabel + QStringLiteral(": ") + QString::number(files.size()) + QStringLiteral(" file(s)"));
    ImportOutcome outcome;
    int done = 0;
    for (const PendingImportFile &file : files) {
        try {
            QByteArray bytes = readImportFile(file.path);
            QString name = file.name;
            QString mimeType = file.mimeType;
            QString parent = inbox;
            co_await drive->uploadFile(std::move(bytes), std::move(name), std::move(mimeType), std::move(parent));
            ++outcome.imported;
            if (hooks.uploaded)
                hooks.uploaded();
        } catch (...) {
            const ErrorInfo error = ErrorInfo::current();
            outcome.failedNames << file.name;
            outcome.failedReasons << errorBannerMessage(error);
            logFailureSummary(log, importLabel + QStringLiteral(": \"") + file.name + QStringLiteral("\" failed — "), error.error);
            if (hooks.failed)
                hooks.failed(file.name, ErrorDetail::from(error));
        }
        ++done;
        if (hooks.progress)
            hooks.progress(done);
    }
    log.log(importLabel + QStringLiteral(": ") + QString::number(outcome.imported) + QStringLiteral(" succeeded, ")
            + QString::number(outcome.failedNames.size()) + QStringLiteral(" failed"));
    co_return outcome;
}

QString importMessage(const ImportOutcome &outcome)
{
    QString message = QStringLiteral("Imported ") + QString::number(outcome.imported) + QStringLiteral(" file");
    if (outcome.imported != 1)
        message += QLatin1Char('s');
    if (!outcome.failedNames.isEmpty()) {
        QStringList failed;
        for (qsizetype i = 0; i < outcome.failedNames.size(); ++i) {
            QString reason = outcome.failedReasons.value(i);
            if (reason.endsWith(QLatin1Char('.')))
                reason.chop(1);
            failed << (reason.isEmpty() ? outcome.failedNames.at(i)
                                        : outcome.failedNames.at(i) + QStringLiteral(" (") + reason + QLatin1Char(')'));
        }
        message += QStringLiteral("; couldn't import: ") + failed.join(QStringLiteral(", "));
    }
    return message + QLatin1Char('.');
}

QString cameraScanBaseFileName(const QDateTime &local, DateFormatPreference preference)
{
    const QDate date = local.date();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString d = two(date.day());
    const QString m = two(date.month());
    const QString y = two(date.year() % 100);
    QString digits;
    switch (preference) {
    case DateFormatPreference::dayMonthYear: digits = d + m + y; break;
    case DateFormatPreference::monthDayYear: digits = m + d + y; break;
    case DateFormatPreference::yearMonthDay: digits = y + m + d; break;
    }
    return QStringLiteral("Camera_Scan_") + digits;
}

} // namespace pq
