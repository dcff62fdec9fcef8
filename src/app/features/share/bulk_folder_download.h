#pragma once
// The bulk download of Drive folders into a folder on the computer: every file of the folders
// and their subfolders, one after another (spreadsheets as .xlsx), with a running count, a
// Cancel that takes effect before the next file, and a Done once finished. The dialog that
// shows it cannot be closed before the run has finished.
#include "services/google/drive_service.h"
#include "ui/error_detail.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pq {

class FileExport;

class BulkFolderDownload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Share & Download screen.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool lookingForFiles READ lookingForFiles NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // processed / total; -1 while the total is 0 (an indeterminate bar).
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
    // A listing that failed: its report ("Copy full details"); the status says it in words.
    Q_PROPERTY(pq::ErrorDetail listingError READ listingError NOTIFY changed)

public:
    // label: the chosen year, or "Processed Receipts" for several.
    BulkFolderDownload(QString label, QObject *parent = nullptr);
    ~BulkFolderDownload() override;

    QString title() const { return QStringLiteral("Downloading ") + _label; }
    bool lookingForFiles() const { return _total == 0 && !_finished; }
    QString statusText() const;
    double progress() const { return _total == 0 ? -1.0 : double(_processed) / double(_total); }
    bool finished() const { return _finished; }
    QString actionLabel() const { return _finished ? QStringLiteral("Done") : QStringLiteral("Cancel"); }
    bool actionEnabled() const { return _finished || !_cancelled; }
    int total() const { return _total; }
    int processed() const { return _processed; }
    int failed() const { return _failed; }
    bool cancelled() const { return _cancelled; }
    const ErrorDetail &listingError() const { return _listingError; }

    // "Cancel" while running, "Done" once finished (which closes the dialog).
    Q_INVOKABLE void act();
    void cancel();

    // Lists the folders together, then fetches and writes file by file into folderUri. Ends
    // early, quietly, when the dialog is gone.
    static QCoro::Task<> run(QPointer<BulkFolderDownload> self, std::shared_ptr<DriveService> drive,
                             std::shared_ptr<FileExport> files, QStringList folderIds, QString folderUri);
    // Completes when "Done" was pressed (or the dialog destroyed).
    QFuture<void> closed() const { return _closed->future(); }

signals:
    void changed();

private:
    void finish();

    QString _label;
    int _total = 0;
    int _processed = 0;
    int _failed = 0;
    bool _cancelled = false;
    bool _finished = false;
    ErrorDetail _listingError;
    std::shared_ptr<QPromise<void>> _closed;
};

} // namespace pq
