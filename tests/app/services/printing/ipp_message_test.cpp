/*
 * Checks both directions of the IPP message format without a network. Requests are encoded and
 * compared byte for byte with fixed hex, and the limits on job names and value lengths are tried
 * at their edges. Replies are put together from a fixed head, group tags and attributes built by a
 * small helper, then decoded and compared as a status and a map of values. The last test damages
 * such a reply at random and accepts just two outcomes, a decoded response or the decoder's own
 * exception.
 */
#include "services/printing/ipp_message.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace pq {
namespace {

// Its text and its length are part of each golden row, so changing it means changing all of the
// hex below.
const QString printerUri = QStringLiteral("ipp://127.0.0.1:631/ipp/print");

// Written out by hand from the IPP/1.1 encoding rules, so a change of attribute order, tag or
// length shows here as a changed byte.
struct GoldenRequest
{
    const char *operation;
    QByteArray bytes;
    const char *hex;
};

TEST(IppMessage, RequestsMatchGoldenBytes)
{
    // Each row has its own request id, 7 to 11, found in bytes five to eight of the message. In
    // the two rows that carry a document, its bytes follow the attributes with no length of their
    // own: Print-Job ends in 25504446, which is "%PDF".
    const GoldenRequest table[] = {
        {"Get-Printer-Attributes", encodeGetPrinterAttributes(7, printerUri),
         "0101000b0000000701470012617474726962757465732d636861727365740005"
         "7574662d3848001b617474726962757465732d6e61747572616c2d6c616e6775"
         "6167650002656e45000b7072696e7465722d757269001d6970703a2f2f313237"
         "2e302e302e313a3633312f6970702f7072696e7442001472657175657374696e"
         "672d757365722d6e616d650009506c756d7175696c6c03"},
        {"Print-Job", encodePrintJob(8, printerUri, QStringLiteral("Invoice 7.pdf"), QByteArray("%PDF")),
         "010100020000000801470012617474726962757465732d636861727365740005"
         "7574662d3848001b617474726962757465732d6e61747572616c2d6c616e6775"
         "6167650002656e45000b7072696e7465722d757269001d6970703a2f2f313237"
         "2e302e302e313a3633312f6970702f7072696e7442001472657175657374696e"
         "672d757365722d6e616d650009506c756d7175696c6c49000f646f63756d656e"
         "742d666f726d6174000f6170706c69636174696f6e2f7064664200086a6f622d"
         "6e616d65000d496e766f69636520372e7064660325504446"},
        {"Create-Job", encodeCreateJob(9, printerUri, QStringLiteral("Invoice 7.pdf")),
         "010100050000000901470012617474726962757465732d636861727365740005"
         "7574662d3848001b617474726962757465732d6e61747572616c2d6c616e6775"
         "6167650002656e45000b7072696e7465722d757269001d6970703a2f2f313237"
         "2e302e302e313a3633312f6970702f7072696e7442001472657175657374696e"
         "672d757365722d6e616d650009506c756d7175696c6c4200086a6f622d6e616d"
         "65000d496e766f69636520372e70646603"},
        {"Send-Document", encodeSendDocument(10, printerUri, 3, QByteArray("\xff\xd8", 2), true),
         "010100060000000a01470012617474726962757465732d636861727365740005"
         "7574662d3848001b617474726962757465732d6e61747572616c2d6c616e6775"
         "6167650002656e45000b7072696e7465722d757269001d6970703a2f2f313237"
         "2e302e302e313a3633312f6970702f7072696e742100066a6f622d6964000400"
         "00000342001472657175657374696e672d757365722d6e616d650009506c756d"
         "7175696c6c49000f646f63756d656e742d666f726d6174000a696d6167652f6a"
         "70656722000d6c6173742d646f63756d656e7400010103ffd8"},
        {"Cancel-Job", encodeCancelJob(11, printerUri, 3),
         "010100080000000b01470012617474726962757465732d636861727365740005"
         "7574662d3848001b617474726962757465732d6e61747572616c2d6c616e6775"
         "6167650002656e45000b7072696e7465722d757269001d6970703a2f2f313237"
         "2e302e302e313a3633312f6970702f7072696e742100066a6f622d6964000400"
         "00000342001472657175657374696e672d757365722d6e616d650009506c756d"
         "7175696c6c03"},
    };
    // Both sides are compared as hex, so a mismatch prints as readable digits.
    for (const GoldenRequest &row : table)
        EXPECT_EQ(row.bytes.toHex(), QByteArray(row.hex)) << row.operation;
}

TEST(IppMessage, LastDocumentFalseIsOneZeroByte)
{
    const QByteArray bytes = encodeSendDocument(1, printerUri, 3, QByteArray("x"), false);
    // The name is followed by a value length of 0001 and the value 00. The end tag and the
    // document's "x" are part of the match, so nothing may stand between them.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("6c6173742d646f63756d656e74000100") + char(0x03) + 'x'));
}

TEST(IppMessage, JobNameIsCutAt255BytesOnACharacterBoundary)
{
    struct Case
    {
        QString name;
        int expectedBytes;
    };
    // The limit counts UTF-8 bytes, not characters. In the last row 84 euro signs take 252 bytes
    // and "ab" two more, so the name fits at 254 and isn't cut.
    const Case table[] = {
        {QString(255, QLatin1Char('a')), 255},
        {QString(300, QLatin1Char('a')), 255},
        // 254 ASCII bytes and a two-byte "é": the é would straddle the limit, so it goes.
        {QString(254, QLatin1Char('a')) + QStringLiteral("é"), 254},
        // "€" is three bytes: 85 of them are exactly 255 bytes, an 86th is dropped whole.
        {QString(86, QChar(0x20AC)), 255},
        {QString(84, QChar(0x20AC)) + QStringLiteral("ab"), 254},
    };
    for (const Case &row : table) {
        const QByteArray bytes = jobNameBytes(row.name);
        EXPECT_EQ(bytes.size(), row.expectedBytes) << row.name.size();
        // The result has to be a prefix of the name: shortening is allowed, altering is not.
        EXPECT_TRUE(row.name.startsWith(QString::fromUtf8(bytes))) << "the cut must leave whole characters";
        // A character cut in half would decode to the replacement character.
        EXPECT_FALSE(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
    }
}

// A value's length is written in two bytes, which can't hold more than 65535. This address has
// 70008 bytes; cut to 16 bits, its length would read 4472, and a printer would take the rest of
// the address for further attributes.
TEST(IppMessage, OverlongValueIsRefusedNotWrapped)
{
    const QString uri = QStringLiteral("ipp://h/") + QString(70000, QLatin1Char('p'));
    EXPECT_THROW(encodeGetPrinterAttributes(1, uri), IppRequestException);
}

QByteArray reply(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// An attribute as the printer writes it: tag, name, value.
QByteArray attr(quint8 tag, const QByteArray &name, const QByteArray &value)
{
    QByteArray out(1, char(tag));
    // Both lengths are two bytes, high byte first. An empty name gives a length of 0, which marks
    // the value as a further one of the attribute before it.
    out += char(name.size() >> 8);
    out += char(name.size() & 0xFF);
    out += name;
    out += char(value.size() >> 8);
    out += char(value.size() & 0xFF);
    out += value;
    return out;
}

// The eight-byte head of a reply with status 0. The status sits in bytes three and four; rows that
// need a different one write out their own head.
const QByteArray okHead = QByteArray::fromHex("0101000000000001");

TEST(IppMessage, DecodesRepliesOfEveryShape)
{
    using Values = QList<IppValue>;
    struct Case
    {
        const char *what;
        QByteArray bytes;
        quint16 status;
        // Maps a name to its values in the order they arrived. Which group an attribute came from
        // isn't kept.
        QMap<QString, Values> attributes;
    };
    const QString formats = QStringLiteral("document-format-supported");
    // In the integer row, four bytes of ff are -1, the two bytes 80 00 are 32768 because fewer
    // than four bytes carry no sign, and an empty value is 0. The cut rows lose just the attribute
    // that is incomplete: chopped(1) leaves one byte where the length promises two, so "b" goes
    // entirely and "a" stays. left(5) keeps the tag, the name length and two of the four name
    // bytes.
    const Case table[] = {
        {"exactly eight bytes", reply("0101040000000001"), 0x0400, {}},
        {"additional values join the current attribute",
         okHead + char(0x01) + attr(0x49, "document-format-supported", "application/pdf") + attr(0x49, "", "image/jpeg")
             + attr(0x49, "", "image/urf") + char(0x03),
         0,
         {{formats, Values{QStringLiteral("application/pdf"), QStringLiteral("image/jpeg"), QStringLiteral("image/urf")}}}},
        {"every group lands in one map; a nameless value right after a delimiter is dropped",
         okHead + char(0x01) + attr(0x41, "status-message", "successful-ok") + char(0x02) + attr(0x21, "", "\x00\x00\x00\x09")
             + attr(0x21, "job-id", QByteArray("\x00\x00\x00\x05", 4)) + char(0x03),
         0,
         {{QStringLiteral("status-message"), Values{QStringLiteral("successful-ok")}},
          {QStringLiteral("job-id"), Values{qint64(5)}}}},
        {"integers: four bytes with the top bit are negative, others unsigned",
         okHead + char(0x01) + attr(0x21, "a", QByteArray("\xff\xff\xff\xff", 4)) + attr(0x21, "b", QByteArray("\x80\x00", 2))
             + attr(0x23, "c", QByteArray("\x00\x00\x00\x03", 4)) + attr(0x21, "d", QByteArray()) + char(0x03),
         0,
         {{QStringLiteral("a"), Values{qint64(-1)}},
          {QStringLiteral("b"), Values{qint64(32768)}},
          {QStringLiteral("c"), Values{qint64(3)}},
          {QStringLiteral("d"), Values{qint64(0)}}}},
        {"a value that is not UTF-8 is absent",
         okHead + char(0x01) + attr(0x41, "printer-name", QByteArray("\xc3\x28", 2)) + char(0x03),
         0,
         {{QStringLiteral("printer-name"), Values{std::monostate{}}}}},
        {"the end tag stops decoding",
         okHead + char(0x01) + attr(0x41, "a", "1") + char(0x03) + attr(0x41, "b", "2"),
         0,
         {{QStringLiteral("a"), Values{QStringLiteral("1")}}}},
        {"a cut inside the name length keeps what came before",
         okHead + char(0x01) + attr(0x41, "a", "1") + char(0x41) + char(0x00),
         0,
         {{QStringLiteral("a"), Values{QStringLiteral("1")}}}},
        {"a cut inside the value keeps what came before",
         okHead + char(0x01) + attr(0x41, "a", "1") + attr(0x41, "b", "22").chopped(1),
         0,
         {{QStringLiteral("a"), Values{QStringLiteral("1")}}}},
        {"a cut inside the name keeps what came before",
         okHead + char(0x01) + attr(0x41, "a", "1") + attr(0x41, "bbbb", "2").left(5),
         0,
         {{QStringLiteral("a"), Values{QStringLiteral("1")}}}},
        {"no end tag at all",
         reply("0101000200000001") + char(0x01) + attr(0x41, "a", "1"),
         0x0002,
         {{QStringLiteral("a"), Values{QStringLiteral("1")}}}},
    };
    for (const Case &row : table) {
        const IppResponse response = parseIppResponse(row.bytes);
        EXPECT_EQ(response.statusCode, row.status) << row.what;
        // Compares the whole map, so an attribute that should have been dropped fails the row just
        // as a missing one does.
        EXPECT_EQ(response.attributes, row.attributes) << row.what;
    }
}

TEST(IppMessage, RefusesShortRepliesAndNamesThatAreNotUtf8)
{
    try {
        // One byte less than the shortest reply that decodes, the eight-byte row in the table
        // above.
        parseIppResponse(reply("01010000000000"));
        FAIL() << "seven bytes must not decode";
    } catch (const IppRequestException &error) {
        EXPECT_EQ(error.text(), QStringLiteral("IppRequestException: Response too short to be a valid IPP reply"));
    }
    EXPECT_THROW(parseIppResponse(QByteArray()), IppRequestException);
    // A value that isn't UTF-8 only becomes absent, but a bad name refuses the whole reply, even
    // though its head is sound.
    EXPECT_THROW(parseIppResponse(okHead + char(0x01) + attr(0x41, QByteArray("\xff\xfe", 2), "x")), IppRequestException);
}

TEST(IppMessage, DerivedValuesAndSuccessRange)
{
    IppResponse response;
    EXPECT_FALSE(response.jobId());
    EXPECT_FALSE(response.statusMessage());
    response.attributes[QStringLiteral("job-id")] = {QStringLiteral("5")};
    EXPECT_FALSE(response.jobId()) << "a job id that is text is no job id";
    // With several values the first one counts.
    response.attributes[QStringLiteral("job-id")] = {qint64(12), qint64(13)};
    EXPECT_EQ(response.jobId(), 12);
    // An attribute that is present but whose value is absent gives no message, the same as a
    // missing attribute.
    response.attributes[QStringLiteral("status-message")] = {std::monostate{}};
    EXPECT_FALSE(response.statusMessage());
    response.attributes[QStringLiteral("status-message")] = {QStringLiteral("busy")};
    EXPECT_EQ(response.statusMessage(), QStringLiteral("busy"));

    // Tries both sides of the boundary: 0x00FF is still a success and 0x0100 no longer is.
    const std::pair<quint16, bool> statuses[] = {{0x0000, true}, {0x0001, true}, {0x0002, true}, {0x00FF, true},
                                                 {0x0100, false}, {0x0400, false}, {0x0507, false}};
    for (const auto &[status, ok] : statuses) {
        response.statusCode = status;
        EXPECT_EQ(response.isSuccessful(), ok) << status;
    }
    // The code is printed without leading zeros, so 0x0400 becomes "0x400".
    EXPECT_EQ(ippStatusText(0x0000), QStringLiteral("0x0"));
    EXPECT_EQ(ippStatusText(0x0400), QStringLiteral("0x400"));
    EXPECT_EQ(ippStatusText(0x0507), QStringLiteral("0x507"));
}

// Seeded mutations of a real-shaped reply: the decoder must never read out of bounds or fail
// with anything but its own exception (run under ASan, a bad read shows here).
TEST(IppMessage, MutatedRepliesNeverCrashTheDecoder)
{
    // Has two groups, an additional value, text and an integer, so an edit can hit a tag, a
    // length, a name or a value of each kind.
    const QByteArray seed = okHead + char(0x01) + attr(0x47, "attributes-charset", "utf-8")
                            + attr(0x49, "document-format-supported", "application/pdf") + attr(0x49, "", "image/jpeg")
                            + char(0x02) + attr(0x21, "job-id", QByteArray("\x00\x00\x00\x05", 4))
                            + attr(0x41, "status-message", "ok") + char(0x03);
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    QRandomGenerator random(20261215);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = seed;
        // bounded(4) yields 0 to 3, which makes one to four edits.
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            switch (random.bounded(4)) {
            // bounded(n) leaves out n itself. Overwriting and removing need an existing position,
            // so they draw below the size; truncating and inserting may also use the very end,
            // hence the + 1 in those two.
            case 0: bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256)); break;
            case 1: bytes.truncate(random.bounded(int(bytes.size()) + 1)); break;
            case 2: bytes.insert(random.bounded(int(bytes.size()) + 1), char(random.bounded(256))); break;
            default:
                if (!bytes.isEmpty())
                    bytes.remove(random.bounded(int(bytes.size())), 1);
            }
            // Ends the edits once nothing is left, because overwriting would have no position to
            // choose from.
            if (bytes.isEmpty())
                break;
        }
        try {
            const IppResponse response = parseIppResponse(bytes);
            // A name is in the map only together with at least one value, however damaged the
            // reply was.
            for (const auto &values : response.attributes)
                EXPECT_FALSE(values.isEmpty());
            // Rounds that end in IppRequestException aren't counted; an exception of another type
            // leaves the test body and fails the test.
            ++decoded;
        } catch (const IppRequestException &) {
        }
    }
    // A decoder that refused nearly everything would never crash either, so more than half of the
    // 20000 rounds have to decode.
    EXPECT_GT(decoded, 10000) << "most mutations still decode";
}

} // namespace
} // namespace pq
