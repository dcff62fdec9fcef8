/*
 * Checks the DNS packet encoder and decoder against each other and against bytes written out by
 * hand. Round trips alone would miss a mistake made the same way on both sides, so the query, the
 * dotted instance label and the compressed name are compared with literal hex. Decoding gives an
 * optional: the table of refused packets expects an empty one for malformed input, while the
 * random edits at the end only ask that the decoder returns. It all works on byte arrays, without
 * a socket.
 */
#include "services/printing/mdns_message.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace pq {
namespace {

MdnsRecord ptr(QString name, QString target)
{
    MdnsRecord record;
    record.name = std::move(name);
    record.type = mdns::typePtr;
    record.target = std::move(target);
    return record;
}

TEST(MdnsMessage, QueryAsksMulticastQuestionsInTheWireFormat)
{
    const QByteArray query = encodeMdnsQuery({MdnsQuestion{QStringLiteral("_ipp._tcp.local"), mdns::typePtr, false}});
    // The first row is the 12-byte header with id 0, flags 0 and a question count of 1. The name
    // follows as length-prefixed labels closed by a zero byte, 17 bytes in all, then type 12 (PTR)
    // and class 1. In mDNS the top bit of the class asks for a unicast reply, so 0001 is a
    // multicast question.
    EXPECT_EQ(query.toHex(), QByteArray("000000000001000000000000"
                                        "045f697070045f746370056c6f63616c00"
                                        "000c0001"));
    const std::optional<MdnsMessage> decoded = decodeMdnsMessage(query);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->isResponse());
    EXPECT_EQ(decoded->questions, (QList<MdnsQuestion>{{QStringLiteral("_ipp._tcp.local"), mdns::typePtr, false}}));
}

TEST(MdnsMessage, RecordsSurviveAResponseRoundTrip)
{
    MdnsRecord srv;
    srv.name = QStringLiteral("Office Laser._ipp._tcp.local");
    srv.type = mdns::typeSrv;
    srv.priority = 1;
    srv.weight = 2;
    srv.port = 8631;
    srv.target = QStringLiteral("office-laser.local");
    MdnsRecord a;
    a.name = QStringLiteral("office-laser.local");
    a.type = mdns::typeA;
    a.address = QHostAddress(QStringLiteral("192.0.2.20"));
    MdnsRecord txt;
    txt.name = srv.name;
    txt.type = mdns::typeTxt;
    // The empty last string has to survive as an entry of its own; text() joins the entries with
    // newlines, which is why the expected text below ends in one.
    txt.texts = {"rp=ipp/print", "pdl=application/pdf,image/urf", ""};
    // The order counts: the lists are compared element by element, and records[3] below is the TXT
    // record.
    const QList<MdnsRecord> records = {ptr(QStringLiteral("_ipp._tcp.local"), srv.name), srv, a, txt};
    const std::optional<MdnsMessage> decoded = decodeMdnsMessage(encodeMdnsResponse(records));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isResponse());
    EXPECT_EQ(decoded->records, records);
    EXPECT_EQ(decoded->records[3].text(), QStringLiteral("rp=ipp/print\npdl=application/pdf,image/urf\n"));
}

TEST(MdnsMessage, AnInstanceLabelWithDotsStaysOneLabel)
{
    // A printer announces the instance "Office.Printer" as one label of 14 bytes.
    const QByteArray instanceOnWire = QByteArray::fromHex("0e") + "Office.Printer" + QByteArray::fromHex("045f697070045f746370056c6f63616c00");
    const QByteArray announcement = QByteArray::fromHex("000084000000000100000000") + QByteArray::fromHex("045f697070045f746370056c6f63616c00")
                                    + QByteArray::fromHex("000c0001000000780000") + instanceOnWire;
    QByteArray withLength = announcement;
    // The offset is 12 bytes of header, 17 of name, then type (2), class (2), TTL (4) and the high
    // length byte, so index 38 is the low length byte. The data is 1 + 14 + 17 = 32 bytes, which
    // fits in that byte and leaves the high one at zero.
    withLength[12 + 17 + 9] = char(instanceOnWire.size()); // the record's data length
    const std::optional<MdnsMessage> decoded = decodeMdnsMessage(withLength);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 1);
    const QString instance = decoded->records[0].target;
    // The dot inside the first label must not split it, so the decoded name has to carry a mark
    // that dnsLabels() understands. The table below shows that mark, a backslash.
    EXPECT_EQ(dnsLabels(instance), (QStringList{"Office.Printer", "_ipp", "_tcp", "local"}));
    // The question for its SRV record names it with the same one label.
    EXPECT_EQ(encodeMdnsQuery({MdnsQuestion{instance, mdns::typeSrv, false}}),
              QByteArray::fromHex("000000000001000000000000") + instanceOnWire + QByteArray::fromHex("00210001"));

    struct Case
    {
        QStringList labels;
        QString name;
    };
    // A dot inside a label is written as backslash and dot, and a backslash is doubled so that it
    // can't be taken for such a mark. Each row is checked in both directions.
    const Case table[] = {
        {{"Office.Printer", "_ipp", "_tcp", "local"}, QStringLiteral("Office\\.Printer._ipp._tcp.local")},
        {{"back\\slash", "local"}, QStringLiteral("back\\\\slash.local")},
        {{"plain", "local"}, QStringLiteral("plain.local")},
    };
    for (const Case &row : table) {
        EXPECT_EQ(dnsName(row.labels), row.name);
        EXPECT_EQ(dnsLabels(row.name), row.labels);
    }
}

// A response header with one answer, then the given bytes.
QByteArray oneAnswer(const QByteArray &rest)
{
    // The header is 12 bytes long, so the given bytes start at offset 12 (0x0c), the position that
    // the compression pointers in the table below are counted from.
    return QByteArray::fromHex("000084000000000100000000") + rest;
}

TEST(MdnsMessage, CompressedNamesDecodeAndHostileOnesAreRefused)
{
    // "_ipp._tcp.local" at offset 12, then a PTR whose name points back to it and whose
    // target is "Lab" followed by a pointer to the same name.
    const QByteArray name = QByteArray::fromHex("045f697070045f746370056c6f63616c00");
    // The data is 6 bytes: 03 and "Lab", then c00c. The two top bits of c0 mark a pointer and the
    // remaining 14 bits give offset 12, where "_ipp._tcp.local" starts.
    const QByteArray good = QByteArray::fromHex("000084000000000100000000") + name + QByteArray::fromHex("000c0001000000780006")
                            + QByteArray::fromHex("034c6162c00c");
    const std::optional<MdnsMessage> decoded = decodeMdnsMessage(good);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 1);
    EXPECT_EQ(decoded->records[0].name, QStringLiteral("_ipp._tcp.local"));
    EXPECT_EQ(decoded->records[0].target, QStringLiteral("Lab._ipp._tcp.local"));

    // Each label is within the 63-byte limit, so only the total length can get this name refused.
    QByteArray longName; // five labels of 60 bytes: 305 bytes
    for (int i = 0; i < 5; ++i)
        longName += char(60) + QByteArray(60, 'a');
    struct Case
    {
        const char *what;
        QByteArray packet;
    };
    // Each packet breaks one bound. A length byte of 64 is 0x40, whose top bits 01 mean neither a
    // plain label nor a pointer, as with 0x41 in the last row. In the SRV row the data length is
    // 8: six bytes of priority, weight and port, then 03 and "a". The rest of "abc" is in the
    // packet but outside the record, so checking against the packet's end alone would accept it.
    const Case refused[] = {
        {"a header of 11 bytes", QByteArray::fromHex("0000840000000001000000")},
        {"a pointer to itself", oneAnswer(QByteArray::fromHex("c00c000c000100000078000100"))},
        {"a pointer forwards", oneAnswer(QByteArray::fromHex("c020000c000100000078000100"))},
        {"two pointers in a loop",
         oneAnswer(QByteArray::fromHex("0161c00e") + QByteArray::fromHex("c00c000c00010000007800020000"))},
        {"a label of 64 bytes", oneAnswer(char(64) + QByteArray(64, 'a') + QByteArray::fromHex("00000100010000007800047f000001"))},
        {"a name over 255 bytes", oneAnswer(longName + QByteArray::fromHex("00000100010000007800047f000001"))},
        {"a label running past the end", oneAnswer(QByteArray::fromHex("0a616263"))},
        {"data longer than the packet", oneAnswer(QByteArray::fromHex("0161000001000100000078000a7f000001"))},
        {"an A record of five bytes", oneAnswer(QByteArray::fromHex("0161000001000100000078000501020304ff"))},
        {"a TXT string running past its record", oneAnswer(QByteArray::fromHex("01610000100001000000780003056869"))},
        {"an SRV target running past its record",
         oneAnswer(QByteArray::fromHex("0161000021000100000078000800000000027703") + "abc" + char(0))},
        {"a reserved label type", oneAnswer(QByteArray::fromHex("41000001000100000078000401020304"))},
    };
    for (const Case &row : refused)
        EXPECT_FALSE(decodeMdnsMessage(row.packet)) << row.what;
}

TEST(MdnsMessage, UnknownRecordTypesAreSkipped)
{
    // A type without handling of its own must not fail the whole message: the result is present
    // and holds just the A record.
    MdnsRecord aaaa;
    aaaa.name = QStringLiteral("h.local");
    aaaa.type = 28;
    MdnsRecord a;
    a.name = QStringLiteral("h.local");
    a.type = mdns::typeA;
    a.address = QHostAddress(QStringLiteral("192.0.2.1"));
    const std::optional<MdnsMessage> decoded = decodeMdnsMessage(encodeMdnsResponse({aaaa, a}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->records, QList<MdnsRecord>{a});
}

TEST(MdnsMessage, MutatedPacketsNeverCrashTheDecoder)
{
    MdnsRecord srv;
    srv.name = QStringLiteral("Office._ipp._tcp.local");
    srv.type = mdns::typeSrv;
    srv.port = 631;
    srv.target = QStringLiteral("office.local");
    MdnsRecord txt;
    txt.name = srv.name;
    txt.type = mdns::typeTxt;
    txt.texts = {"rp=ipp/print", "pdl=application/pdf"};
    const QByteArray seed = encodeMdnsResponse({ptr(QStringLiteral("_ipp._tcp.local"), srv.name), srv, txt});
    // A fixed seed gives the same packets on each run, so a crash can be repeated.
    QRandomGenerator random(1512);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = seed;
        const int edits = 1 + int(random.bounded(4));
        // Truncating at 0 or removing the last byte can leave nothing, and then there is no
        // position left to edit, hence the check for empty bytes before each edit.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(random.bounded(int(bytes.size())));
            switch (random.bounded(5)) {
            case 0: bytes[at] = char(random.bounded(256)); break;
            case 1: bytes.truncate(at); break;
            case 2: bytes.insert(at, char(random.bounded(256))); break;
            case 3: bytes[at] = char(0xC0 | random.bounded(64)); break; // a pointer anywhere
            default: bytes.remove(at, 1);
            }
        }
        // Either outcome is fine for a single packet; the count only feeds the check below.
        decoded += decodeMdnsMessage(bytes) ? 1 : 0;
    }
    // Guards the test itself: if nearly all edited packets were refused early, the code for
    // records and names would hardly run. The bar is 1000 of 20000, or 5 percent.
    EXPECT_GT(decoded, 1000);
}

} // namespace
} // namespace pq
