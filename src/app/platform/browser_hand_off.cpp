/*
 * Passes addresses to the wrapped launcher and remembers the last one it could not open.
 */
#include "platform/browser_hand_off.h"

namespace pq {

BrowserHandOff::BrowserHandOff(BrowserLauncher &browser, QObject *parent) : QObject(parent), _browser(browser) {}

bool BrowserHandOff::openUrl(const QUrl &url)
{
    // A later success also empties the address an earlier failure left.
    const QUrl manual = _browser.openUrl(url) ? QUrl() : url;
    if (manual != _manualAddress) {
        _manualAddress = manual;
        emit manualAddressChanged();
    }
    return true;
}

void BrowserHandOff::clear()
{
    if (_manualAddress.isEmpty())
        return;
    _manualAddress.clear();
    emit manualAddressChanged();
}

} // namespace pq
