#pragma once
// The update flow the home screen starts when it opens: the check, the "Update available"
// question, and the progress dialog while the installer runs. A failure closes the dialog and
// opens the fixed download page, so the user can install by hand.
#include "platform/state/state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

class MessagePresenter;

// What the progress dialog shows for (received, total).
struct UpdateProgressView
{
    std::optional<double> fraction; // 0..1 when the total is known and at least 1
    QString percent;                // "50%", or "" without a fraction
    QString sizes;                  // "10 MB of 20 MB" or "3.5 MB downloaded"

    bool operator==(const UpdateProgressView &) const = default;
};

class AppUpdatePrompt : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen.")
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool hasFraction READ hasFraction NOTIFY progressChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY progressChanged)

public:
    AppUpdatePrompt(ProviderContainer &container, MessagePresenter &messages, QObject *parent = nullptr);
    ~AppUpdatePrompt() override;

    // The whole flow; completes without showing anything when there is no offer, and at once
    // when another flow is running. Ends quietly when the prompt is destroyed meanwhile.
    QCoro::Task<> maybeShowUpdatePrompt();

    bool downloading() const { return _downloading; }
    bool hasFraction() const { return _view.fraction.has_value(); }
    double fraction() const { return _view.fraction.value_or(0.0); }
    QString percentText() const { return _view.percent; }
    QString sizeText() const { return _view.sizes; }

    // Bytes as megabytes (1,048,576 bytes): whole from 10 MB on, one decimal below.
    static QString formatMb(qint64 bytes);
    static UpdateProgressView progressView(qint64 received, std::optional<qint64> total);
    // "A newer build (<offered>) is available — you have <own>. Install it now? …"
    static QString promptText(const QString &offeredShortCommit, const QString &ownShortCommit);

signals:
    void downloadingChanged();
    void progressChanged();

private:
    void setDownloading(bool downloading);
    void setProgress(qint64 received, std::optional<qint64> total);

    QPointer<ProviderContainer> _container;
    MessagePresenter &_messages;
    bool _downloading = false;
    UpdateProgressView _view;
};

} // namespace pq
