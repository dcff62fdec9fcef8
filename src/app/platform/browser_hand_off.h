#pragma once
// Addresses the user must open in a browser (Google's sign-in, the Drive folder picker) on a
// desktop where none can be started: the address is kept for the screen to show, so the user can
// copy it and open it by hand while the flow keeps waiting for its answer on the loopback port.
#include "platform/oauth_loopback_flow.h"

#include <QObject>
#include <QUrl>

namespace pq {

class BrowserHandOff final : public QObject, public BrowserLauncher
{
    Q_OBJECT
public:
    explicit BrowserHandOff(BrowserLauncher &browser, QObject *parent = nullptr);

    // Opens the address; when no browser starts, keeps it as the address to open by hand and
    // still answers true, so the waiting flow does not fail.
    bool openUrl(const QUrl &url) override;
    // The address to open by hand; empty while none is waiting.
    QUrl manualAddress() const { return _manualAddress; }
    // The flow that needed it has ended.
    void clear();

signals:
    void manualAddressChanged();

private:
    BrowserLauncher &_browser;
    QUrl _manualAddress;
};

} // namespace pq
