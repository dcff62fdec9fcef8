#pragma once
// Lets the user choose a folder of their Google Drive in Google's picker, which runs in the
// browser: the page is served from this process on a loopback address (see PickerPageHost),
// and the answer comes back to that server or as a deep link. Either way it must carry the
// request's random nonce; answers without it are ignored.
#include "base/clock.h"
#include "platform/deep_links.h"
#include "platform/oauth_loopback_flow.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace pq {

class DiagnosticLog;

struct PickedDriveFolder
{
    QString id;
    QString name;
    bool operator==(const PickedDriveFolder &) const = default;
};

// A web page shown outside the application. The desktop one opens the external browser when
// navigated; callers take the handle first and navigate once the address is known.
class WebPopupHandle
{
public:
    virtual ~WebPopupHandle() = default;
    // Returns at once; the launch's result is ignored.
    virtual void navigateTo(QUrl url) = 0;
};

class ExternalBrowserPopupHandle final : public WebPopupHandle
{
public:
    explicit ExternalBrowserPopupHandle(BrowserLauncher &browser) : _browser(browser) {}
    void navigateTo(QUrl url) override { _browser.openUrl(url); }

private:
    BrowserLauncher &_browser;
};

class DrivePickerService
{
public:
    static constexpr milliseconds answerLimit{600000};
    static constexpr milliseconds linkPollInterval{400};
    static inline const QString answerHost = QStringLiteral("folder-picked");

    // pickerAppId: the Cloud project number the picker grants chosen folders to.
    DrivePickerService(DeepLinkReceiver &links, BrowserLauncher &browser, QString pickerApiKey, Clock &clock,
                       DiagnosticLog &log, QString pickerAppId = {});

    // The folder the user chose; nothing when they cancelled or the answer lacks an id or a
    // name (or the id is not a Drive id). Fails with a StateError when the picker key is not
    // configured, the browser cannot be opened, or no answer came within 600 s.
    QCoro::Task<std::optional<PickedDriveFolder>> pickFolder(QString accessToken);

    // Whether link answers the request with this nonce (scheme, host and state all match).
    static bool isAnswerLink(const QUrl &link, const QString &nonce);

private:
    DeepLinkReceiver &_links;
    BrowserLauncher &_browser;
    QString _key;
    QString _appId;
    Clock &_clock;
    DiagnosticLog &_log;
};

} // namespace pq
