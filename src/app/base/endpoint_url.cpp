/*
 * Decides which server addresses the app may use, https to any host and http to this machine only,
 * and makes the form of an address that messages may show.
 */
#include "base/endpoint_url.h"

#include "base/exceptions.h"

#include <QHostAddress>

namespace pq {

bool isLoopbackUrl(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isAllowedEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackUrl(url);
}

QUrl requireAllowedEndpoint(const QUrl &url, const char *what)
{
    if (!isAllowedEndpoint(url))
        throw ProgrammingError(QStringLiteral("%1 must be an https address (or loopback): %2")
                                   .arg(QLatin1String(what), redactedUrl(url)));
    return url;
}

QString redactedUrl(const QUrl &url)
{
    // User name and password go too; the path stays.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace pq
