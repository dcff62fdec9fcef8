/*
 * Checks how invoice settings become JSON, how that text is cut into chunks of at most 100 bytes
 * for a store of small key-value properties, and how both steps are undone. Writing also lists
 * keys to remove, so that no outdated value stays beside the new ones. Reading prefers the JSON
 * chunks and falls back to older single keys. Absent settings give no value, while damaged ones
 * throw StateError.
 */
#include "core/invoice_settings.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

TEST(InvoiceSettingsTest, ChunksNeverSplitACharacter)
{
    // The limit counts UTF-8 bytes but the chunk sizes below count UTF-16 units, so for this
    // character the two differ: four against two.
    const QString e4 = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, four bytes, two UTF-16 units
    const QChar lone(0xD800);                                   // an unpaired surrogate: three bytes
    struct Case
    {
        QString text;
        QList<qsizetype> lengths; // of the chunks, in UTF-16 units
        const char *what;
    };
    // A character that does not fit moves whole into the next chunk. After 98 letters the
    // four-byte character would reach 102 bytes, so the first chunk ends at 98 and the second has
    // 2 + 1 units. After 96 letters it fills exactly 100 bytes, which is 98 units.
    const std::vector<Case> table{
        {QString(), {0}, "empty text is one empty chunk"},
        {QString(100, u'a'), {100}, "100 bytes"},
        {QString(101, u'a'), {100, 1}, "101 bytes"},
        {QString(99, u'a') + u'é' + u'b', {99, 2}, "two-byte character across the boundary"},
        {QString(98, u'a') + e4 + u'b', {98, 3}, "four-byte character across the boundary"},
        {QString(96, u'a') + e4 + u'b', {98, 1}, "four-byte character fits"},
        {QString(99, u'a') + lone + u'b', {99, 2}, "unpaired surrogate across the boundary"},
        {QString(97, u'a') + lone + u'b', {98, 1}, "unpaired surrogate fits"},
        {QString(300, u'a'), {100, 100, 100}, "three full chunks"},
    };
    for (const Case &c : table) {
        const QStringList chunks = splitInvoiceSettingsChunks(c.text);
        QList<qsizetype> lengths;
        for (const QString &chunk : chunks)
            lengths << chunk.size();
        EXPECT_EQ(lengths, c.lengths) << c.what;
        // The chunks carry no separators or padding; joining them must give back the text exactly.
        EXPECT_EQ(chunks.join(QString()), c.text) << c.what;
    }
}

TEST(InvoiceSettingsTest, JsonHasTheStoredKeysInOrderAndRoundTrips)
{
    InvoiceSettings s;
    s.businessName = QStringLiteral("Zoë's Plumbing");
    s.postcode = QStringLiteral("0800");
    s.nextInvoiceNumber = 7;
    s.templateId = QStringLiteral("bold");
    // The colour is half transparent on purpose: the JSON keeps only red, green and blue, as
    // #123456 shows.
    s.style.accentOverride = QColor(0x12, 0x34, 0x56, 0x80);
    s.style.logoScale = 1.0;
    s.style.logoPosition = InvoiceLogoPosition::center;
    const QString text = s.toJsonText();
    // Only the start, one middle part and the end are compared, but each includes neighbouring
    // keys, so a changed order shows up.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        R"({"businessName":"Zoë's Plumbing","businessNumber":"","addressLine1":"","addressLine2":"","city":"","state":"","postcode":"0800",)")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        R"("styleBackground":"#FFFFFF","styleHeading":"#1A1A1A","styleBodyText":"#333333","styleTableLine":"#BFBFBF","styleAccentOverride":"#123456","styleLogoScale":1.0,"styleLogoPosition":"center",)")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(R"("invoiceHeading":"Tax Invoice","quoteHeading":"Quote","receiptHeading":"Tax Invoice"})")));
    EXPECT_EQ(s.toJson().size(), 26u);

    // The transparency is lost on the way, so the expected settings have the same colour without
    // it.
    InvoiceSettings opaque = s;
    opaque.style.accentOverride = QColor(0x12, 0x34, 0x56);
    EXPECT_EQ(InvoiceSettings::fromJsonText(text), opaque);
    // Names are matched by exact case; an unknown one gives the default instead of an error.
    EXPECT_EQ(invoiceTemplateFromName(QStringLiteral("Bold")), InvoiceTemplate::classic);
    EXPECT_EQ(invoiceLogoPositionFromName(QStringLiteral("middle")), InvoiceLogoPosition::left);
}

TEST(InvoiceSettingsTest, ReadingTheJsonFallsBackOrFailsByKind)
{
    const InvoiceSettings defaults;
    const auto read = [](const char *json) { return InvoiceSettings::fromJsonText(QString::fromUtf8(json)); };
    // Without a text under businessName, or with something other than an object, the JSON counts
    // as no settings at all. That is a normal answer and not an error.
    EXPECT_FALSE(read(R"({"city":"x"})"));
    EXPECT_FALSE(read(R"({"businessName":null})"));
    EXPECT_FALSE(read(R"([1])"));
    // Whole-number keys are strict but mild: 3.0 and "4" both fall back to 1. The logo scale
    // accepts the integer 2 as a real number. Colours that do not parse give the default heading
    // colour or no accent. An empty heading is kept as a choice, and only a missing key gets the
    // default text.
    const auto sparse = read(R"({"businessName":"","nextInvoiceNumber":3.0,"nextQuoteNumber":"4",)"
                             R"("styleHeading":"nope","styleAccentOverride":"#zz","styleLogoScale":2,"invoiceHeading":""})");
    ASSERT_TRUE(sparse);
    // An empty business name is enough for the settings to be read, but not for them to be
    // complete.
    EXPECT_FALSE(sparse->isComplete());
    EXPECT_EQ(sparse->nextInvoiceNumber, 1);
    EXPECT_EQ(sparse->nextQuoteNumber, 1);
    EXPECT_EQ(sparse->defaultPaymentTermDays, 14);
    EXPECT_EQ(sparse->style.heading, defaults.style.heading);
    EXPECT_FALSE(sparse->style.accentOverride);
    EXPECT_EQ(sparse->style.logoScale, 2.0);
    EXPECT_EQ(sparse->invoiceHeading, QString());
    EXPECT_EQ(sparse->receiptHeading, QStringLiteral("Tax Invoice"));

    // Text that is not JSON throws, and so does a text, colour or scale key that holds the wrong
    // kind of value.
    for (const char *bad : {"", "{", R"({"businessName":5})", R"({"businessName":"a","city":1})",
                            R"({"businessName":"a","styleLogoScale":"big"})", R"({"businessName":"a","styleHeading":3})"})
        EXPECT_THROW(read(bad), StateError) << bad;
}

TEST(InvoiceSettingsTest, PropertiesHoldChunksUpToTwentyAndRemoveTheRest)
{
    InvoiceSettings s;
    s.businessName = QStringLiteral("B");
    // This is the size with empty notes. Each n adds exactly one byte, so the notes below bring
    // the JSON to 2000 bytes, which fills 20 chunks.
    const int base = int(s.toJsonText().toUtf8().size());
    s.defaultNotes = QString(2000 - base, u'n');
    const InvoiceSettingsPropertyWrite twenty = invoiceSettingsProperties(s);
    // 23 entries come before the 20 chunk slots. An entry without a value asks for its key to be
    // removed, as the first one, an older key, does.
    ASSERT_EQ(twenty.size(), 23 + 20);
    EXPECT_EQ(twenty.first(), (std::pair<QString, std::optional<QString>>{QStringLiteral("pqivAddress"), std::nullopt}));
    EXPECT_TRUE(twenty.last().second) << "the 20th chunk is used";

    // One byte more makes 2001 and needs a 21st chunk, which must be refused rather than cut off.
    s.defaultNotes += u'n';
    // A try block is used so that both texts can be checked: the words for the user and the
    // technical message.
    try {
        invoiceSettingsProperties(s);
        ADD_FAILURE() << "21 chunks stored";
    } catch (const StateError &e) {
        EXPECT_EQ(e.userWords(), "The invoice settings are too long to store: shorten the notes or payment details.");
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
            QStringLiteral("InvoiceSettings JSON needs 21 appProperties chunks, more than the 20 this is provisioned for.")));
    }

    s.defaultNotes.clear();
    const qsizetype used = splitInvoiceSettingsChunks(s.toJsonText()).size();
    // The list still has a slot for every possible chunk. Slots after the last used one have no
    // value; otherwise chunks of an earlier, longer text would remain in the store.
    const InvoiceSettingsPropertyWrite small = invoiceSettingsProperties(s);
    EXPECT_TRUE(small[23 + used - 1].second);
    for (qsizetype i = 23 + used; i < small.size(); ++i)
        EXPECT_FALSE(small[i].second) << "later chunks are removed: " << small[i].first.toStdString();
}

TEST(InvoiceSettingsTest, PropertiesReadChunksInOrderUntilOneIsMissing)
{
    InvoiceSettings s;
    s.businessName = QStringLiteral("Acme");
    s.defaultNotes = QString(150, u'x');
    // Imitates the store after a write: entries with a value are kept, and removals leave nothing
    // behind.
    InvoiceSettingsProperties stored;
    for (const auto &[key, value] : invoiceSettingsProperties(s)) {
        if (value)
            stored.insert(key, *value);
    }
    EXPECT_EQ(invoiceSettingsFromProperties(stored), s);

    // The settings must span several chunks, or taking out the second one would not cut the text.
    EXPECT_GT(stored.size(), 2);
    InvoiceSettingsProperties gap = stored;
    gap.remove(QStringLiteral("pqivJson1"));
    // Reading stops at the gap, and the first chunk alone is broken JSON, so the loss is reported
    // instead of passing as defaults.
    EXPECT_THROW(invoiceSettingsFromProperties(gap), StateError) << "only the first chunk is read";

    // The first chunk is complete JSON here. The third is never reached because the second is
    // missing, so its invalid text does no harm.
    const InvoiceSettingsProperties whole{{QStringLiteral("pqivJson0"), QStringLiteral(R"({"businessName":"A"})")},
                                          {QStringLiteral("pqivJson2"), QStringLiteral("not read")}};
    EXPECT_EQ(invoiceSettingsFromProperties(whole).value_or(InvoiceSettings{}).businessName, QStringLiteral("A"));
    // An empty first chunk is still present and fails as JSON, whereas no properties at all mean
    // no settings.
    EXPECT_THROW(invoiceSettingsFromProperties({{QStringLiteral("pqivJson0"), QString()}}), StateError);
    EXPECT_FALSE(invoiceSettingsFromProperties({}));
}

TEST(InvoiceSettingsTest, LegacyKeysAreStillRead)
{
    // There is no pqivJson0 here, so the older keys are used. The single address goes whole into
    // the first line, the one number is for invoices while quotes start at 1, and a payment term
    // that is not a number gives 14 days.
    const InvoiceSettingsProperties legacy{
        {"pqivBizName", ""},          {"pqivAddress", "1 Old Rd\nTown"}, {"pqivNextNumber", "12"},
        {"pqivPaymentTermDays", "x"}, {"pqivStyleAccent", "#00ff00"},    {"pqivStyleLogoScale", "1.5"},
        {"pqivStyleLogoPos", "right"}, {"pqivTemplate", "modern"},       {"pqivPaymentInfo", "BSB 1"},
    };
    const auto s = invoiceSettingsFromProperties(legacy);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isComplete());
    EXPECT_EQ(s->addressLine1, QStringLiteral("1 Old Rd\nTown"));
    EXPECT_EQ(s->nextInvoiceNumber, 12);
    EXPECT_EQ(s->nextQuoteNumber, 1);
    EXPECT_EQ(s->defaultPaymentTermDays, 14);
    EXPECT_EQ(s->style.accentOverride, QColor(0, 0xFF, 0));
    EXPECT_EQ(s->style.logoScale, 1.5);
    EXPECT_EQ(s->style.logoPosition, InvoiceLogoPosition::right);
    EXPECT_EQ(s->defaultTemplate(), InvoiceTemplate::modern);
    EXPECT_EQ(s->paymentInstructions, QStringLiteral("BSB 1"));
    EXPECT_EQ(s->invoiceHeading, QStringLiteral("Tax Invoice"));
    // Without pqivBizName the other older keys do not count as settings; above, an empty name was
    // enough.
    EXPECT_FALSE(invoiceSettingsFromProperties({{"pqivCity", "x"}}));
}

} // namespace

} // namespace pq
