#include "core/gmail_filter_xml.h"

#include <QTimeZone>

#include <atomic>

namespace pq {

QString buildGmailFilterQuery(const QStringList &fileTypes, const QString &searchTerms)
{
    QStringList parts{QStringLiteral("has:attachment")};
    if (!fileTypes.isEmpty()) {
        QStringList names;
        for (const QString &type : fileTypes)
            names.append(QStringLiteral("filename:") + type);
        parts.append(QLatin1Char('(') + names.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    QStringList terms;
    for (const QString &piece : searchTerms.split(QLatin1Char(','))) {
        const QString term = piece.trimmed();
        if (!term.isEmpty())
            terms.append(term);
    }
    if (!terms.isEmpty())
        parts.append(QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    return parts.join(QLatin1Char(' '));
}

bool hasNoSearchTerms(const QString &searchTerms)
{
    for (const QString &piece : searchTerms.split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty())
            return false;
    return true;
}

QString escapeXmlAttr(const QString &text)
{
    // An XML parser refuses control characters (even as references) and unpaired surrogates;
    // a term pasted with one would make the whole file unreadable.
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            continue;
        clean.append(c);
    }
    clean.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    clean.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    clean.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    clean.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    clean.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return clean;
}

QString buildGmailFilterXml(const QString &address, const QString &query, const QDateTime &updated,
                            qint64 entryMicros)
{
    const QString time = updated.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    const QString tag = QStringLiteral("tag:") + GmailFilter::webMailHost;
    const QStringList lines{
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>"),
        QStringLiteral("<feed xmlns='") + GmailFilter::atomNamespace + QStringLiteral("' xmlns:apps='")
            + GmailFilter::appsNamespace + QStringLiteral("'>"),
        QStringLiteral("<title>Mail Filters</title>"),
        QStringLiteral("<id>") + tag + QStringLiteral(",2008:filters:</id>"),
        QStringLiteral("<updated>") + time + QStringLiteral("</updated>"),
        QStringLiteral("<author><name>Plumquill</name></author>"),
        QStringLiteral("<entry>"),
        QStringLiteral("<category term='filter'></category>"),
        QStringLiteral("<title>Mail Filter</title>"),
        QStringLiteral("<id>") + tag + QStringLiteral(",2008:filter:") + QString::number(entryMicros)
            + QStringLiteral("</id>"),
        QStringLiteral("<updated>") + time + QStringLiteral("</updated>"),
        QStringLiteral("<content></content>"),
        QStringLiteral("<apps:property name='hasTheWord' value='") + escapeXmlAttr(query) + QStringLiteral("'/>"),
        QStringLiteral("<apps:property name='forwardTo' value='") + escapeXmlAttr(address) + QStringLiteral("'/>"),
        QStringLiteral("<apps:property name='shouldArchive' value='false'/>"),
        QStringLiteral("</entry>"),
        QStringLiteral("</feed>"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString buildGmailFilterXml(const QString &address, const QString &query, const QDateTime &now)
{
    // The clock has millisecond precision: two files made within one millisecond still get
    // distinct entry ids.
    static std::atomic<qint64> lastMicros{0};
    qint64 micros = now.toMSecsSinceEpoch() * 1000;
    qint64 last = lastMicros.load();
    while (true) {
        const qint64 next = micros > last ? micros : last + 1;
        if (lastMicros.compare_exchange_weak(last, next)) {
            micros = next;
            break;
        }
    }
    return buildGmailFilterXml(address, query, now, micros);
}

QString encodeUriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

QUrl gmailSearchUrl(const QString &query)
{
    return QUrl(QStringLiteral("https://") + GmailFilter::webMailHost + QStringLiteral("/mail/u/0/#search/")
                    + encodeUriComponent(query),
                QUrl::StrictMode);
}

bool isTrustedConfirmationLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port() != -1)
        return false;
    const QString host = url.host().toLower();
    return host == GmailFilter::webMailHost || host == GmailFilter::settingsHost;
}

} // namespace pq
