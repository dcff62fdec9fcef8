#pragma once
#include <QUrl>

namespace pq {

// True for 127.0.0.1, ::1 and localhost.
bool isLoopbackUrl(const QUrl &url);
// Production endpoints must be https; plain http is accepted only on loopback (tests, fakes).
bool isAllowedEndpoint(const QUrl &url);
// Throws ProgrammingError for an endpoint that isAllowedEndpoint refuses.
QUrl requireAllowedEndpoint(const QUrl &url, const char *what);
// The address without query and fragment: the only form of a URL that may reach a message.
QString redactedUrl(const QUrl &url);

} // namespace pq
