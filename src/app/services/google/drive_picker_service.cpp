/*
 * Lets the user choose a Drive folder on a page in the browser and turns the page's answer into a
 * folder id and name. An answer can reach a pick in three ways: posted to the page's server,
 * signalled as a deep link, or found by polling the latest link. All of them feed one shared
 * completion, as do the time-out and a failure to open the page, and the first to arrive settles
 * it. A nonce made for each pick ties answers to it. Timers, connection and server are released
 * before the outcome is judged.
 */
#include "services/google/drive_picker_service.h"

#include "core/drive_id.h"
#include "base/exceptions.h"
#include "services/diagnostics/diagnostic_log.h"
#include "platform/picker_page_host.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QUrlQuery>

#include <memory>

namespace pq {

namespace {

using Answer = QHash<QString, QString>;

// The one-shot completion of one pick: the first accepted answer, or the first failure.
struct PickWait
{
    QPromise<Answer> promise;
    // A plain flag without a lock, so the callbacks that complete or fail the wait must run on one
    // thread. The poll reads it too, to know when to stop.
    bool done = false;

    void complete(Answer answer)
    {
        if (done)
            return;
        // Set before the promise is touched, so whatever runs in reaction to it already finds the
        // wait settled.
        done = true;
        promise.addResult(std::move(answer));
        promise.finish();
    }
    void fail(std::exception_ptr error)
    {
        if (done)
            return;
        done = true;
        promise.setException(error);
        promise.finish();
    }
};

// Takes over all query items, state included, with percent codes decoded: name=My%20Files gives
// "My Files". Of a repeated key the last value stays.
Answer answerFromLink(const QUrl &link)
{
    Answer answer;
    const QUrlQuery query(link);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        answer.insert(key, value);
    return answer;
}

// Schedules one check, which schedules the next while the wait is open. Each round puts its call
// into the same shared handle, so the caller can cancel whichever is pending. The clock and the
// receiver are not owned and must outlive a pending call.
void schedulePoll(Clock &clock, std::weak_ptr<PickWait> weak, DeepLinkReceiver *links, std::optional<QUrl> start,
                  QString nonce, std::shared_ptr<ScheduledCallHandle> handle)
{
    *handle = clock.schedule(DrivePickerService::linkPollInterval, [&clock, weak, links, start, nonce, handle] {
        auto wait = weak.lock();
        if (!wait || wait->done)
            return;
        const std::optional<QUrl> latest = links->latestLink();
        if (latest && latest != start && DrivePickerService::isAnswerLink(*latest, nonce))
            wait->complete(answerFromLink(*latest));
        if (!wait->done)
            schedulePoll(clock, weak, links, start, nonce, handle);
    });
}

} // namespace

DrivePickerService::DrivePickerService(DeepLinkReceiver &links, BrowserLauncher &browser, QString pickerApiKey,
                                       Clock &clock, DiagnosticLog &log, QString pickerAppId)
    : _links(links), _browser(browser), _key(std::move(pickerApiKey)), _appId(std::move(pickerAppId)), _clock(clock),
      _log(log)
{
}

bool DrivePickerService::isAnswerLink(const QUrl &link, const QString &nonce)
{
    // An empty nonce is refused outright, since a link without a state would otherwise match it.
    if (link.scheme() != QLatin1String(pickerLinkScheme) || link.host() != answerHost || nonce.isEmpty())
        return false;
    return QUrlQuery(link).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == nonce;
}

// Yields nothing when the user cancels or the answer is unusable, and throws on a time-out or when
// the page can't be opened. The service must outlive the task, which uses its members after the
// wait.
QCoro::Task<std::optional<PickedDriveFolder>> DrivePickerService::pickFolder(QString accessToken)
{
    if (_key.trimmed().isEmpty())
        throw StateError(UserWords(
            u"Missing GOOGLE_PICKER_API_KEY build configuration — Drive selection is unavailable. See README.md."));

    const QString nonce = makeOAuthState();
    auto wait = std::make_shared<PickWait>();
    wait->promise.start();
    QFuture<Answer> answered = wait->promise.future();
    // The callbacks hold only this weak pointer, so one that fires after the pick is gone finds
    // nothing to complete.
    std::weak_ptr<PickWait> weak = wait;

    // Answers posted to the page's server; the server itself refuses a wrong nonce.
    PickerPageHost host(
        _key, accessToken, nonce,
        [weak](const Answer &answer) {
            if (auto w = weak.lock())
                w->complete(answer);
        },
        _clock, _appId);
    // Answers as deep links: the stream, and the latest link polled (a link delivered before
    // the subscription, or missed by it). The link already there at the start is an old one.
    QObject context;
    QObject::connect(&_links, &DeepLinkReceiver::linkReceived, &context, [weak, nonce](const QUrl &link) {
        auto w = weak.lock();
        if (w && DrivePickerService::isAnswerLink(link, nonce))
            w->complete(answerFromLink(link));
    });
    // Read before the page opens, so an answer to this pick can't be taken for the old link.
    const std::optional<QUrl> startingLink = _links.latestLink();
    auto pollHandle = std::make_shared<ScheduledCallHandle>();
    schedulePoll(_clock, weak, &_links, startingLink, nonce, pollHandle);
    ScheduledCallHandle timeout = _clock.schedule(answerLimit, [weak] {
        if (auto w = weak.lock())
            // The user gave no answer: a state error, so its own words are shown, not a
            // slow connection's.
            w->fail(std::make_exception_ptr(StateError(UserWords(u"Folder selection timed out."))));
    });

    // The browser is not asked when the server did not start. The failure goes through the wait
    // and is not thrown here, so the clean-up below still runs.
    if (!host.start() || !_browser.openUrl(host.pageUrl())) {
        _log.log(QStringLiteral("DrivePicker: could not open the picker page"));
        wait->fail(std::make_exception_ptr(StateError(UserWords(u"Could not open the Drive picker."))));
    }

    std::exception_ptr failure;
    Answer answer;
    try {
        answer = co_await answered;
    } catch (...) {
        // Held back until the clean-up is done, then thrown again.
        failure = std::current_exception();
    }
    // Released in every case before yielding or failing.
    timeout->cancel();
    if (*pollHandle)
        (*pollHandle)->cancel();
    pollHandle->reset(); // the scheduled call holds this handle too
    // Closes the wait after a failed co_await as well, so a late answer is ignored.
    wait->done = true;
    QObject::disconnect(&_links, nullptr, &context, nullptr);
    host.stop();
    if (failure)
        std::rethrow_exception(failure);

    if (answer.isEmpty() || answer.value(QStringLiteral("cancelled")) == QLatin1String("true"))
        co_return std::nullopt;
    const QString id = answer.value(QStringLiteral("id"));
    const QString name = answer.value(QStringLiteral("name"));
    // Both keys must be present, but an empty name is accepted.
    if (!answer.contains(QStringLiteral("id")) || !answer.contains(QStringLiteral("name")))
        co_return std::nullopt;
    // The id comes from outside the app, so its form is checked before a caller can use it; the
    // log line leaves the id out.
    if (!isValidDriveId(id)) {
        _log.log(QStringLiteral("DrivePicker: the answer's folder id is not a Drive id; ignored"));
        co_return std::nullopt;
    }
    co_return PickedDriveFolder{id, name};
}

} // namespace pq
