/*
 * Runs the self-update from check to restart as one coroutine, maybeShowUpdatePrompt(). It claims
 * the single flow slot, clears trees left by an earlier update, asks the user about an offer and
 * then starts the installer, whose callbacks feed the progress properties. When the copy cannot
 * update itself or the install throws, the download page is opened instead. The coroutine can
 * outlast the prompt object, so it works on local copies and checks a QPointer before touching
 * members.
 */
#include "features/app_update/app_update_prompt.h"

#include "base/error_info.h"
#include "platform/oauth_loopback_flow.h"
#include "services/app_update/app_update_providers.h"
#include "services/diagnostics/diagnostic_log.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace pq {

namespace {

// One update flow at a time in the process: a home screen opened again while the question or
// the download is showing starts none.
bool updateFlowRunning = false;

// Releases the flag only if this claim set it, so a refused second flow does not free the slot of
// the one still running.
struct UpdateFlowClaim
{
    bool held = false;
    UpdateFlowClaim() : held(!updateFlowRunning) { updateFlowRunning = true; }
    ~UpdateFlowClaim()
    {
        if (held)
            updateFlowRunning = false;
    }
};

} // namespace

AppUpdatePrompt::AppUpdatePrompt(ProviderContainer &container, MessagePresenter &messages, QObject *parent)
    : QObject(parent), _container(&container), _messages(messages)
{
    _view = progressView(0, std::nullopt);
}

AppUpdatePrompt::~AppUpdatePrompt() = default;

// 3,670,016 bytes give "3.5 MB" and 20,971,520 give "20 MB".
QString AppUpdatePrompt::formatMb(qint64 bytes)
{
    const double megabytes = double(bytes) / 1048576.0;
    if (megabytes >= 10)
        return QString::number(std::llround(megabytes)) + QStringLiteral(" MB");
    return QString::number(megabytes, 'f', 1) + QStringLiteral(" MB");
}

// An unknown or zero total gives no fraction, which also avoids dividing by zero. 5 MB of 20 MB
// gives 0.25, "25%" and "5.0 MB of 20 MB".
UpdateProgressView AppUpdatePrompt::progressView(qint64 received, std::optional<qint64> total)
{
    UpdateProgressView view;
    if (total && *total >= 1) {
        // Keeps the bar at 100% when more bytes arrive than the total announced.
        view.fraction = std::clamp(double(received) / double(*total), 0.0, 1.0);
        view.percent = QString::number(std::lround(*view.fraction * 100)) + QLatin1Char('%');
        view.sizes = formatMb(received) + QStringLiteral(" of ") + formatMb(*total);
    } else {
        view.sizes = formatMb(received) + QStringLiteral(" downloaded");
    }
    return view;
}

QString AppUpdatePrompt::promptText(const QString &offeredShortCommit, const QString &ownShortCommit)
{
    return QStringLiteral("A newer build (") + offeredShortCommit + QStringLiteral(") is available \u2014 you have ")
           + ownShortCommit
           + QStringLiteral(". Install it now? The app will close and reopen once it's done.");
}

void AppUpdatePrompt::setDownloading(bool downloading)
{
    if (_downloading == downloading)
        return;
    _downloading = downloading;
    emit downloadingChanged();
}

void AppUpdatePrompt::setProgress(qint64 received, std::optional<qint64> total)
{
    UpdateProgressView view = progressView(received, total);
    // Without a total only the rounded size counts, so going from 3.50 to 3.54 MB emits nothing.
    if (view == _view)
        return;
    _view = std::move(view);
    emit progressChanged();
}

QCoro::Task<> AppUpdatePrompt::maybeShowUpdatePrompt()
{
    // Lives in the coroutine frame, so each way out, an exception included, gives the slot back.
    UpdateFlowClaim claim;
    if (!claim.held || !_container)
        co_return;
    QPointer<AppUpdatePrompt> self(this);
    const AppEnvironmentPtr env = _container->read(appEnvironmentProvider);
    std::shared_ptr<AppUpdateChecker> checker = _container->read(appUpdateCheckerProvider);
    std::shared_ptr<AppUpdateInstaller> installer = _container->read(appUpdateInstallerProvider);
    const AppUpdateSettings settings = checker->settings();
    // Taken now because `this` may be gone after a co_await.
    MessagePresenter *messages = &_messages;

    // The tree an earlier update replaced is removed by the version that replaced it, now.
    if (const std::optional<QString> root = installer->installRoot()) {
        const QString installed = *root;
        // Deleting a tree can be slow, so it runs on a worker thread while this coroutine waits.
        QFuture<int> removing = QtConcurrent::run([installed] { return removeReplacedTrees(installed); });
        co_await removing;
    }

    const std::optional<AppUpdateInfo> offer = co_await checker->checkForUpdate();
    // The prompt may have been destroyed during the check; the same test follows the question
    // below.
    if (!offer || !self)
        co_return;
    QString title = QStringLiteral("Update available");
    QString text = promptText(offer->shortCommit(), settings.ownCommit.left(7));
    QString later = QStringLiteral("Later");
    QString updateNow = QStringLiteral("Update Now");
    const bool accepted = co_await messages->confirm(std::move(title), std::move(text), std::move(later), std::move(updateNow));
    if (!accepted || !self)
        co_return;

    // Only the fixed download page is ever opened, never an address from the manifest.
    const auto openDownloadPage = [env, settings] {
        // Uses only captured copies, so it still works when the prompt no longer exists.
        if (env->browser && settings.downloadPage.isValid())
            env->browser->openUrl(settings.downloadPage);
    };
    if (!installer->installRoot()) {
        env->log->log(QStringLiteral("Update: this copy cannot update itself; opening the download page"));
        openDownloadPage();
        co_return;
    }
    // Resets the numbers before the dialog is shown, so it does not open with those of an earlier
    // attempt.
    setProgress(0, std::nullopt);
    setDownloading(true);
    try {
        // Named arguments of the exact parameter types: g++ 12 destroys a converted temporary
        // coroutine argument twice.
        AppUpdateInfo update = *offer;
        // The installer may report progress after the prompt is gone; the QPointer turns such
        // calls into no-ops.
        UpdateProgress onProgress = [self](qint64 received, std::optional<qint64> total) {
            if (self)
                self->setProgress(received, total);
        };
        co_await installer->downloadAndInstallUpdate(std::move(update), std::move(onProgress));
        // The new version is starting and the app is quitting: the dialog stays up until then.
        co_return;
    } catch (...) {
        logFailure(*env->log, QStringLiteral("Update failed: "), ErrorInfo::current());
    }
    // Reached only after a failure. The page opens even if the prompt has gone, since the user had
    // already agreed to update.
    if (self)
        self->setDownloading(false);
    openDownloadPage();
}

} // namespace pq
