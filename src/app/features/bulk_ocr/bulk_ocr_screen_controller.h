#pragma once
// The pre-scan screen: how many receipts wait, the progress and results of a run, its failures
// with a copy-all action, Start, Stop, a re-scan of the failed receipts, a forced full re-scan
// after a confirmation, and the run-speed slider. Everything shown comes from the run state and
// the speed, which outlive the screen; leaving it does not stop a run.
#include "features/bulk_ocr/bulk_ocr_run_controller.h"
#include "ui/error_detail.h"
#include "ui/screen_controller.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pq {

class BulkOcrScreenController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY stateChanged)
    Q_PROPERTY(pq::ErrorDetail loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString readingText READ readingText NOTIFY stateChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY stateChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY stateChanged)
    Q_PROPERTY(QString retryFailedLabel READ retryFailedLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canRetryFailed READ canRetryFailed NOTIFY stateChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY stateChanged)
    Q_PROPERTY(QString failureHeading READ failureHeading NOTIFY stateChanged)
    Q_PROPERTY(QStringList failureLines READ failureLines NOTIFY stateChanged)
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY speedChanged)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY speedChanged)
    Q_PROPERTY(QString speedHelpText READ speedHelpText CONSTANT)

public:
    explicit BulkOcrScreenController(const ScreenContext &context, QObject *parent = nullptr);

    static const QString titleText;
    static const QString forceTitle;
    static const QString forceText;
    static const QString copiedMessage;

    QString title() const { return titleText; }
    QString introText() const;
    bool loading() const { return _state.loading; }
    bool hasLoadError() const { return _state.loadError.has_value(); }
    ErrorDetail loadError() const;
    bool running() const { return _state.running; }
    QString statusText() const;
    double progress() const;
    QString readingText() const;
    // Empty while the state has no outcomes.
    QString resultText() const;
    bool canStart() const { return !_state.files.isEmpty(); }
    QString retryFailedLabel() const;
    bool canRetryFailed() const { return _state.totalFailed() > 0; }
    int failedCount() const { return _state.totalFailed(); }
    QString failureHeading() const;
    QStringList failureLines() const;
    int speedIndex() const { return int(_speed); }
    QString speedLabel() const;
    QString speedHelpText() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void retryFailed();
    // Asks first; a yes runs the forced re-scan.
    Q_INVOKABLE void forceFullRescan();
    Q_INVOKABLE void copyAllFailureDetails();
    // The slider position: the nearest of 0, 1, 2.
    Q_INVOKABLE void setSpeedPosition(double position);

    // The reports of the failed outcomes, separated by a line of 40 hyphens between blank lines.
    static QString failureDetails(const QList<BulkOcrFileOutcome> &outcomes);

signals:
    void stateChanged();
    void speedChanged();

private:
    std::shared_ptr<BulkOcrRunController> run() const;

    BulkOcrRunState _state;
    OcrRunSpeed _speed = OcrRunSpeed::slow;
};

} // namespace pq
