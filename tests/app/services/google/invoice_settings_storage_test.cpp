// Invoice settings kept as chunked file properties on the fake Drive: written in full, shrunk,
// refused before the write when Drive would refuse them, and found on the older file once.
#include "app/services/google_fixture.h"

#include "base/exceptions.h"

#include <algorithm>
#include <functional>

namespace pq::test {
namespace {

class InvoiceSettingsStorageTest : public GoogleFixture
{
protected:
    QString referenceLists;
    QString cashbook;

    void SetUp() override
    {
        GoogleFixture::SetUp();
        referenceLists = drive->addFile(QStringLiteral("Reference Lists"), QStringLiteral("root"),
                                        QString::fromLatin1(fake::FakeDrive::spreadsheetMimeType), {},
                                        {{QStringLiteral("pqrpReferenceLists"), QStringLiteral("true")}});
        cashbook = drive->addFile(QStringLiteral("Plumquill"), QStringLiteral("root"),
                                  QString::fromLatin1(fake::FakeDrive::spreadsheetMimeType));
    }

    // Settings whose JSON needs exactly `chunks` chunks of 100 bytes.
    static InvoiceSettings settingsOfChunks(int chunks)
    {
        InvoiceSettings s;
        s.businessName = QStringLiteral("Acme");
        const int base = int(s.toJsonText().toUtf8().size());
        s.defaultNotes = QString(std::max(chunks * 100 - base, 0), u'n');
        return s;
    }
    std::vector<QString> chunkKeys(const QString &id)
    {
        std::vector<QString> keys;
        for (const auto &[key, value] : drive->file(id)->appProperties) {
            if (key.startsWith(QLatin1String("pqivJson")))
                keys.push_back(key);
        }
        return keys;
    }
    void write(const QString &id, const InvoiceSettings &settings)
    {
        test::waitFor(driveService->writeInvoiceSettings(id, settings));
    }
    std::optional<InvoiceSettings> find() { return test::waitFor(driveService->findInvoiceSettings(cashbook, referenceLists)); }
};

TEST_F(InvoiceSettingsStorageTest, TwentyChunksAreStoredAndShrinkingRemovesTheLeftovers)
{
    drive->setAppProperty(referenceLists, QStringLiteral("pqivBizName"), QStringLiteral("Legacy"));
    // Twenty chunks are past the room the file's other settings leave: only settings stored that
    // large before are written that large again.
    for (int i = 0; i < 20; ++i)
        drive->setAppProperty(referenceLists, invoiceSettingsChunkKey(i), QStringLiteral("x"));
    write(referenceLists, settingsOfChunks(20));
    EXPECT_EQ(chunkKeys(referenceLists).size(), 20u);
    EXPECT_EQ(find(), settingsOfChunks(20));
    EXPECT_FALSE(drive->file(referenceLists)->appProperties.count(QStringLiteral("pqivBizName")));
    EXPECT_TRUE(drive->file(referenceLists)->appProperties.count(QStringLiteral("pqrpReferenceLists")));

    // The 26 keys alone take several chunks; shrink to that.
    const int fewest = int(splitInvoiceSettingsChunks(settingsOfChunks(0).toJsonText()).size());
    write(referenceLists, settingsOfChunks(10));
    write(referenceLists, settingsOfChunks(fewest));
    std::vector<QString> expected;
    for (int i = 0; i < fewest; ++i)
        expected.push_back(invoiceSettingsChunkKey(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chunkKeys(referenceLists), expected);
    EXPECT_EQ(find(), settingsOfChunks(fewest));
}

TEST_F(InvoiceSettingsStorageTest, SettingsDriveWouldRefuseAreRefusedBeforeTheWrite)
{
    // A workspace's properties already take one more than the room leaves beside the settings
    // (the tag and unknown keys), so settings that fill their room are one too many for Drive.
    const int room = invoiceSettingsChunkRoom();
    for (int i = 0; i < driveMaxAppProperties - room; ++i)
        drive->setAppProperty(referenceLists, QStringLiteral("pqrpOther%1").arg(i), QStringLiteral("x"));
    server().clearJournal();
    try {
        write(referenceLists, settingsOfChunks(room));
        ADD_FAILURE() << "no refusal";
    } catch (const StateError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("The invoice settings can't be saved: with the workspace's other settings they need 31 "
                                 "file properties, more than the 30 Google Drive allows. Shorten the longest invoicing "
                                 "details (default notes, payment details, address) in Invoicing settings and try again."));
    }
    EXPECT_TRUE(propertyWrites().isEmpty());
    EXPECT_TRUE(chunkKeys(referenceLists).empty());

    // The fake refuses the same write as Drive would.
    DrivePropertyWrite raw = invoiceSettingsProperties(settingsOfChunks(room));
    EXPECT_THROW(test::waitFor(driveService->writeAppProperties(referenceLists, raw)), ApiException);

    write(referenceLists, settingsOfChunks(room - 1));
    EXPECT_EQ(drive->file(referenceLists)->appProperties.size(), 30u);
}

// The room kept for the settings is what Drive leaves once the file's other settings are all
// stored: settings that fill it and all of those together take exactly the 30 properties.
TEST_F(InvoiceSettingsStorageTest, SettingsFillingTheirRoomLeaveEveryOtherSettingItsKeys)
{
    write(referenceLists, settingsOfChunks(invoiceSettingsChunkRoom()));
    RegionConfig renamedTax;
    renamedTax.taxName = QStringLiteral("VAT");
    renamedTax.replacedTaxName = QStringLiteral("GST");
    test::waitFor(driveService->writeRegionConfig(referenceLists, renamedTax));
    test::waitFor(driveService->writeCashbookConversionSettings(referenceLists, CashbookConversionSettings()));
    test::waitFor(driveService->writeEmailFilterPreferences({QStringLiteral("pdf")}, QStringLiteral("Tax")));
    EXPECT_EQ(drive->file(referenceLists)->appProperties.size(), size_t(driveMaxAppProperties));
    EXPECT_EQ(find(), settingsOfChunks(invoiceSettingsChunkRoom()));
}

// Settings Drive would take while the file's other settings are missing are refused all the
// same: those settings could not be saved after them. Settings an older version stored past
// that room may still be written at their size (a counter moves), never larger.
TEST_F(InvoiceSettingsStorageTest, SettingsPastTheirRoomAreRefusedUnlessStoredThatLargeAlready)
{
    const int room = invoiceSettingsChunkRoom();
    const auto storeAsAnOlderVersionDid = [&](const InvoiceSettings &settings) {
        for (const auto &[key, value] : invoiceSettingsProperties(settings))
            drive->setAppProperty(referenceLists, key, value);
    };
    const struct
    {
        const char *name;
        int storedChunks; // 0: none stored
        int writtenChunks;
        bool stored;
    } cases[] = {
        {"filling the room", 0, room, true},
        {"one chunk past the room", 0, room + 1, false},
        {"past the room as stored before", room + 1, room + 1, true},
        {"growing past the room as stored before", room + 1, room + 2, false},
        {"shrinking back into the room", room + 2, room, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < invoiceSettingsMaxChunks; ++i)
            drive->setAppProperty(referenceLists, invoiceSettingsChunkKey(i), std::nullopt);
        if (c.storedChunks)
            storeAsAnOlderVersionDid(settingsOfChunks(c.storedChunks));
        InvoiceSettings written = settingsOfChunks(c.writtenChunks);
        written.nextInvoiceNumber = 2;
        if (c.stored) {
            EXPECT_NO_THROW(write(referenceLists, written));
            EXPECT_EQ(find(), written);
        } else {
            EXPECT_THROW(write(referenceLists, written), StateError);
            EXPECT_EQ(chunkKeys(referenceLists).size(), size_t(c.storedChunks));
        }
    }
}

TEST_F(InvoiceSettingsStorageTest, SettingsFoundOnlyOnTheCashbookMoveForwardOnce)
{
    EXPECT_FALSE(find());

    InvoiceSettings old;
    old.businessName = QStringLiteral("Acme");
    old.nextInvoiceNumber = 9;
    write(cashbook, old);
    EXPECT_EQ(find(), old);
    EXPECT_EQ(chunkKeys(referenceLists).size(), chunkKeys(cashbook).size());

    server().clearJournal();
    EXPECT_EQ(find(), old);
    EXPECT_EQ(requests("GET", QStringLiteral("/drive/v3/files/") + cashbook).size(), 0) << "found where it now lives";
    EXPECT_TRUE(propertyWrites().isEmpty());
}

TEST_F(InvoiceSettingsStorageTest, SettingsOnTheCashbookTooLargeToMoveAreReadWhereTheyAre)
{
    const InvoiceSettings old = settingsOfChunks(invoiceSettingsChunkRoom() + 1);
    for (const auto &[key, value] : invoiceSettingsProperties(old))
        drive->setAppProperty(cashbook, key, value);
    server().clearJournal();
    EXPECT_EQ(find(), old);
    EXPECT_TRUE(chunkKeys(referenceLists).empty());
    EXPECT_TRUE(propertyWrites().isEmpty());
}

// Settings an older version left on the cashbook count as stored there: a write that keeps their
// size moves them onto the Reference Lists spreadsheet, one that makes them larger is refused.
TEST_F(InvoiceSettingsStorageTest, SettingsOnTheCashbookMoveWhenWrittenAtTheirSize)
{
    const int past = invoiceSettingsChunkRoom() + 1;
    for (const auto &[key, value] : invoiceSettingsProperties(settingsOfChunks(past)))
        drive->setAppProperty(cashbook, key, value);
    InvoiceSettings larger = settingsOfChunks(past + 1);
    EXPECT_THROW(test::waitFor(driveService->writeInvoiceSettings(referenceLists, larger, cashbook)), StateError);
    EXPECT_TRUE(chunkKeys(referenceLists).empty());

    InvoiceSettings moved = settingsOfChunks(past);
    moved.nextInvoiceNumber = 8;
    test::waitFor(driveService->writeInvoiceSettings(referenceLists, moved, cashbook));
    EXPECT_EQ(chunkKeys(referenceLists).size(), size_t(past));
    EXPECT_EQ(find(), moved);
}

// The file's other settings keep their room, unless an older version's invoice settings took it:
// a write Drive would refuse for that is refused first, saying what to shorten.
TEST_F(InvoiceSettingsStorageTest, OtherSettingsPastDrivesLimitAreRefusedSayingWhatToShorten)
{
    for (const auto &[key, value] : regionConfigProperties(RegionConfig()))
        drive->setAppProperty(referenceLists, key, value);
    const int free = driveMaxAppProperties - int(drive->file(referenceLists)->appProperties.size());
    ASSERT_LE(free - 1, invoiceSettingsMaxChunks);
    for (const auto &[key, value] : invoiceSettingsProperties(settingsOfChunks(free - 1)))
        drive->setAppProperty(referenceLists, key, value);
    const struct
    {
        std::function<void()> write;
        const char *needed;
    } writes[] = {
        {[&] { test::waitFor(driveService->writeEmailFilterPreferences({QStringLiteral("pdf")}, QStringLiteral("Tax"))); },
         "31"},
        {[&] {
             CashbookConversionSettings options;
             test::waitFor(driveService->writeCashbookConversionSettings(referenceLists, options));
         },
         "33"},
    };
    for (const auto &w : writes) {
        server().clearJournal();
        try {
            w.write();
            ADD_FAILURE() << "no refusal";
        } catch (const StateError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("The settings can't be saved: with the workspace's other settings they need %1 file "
                                     "properties, more than the 30 Google Drive allows. Shorten the longest invoicing "
                                     "details (default notes, payment details, address) in Invoicing settings to make "
                                     "room, then try again.")
                          .arg(QString::fromLatin1(w.needed)));
        }
        EXPECT_TRUE(propertyWrites().isEmpty());
    }
    // One key fits.
    test::waitFor(driveService->writeLogbookDistanceUnit(referenceLists, DistanceUnit::kilometres));
    EXPECT_EQ(drive->file(referenceLists)->appProperties.size(), size_t(driveMaxAppProperties));
}

TEST_F(InvoiceSettingsStorageTest, MalformedStoredSettingsFailTheReadAndAreLeftAlone)
{
    drive->setAppProperty(referenceLists, QStringLiteral("pqivJson0"), QStringLiteral("{\"businessName\":"));
    server().clearJournal();
    EXPECT_THROW(find(), StateError);
    EXPECT_TRUE(propertyWrites().isEmpty());
}

} // namespace
} // namespace pq::test
