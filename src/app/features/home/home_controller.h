#pragma once
// The home screen: the statistic chips, the import of picked files into the inbox with its
// progress and failure banner, opening the inbox queue for processing, the tiles that lead to
// every other screen (refreshing the counts those screens change once they close), and
// sign-out.
#include "features/app_update/app_update_prompt.h"
#include "features/home/receipt_intake.h"
#include "features/home/stat_chips.h"
#include "services/google/drive_service.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class AuthActions;

class HomeController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString businessName READ businessName NOTIFY businessNameChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY wideChanged)
    Q_PROPERTY(QAbstractListModel *chips READ chips CONSTANT)
    Q_PROPERTY(bool importing READ importing NOTIFY importChanged)
    Q_PROPERTY(int importDone READ importDone NOTIFY importChanged)
    Q_PROPERTY(int importTotal READ importTotal NOTIFY importChanged)
    Q_PROPERTY(QString importTitle READ importTitle NOTIFY importChanged)
    Q_PROPERTY(bool openingQueue READ openingQueue NOTIFY openingQueueChanged)
    Q_PROPERTY(bool moreExpanded READ moreExpanded NOTIFY moreExpandedChanged)
    Q_PROPERTY(QString moreTitle READ moreTitle CONSTANT)
    Q_PROPERTY(bool hasImportFailure READ hasImportFailure NOTIFY importFailureChanged)
    Q_PROPERTY(QString importFailureLabel READ importFailureLabel NOTIFY importFailureChanged)
    Q_PROPERTY(pq::ErrorDetail importFailure READ importFailure NOTIFY importFailureChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(bool uploadingPhoto READ uploadingPhoto NOTIFY uploadingPhotoChanged)
    Q_PROPERTY(QString preScanTitle READ preScanTitle NOTIFY preScanChanged)
    Q_PROPERTY(bool preScanRunning READ preScanRunning NOTIFY preScanChanged)
    Q_PROPERTY(bool showEmailNudge READ showEmailNudge NOTIFY emailNudgeChanged)
    Q_PROPERTY(pq::AppUpdatePrompt *updatePrompt READ updatePrompt CONSTANT)

public:
    // Opens the processing screen over the inbox queue (the files in name order, starting at
    // the first); the future answers when it closes.
    using OpenQueue = std::function<QFuture<QVariant>(QList<DriveFileSummary> files)>;

    // The layout switches to the wide body from this window width.
    static constexpr double wideLayoutWidth = 760;
    // The tiles of the narrow body's "More" card.
    static constexpr int moreTileCount = 7;

    // Opens the processing screen over one uploaded photo; the future answers when it closes.
    using OpenFile = std::function<QFuture<QVariant>(QString fileId)>;

    explicit HomeController(const ScreenContext &context, OpenQueue openQueue, OpenFile openFile = {},
                            QObject *parent = nullptr);
    ~HomeController() override;

    QString businessName() const { return _businessName; }
    double width() const { return _width; }
    void setWidth(double width);
    bool wide() const { return _width >= wideLayoutWidth; }
    QAbstractListModel *chips() const { return _chips; }
    const std::vector<StatChip> &chipRows() const { return _chips->rows(); }
    bool importing() const { return _importing; }
    int importDone() const { return _importDone; }
    int importTotal() const { return _importTotal; }
    QString importTitle() const;
    bool openingQueue() const { return _openingQueue; }
    bool moreExpanded() const { return _moreExpanded; }
    QString moreTitle() const { return QStringLiteral("More (%1)").arg(moreTileCount); }
    bool hasImportFailure() const { return _importFailure.present(); }
    QString importFailureLabel() const { return _importFailureLabel; }
    ErrorDetail importFailure() const { return _importFailure; }
    // The photo button is offered only when a camera exists.
    bool cameraAvailable() const { return _cameraAvailable; }
    // The "Uploading receipt..." dialog is open.
    bool uploadingPhoto() const { return _uploadingPhoto; }
    void setUploadingPhoto(bool open);
    // A photo reached the inbox: a full Drive said by an earlier import no longer holds.
    void uploadSucceeded();
    // "Take Photo Of Receipt": capture, crop, upload, then process now or leave it queued.
    Q_INVOKABLE void takePhoto();

    // "Pre-Scan Text On Receipts For Faster Loading", with "<processed>/<n>…" while a run is on.
    QString preScanTitle() const { return _preScanTitle; }
    bool preScanRunning() const { return _preScanRunning; }

    // Import of files picked in the desktop's file dialog (local file URLs, in the dialog's order).
    Q_INVOKABLE void importFiles(const QList<QUrl> &files);
    Q_INVOKABLE void inputReceipts();
    Q_INVOKABLE void toggleMore();
    Q_INVOKABLE void dismissImportFailure();
    // Opens the screen of a tile by its route; counts that screen can change are read again
    // once it closes.
    Q_INVOKABLE void openTile(const QString &route);
    Q_INVOKABLE void signOut();

    // The e-mail nudge shows until the user closes it (a value kept by the backend).
    bool showEmailNudge() const { return _showEmailNudge; }
    // The update check this opening of the screen started, with its progress dialog's values.
    AppUpdatePrompt *updatePrompt() const { return _updatePrompt; }
    Q_INVOKABLE void dismissEmailNudge();

    static const QString signOutTitle;
    static const QString signOutQuestion;
    static const QString noInboxMessage;
    // "Couldn't open the inbox: " and the banners' words for why; titled "Connection problem"
    // only when the answer was lost on the way.
    static const QString inboxFailurePrefix;
    static const QString connectionProblemTitle;
    static const QString inboxFailureTitle;
    static const QString signOutFailurePrefix;

signals:
    void businessNameChanged();
    void widthChanged();
    void wideChanged();
    void importChanged();
    void openingQueueChanged();
    void moreExpandedChanged();
    void importFailureChanged();
    void preScanChanged();
    void uploadingPhotoChanged();
    void emailNudgeChanged();

private:
    void refreshChips();
    void setImport(bool importing, int done, int total);
    void setOpeningQueue(bool opening);
    // Held by every step of one import run; the run ends when the last holder lets go.
    using ImportRun = std::shared_ptr<void>;
    void finishImport(ImportOutcome outcome, ImportRun run);
    void recordImportFailure(const QString &name, const ErrorDetail &error);
    std::optional<QString> loadedInbox() const;

    OpenQueue _openQueue;
    std::shared_ptr<AuthActions> _auth;
    RowsModel<StatChip> *_chips;
    QString _businessName;
    double _width = 0;
    bool _importing = false;
    int _importDone = 0;
    int _importTotal = 0;
    bool _openingQueue = false;
    bool _moreExpanded = false;
    QString _importFailureLabel;
    ErrorDetail _importFailure;
    QString _preScanTitle;
    bool _preScanRunning = false;
    OpenFile _openFile;
    bool _cameraAvailable = false;
    bool _uploadingPhoto = false;
    bool _showEmailNudge = false;
    // Open while Home is showing: the nudge's setting is polled only for a screen that shows it.
    std::optional<SubscriptionHandle> _nudgeWatch;
    AppUpdatePrompt *_updatePrompt = nullptr;

    void followNudgeWhileShown();
};

// A screen a tile opens that is not built yet: it says what it will be and leads back.
class PlannedScreenController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    PlannedScreenController(const ScreenContext &context, QString title, QObject *parent = nullptr)
        : ScreenController(context, parent), _title(std::move(title))
    {
    }
    QString title() const { return _title; }

private:
    QString _title;
};

} // namespace pq
