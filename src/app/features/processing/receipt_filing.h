#pragma once
// What happens in Drive to the inbox file of a receipt: filing it into the year folder of
// "Processed Receipts" under its processed name, flagging a file that could not be filed,
// filing a flagged file found again, sending a file to Rubbish, and counting what is left in
// the inbox. Every move and the flag make three attempts (waits of 2 s and 4 s), each failed
// move followed by the in-folder check that recognises a move whose answer was lost.
// It holds the services, not the screen, so a filing carries on when the screen has gone.
#include "base/clock.h"
#include "core/app_workspace.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"
#include "features/receipts/receipt_draft_controller.h"
#include "platform/state/state.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>

#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;
class DriveService;

// "⚠ ALREADY SAVED — ": an inbox file whose row is saved but which was not filed.
inline const QString alreadySavedFlag = QStringLiteral("\u26A0 ALREADY SAVED \u2014 ");

// The look-up of a year folder under "Processed Receipts", started while a save writes its
// rows so that the filing after it need not wait for it. Only looks: a missing folder is made
// by the filing, once the rows stand.
class YearFolderLookAhead
{
public:
    // An answer older than this is looked up again.
    static constexpr milliseconds maxAge{30000};

    explicit YearFolderLookAhead(Clock &clock) : _clock(clock) {}

    void start(std::shared_ptr<DriveService> drive, QString yearLabel, QString processedFolderId);
    // The year folder, made when missing: from the look-ahead started for the same year and
    // parent (used once), else looked up now.
    QCoro::Task<QString> ensure(std::shared_ptr<DriveService> drive, QString yearLabel, QString processedFolderId);

private:
    struct Started
    {
        QString yearLabel;
        QString parentId;
        QFuture<std::optional<QString>> folderId;
        milliseconds at{0};
    };
    Clock &_clock;
    std::optional<Started> _started;
};

class ReceiptFiler : public std::enable_shared_from_this<ReceiptFiler>
{
public:
    // Waits between the attempts of a move: 2 s after the first, 4 s after the second.
    static constexpr int moveAttempts = 3;

    ReceiptFiler(ProviderContainer &container, Clock &clock, DiagnosticLog &log);

    // The loaded workspace and region, waiting for a load in progress; none when missing or
    // failed, or when the container has gone.
    QCoro::Task<std::optional<AppWorkspace>> workspace();
    QCoro::Task<std::optional<RegionConfig>> region();

    // Starts looking up the year folder the entry would be filed into (see YearFolderLookAhead).
    void lookUpYearFolder(const ReceiptEntry &entry);
    // Files the receipt; never throws. A filing that could not run (no workspace, region,
    // inbox or processed folder) answers not moved with the reason as its error. knownName is
    // the file's name as the caller knows it ("" reads it).
    QCoro::Task<FileMoveOutcome> moveToProcessed(ReceiptEntry entry, QString fileId, QString knownName, bool isPdf);
    // Renames the inbox file to carry the flag; name is the one the caller knows ("" reads
    // it). A file no longer in the inbox (filed after all) is never renamed. Answers the last
    // error when the file may still be in the inbox unflagged; failures are logged.
    QCoro::Task<std::optional<ErrorInfo>> flagForReview(QString fileId, QString name);
    // Files an inbox file whose row exists already, under that row's processed name; false on
    // any failure, which is logged.
    QCoro::Task<bool> fileAlreadySaved(ReceiptEntry existing, QString fileId, QString name, bool isPdf);
    // Whether the file still sits in the inbox folder (false when that cannot be told).
    QCoro::Task<bool> isInInbox(QString fileId);
    // Moves the file into "Rubbish"; throws when there is no Rubbish folder or the move fails.
    QCoro::Task<> moveToRubbish(QString fileId);
    // The files in the inbox, or none when they could not be counted (no inbox folder included).
    QCoro::Task<std::optional<int>> remainingInboxCount();

private:
    // Drops the file's OCR cache entry and cached bytes without waiting.
    void forgetCaches(const QString &fileId, const std::optional<AppWorkspace> &workspace);
    void invalidate(const ProviderBase &provider);
    // Moves the file from the folder it is in (the inbox; "" from every folder) into another:
    // up to moveAttempts tries, each failure followed by the in-folder check; throws the last
    // move error.
    QCoro::Task<> moveRetrying(std::shared_ptr<DriveService> drive, QString fileId, QString fromFolderId,
                               QString folderId, std::optional<QString> renameTo, bool sharedDrives);

    QPointer<ProviderContainer> _container;
    Clock &_clock;
    DiagnosticLog &_log;
    YearFolderLookAhead _yearFolder;
};

} // namespace pq
