/*
 * Holds the trip form's field values as text, checks them, and sends the finished trip to the
 * spreadsheet. A save runs in two coroutines: confirmAndSave validates, asks the user and builds
 * the trip, then store writes it and decides between closing the form, queueing the trip and
 * showing the failure. The user can leave while either one waits, so both hold a QPointer to the
 * form and test it after a wait before touching members.
 */
#include "features/logbook/trip_form_controller.h"

#include "base/exceptions.h"
#include "core/invoice_record.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/logbook/logbook_providers.h"
#include "ui/message_presenter.h"

#include <QUuid>

namespace pq {

TripFormController::TripFormController(const ScreenContext &context, std::optional<LogbookTrip> editing,
                                       std::optional<double> lastFinish, QObject *parent)
    : ScreenController(context, parent), _editing(std::move(editing))
{
    ProviderContainer *c = container();
    // Taken once, so that the date picker's upper limit stays put while the form is open: opened
    // at 10:00 on the 5th, it allows up to 10:00 on the 6th.
    _openedAt = c ? c->read(appEnvironmentProvider)->clock->now() : QDateTime::currentDateTime();
    if (_editing) {
        _date = _editing->date;
        _tripType = _editing->tripType;
        _startText = formatReading(_editing->startOdometer);
        _endText = formatReading(_editing->endOdometer);
        _description = _editing->description;
    } else {
        _date = _openedAt;
        if (lastFinish) {
            _startText = formatReading(*lastFinish);
            // Set only when the start reading came from the last trip, which is what the prefill
            // hint tells the user.
            _prefilled = true;
        }
    }
    // The unit may arrive or change after the form is shown; both odometer labels are read again
    // on this signal.
    listen(logbookDistanceUnitProvider, [this](const AsyncValue<std::optional<DistanceUnit>> &) { emit unitChanged(); });
    // Read by the save.
    listen(logbookSpreadsheetIdProvider, [](const AsyncValue<std::optional<QString>> &) {});
}

void TripFormController::setErrorText(const QString &text, const ErrorDetail &detail)
{
    // Text and report share one signal. The form's own checks pass no detail, so they also clear
    // the report left by an earlier failed save.
    if (text == _errorText && detail == _errorDetail)
        return;
    _errorText = text;
    _errorDetail = detail;
    emit errorTextChanged();
}

void TripFormController::showSaveFailure(const ErrorInfo &failure)
{
    if (ProviderContainer *c = container())
        logFailureSummary(*c->read(appEnvironmentProvider)->log, QStringLiteral("Trip form: save failed — "), failure.error);
    setErrorText(failureLine(QStringLiteral("Couldn't save this trip: "), failure), ErrorDetail::from(failure));
}

QString TripFormController::dateText() const
{
    return formatDocumentDate(_date);
}

void TripFormController::setTripType(const QString &name)
{
    assign(_tripType, tripTypeFromName(name), &TripFormController::tripTypeChanged);
}

DistanceUnit TripFormController::unit() const
{
    ProviderContainer *c = container();
    if (!c)
        return DistanceUnit::kilometres;
    const AsyncValue<std::optional<DistanceUnit>> unit = c->read(logbookDistanceUnitProvider);
    const std::optional<DistanceUnit> *value = unit.valueOrNull();
    // Two things can be absent: the provider's value, while it loads or after it failed, and the
    // unit inside it. Kilometres stands in for both.
    return value && *value ? **value : DistanceUnit::kilometres;
}

QString TripFormController::startLabel() const
{
    return QStringLiteral("Start (") + distanceUnitShortLabel(unit()) + QStringLiteral(") *");
}

QString TripFormController::endLabel() const
{
    return QStringLiteral("Finish (") + distanceUnitShortLabel(unit()) + QStringLiteral(") *");
}

void TripFormController::pickDate(const QDateTime &day)
{
    if (!day.isValid())
        return;
    // The time of day is dropped here, while a new trip whose date was never picked keeps the
    // moment the form was opened.
    assign(_date, day.date().startOfDay(), &TripFormController::dateChanged);
}

void TripFormController::save()
{
    if (_saving)
        return;
    runAction([this] { return confirmAndSave(); }, ActionOptions::quiet());
}

QCoro::Task<> TripFormController::confirmAndSave()
{
    QPointer<TripFormController> self(this);
    const QString startText = _startText.trimmed();
    const QString endText = _endText.trimmed();
    // A blank text and an unreadable one both give no number, so the two checks below look at the
    // text first; what reaches the third check without a number was left blank.
    const std::optional<double> start = parseReading(startText);
    const std::optional<double> end = parseReading(endText);
    // What is wrong with a reading that is there but is not a number is said as such.
    if (!startText.isEmpty() && !start) {
        setErrorText(notANumberText.arg(QStringLiteral("Start")));
        co_return;
    }
    if (!endText.isEmpty() && !end) {
        setErrorText(notANumberText.arg(QStringLiteral("Finish")));
        co_return;
    }
    if (!start || !end) {
        setErrorText(QStringLiteral("Enter both odometer readings."));
        co_return;
    }
    // Equal readings pass: 1200 to 1200 is a trip with a distance of 0, and the question below
    // shows that to the user.
    if (*end < *start) {
        setErrorText(QStringLiteral("Finish odometer must be the same or higher than start."));
        co_return;
    }
    const QString description = _description.trimmed();
    if (description.isEmpty()) {
        setErrorText(QStringLiteral("Add a short description of the trip."));
        co_return;
    }
    // Clears the message of an earlier attempt before the question is shown.
    setErrorText(QString());
    const QString question = QStringLiteral("You traveled %1 %2 for %3. Is this correct?")
                                 .arg(formatReading(*end - *start), distanceUnitShortLabel(unit()),
                                      tripTypeLabel(_tripType));
    const bool yes = co_await messages().confirm(QStringLiteral("Confirm trip"), question, QStringLiteral("No"),
                                                 QStringLiteral("Yes"));
    // The form may have been closed while the question was open, so self is tested before any
    // member is used again.
    if (!yes || !self || !self->container())
        co_return;

    const AsyncValue<std::optional<QString>> id = self->container()->read(logbookSpreadsheetIdProvider);
    const std::optional<QString> *spreadsheetId = id.valueOrNull();
    if (!spreadsheetId || !*spreadsheetId) {
        // Still being found (or failed): say so rather than doing nothing.
        if (id.hasError())
            self->showSaveFailure(*id.error());
        else
            self->setErrorText(QStringLiteral("The logbook is still loading — try again in a moment."));
        co_return;
    }
    LogbookTrip trip;
    // An edit keeps its id, creation time and creation cell, so it stays the same trip; only a new
    // trip gets a fresh id and the current time.
    trip.id = _editing ? _editing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    trip.date = _date;
    trip.startOdometer = *start;
    trip.endOdometer = *end;
    trip.tripType = _tripType;
    trip.description = description;
    trip.createdAt = _editing ? _editing->createdAt : self->container()->read(appEnvironmentProvider)->clock->now();
    if (_editing)
        trip.createdAtCell = _editing->createdAtCell;
    co_await self->store(std::move(trip), **spreadsheetId);
}

QCoro::Task<> TripFormController::store(LogbookTrip trip, QString spreadsheetId)
{
    QPointer<TripFormController> self(this);
    ProviderContainer *c = container();
    std::shared_ptr<LogbookTrackingService> tracking = c->read(logbookTrackingServiceProvider);
    std::shared_ptr<LogbookPendingTripsStore> queue = c->read(logbookPendingTripsStoreProvider);
    MessagePresenter *messages = &this->messages();
    const std::optional<LogbookTrip> editing = _editing;
    // Set after the user has agreed, and taken back only when a failure is shown; on success the
    // form closes with it still set.
    setSaving(true);

    std::exception_ptr failure;
    try {
        QString id = spreadsheetId;
        LogbookTrip each = trip;
        // The trip is copied for the call because the original is needed again if it has to be
        // queued. An update also passes the trip as it was when the form opened.
        if (editing) {
            LogbookTrip previous = *editing;
            co_await tracking->updateTrip(std::move(id), std::move(each), std::move(previous));
        } else {
            co_await tracking->addTrip(std::move(id), std::move(each));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (self && self->container()) {
            // Invalidated before the form closes, so that the list below does not keep showing the
            // trips from before the save.
            self->container()->invalidate(logbookTripsProvider);
            self->router().pop();
        }
        co_return;
    }

    ErrorInfo problem = ErrorInfo::from(failure);
    // Only a new trip is queued. An edit that cannot reach the spreadsheet falls through and is
    // shown as a failure, as is a new trip when queueing itself throws; then the queue's error
    // replaces the first one.
    if (!editing && isUnreachableError(failure)) {
        try {
            // Synchronous, so it cannot interleave with a flush's removal of another trip.
            queue->add(spreadsheetId, trip);
            if (self && self->container()) {
                self->container()->invalidate(logbookPendingTripsProvider);
                messages->showAppSnackBar(savedOnDeviceMessage);
                self->router().pop();
            }
            co_return;
        } catch (...) {
            problem = ErrorInfo::current();
        }
    }
    if (!self)
        co_return;
    self->setSaving(false);
    self->showSaveFailure(problem);
}

} // namespace pq
