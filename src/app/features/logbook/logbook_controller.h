#pragma once
// "Vehicle Logbook": the business and personal totals, the trips (those in the spreadsheet and
// those still queued on this device, newest first), adding, editing and deleting trips, the
// export as a workbook by e-mail or to Downloads, the distance unit and the reset. Each opening
// sends the queued trips once (logbookSyncProvider).
#include "core/distance_unit.h"
#include "core/logbook_trip.h"
#include "services/logbook/logbook_pending_trips_store.h"
#include "ui/error_detail.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QFuture>
#include <QPromise>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

struct LogbookTripRow
{
    QString id;
    QString dateText;     // "04/03/2025"
    QString typeLabel;    // "Business" / "Personal"
    bool business = false;
    QString readingsText; // "100.0 → 142.5 km (42.5 km)"
    QString description;
    bool pending = false;
    bool unreadable = false;
    bool editable = false;
    QString editTooltip;
    bool operator==(const LogbookTripRow &) const = default;
};

class LogbookController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error", "empty", "list"
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(QString listMessage READ listMessage NOTIFY listChanged)
    // The failed load's report ("Copy full details"), while listState is "error".
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY listChanged)
    Q_PROPERTY(QAbstractListModel *trips READ trips CONSTANT)
    Q_PROPERTY(bool showSummary READ showSummary NOTIFY listChanged)
    Q_PROPERTY(QString businessDistance READ businessDistance NOTIFY listChanged)
    Q_PROPERTY(QString businessShare READ businessShare NOTIFY listChanged)
    Q_PROPERTY(QString personalDistance READ personalDistance NOTIFY listChanged)
    Q_PROPERTY(QString personalShare READ personalShare NOTIFY listChanged)
    // Queued entries that cannot be read ("1 queued trip can't be read"), or "".
    Q_PROPERTY(QString queueNote READ queueNote NOTIFY listChanged)
    Q_PROPERTY(bool canAddTrip READ canAddTrip NOTIFY listChanged)
    // A modal progress dialog ("Syncing…", "Resetting…") while not empty.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The question before an export while trips are queued.
    Q_PROPERTY(bool pendingPromptVisible READ pendingPromptVisible NOTIFY pendingPromptChanged)
    Q_PROPERTY(QString pendingPromptTitle READ pendingPromptTitle NOTIFY pendingPromptChanged)
    Q_PROPERTY(QString pendingPromptText READ pendingPromptText NOTIFY pendingPromptChanged)
    // "Kilometres or miles?"
    Q_PROPERTY(bool unitPromptVisible READ unitPromptVisible NOTIFY unitPromptChanged)
    Q_PROPERTY(QString unitPromptChoice READ unitPromptChoice NOTIFY unitPromptChanged)

public:
    static inline const QString exportFileName = QStringLiteral("Vehicle Logbook.xlsx");

    // Opens the trip form: for a new trip (no trip, the last finish reading if any) or an edit.
    using OpenForm = std::function<void(std::optional<LogbookTrip> trip, std::optional<double> lastFinish)>;

    LogbookController(const ScreenContext &context, OpenForm openForm, QObject *parent = nullptr);
    ~LogbookController() override;

    QString listState() const { return _listState; }
    QString listMessage() const { return _listMessage; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QAbstractListModel *trips() const { return _rows; }
    bool showSummary() const { return _listState == QLatin1String("list"); }
    QString businessDistance() const { return _businessDistance; }
    QString businessShare() const { return _businessShare; }
    QString personalDistance() const { return _personalDistance; }
    QString personalShare() const { return _personalShare; }
    QString queueNote() const { return _queueNote; }
    bool canAddTrip() const { return _tripsLoaded; }
    QString progressText() const { return _progressText; }
    bool pendingPromptVisible() const { return _pendingPrompt.has_value(); }
    QString pendingPromptTitle() const { return _pendingPromptTitle; }
    QString pendingPromptText() const { return _pendingPromptText; }
    bool unitPromptVisible() const { return _unitPromptVisible; }
    QString unitPromptChoice() const { return distanceUnitName(_unitPromptChoice); }

    // Reads the trips again after a failed load.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void addTrip();
    Q_INVOKABLE void editTrip(const QString &tripId);
    Q_INVOKABLE void deleteTrip(const QString &tripId);
    Q_INVOKABLE void email();
    Q_INVOKABLE void download();
    // "cancel", "continue" or "sync".
    Q_INVOKABLE void answerPendingPrompt(const QString &answer);
    Q_INVOKABLE void changeDistanceUnit();
    Q_INVOKABLE void setUnitPromptChoice(const QString &unitName);
    Q_INVOKABLE void confirmUnitPrompt();
    Q_INVOKABLE void resetLogbook();

    // What tests read.
    const std::vector<LogbookTripRow> &rows() const { return _rows->rows(); }
    QString unitLabel() const;

signals:
    void listChanged();
    void progressChanged();
    void pendingPromptChanged();
    void unitPromptChanged();

private:
    void refresh();
    void onUnit();
    void showUnitPrompt();
    void setProgress(const QString &text);
    std::optional<QString> spreadsheetId() const;
    std::optional<LogbookTrip> findTrip(const QString &tripId, bool *pending) const;
    QFuture<QString> askPending(int count, QString verb);
    QCoro::Task<bool> confirmDespitePending(QString verb);
    QCoro::Task<> exportFlow(bool email);
    QCoro::Task<> deleteFlow(QString tripId);
    QCoro::Task<> resetFlow();
    QCoro::Task<> saveUnitFlow(DistanceUnit unit);

    OpenForm _openForm;
    RowsModel<LogbookTripRow> *_rows;
    QList<LogbookTrip> _sheetTrips;
    PendingTrips _pending;
    bool _tripsLoaded = false;
    QString _listState = QStringLiteral("loading");
    QString _listMessage;
    ErrorDetail _loadErrorDetail;
    QString _businessDistance;
    QString _businessShare;
    QString _personalDistance;
    QString _personalShare;
    QString _queueNote;
    QString _progressText;
    std::optional<std::shared_ptr<QPromise<QString>>> _pendingPrompt;
    QString _pendingPromptTitle;
    QString _pendingPromptText;
    bool _unitPromptVisible = false;
    DistanceUnit _unitPromptChoice = DistanceUnit::kilometres;
    bool _unitWasNone = false;
};

} // namespace pq
