#pragma once
// Bringing receipt files into the inbox: the MIME type of a picked file, the import run with
// its per-file failures, and the base name of camera photos.
#include "core/region_config.h"
#include "services/app_environment.h"
#include "ui/error_detail.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace pq {

class DriveService;

// Larger files are refused before they are read: an import never holds an unbounded file in
// memory.
inline constexpr qint64 maxImportFileBytes = 50 * 1024 * 1024;

// By the lower-case text after the name's last "."; "application/octet-stream" when unknown
// or when there is no extension (no ".", or a name ending with it).
QString mimeTypeForFileName(const QString &fileName);

struct PendingImportFile
{
    QString path;
    QString name; // the part after the path's last "/", exactly as picked
    QString mimeType;
};
PendingImportFile pendingImportFile(const QString &path);

// Reads one picked file; throws (with the reason) when it cannot be read or is too large.
QByteArray readImportFile(const QString &path);

// How the screen follows a run; each hook is called only while the screen is shown.
struct ImportHooks
{
    std::function<void(int done)> progress;
    std::function<void(QString name, ErrorDetail error)> failed;
    std::function<void()> uploaded;
};

struct ImportOutcome
{
    int imported = 0;
    QStringList failedNames;
    // Why each failed file was not imported, in words, beside its name.
    QStringList failedReasons;
    bool operator==(const ImportOutcome &) const = default;
};

// Reads and uploads the files one after another into the inbox; a failing file is recorded
// and the others go on.
QCoro::Task<ImportOutcome> importFiles(std::vector<PendingImportFile> files, std::shared_ptr<DriveService> drive,
                                       QString inbox, AppEnvironmentPtr env, ImportHooks hooks);

// "Imported 2 files; couldn't import: b.png (Couldn't read the file)."
QString importMessage(const ImportOutcome &outcome);

// "Camera_Scan_050326" for 5 March 2026 with day-month-year.
QString cameraScanBaseFileName(const QDateTime &local, DateFormatPreference preference);

} // namespace pq
