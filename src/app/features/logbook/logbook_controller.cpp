/*
 * Drives the vehicle logbook screen from three watched sources: the trips in the spreadsheet, the
 * trips queued on the device and the distance unit. A change in one of them runs refresh(), which
 * rebuilds the rows, totals and notes together and announces them with one signal. User actions
 * that take time run as coroutines: they hold the services through shared pointers and check a
 * QPointer before touching the controller again, because the screen may close while they wait.
 * Deleting and resetting then invalidate the providers, and the new values come back through the
 * same listeners. The question before an export is a promise that QML answers through
 * answerPendingPrompt().
 */
#include "features/logbook/logbook_controller.h"

#include "core/invoice_record.h"
#include "platform/file_export.h"
#include "ui/hand_over_notice.h"
#include "services/export/export_providers.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/logbook/logbook_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>
#include <QLocale>

#include <algorithm>

namespace pq {

// The role names in this table are what the QML delegates bind to, so renaming one here means
// renaming it there too.
LogbookController::LogbookController(const ScreenContext &context, OpenForm openForm, QObject *parent)
    : ScreenController(context, parent), _openForm(std::move(openForm)),
      _rows(new RowsModel<LogbookTripRow>(
          {{"tripId", [](const LogbookTripRow &r) { return QVariant(r.id); }},
           {"dateText", [](const LogbookTripRow &r) { return QVariant(r.dateText); }},
           {"typeLabel", [](const LogbookTripRow &r) { return QVariant(r.typeLabel); }},
           {"business", [](const LogbookTripRow &r) { return QVariant(r.business); }},
           {"readingsText", [](const LogbookTripRow &r) { return QVariant(r.readingsText); }},
           {"description", [](const LogbookTripRow &r) { return QVariant(r.description); }},
           {"pending", [](const LogbookTripRow &r) { return QVariant(r.pending); }},
           {"unreadable", [](const LogbookTripRow &r) { return QVariant(r.unreadable); }},
           {"editable", [](const LogbookTripRow &r) { return QVariant(r.editable); }},
           {"editTooltip", [](const LogbookTripRow &r) { return QVariant(r.editTooltip); }}},
          this))
{
    // Watched only so that one flush of the queued trips runs while the screen is shown.
    listen(logbookSyncProvider, [](const AsyncValue<bool> &) {});
    listen(logbookTripsProvider, [this](const AsyncValue<QList<LogbookTrip>> &) { refresh(); });
    listen(logbookPendingTripsProvider, [this](const AsyncValue<PendingTrips> &) { refresh(); });
    // The unit is part of the row texts and totals, so a change rebuilds the list as well as
    // deciding whether to ask for a unit.
    listen(logbookDistanceUnitProvider, [this](const AsyncValue<std::optional<DistanceUnit>> &) {
        refresh();
        onUnit();
    });
}

// Ends an export that still waits for its answer. "cancel" takes confirmDespitePending() and then
// exportFlow() out by their first exits, which touch no member, so it doesn't matter whether they
// resume before or after this object is gone.
LogbookController::~LogbookController()
{
    if (_pendingPrompt) {
        (*_pendingPrompt)->addResult(QStringLiteral("cancel"));
        (*_pendingPrompt)->finish();
    }
}

// Two things can be absent here: a null pointer means the unit hasn't been read, an empty optional
// means none has been chosen. Both fall back to kilometres so that the texts have a unit to show.
QString LogbookController::unitLabel() const
{
    ProviderContainer *c = container();
    if (!c)
        return distanceUnitShortLabel(DistanceUnit::kilometres);
    const AsyncValue<std::optional<DistanceUnit>> unit = c->read(logbookDistanceUnitProvider);
    const std::optional<DistanceUnit> *value = unit.valueOrNull();
    return distanceUnitShortLabel(value && *value ? **value : DistanceUnit::kilometres);
}

// Gives nullopt both while the look-up has no value and when it found no spreadsheet; callers
// can't tell the two apart.
std::optional<QString> LogbookController::spreadsheetId() const
{
    ProviderContainer *c = container();
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<QString>> id = c->read(logbookSpreadsheetIdProvider);
    const std::optional<QString> *value = id.valueOrNull();
    return value ? *value : std::nullopt;
}

// Rebuilds what the list shows from the providers' current values, so it can be run at any time
// and in any order of arrival. _listState, _sheetTrips and _pending are also read by the actions
// below.
void LogbookController::refresh()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const AsyncValue<QList<LogbookTrip>> trips = c->read(logbookTripsProvider);
    const AsyncValue<PendingTrips> pending = c->read(logbookPendingTripsProvider);
    // The two sources are treated differently when they have no value: the queue becomes empty,
    // while _sheetTrips keeps the trips it last received.
    _pending = pending.valueOrNull() ? *pending.valueOrNull() : PendingTrips{};
    if (const QList<LogbookTrip> *value = trips.valueOrNull())
        _sheetTrips = *value;
    // Offline the sheet cannot be read, but a new trip can still be queued.
    _tripsLoaded = trips.hasValue() || (trips.hasError() && spreadsheetId().has_value());
    const QString unit = unitLabel();

    // The queued trips stay visible while the spreadsheet cannot be read (offline).
    QString state;
    QString message;
    ErrorDetail loadError;
    // An error counts only when there is no value beside it. When a reload fails but the earlier
    // trips are still held, the screen stays on "list" or "empty" instead of changing to the
    // error.
    if (trips.hasError() && !trips.hasValue()) {
        state = QStringLiteral("error");
        message = failureLine(QStringLiteral("Couldn't load trips: "), *trips.error());
        loadError = ErrorDetail::from(*trips.error());
    } else if (!trips.hasValue()) {
        state = QStringLiteral("loading");
    } else if (_sheetTrips.isEmpty() && _pending.trips.isEmpty()) {
        state = QStringLiteral("empty");
        message = QStringLiteral("No trips logged yet. Add one to start tracking your business-use percentage.");
    } else {
        state = QStringLiteral("list");
    }

    // The flag says whether the trip came from the queue. Queued trips go after those of the
    // sheet, so walking backwards below puts them on top: sheet trips A, B and a queued C are
    // shown as C, B, A.
    QList<std::pair<LogbookTrip, bool>> shown;
    for (const LogbookTrip &trip : _sheetTrips)
        shown.append({trip, false});
    for (const LogbookTrip &trip : _pending.trips)
        shown.append({trip, true});
    // A trip can be in the sheet and still in the queue we last read. Its sheet row is then marked
    // pending too, which keeps it from being edited.
    QStringList pendingIds;
    for (const LogbookTrip &trip : _pending.trips)
        pendingIds << trip.id;

    // The totals are summed in the same pass as the rows, in the unit the readings were entered
    // in; nothing is converted.
    double business = 0;
    double personal = 0;
    std::vector<LogbookTripRow> rows;
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        const LogbookTrip &trip = it->first;
        const bool isPending = it->second || pendingIds.contains(trip.id);
        // A row whose readings did not read has no distance to count.
        if (!trip.unreadable)
            (trip.tripType == TripType::business ? business : personal) += trip.distance();
        LogbookTripRow row;
        row.id = trip.id;
        row.dateText = trip.unreadable ? QStringLiteral("Unreadable row") : formatDocumentDate(trip.date);
        row.typeLabel = tripTypeLabel(trip.tripType);
        row.business = trip.tripType == TripType::business;
        row.readingsText = formatReading(trip.startOdometer) + QStringLiteral(" → ") + formatReading(trip.endOdometer)
            + QLatin1Char(' ') + unit + QStringLiteral(" (") + formatReading(trip.distance()) + QLatin1Char(' ') + unit
            + QLatin1Char(')');
        row.description = trip.description;
        row.pending = isPending;
        row.unreadable = trip.unreadable;
        // editTrip() tests the same two conditions, so a change to this rule has to be made in
        // both places.
        row.editable = !isPending && !trip.unreadable;
        row.editTooltip = isPending         ? QStringLiteral("Can't edit until this trip has synced")
                          : trip.unreadable ? QStringLiteral("Can't edit a row that can't be read — correct it in the spreadsheet")
                                            : QStringLiteral("Edit");
        rows.push_back(std::move(row));
    }
    _rows->setRows(std::move(rows));

    // With no distance at all the shares are 0%, which also avoids dividing by zero. For example,
    // 42.5 business and 7.5 personal make 50, shown as 85% and 15%.
    const double sum = business + personal;
    _businessDistance = formatReading(business) + QLatin1Char(' ') + unit;
    _personalDistance = formatReading(personal) + QLatin1Char(' ') + unit;
    _businessShare = QString::number(sum > 0 ? business / sum * 100 : 0, 'f', 0) + QLatin1Char('%');
    _personalShare = QString::number(sum > 0 ? personal / sum * 100 : 0, 'f', 0) + QLatin1Char('%');

    // Up to three notes share one line: entries that can't be read, a queue file that can't be
    // read, and a problem with an old tab of the spreadsheet. They are joined without a final full
    // stop.
    QStringList notes;
    if (_pending.unreadable > 0)
        notes << (_pending.unreadable == 1 ? QStringLiteral("1 queued trip can't be read")
                                           : QStringLiteral("%1 queued trips can't be read").arg(_pending.unreadable));
    if (_pending.fileUnreadable)
        notes << QStringLiteral("The trips queued on this device can't be read");
    if (const std::optional<QString> id = spreadsheetId())
        if (const std::optional<QString> problem = c->read(logbookSpreadsheetResolverProvider)->oldTabProblem(*id)) {
            QString note = *problem;
            note.chop(1); // the notes are joined with ". "
            notes << note;
        }
    _queueNote = notes.join(QStringLiteral(". "));
    // The properties of the list share one notify signal, so they are set together before it is
    // emitted; QML then doesn't see a new state beside an old message.
    _listState = state;
    _listMessage = message;
    _loadErrorDetail = loadError;
    emit listChanged();
}

// Does nothing unless the screen shows "error", the state in which the trips provider has an error
// and no value. The result arrives through the listeners, not here.
void LogbookController::retryLoad()
{
    ProviderContainer *c = container();
    if (!c || _listState != QLatin1String("error"))
        return;
    // The spreadsheet's look-up, when that is what failed, and the trips read from it.
    if (c->read(logbookSpreadsheetIdProvider).hasError())
        c->invalidate(logbookSpreadsheetIdProvider);
    c->invalidate(logbookTripsProvider);
}

void LogbookController::onUnit()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const AsyncValue<std::optional<DistanceUnit>> unit = c->read(logbookDistanceUnitProvider);
    // The prompt appears by itself when the unit settles to "none": the first opening of a
    // logbook without one, and after a reset.
    const bool none = !unit.isLoading() && unit.hasValue() && !*unit.valueOrNull();
    if (none && !_unitWasNone)
        showUnitPrompt();
    // Remembering the last state makes the prompt open on the change to "none" and not on each
    // notification. Going from loading to none to none asks once; a loading step or a chosen unit
    // in between clears the flag, so the next "none" asks again.
    _unitWasNone = none;
}

// Opens the prompt with the stored unit selected or, when there is none, the usual unit of the
// system's country. Nothing is saved until confirmUnitPrompt().
void LogbookController::showUnitPrompt()
{
    ProviderContainer *c = container();
    std::optional<DistanceUnit> stored;
    if (c) {
        const AsyncValue<std::optional<DistanceUnit>> unit = c->read(logbookDistanceUnitProvider);
        if (const std::optional<DistanceUnit> *value = unit.valueOrNull())
            stored = *value;
    }
    _unitPromptChoice = stored.value_or(
        defaultDistanceUnitForCountry(QLocale::territoryToCode(QLocale::system().territory())));
    _unitPromptVisible = true;
    emit unitPromptChanged();
}

void LogbookController::changeDistanceUnit()
{
    showUnitPrompt();
}

// Moves the selection in the prompt and stores nothing.
void LogbookController::setUnitPromptChoice(const QString &unitName)
{
    assign(_unitPromptChoice, distanceUnitFromName(unitName), &LogbookController::unitPromptChanged);
}

void LogbookController::confirmUnitPrompt()
{
    // The prompt is hidden before the save starts, so a second tap ends here and doesn't save
    // twice.
    if (!_unitPromptVisible)
        return;
    _unitPromptVisible = false;
    emit unitPromptChanged();
    // The choice is copied for the action, so reopening the prompt later can't change what this
    // save writes.
    const DistanceUnit unit = _unitPromptChoice;
    runAction([this, unit] { return saveUnitFlow(unit); });
}

// Fetches what it needs before the first wait and uses no member afterwards, so the save can
// finish even if the screen has closed.
QCoro::Task<> LogbookController::saveUnitFlow(DistanceUnit unit)
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    std::shared_ptr<LogbookDistanceUnitNotifier> notifier = c->notifier(logbookDistanceUnitProvider);
    std::shared_ptr<LogbookTrackingService> tracking = c->read(logbookTrackingServiceProvider);
    const std::optional<QString> id = spreadsheetId();
    // A failed save reaches the banner: the unit the user chose was not stored.
    co_await notifier->save(unit);
    // Reached only when the save didn't throw, so the sheet is not relabelled for a unit that
    // wasn't stored. Without a spreadsheet there are no labels to change.
    if (id) {
        QString spreadsheet = *id;
        co_await tracking->updateDistanceUnitLabels(std::move(spreadsheet), unit);
    }
}

void LogbookController::setProgress(const QString &text)
{
    assign(_progressText, text, &LogbookController::progressChanged);
}

// Searches the queue first, so a trip that is in both places is reported as pending, as in
// refresh(). When nothing is found, *pending is left as the caller set it.
std::optional<LogbookTrip> LogbookController::findTrip(const QString &tripId, bool *pending) const
{
    for (const LogbookTrip &trip : _pending.trips)
        if (trip.id == tripId) {
            *pending = true;
            return trip;
        }
    for (const LogbookTrip &trip : _sheetTrips)
        if (trip.id == tripId) {
            *pending = false;
            return trip;
        }
    return std::nullopt;
}

void LogbookController::addTrip()
{
    if (!_tripsLoaded || !_openForm)
        return;
    // The new trip is offered the last finish reading as its start. Queued trips come after those
    // in the sheet, so the last queued one wins: with a sheet ending at 142.5 and a queued trip
    // ending at 180, the form gets 180. If that last trip is unreadable, the form gets no reading
    // rather than one from an older trip.
    std::optional<double> lastFinish;
    const LogbookTrip *last = !_pending.trips.isEmpty() ? &_pending.trips.last()
                              : !_sheetTrips.isEmpty()  ? &_sheetTrips.last()
                                                        : nullptr;
    if (last && !last->unreadable)
        lastFinish = last->endOdometer;
    _openForm(std::nullopt, lastFinish);
}

// Ignores an id that is unknown, still queued or unreadable. The form gets no last finish reading,
// as the trip brings its own readings.
void LogbookController::editTrip(const QString &tripId)
{
    bool pending = false;
    const std::optional<LogbookTrip> trip = findTrip(tripId, &pending);
    if (!trip || pending || trip->unreadable || !_openForm)
        return;
    _openForm(trip, std::nullopt);
}

void LogbookController::deleteTrip(const QString &tripId)
{
    // The lambda keeps its own copy of the id, because the reference belongs to the caller and may
    // end before the action runs.
    const QString id = tripId;
    runAction([this, id] { return deleteFlow(id); }, ActionOptions::quiet());
}

// Asks first, then removes the trip from the queue or from the sheet, depending on where it is
// once a running flush has ended.
QCoro::Task<> LogbookController::deleteFlow(QString tripId)
{
    QPointer<LogbookController> self(this);
    MessagePresenter *messages = &this->messages();
    const bool confirmed = co_await messages->confirmDelete(QStringLiteral("Delete this trip?"),
                                                            QStringLiteral("This permanently removes this trip. This can't be undone."));
    if (!confirmed || !self || !self->container())
        co_return;
    const std::optional<QString> id = self->spreadsheetId();
    if (!id)
        co_return;
    ProviderContainer *c = self->container();
    // Shared pointers keep the services alive through the waits below. From here to the end of the
    // try block only local values are used, so a confirmed deletion is carried through even if the
    // screen closes meanwhile.
    std::shared_ptr<LogbookPendingTripsStore> store = c->read(logbookPendingTripsStoreProvider);
    std::shared_ptr<LogbookTrackingService> tracking = c->read(logbookTrackingServiceProvider);
    std::shared_ptr<LogbookSync> sync = c->read(logbookSyncServiceProvider);
    // A flush sending this trip right now would append it after the queue entry is gone:
    // wait for it, then delete the trip wherever it is by then.
    QString settling = *id;
    co_await sync->settle(std::move(settling));
    // _pending may date from before the wait, so the queue is read again from the store.
    bool pending = false;
    for (const LogbookTrip &queued : store->readAll(*id).trips)
        pending = pending || queued.id == tripId;
    // C++ doesn't allow co_await inside a catch block. The error is kept here and the dialog is
    // shown after the block.
    std::optional<ErrorInfo> failure;
    try {
        if (pending) {
            store->remove(*id, tripId);
        } else {
            QString spreadsheet = *id;
            QString each = tripId;
            co_await tracking->deleteTrip(std::move(spreadsheet), std::move(each));
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // If the screen has closed there is nothing to refresh and no dialog to show.
    if (!self || !self->container())
        co_return;
    if (failure) {
        logFailureSummary(*self->container()->read(appEnvironmentProvider)->log, QStringLiteral("Logbook: deleting a trip failed — "), failure->error);
        QString title = QStringLiteral("Delete failed");
        QString prefix = QStringLiteral("Couldn't delete this trip: ");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Delete trip");
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }
    // Both sources are read again, since the flush we waited for may have moved other trips from
    // the queue to the sheet.
    self->container()->invalidate(logbookPendingTripsProvider);
    self->container()->invalidate(logbookTripsProvider);
}

void LogbookController::email()
{
    runAction([this] { return exportFlow(true); });
}

void LogbookController::download()
{
    runAction([this] { return exportFlow(false); });
}

// The workbook is made by Drive from the spreadsheet, so queued trips are not in it; that is why
// the user is asked about them first. Both ways of handing over share the steps up to the export.
QCoro::Task<> LogbookController::exportFlow(bool email)
{
    QPointer<LogbookController> self(this);
    const bool goOn = co_await confirmDespitePending(email ? QStringLiteral("email") : QStringLiteral("download"));
    if (!goOn || !self || !self->container())
        co_return;
    const std::optional<QString> id = self->spreadsheetId();
    if (!id)
        co_return;
    ProviderContainer *c = self->container();
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    std::shared_ptr<FileExport> files = c->read(fileExportProvider);
    MessagePresenter *messages = &self->messages();
    QString spreadsheet = *id;
    QByteArray bytes = co_await drive->exportSheetAsXlsx(std::move(spreadsheet));
    // Closing the screen while the workbook is being fetched gives up the export: no file is saved
    // or shared.
    if (!self)
        co_return;
    QString fileName = exportFileName;
    QString mimeType = QString(DriveMimeTypes::xlsx);
    HandedOverFile handed;
    if (email) {
        QString title = QStringLiteral("Vehicle Logbook");
        QString noRecipient;
        handed = co_await files->shareBytesToEmail(std::move(bytes), std::move(fileName), std::move(mimeType),
                                                   std::move(title), std::move(noRecipient));
    } else {
        handed = co_await files->downloadBytes(std::move(bytes), std::move(fileName), std::move(mimeType));
        // A download reports this fixed text in place of the notice that came back, whereas an
        // e-mail keeps its own.
        handed.notice = QStringLiteral("Saved to Downloads.");
    }
    // Where the file went (an e-mail program may be missing, or may not attach it).
    if (self)
        announceHandOver(*messages, files, handed);
}

// Shows the question and returns a future that completes when answerPendingPrompt() or the
// destructor gives an answer. A filled _pendingPrompt is what makes the prompt visible, so it is
// set before the signal. The title follows the count: "1 trip not yet synced", "3 trips not yet
// synced".
QFuture<QString> LogbookController::askPending(int count, QString verb)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    _pendingPrompt = promise;
    _pendingPromptTitle = QString::number(count) + QStringLiteral(" trip") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" not yet synced");
    _pendingPromptText = QStringLiteral("These were saved on this device but haven't reached the spreadsheet yet — "
                                        "they won't show up in what you ")
        + verb + QStringLiteral(" until they sync.");
    emit pendingPromptChanged();
    return promise->future();
}

void LogbookController::answerPendingPrompt(const QString &answer)
{
    if (!_pendingPrompt)
        return;
    // The order matters. The local pointer keeps the promise alive after the member is cleared,
    // and the member is cleared before the promise finishes, so the waiting coroutine finds the
    // prompt closed and may open a new one. A second answer finds no prompt and is ignored.
    const std::shared_ptr<QPromise<QString>> promise = *_pendingPrompt;
    _pendingPrompt.reset();
    emit pendingPromptChanged();
    promise->addResult(answer);
    promise->finish();
}

// Returns true when the export may go on: nothing is queued, the user chose "continue", or a sync
// emptied the queue. A sync that leaves trips behind asks again with the new count; with 3 queued
// and 2 sent, the next question is about 1 trip.
QCoro::Task<bool> LogbookController::confirmDespitePending(QString verb)
{
    QPointer<LogbookController> self(this);
    int count = int(_pending.trips.size());
    while (count > 0) {
        const QString answer = co_await askPending(count, verb);
        // An answer other than "sync" ends the loop, and of those only "continue" lets the export
        // go on. The pointer is tested first because the controller may be gone by now.
        if (!self || answer != QLatin1String("sync"))
            co_return self && answer == QLatin1String("continue");
        const std::optional<QString> id = self->spreadsheetId();
        ProviderContainer *c = self->container();
        if (!id || !c)
            co_return false;
        std::shared_ptr<LogbookSync> sync = c->read(logbookSyncServiceProvider);
        std::shared_ptr<LogbookPendingTripsStore> store = c->read(logbookPendingTripsStoreProvider);
        self->setProgress(QStringLiteral("Syncing…"));
        QString spreadsheet = *id;
        co_await sync->flush(std::move(spreadsheet));
        if (!self || !self->container())
            co_return false;
        // The progress dialog is modal, so it is taken down before the next question or the
        // export.
        self->setProgress(QString());
        self->container()->invalidate(logbookTripsProvider);
        self->container()->invalidate(logbookPendingTripsProvider);
        // Counted from the store and not from _pending, which is updated only when the invalidated
        // provider delivers its new value.
        count = int(store->readAll(*id).trips.size());
        if (count == 0)
            co_return true;
        self->messages().showAppSnackBar(
            QStringLiteral("Still couldn't reach the spreadsheet — check your connection and try again."));
    }
    co_return true;
}

void LogbookController::resetLogbook()
{
    runAction([this] { return resetFlow(); }, ActionOptions::quiet());
}

// Empties the queue, then the sheet, then the stored distance unit, and stops at the first step
// that throws.
QCoro::Task<> LogbookController::resetFlow()
{
    QPointer<LogbookController> self(this);
    MessagePresenter *messages = &this->messages();
    const bool confirmed = co_await messages->confirm(
        QStringLiteral("Reset Vehicle Logbook?"),
        QStringLiteral("This permanently deletes every trip you have logged, synced or not. This can't be undone."),
        QStringLiteral("Cancel"), QStringLiteral("Reset"));
    if (!confirmed || !self || !self->container())
        co_return;
    const std::optional<QString> id = self->spreadsheetId();
    if (!id)
        co_return;
    // As in deleteFlow(), the work below runs on local values and shared pointers, so a reset that
    // has begun doesn't stop halfway because the screen was closed.
    ProviderContainer *c = self->container();
    std::shared_ptr<LogbookPendingTripsStore> store = c->read(logbookPendingTripsStoreProvider);
    std::shared_ptr<LogbookTrackingService> tracking = c->read(logbookTrackingServiceProvider);
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    std::shared_ptr<LogbookSync> sync = c->read(logbookSyncServiceProvider);
    self->setProgress(QStringLiteral("Resetting…"));
    std::optional<ErrorInfo> failure;
    try {
        // A running flush finishes first (its trips land before the sheet is cleared); one
        // started later finds the queue already empty.
        QString settling = *id;
        co_await sync->settle(std::move(settling));
        // readAll() is called once and its list is walked, so removing entries from the store
        // doesn't disturb the loop.
        for (const LogbookTrip &trip : store->readAll(*id).trips)
            store->remove(*id, trip.id);
        QString spreadsheet = *id;
        co_await tracking->resetLogbook(std::move(spreadsheet));
        QString file = *id;
        co_await drive->clearLogbookDistanceUnit(std::move(file));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self || !self->container())
        co_return;
    // Cleared on success and failure alike, and before the failure dialog, which would otherwise
    // open with the progress dialog still up.
    self->setProgress(QString());
    // Part of it may have gone before a failure: the screen shows what is left either way.
    self->container()->invalidate(logbookTripsProvider);
    self->container()->invalidate(logbookPendingTripsProvider);
    if (failure) {
        logFailureSummary(*self->container()->read(appEnvironmentProvider)->log, QStringLiteral("Logbook: reset failed — "), failure->error);
        QString title = QStringLiteral("Reset failed");
        QString prefix = QStringLiteral("Couldn't reset the logbook: ");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Reset logbook");
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }
    // Reached only after a complete reset. When the unit is read again and settles to "none",
    // onUnit() opens the prompt for a new one.
    self->container()->invalidate(logbookDistanceUnitProvider);
}

} // namespace pq
