/*
 * Checks the path from attachment types and search terms to a mail query, and from that query to
 * an XML filter file and a search link. The file is checked three ways: line by line as text,
 * through Qt's XML reader, and with the external xmllint program, which must be installed for the
 * test to pass. A last test covers which confirmation links are accepted.
 */
#include "core/gmail_filter_xml.h"

#include <QProcess>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace pq {

namespace {

const QStringList defaultTypes{"pdf", "jpg", "jpeg", "png"};

// The apps:property values of a filter file as a real XML parser reads them.
QMap<QString, QString> parsedProperties(const QString &xml, QString *error)
{
    // The error text is written only when the reader fails, so the caller's string stays empty for
    // well-formed input. If a property name occurs twice, the map keeps the later value.
    QMap<QString, QString> properties;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        // The namespace is compared as well as the local name, so a wrong or missing xmlns:apps
        // declaration leaves the map empty even if the text of the lines looks right.
        if (reader.isStartElement() && reader.name() == QLatin1String("property")
            && reader.namespaceUri() == GmailFilter::appsNamespace)
            properties.insert(reader.attributes().value("name").toString(), reader.attributes().value("value").toString());
    }
    if (reader.hasError())
        *error = reader.errorString();
    return properties;
}

} // namespace

TEST(GmailFilterQuery, BuildsTheGroupsFromTypesAndTerms)
{
    // Terms are split at commas and trimmed, and blank ones vanish: ",, Receipt ,  ," leaves just
    // (Receipt). A group with no members is left out with its brackets, so no types and no terms
    // give the bare has:attachment. Operators and quoted phrases pass through as they are.
    const struct
    {
        QStringList types;
        const char *terms;
        const char *query;
    } cases[] = {
        {defaultTypes, "Tax, Receipt, Invoice, Order",
         "has:attachment (filename:pdf OR filename:jpg OR filename:jpeg OR filename:png) (Tax OR Receipt OR Invoice OR Order)"},
        {{}, "", "has:attachment"},
        {{}, " , ,, ", "has:attachment"},
        {{}, ",, Receipt ,  ,", "has:attachment (Receipt)"},
        {{"png", "heic"}, "", "has:attachment (filename:png OR filename:heic)"},
        {{}, "from:shop@example.com, \"tax invoice\"",
         "has:attachment (from:shop@example.com OR \"tax invoice\")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(buildGmailFilterQuery(c.types, QString::fromUtf8(c.terms)), QString::fromUtf8(c.query)) << c.terms;
}

TEST(GmailFilterQuery, NoSearchTermsMeansEveryMailWithAnAttachment)
{
    for (const char *terms : {"", " ", ",, ,"})
        EXPECT_TRUE(hasNoSearchTerms(QString::fromUtf8(terms))) << terms;
    for (const char *terms : {"a", " ,b,"})
        EXPECT_FALSE(hasNoSearchTerms(QString::fromUtf8(terms))) << terms;
}

TEST(GmailFilterXml, EscapesAmpersandFirstAndDropsWhatXmlCannotCarry)
{
    // "&amp;" must become "&amp;amp;": input is taken as plain text, never as already escaped. If
    // the ampersand were replaced last, the ampersands of the other entities would be escaped
    // again. Tabs, control characters, the unpaired surrogate and U+FFFF are removed without a
    // replacement, while a proper surrogate pair such as the emoji survives.
    const struct
    {
        QString text;
        QString escaped;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"<'\">", "&lt;&apos;&quot;&gt;"},
        {"&amp;", "&amp;amp;"},
        {QString("tab\there\x01\x7f") + QChar(0x85), "tabhere"},
        {QString("x") + QChar(0xD800) + QChar(0xFFFF) + "y", "xy"},
        {QString::fromUtf8("Café 🧾"), QString::fromUtf8("Café 🧾")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapeXmlAttr(c.text), c.escaped) << c.text.toStdString();
}

TEST(GmailFilterXml, TheFileIsSeventeenLinesThatParseBackToTheQuery)
{
    // The terms hold an apostrophe, an ampersand, angle brackets and a vertical tab, so one query
    // exercises both escaping and dropping.
    const QString query = buildGmailFilterQuery(defaultTypes, QString("Tom's, R&D, <b>, bad") + QChar(0x0B) + "char");
    const QString address = QStringLiteral("receipts-a1@in.example.test");
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc());
    const QString xml = buildGmailFilterXml(address, query, at, 1772600767089123);

    QStringList lines = xml.split(QLatin1Char('\n'));
    // Splitting at line feeds leaves an empty piece after the last one; taking it off gives the
    // true line count. These are ASSERTs because the fixed indexes below need all 17 lines.
    ASSERT_EQ(lines.takeLast(), QString()); // the last line ends with a line feed too
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='UTF-8'?>");
    EXPECT_EQ(lines[1], "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:apps='http://schemas.google.com/apps/2006'>");
    EXPECT_EQ(lines[3], "<id>tag:mail.google.com,2008:filters:</id>");
    EXPECT_EQ(lines[4], "<updated>2026-03-04T05:06:07.089Z</updated>");
    EXPECT_EQ(lines[5], "<author><name>Plumquill</name></author>");
    EXPECT_EQ(lines[9], "<id>tag:mail.google.com,2008:filter:1772600767089123</id>");
    EXPECT_EQ(lines[10], lines[4]);
    EXPECT_EQ(lines[12], "<apps:property name='hasTheWord' value='has:attachment (filename:pdf OR filename:jpg OR "
                         "filename:jpeg OR filename:png) (Tom&apos;s OR R&amp;D OR &lt;b&gt; OR badchar)'/>");
    EXPECT_EQ(lines[13], "<apps:property name='forwardTo' value='receipts-a1@in.example.test'/>");
    EXPECT_EQ(lines[14], "<apps:property name='shouldArchive' value='false'/>");
    EXPECT_EQ(lines[16], "</feed>");

    QString error;
    const QMap<QString, QString> properties = parsedProperties(xml, &error);
    EXPECT_EQ(error, QString());
    // The query builder keeps the vertical tab and only the XML escaping drops it, so the expected
    // text has to lose it here before the comparison.
    QString expectedQuery = query;
    expectedQuery.remove(QChar(0x0B));
    EXPECT_EQ(properties.value("hasTheWord"), expectedQuery);
    EXPECT_EQ(properties.value("forwardTo"), address);
    EXPECT_EQ(properties.value("shouldArchive"), "false");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(GmailFilter::fileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
    // Closing writes out the buffered bytes, which must be on disk before the other process reads
    // the file.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    // This is false both when the program could not be started and when it takes longer than 30
    // seconds.
    ASSERT_TRUE(lint.waitForFinished(30000)) << "xmllint did not run";
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST(GmailFilterXml, EveryFileGetsItsOwnEntryIdAndTheSameFeedId)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc());
    // Both calls get the same time and no id, so the entry ids must differ by something other than
    // the time.
    const QString first = buildGmailFilterXml("a@b.c", "has:attachment", at);
    const QString second = buildGmailFilterXml("a@b.c", "has:attachment", at);
    const QStringList a = first.split('\n');
    const QStringList b = second.split('\n');
    EXPECT_EQ(a[3], b[3]);
    EXPECT_NE(a[9], b[9]);
    // The id begins with the time in milliseconds since the epoch: 2026-03-04T05:06:07.089Z is
    // 1772600767089. The digits that follow are free to vary.
    EXPECT_TRUE(a[9].startsWith("<id>tag:mail.google.com,2008:filter:1772600767089")) << a[9].toStdString();
}

TEST(GmailSearchLink, EncodesTheQueryAsOneUriComponent)
{
    // Letters, digits and - _ . ! ~ * ' ( ) stay as they are. Everything else is encoded by its
    // UTF-8 bytes, so é becomes the two escapes %C3%A9.
    EXPECT_EQ(encodeUriComponent(QString::fromUtf8("a-z_A.Z!0~9*'() :/&é")),
              "a-z_A.Z!0~9*'()%20%3A%2F%26%C3%A9");
    // The query sits inside the URL fragment, so its own # has to appear as %23. Full encoding is
    // asked for to see the escapes exactly as they are in the link.
    EXPECT_EQ(gmailSearchUrl("has:attachment (Tax OR x#y)").toString(QUrl::FullyEncoded),
              "https://mail.google.com/mail/u/0/#search/has%3Aattachment%20(Tax%20OR%20x%23y)");
}

TEST(GmailConfirmationLink, OnlyHttpsOnTheProvidersHosts)
{
    for (const char *link : {"https://mail.google.com/mail/vf-abc", "https://mail-settings.google.com/mail/vf-%5Bx%5D"})
        EXPECT_TRUE(isTrustedConfirmationLink(QString::fromLatin1(link))) << link;
    // The host must match as a whole, so a provider name used as a prefix, in the query or after
    // user information does not count. Plain http, another port and other schemes are refused too.
    for (const char *link : {"http://mail.google.com/mail/vf-abc", "https://mail.google.com.evil.test/x",
                             "https://evil.test/?u=https://mail.google.com", "https://user@mail.google.com/x",
                             "https://mail.google.com:8443/x", "javascript:alert(1)", "", "file:///etc/passwd"})
        EXPECT_FALSE(isTrustedConfirmationLink(QString::fromLatin1(link))) << link;
}

} // namespace pq
