#pragma once
// "Add Trip" / "Edit Trip": date, business or personal, the two odometer readings and a
// description. Saving validates, asks to confirm the distance, then appends (or rewrites) the
// trip's row. A new trip that cannot reach the spreadsheet (no connection, time-outs, 429 or
// 5xx) is queued on this device instead; any other failure, and any failure of an edit, is
// shown in the form with the user's input kept.
#include "core/distance_unit.h"
#include "core/logbook_trip.h"
#include "ui/error_detail.h"
#include "ui/screen_controller.h"

#include <QDateTime>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

class TripFormController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    Q_PROPERTY(QDateTime date READ date NOTIFY dateChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateChanged)
    // The date picker's range: 1 January 2000 to 24 hours from now.
    Q_PROPERTY(QDateTime minimumDate READ minimumDate CONSTANT)
    Q_PROPERTY(QDateTime maximumDate READ maximumDate CONSTANT)
    // "business" / "personal"
    Q_PROPERTY(QString tripType READ tripType WRITE setTripType NOTIFY tripTypeChanged)
    Q_PROPERTY(QString startText READ startText WRITE setStartText NOTIFY startTextChanged)
    Q_PROPERTY(QString endText READ endText WRITE setEndText NOTIFY endTextChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY unitChanged)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY unitChanged)
    Q_PROPERTY(bool showPrefillHint READ showPrefillHint CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // A failed save's report ("Copy full details"); absent for the form's own checks.
    Q_PROPERTY(pq::ErrorDetail errorDetail READ errorDetail NOTIFY errorTextChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    // %1: "Start" or "Finish".
    static inline const QString notANumberText =
        QStringLiteral("%1 odometer must be a number, such as 12345 or 12345.6.");
    static inline const QString savedOnDeviceMessage = QStringLiteral(
        "Saved on this device — couldn't reach the spreadsheet, so it'll sync once you're back online.");

    // editing: the trip as the list showed it; lastFinish: when adding, the last trip's finish.
    TripFormController(const ScreenContext &context, std::optional<LogbookTrip> editing,
                       std::optional<double> lastFinish, QObject *parent = nullptr);

    QString title() const { return _editing ? QStringLiteral("Edit Trip") : QStringLiteral("Add Trip"); }
    QString saveLabel() const { return _editing ? QStringLiteral("Save changes") : QStringLiteral("Add trip"); }
    QDateTime date() const { return _date; }
    QString dateText() const;
    QDateTime minimumDate() const { return QDate(2000, 1, 1).startOfDay(); }
    QDateTime maximumDate() const { return _openedAt.addSecs(24 * 3600); }
    QString tripType() const { return tripTypeName(_tripType); }
    void setTripType(const QString &name);
    QString startText() const { return _startText; }
    void setStartText(const QString &text) { assign(_startText, text, &TripFormController::startTextChanged); }
    QString endText() const { return _endText; }
    void setEndText(const QString &text) { assign(_endText, text, &TripFormController::endTextChanged); }
    QString description() const { return _description; }
    void setDescription(const QString &text) { assign(_description, text, &TripFormController::descriptionChanged); }
    QString startLabel() const;
    QString endLabel() const;
    bool showPrefillHint() const { return !_editing && _prefilled; }
    QString errorText() const { return _errorText; }
    const ErrorDetail &errorDetail() const { return _errorDetail; }
    bool saving() const { return _saving; }

    // A day picked in the date picker: the start of that day.
    Q_INVOKABLE void pickDate(const QDateTime &day);
    Q_INVOKABLE void save();

signals:
    void dateChanged();
    void tripTypeChanged();
    void startTextChanged();
    void endTextChanged();
    void descriptionChanged();
    void unitChanged();
    void errorTextChanged();
    void savingChanged();

private:
    DistanceUnit unit() const;
    void setErrorText(const QString &text, const ErrorDetail &detail = ErrorDetail());
    // "Couldn't save this trip: " and the banners' words, with the report; the raw text is logged.
    void showSaveFailure(const ErrorInfo &failure);
    void setSaving(bool saving) { assign(_saving, saving, &TripFormController::savingChanged); }
    QCoro::Task<> confirmAndSave();
    QCoro::Task<> store(LogbookTrip trip, QString spreadsheetId);

    std::optional<LogbookTrip> _editing;
    QDateTime _openedAt;
    QDateTime _date;
    TripType _tripType = TripType::business;
    QString _startText;
    QString _endText;
    QString _description;
    bool _prefilled = false;
    QString _errorText;
    ErrorDetail _errorDetail;
    bool _saving = false;
};

} // namespace pq
