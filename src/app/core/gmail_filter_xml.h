#pragma once
// The mail provider's side of receipts by e-mail: the search query that picks receipt mail, the
// filter file its "Import filters" accepts (an Atom feed with the filter as properties), the
// web-mail search link and the check of a forwarding-confirmation link. Pure text functions.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pq {

namespace GmailFilter {
inline constexpr QLatin1String atomNamespace{"http://www.w3.org/2005/Atom"};
inline constexpr QLatin1String appsNamespace{"http://schemas.google.com/apps/2006"};
inline constexpr QLatin1String webMailHost{"mail.google.com"};
// Forwarding confirmations arrive as links on the web-mail host or its settings host.
inline constexpr QLatin1String settingsHost{"mail-settings.google.com"};
inline const QString fileName = QStringLiteral("plumquill-gmail-filter.xml");
inline const QString mimeType = QStringLiteral("application/atom+xml");
} // namespace GmailFilter

// "has:attachment", then "(filename:t1 OR …)" when there are file types, then "(term1 OR …)"
// from the comma-separated terms (trimmed, empty pieces dropped), joined by spaces. Terms are
// used as typed: nothing is quoted.
QString buildGmailFilterQuery(const QStringList &fileTypes, const QString &searchTerms);
// True when the terms hold no keyword at all: the query then matches every mail with an
// attachment.
bool hasNoSearchTerms(const QString &searchTerms);

// The filter file (17 lines, each ended by a line feed) forwarding mail that matches the query
// to the address. The time stamps lines 5 and 11; the entry id takes entryMicros.
QString buildGmailFilterXml(const QString &address, const QString &query, const QDateTime &updated,
                            qint64 entryMicros);
// As above at the clock's time; the entry id is unique within the run even when two files are
// made within one millisecond.
QString buildGmailFilterXml(const QString &address, const QString &query, const QDateTime &now);

// Safe inside a single- or double-quoted XML attribute: characters XML cannot carry (control
// characters, unpaired surrogates, U+FFFE/U+FFFF) are removed, then & < > ' " are replaced by
// their entities, "&" first so the later entities stay intact.
QString escapeXmlAttr(const QString &text);

// https://<web-mail host>/mail/u/0/#search/<query as one URI component>.
QUrl gmailSearchUrl(const QString &query);
// A component encoded as ECMAScript's encodeURIComponent does (A-Z a-z 0-9 - _ . ! ~ * ' ( )
// stay, everything else is its UTF-8 bytes percent-encoded).
QString encodeUriComponent(const QString &text);

// Only an https link on the mail provider's own hosts may be opened as a confirmation.
bool isTrustedConfirmationLink(const QString &link);

} // namespace pq
