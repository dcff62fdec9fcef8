/*
 * Tests how settings are kept as string properties on Drive files: first the plain conversions
 * between settings objects and key/value pairs, then the Drive service that reads and writes them
 * over HTTP against a fake Drive. Reading is strict about the keys that show a setting was ever
 * stored and lenient about the others, which fall back to defaults. A write is a list of pairs in
 * which an empty optional removes a key. Region and export settings belong on the Reference Lists
 * spreadsheet, and older values found on the cashbook are copied onto it.
 */
#include "services/google/drive_file_properties.h"

#include "app/services/google_fixture.h"
#include "base/exceptions.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
DriveAppProperties props(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    DriveAppProperties map;
    for (const auto &[k, v] : entries)
        map.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return map;
}

// Does to an empty file what Drive does with a write: pairs with a value are stored, and a pair
// without one, which asks for removal, leaves no key behind.
DriveAppProperties applied(const DrivePropertyWrite &write)
{
    DriveAppProperties map;
    for (const auto &[k, v] : write) {
        if (v)
            map.insert(k, *v);
    }
    return map;
}
} // namespace

TEST(RegionConfigProperties, RequiresExactDateFormatAndWholeMonth)
{
    // Both keys are needed, and each must be valid: the format name matches with its exact case,
    // and the month is a whole number from 1 to 12, so 0, 13, 7.5 and July all give no config. The
    // only configured row is the last, with the top month 12.
    const struct { DriveAppProperties properties; bool configured; } cases[] = {
        {props({{"pqrpDateFormat", "dayMonthYear"}}), false},
        {props({{"pqrpFyStartMonth", "7"}}), false},
        {props({{"pqrpDateFormat", "DayMonthYear"}, {"pqrpFyStartMonth", "7"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "July"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "7.5"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "13"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "0"}}), false},
        {props({{"pqrpDateFormat", "yearMonthDay"}, {"pqrpFyStartMonth", "12"}}), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regionConfigFromProperties(c.properties).has_value(), c.configured) << c.properties.keys().join(",").toStdString();
}

TEST(RegionConfigProperties, MissingKeysTakeDefaults)
{
    // Only the two required keys are given, so the checks below show what each missing key turns
    // into; a change to a default would alter how workspaces already stored are read.
    const auto config = regionConfigFromProperties(props({{"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "4"}}));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dateFormatPreference, DateFormatPreference::monthDayYear);
    EXPECT_EQ(config->financialYearStartMonth, 4);
    EXPECT_EQ(config->businessName, "");
    EXPECT_EQ(config->currencySymbol, "$");
    EXPECT_EQ(config->taxName, "");
    EXPECT_TRUE(config->taxInclusive);
    EXPECT_EQ(config->defaultTaxRatePercent, 0.0);
    EXPECT_EQ(config->businessNumberLabel, "");
}

TEST(RegionConfigProperties, TaxFlagAndRateParsing)
{
    // Only the exact text false turns the flag off; False, no and an empty text all leave it true.
    // A rate that is not a finite number becomes 0, as for ten, an empty text and inf, and does
    // not cost the user the rest of the config.
    const struct { const char *inclusive; const char *rate; bool taxInclusive; double percent; } cases[] = {
        {"false", "15", false, 15}, {"False", "12.5", true, 12.5}, {"no", "ten", true, 0},
        {"", "", true, 0}, {"true", "inf", true, 0},
    };
    for (const auto &c : cases) {
        const auto config = regionConfigFromProperties(props({{"pqrpDateFormat", "dayMonthYear"},
                                                              {"pqrpFyStartMonth", "1"},
                                                              {"pqrpTaxInclusive", c.inclusive},
                                                              {"pqrpTaxRate", c.rate}}));
        ASSERT_TRUE(config);
        EXPECT_EQ(config->taxInclusive, c.taxInclusive) << c.inclusive;
        EXPECT_EQ(config->defaultTaxRatePercent, c.percent) << c.rate;
    }
}

TEST(RegionConfigProperties, WritesAllEightKeysAndRoundTrips)
{
    RegionConfig config;
    config.businessName = QStringLiteral("Zoë's, \"Co\"");
    config.dateFormatPreference = DateFormatPreference::yearMonthDay;
    config.financialYearStartMonth = 10;
    config.currencySymbol = QStringLiteral("€");
    config.taxName = QStringLiteral("VAT");
    config.taxInclusive = false;
    config.defaultTaxRatePercent = 15;
    config.businessNumberLabel = QStringLiteral("VAT No.");
    const DrivePropertyWrite write = regionConfigProperties(config);
    // Eight keys, as replacedTaxName is empty here: that one adds a ninth only when it is set.
    ASSERT_EQ(write.size(), 8);
    const DriveAppProperties stored = applied(write);
    EXPECT_EQ(stored.value("pqrpTaxRate"), "15.0");
    EXPECT_EQ(stored.value("pqrpTaxInclusive"), "false");
    EXPECT_EQ(stored.value("pqrpFyStartMonth"), "10");
    EXPECT_EQ(stored.value("pqrpDateFormat"), "yearMonthDay");
    EXPECT_EQ(regionConfigFromProperties(stored), config);
}

// The name a renamed tax replaced has a key of its own, written only once there is one: a
// workspace whose tax never changed keeps exactly the keys it had, and an older app reading
// the keys finds every one it knows unchanged.
TEST(RegionConfigProperties, TheReplacedTaxNameIsWrittenOnlyOnceThereIsOne)
{
    RegionConfig renamed;
    renamed.taxName = QStringLiteral("VAT");
    renamed.replacedTaxName = QStringLiteral("GST");
    const DrivePropertyWrite write = regionConfigProperties(renamed);
    ASSERT_EQ(write.size(), 9);
    const DriveAppProperties stored = applied(write);
    EXPECT_EQ(stored.value("pqrpTaxWas"), "GST");
    EXPECT_EQ(stored.value("pqrpTaxName"), "VAT");
    EXPECT_EQ(regionConfigFromProperties(stored), renamed);

    RegionConfig plain = renamed;
    plain.replacedTaxName.clear();
    // Looks at the raw write instead of applied(), because applied() would hide a pair that
    // removes the key.
    for (const auto &[key, value] : regionConfigProperties(plain))
        EXPECT_NE(key, "pqrpTaxWas") << "neither written nor removed";
    // A change write carries only the fields that were set, here one pair, so the other keys on
    // the file are left as they are.
    RegionConfigChanges changes;
    changes.replacedTaxName = QStringLiteral("Sales levy");
    EXPECT_EQ(regionConfigChangeProperties(changes),
              (DrivePropertyWrite{{QStringLiteral("pqrpTaxWas"), QStringLiteral("Sales levy")}}));

    // Whatever tax name could be stored fits beside the key when it is replaced.
    renamed.replacedTaxName = QString(driveMaxPropertyBytes - DriveKeys::taxName.size(), u'T');
    // First makes sure of the premise: with 11 bytes of key, 113 letters fill the 124 bytes
    // exactly under pqrpTaxName. pqrpTaxWas is one byte shorter, so the same text comes to 123
    // there.
    ASSERT_EQ(storedTextCharactersOver(DriveKeys::taxName, renamed.replacedTaxName), 0);
    EXPECT_FALSE(drivePropertyLimitBroken(DriveAppProperties(), regionConfigProperties(renamed)));
}

TEST(CashbookConversionSettingsProperties, ShapeIsRequired)
{
    // The other three export keys do not count as stored settings without pqcbShape, and a shape
    // in the wrong case is treated like a missing one.
    EXPECT_FALSE(cashbookConversionSettingsFromProperties(
        props({{"pqcbHyperlink", "false"}, {"pqcbIncludeTax", "false"}, {"pqcbTaxSummaryCols", "net"}})));
    EXPECT_FALSE(cashbookConversionSettingsFromProperties(props({{"pqcbShape", "Separate"}})));
    // The shape alone is enough: both flags then read as true. The missing column list does not
    // take the default, as a new settings object starts with four columns.
    const auto settings = cashbookConversionSettingsFromProperties(props({{"pqcbShape", "separate"}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->merchantItemsShape, MerchantItemsShape::separate);
    EXPECT_TRUE(settings->hyperlinkMerchant);
    EXPECT_TRUE(settings->includeTax);
    EXPECT_TRUE(settings->taxSummaryColumns.isEmpty()); // absent key: empty set
}

TEST(CashbookConversionSettingsProperties, TaxColumnsIgnoreUnknownAndCollapseDuplicates)
{
    // Total matches no column name and is skipped, and the second net is dropped, which leaves one
    // entry. FALSE in capitals is not the text false, so the link flag stays on.
    const auto settings = cashbookConversionSettingsFromProperties(
        props({{"pqcbShape", "combined"}, {"pqcbTaxSummaryCols", "net,Total,net"}, {"pqcbHyperlink", "FALSE"}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->taxSummaryColumns, QList<TaxSummaryColumn>{TaxSummaryColumn::net});
    EXPECT_TRUE(settings->hyperlinkMerchant);
}

TEST(CashbookConversionSettingsProperties, RoundTripsAndDefaults)
{
    const CashbookConversionSettings defaults;
    EXPECT_EQ(defaults.merchantItemsShape, MerchantItemsShape::combined);
    EXPECT_EQ(defaults.taxSummaryColumns.size(), 4);
    const DriveAppProperties stored = applied(cashbookConversionSettingsProperties(defaults));
    EXPECT_EQ(stored.value("pqcbTaxSummaryCols"), "totalSales,collected,paid,net");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(stored), defaults);

    CashbookConversionSettings custom;
    custom.merchantItemsShape = MerchantItemsShape::separate;
    custom.hyperlinkMerchant = false;
    custom.includeTax = false;
    // Not in the order of the defaults, to show that the chosen order is stored and read back
    // instead of being sorted.
    custom.taxSummaryColumns = {TaxSummaryColumn::paid, TaxSummaryColumn::totalSales};
    const DriveAppProperties customStored = applied(cashbookConversionSettingsProperties(custom));
    EXPECT_EQ(customStored.value("pqcbTaxSummaryCols"), "paid,totalSales");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(customStored), custom);

    // No columns is a choice of its own: it is written as an empty text and must not come back as
    // the default four.
    custom.taxSummaryColumns.clear();
    EXPECT_EQ(applied(cashbookConversionSettingsProperties(custom)).value("pqcbTaxSummaryCols"), "");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(applied(cashbookConversionSettingsProperties(custom))), custom);
}

TEST(EmailFilterPreferencesProperties, PresenceAndSplitting)
{
    // Either of the two pqef keys is enough for preferences to exist; an unrelated key such as
    // pqrpRoot is not.
    EXPECT_FALSE(emailFilterPreferencesFromProperties(props({{"pqrpRoot", "true"}})));
    // An empty text must give an empty list, while a plain split at commas would give one empty
    // file type.
    const auto emptyTypes = emailFilterPreferencesFromProperties(props({{"pqefFileTypes", ""}, {"pqefKeywords", "Tax"}}));
    ASSERT_TRUE(emptyTypes);
    EXPECT_TRUE(emptyTypes->fileTypes.isEmpty());
    EXPECT_EQ(emptyTypes->keywords, "Tax");

    // Split at commas only: the space in front of heic is kept and the repeated png is dropped, so
    // four parts become three.
    const auto onlyTypes = emailFilterPreferencesFromProperties(props({{"pqefFileTypes", "png,pdf, heic,png"}}));
    ASSERT_TRUE(onlyTypes);
    EXPECT_EQ(onlyTypes->fileTypes, (QStringList{"png", "pdf", " heic"})); // stored order, not trimmed
    EXPECT_EQ(onlyTypes->keywords, "");

    const QStringList types{"pdf", "jpg"};
    const QString keywords = QStringLiteral(" Tax, Receipt ,Invoice");
    EXPECT_EQ(emailFilterPreferencesFromProperties(applied(emailFilterPreferencesProperties(types, keywords))),
              (EmailFilterPreferences{types, keywords}));
}

TEST(LogbookDistanceUnitProperties, AbsentIsNothing)
{
    EXPECT_FALSE(logbookDistanceUnitFromProperties(props({})));
    // A missing key and an unknown unit are told apart: no key gives no answer, so a caller can
    // see that no unit is stored, while a stored word that is not known, such as furlongs, reads
    // as kilometres.
    EXPECT_EQ(logbookDistanceUnitFromProperties(props({{"pqrpLogbookUnit", "miles"}})), DistanceUnit::miles);
    EXPECT_EQ(logbookDistanceUnitFromProperties(props({{"pqrpLogbookUnit", "furlongs"}})), DistanceUnit::kilometres);
}

// ---- Over HTTP: tags, finds and the copy-forward of older workspaces ----

namespace {

// A typed text's property holds 124 bytes of UTF-8 with its key: 11 bytes for the business
// and tax names, 12 for the search terms, 15 for the business number label.
TEST(StoredTextLength, CountsTheStoredBytesInWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\U0001F600"); // 4 bytes, two UTF-16 units
    const struct
    {
        // The room left for the text is 124 minus the key's bytes, so the limit moves with the
        // key: 113, 112 and 109 bytes for keys of 11, 12 and 15.
        QLatin1String key;
        QString text;
        // Counted in whole characters to remove, not in bytes or UTF-16 units. 110 letters and an
        // emoji are 114 bytes where 113 fit: one byte over, and the emoji goes as one character,
        // so the answer is 1.
        int over;
    } cases[] = {{DriveKeys::businessName, QString(), 0},
                 {DriveKeys::businessName, QString(113, u'a'), 0},
                 {DriveKeys::businessName, QString(114, u'a'), 1},
                 {DriveKeys::businessName, QString(120, u'a'), 7},
                 {DriveKeys::businessName, QString(56, QChar(0xE9)), 0}, // 2 bytes each: 112
                 {DriveKeys::businessName, QString(57, QChar(0xE9)), 1},
                 {DriveKeys::businessName, QString(28, QChar(0)).replace(QChar(0), emoji), 0}, // 112 bytes
                 {DriveKeys::businessName, QString(110, u'a') + emoji, 1},
                 {DriveKeys::taxName, QString(113, u'T'), 0},
                 {DriveKeys::taxName, QString(38, QChar(0x20AC)), 1}, // 3 bytes each: 114
                 {DriveKeys::emailKeywords, QString(112, u'k'), 0},
                 {DriveKeys::emailKeywords, QString(113, u'k'), 1},
                 {DriveKeys::businessNumberLabel, QString(109, u'L'), 0},
                 {DriveKeys::businessNumberLabel, QString(111, u'L'), 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.key).toStdString() + " " + std::to_string(c.text.size()));
        EXPECT_EQ(storedTextCharactersOver(c.key, c.text), c.over);
        EXPECT_EQ(storedTextLengthError(c.key, c.text).isEmpty(), c.over == 0);
    }
    EXPECT_EQ(storedTextLengthError(DriveKeys::businessName, QString(114, u'a')),
              QString::fromUtf8("Too long \u2014 shorten it by 1 character."));
    EXPECT_EQ(storedTextLengthError(DriveKeys::taxName, QString(116, u'a')),
              QString::fromUtf8("Too long \u2014 shorten it by 3 characters."));
}

// A write Drive would refuse is said in the user's words: which text and by how much, never
// the property's key.
TEST(DrivePropertyLimit, NamesTheTextThatIsTooLongNotItsKey)
{
    RegionConfig longTax;
    longTax.taxName = QString(116, u'T');
    RegionConfig longName;
    longName.businessName = QString(114, u'B');
    // A partial change passes through the same limit as a full config: 112 letters where 109 fit
    // are 3 too many.
    RegionConfigChanges longLabel;
    longLabel.businessNumberLabel = QString(112, u'L');
    const struct
    {
        // The last row's key has no wording of its own for the user, so the general sentence is
        // expected there. The search terms row has 120 letters where 112 fit, hence 8.
        DrivePropertyWrite write;
        QString reason;
    } cases[] = {
        {regionConfigProperties(longTax), QString::fromUtf8("the tax name is 3 characters too long for Google Drive.")},
        {regionConfigProperties(longName), QString::fromUtf8("the business name is 1 character too long for Google Drive.")},
        {regionConfigChangeProperties(longLabel),
         QString::fromUtf8("the business number label is 3 characters too long for Google Drive.")},
        {emailFilterPreferencesProperties({QStringLiteral("pdf")}, QString(120, u'k')),
         QString::fromUtf8("the search terms are 8 characters too long for Google Drive.")},
        {DrivePropertyWrite{{QString(DriveKeys::uploadMarker), QString(120, u'x')}},
         QStringLiteral("one of them would be over the 124 bytes Google Drive allows for one.")},
    };
    for (const auto &c : cases) {
        const std::optional<UserWords> words = drivePropertyLimitBroken(DriveAppProperties(), c.write);
        const std::optional<QString> broken = words ? std::optional<QString>(words->text()) : std::nullopt;
        ASSERT_TRUE(broken) << c.reason.toStdString();
        EXPECT_EQ(*broken, c.reason);
        // The keys start with pq, so finding those letters would mean that a key had reached the
        // user's message.
        EXPECT_FALSE(broken->contains(QStringLiteral("pq"))) << broken->toStdString();
    }
    EXPECT_FALSE(drivePropertyLimitBroken(DriveAppProperties(), regionConfigProperties(RegionConfig())));
}

// A workspace in a fake Drive: a project folder with the cashbook in it, and the Reference Lists
// spreadsheet one folder further down. None of the files is tagged yet; a test sets the tags and
// keys it needs, and so can also show what happens without them.
struct PropertiesFixture : test::GoogleFixture
{
    QString project;
    QString cashbook;
    QString referenceLists;

    void SetUp() override
    {
        GoogleFixture::SetUp();
        project = drive->addFolder(QStringLiteral("Plumquill"));
        cashbook = drive->addFile(QStringLiteral("Plumquill"), project, fake::FakeDrive::spreadsheetMimeType);
        const QString listsFolder = drive->addFolder(QStringLiteral("Reference Lists"), project);
        referenceLists = drive->addFile(QStringLiteral("Reference Lists"), listsFolder, fake::FakeDrive::spreadsheetMimeType);
    }

    void setProperties(const QString &id, std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        // Puts the values straight into the fake, not through the service, so they do not count in
        // propertyWrites() or the server's journal.
        for (const auto &[k, v] : entries)
            drive->setAppProperty(id, QString::fromUtf8(k), QString::fromUtf8(v));
    }

    // Returns a copy, so a result taken before a later write does not follow it; fetch it again to
    // see the change.
    std::map<QString, QString> propertiesOf(const QString &id) { return drive->file(id)->appProperties; }
};

} // namespace

TEST_F(PropertiesFixture, TagsAreFoundByTheirQueries)
{
    QString id = cashbook;
    test::waitFor(driveService->tagAsAppRoot(id));
    id = referenceLists;
    test::waitFor(driveService->tagAsReferenceListsSpreadsheet(id));
    const QString logbook = drive->addFile(QStringLiteral("Vehicle Logbook"), project, fake::FakeDrive::spreadsheetMimeType);
    id = logbook;
    test::waitFor(driveService->tagAsLogbookSpreadsheet(id));
    // Placed at the top of the Drive and not in the project: the export has to be found by its tag
    // alone.
    const QString export2024 = drive->addFile(QStringLiteral("Cashbook FY2024-25"), QStringLiteral("root"),
                                              fake::FakeDrive::spreadsheetMimeType);
    // The quotes in the label are part of the check: Drive queries put values in single quotes, so
    // the look-up must escape them to find this file again.
    QString label = QStringLiteral("FY2024-25 'draft'");
    id = export2024;
    QString exportedFrom = cashbook;
    test::waitFor(driveService->tagAsCashbookExport(label, id, exportedFrom));
    EXPECT_EQ(propertiesOf(export2024).at(QStringLiteral("pqrpCashbookExportFy")), label);
    // The second key joins the cashbook's id and the label, which keeps exports of the same year
    // from two cashbooks apart.
    EXPECT_EQ(propertiesOf(export2024).at(QStringLiteral("pqrpCashbookExportOf")), cashbook + "/" + label);

    const auto root = test::waitFor(driveService->findAppRootSpreadsheet());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->id, cashbook);
    EXPECT_EQ(root->name, "Plumquill");
    EXPECT_EQ(root->parents, QStringList{project});
    EXPECT_EQ(root->appProperties.value("pqrpRoot"), "true");
    // Compares the whole query, since a lost condition could let in trashed files or other types
    // while this small Drive still gave the right answer.
    EXPECT_EQ(listRequests().last().queryValue("q"),
              "mimeType = 'application/vnd.google-apps.spreadsheet' and trashed = false and "
              "appProperties has { key='pqrpRoot' and value='true' }");
    EXPECT_EQ(listRequests().last().queryValue("fields"), "nextPageToken, files(id,name,parents,appProperties)");

    QString folder = project;
    EXPECT_EQ(test::waitFor(driveService->findTaggedAppRootSpreadsheetInFolder(folder))->id, cashbook);
    folder = drive->addFolder(QStringLiteral("Elsewhere"));
    EXPECT_FALSE(test::waitFor(driveService->findTaggedAppRootSpreadsheetInFolder(folder)));
    folder = project;
    EXPECT_EQ(test::waitFor(driveService->findSpreadsheetInFolder(folder)), cashbook);
    folder = project;
    EXPECT_EQ(test::waitFor(driveService->findLogbookSpreadsheet(folder)), logbook);
    std::optional<QString> anywhere;
    EXPECT_EQ(test::waitFor(driveService->findReferenceListsSpreadsheet(anywhere)), referenceLists);
    std::optional<QString> inProject = project; // the spreadsheet sits one level down
    EXPECT_EQ(test::waitFor(driveService->findReferenceListsSpreadsheet(inProject)), std::nullopt);
    label = QStringLiteral("FY2024-25 'draft'");
    exportedFrom = cashbook;
    EXPECT_EQ(test::waitFor(driveService->findCashbookExport(label, exportedFrom)), export2024);
    // A label that is only the beginning of the stored one must not match.
    label = QStringLiteral("FY2024-25");
    exportedFrom = cashbook;
    EXPECT_EQ(test::waitFor(driveService->findCashbookExport(label, exportedFrom)), std::nullopt);
    for (const auto &r : listRequests())
        EXPECT_EQ(r.queryValue("pageSize"), "1");
}

TEST_F(PropertiesFixture, RegionConfigIsCopiedForwardFromTheCashbook)
{
    // A date format without a start month is not a full config, so the Reference Lists spreadsheet
    // counts as not configured and the cashbook is read instead. The differing date format shows
    // later which of the two won.
    setProperties(referenceLists, {{"pqrpReferenceLists", "true"}, {"pqrpDateFormat", "dayMonthYear"}});
    setProperties(cashbook, {{"pqrpRoot", "true"}, {"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "7"},
                             {"pqrpCurrency", "£"}, {"pqrpTaxName", "VAT"}, {"pqrpTaxRate", "20"},
                             {"pqrpTaxInclusive", "false"}, {"pqrpBizName", "Ada's"}});

    QString cashbookId = cashbook;
    std::optional<QString> listsId = referenceLists;
    const auto config = test::waitFor(driveService->findRegionConfig(cashbookId, listsId));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dateFormatPreference, DateFormatPreference::monthDayYear);
    EXPECT_EQ(config->financialYearStartMonth, 7);
    EXPECT_EQ(config->currencySymbol, "£");
    EXPECT_FALSE(config->taxInclusive);
    EXPECT_EQ(config->defaultTaxRatePercent, 20.0);
    EXPECT_EQ(config->businessName, "Ada's");

    // The copy is written from the parsed config and not key by key: the rate 20 becomes 20.0, and
    // pqrpBizNumLabel appears as an empty text although the cashbook never had it.
    const auto copied = propertiesOf(referenceLists);
    EXPECT_EQ(copied.at(QStringLiteral("pqrpDateFormat")), "monthDayYear");
    EXPECT_EQ(copied.at(QStringLiteral("pqrpFyStartMonth")), "7");
    EXPECT_EQ(copied.at(QStringLiteral("pqrpTaxRate")), "20.0");
    EXPECT_EQ(copied.at(QStringLiteral("pqrpBizNumLabel")), "");
    EXPECT_EQ(copied.at(QStringLiteral("pqrpReferenceLists")), "true"); // other keys untouched
    EXPECT_EQ(propertiesOf(cashbook).at(QStringLiteral("pqrpDateFormat")), "monthDayYear"); // legacy keys stay

    // From now on the Reference Lists spreadsheet answers alone.
    server().clearJournal();
    cashbookId = cashbook;
    listsId = referenceLists;
    // One request and no write: the copied config is complete, so neither the cashbook nor a
    // second copy is needed.
    EXPECT_EQ(test::waitFor(driveService->findRegionConfig(cashbookId, listsId)), config);
    EXPECT_EQ(server().journal().size(), 1);
    EXPECT_TRUE(propertyWrites().isEmpty());
}

TEST_F(PropertiesFixture, RegionConfigFoundAnywhereWhenNoIdIsGiven)
{
    setProperties(referenceLists, {{"pqrpReferenceLists", "true"}});
    setProperties(cashbook, {{"pqrpRoot", "true"}, {"pqrpDateFormat", "yearMonthDay"}, {"pqrpFyStartMonth", "4"}});
    // Without a lists id both files are found by their tags, so this id, which fits no file, must
    // not matter.
    QString cashbookId = QStringLiteral("ignored-without-a-lists-id");
    std::optional<QString> noListsId;
    const auto config = test::waitFor(driveService->findRegionConfig(cashbookId, noListsId));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->financialYearStartMonth, 4);
    EXPECT_EQ(propertiesOf(referenceLists).at(QStringLiteral("pqrpFyStartMonth")), "4");
}

TEST_F(PropertiesFixture, RegionConfigWithoutAnyTaggedSpreadsheetIsNothingAfterTwoLookUps)
{
    QString cashbookId = cashbook;
    std::optional<QString> noListsId;
    // Neither file carries a tag, so both searches come back empty. The given cashbook id is not
    // tried either: the two requests are both list calls.
    EXPECT_EQ(test::waitFor(driveService->findRegionConfig(cashbookId, noListsId)), std::nullopt);
    EXPECT_EQ(server().journal().size(), 2);
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(PropertiesFixture, WritersChangeOnlyTheirOwnKeys)
{
    // One key from each of two other groups, pqef and pqiv, to see whether either write disturbs
    // them.
    setProperties(referenceLists, {{"pqrpReferenceLists", "true"}, {"pqefKeywords", "Tax"}, {"pqivChunk0", "{}"}});
    RegionConfig config;
    config.dateFormatPreference = DateFormatPreference::dayMonthYear;
    config.financialYearStartMonth = 7;
    config.defaultTaxRatePercent = 12.5;
    QString id = referenceLists;
    test::waitFor(driveService->writeRegionConfig(id, config));
    CashbookConversionSettings settings;
    settings.taxSummaryColumns = {TaxSummaryColumn::net};
    id = referenceLists;
    test::waitFor(driveService->writeCashbookConversionSettings(id, settings));

    const auto stored = propertiesOf(referenceLists);
    EXPECT_EQ(stored.at(QStringLiteral("pqefKeywords")), "Tax");
    EXPECT_EQ(stored.at(QStringLiteral("pqivChunk0")), "{}");
    EXPECT_EQ(stored.at(QStringLiteral("pqrpTaxRate")), "12.5");
    EXPECT_EQ(stored.at(QStringLiteral("pqcbTaxSummaryCols")), "net");
    const auto writes = propertyWrites();
    ASSERT_EQ(writes.size(), 2);
    // The second write holds nothing but appProperties with the four export keys. Keys left out of
    // such a write stay on the file, so sending fewer is what protects the others.
    const auto body = nlohmann::json::parse(writes[1].body.toStdString());
    EXPECT_EQ(body.size(), 1u);
    EXPECT_EQ(body["appProperties"].size(), 4u);
}

// Drive refuses a property over 124 bytes with a bare 400: such a write is refused with the
// reason before any request.
TEST_F(PropertiesFixture, RegionConfigTooLongForItsPropertiesIsRefusedWithoutARequest)
{
    RegionConfig config;
    config.businessName = QString(114, u'a');
    server().clearJournal();
    QString id = referenceLists;
    EXPECT_THROW(test::waitFor(driveService->writeRegionConfig(id, config)), StateError);
    RegionConfigChanges changes;
    changes.businessName = QString(114, u'a');
    id = referenceLists;
    EXPECT_THROW(test::waitFor(driveService->writeRegionConfigChanges(id, changes)), StateError);
    EXPECT_TRUE(server().journal().isEmpty());

    // One letter less makes 124 bytes with the 11 of the key and goes through, which shows that
    // the two refusals came from the length alone.
    changes.businessName = QString(113, u'a');
    id = referenceLists;
    test::waitFor(driveService->writeRegionConfigChanges(id, changes));
    EXPECT_EQ(propertiesOf(referenceLists).at(QStringLiteral("pqrpBizName")), QString(113, u'a'));
}

TEST_F(PropertiesFixture, ExportOptionsAreCopiedForwardOnlyWhenTheShapeIsStored)
{
    setProperties(cashbook, {{"pqcbHyperlink", "false"}, {"pqcbIncludeTax", "false"}, {"pqcbTaxSummaryCols", "net"}});
    QString cashbookId = cashbook;
    QString listsId = referenceLists;
    EXPECT_EQ(test::waitFor(driveService->findCashbookConversionSettings(cashbookId, listsId)), std::nullopt);
    EXPECT_TRUE(propertyWrites().isEmpty());

    // Adds the shape to the three keys already there. The copy then carries those along, which is
    // why pqcbIncludeTax turns up as false on the Reference Lists spreadsheet.
    setProperties(cashbook, {{"pqcbShape", "separate"}});
    cashbookId = cashbook;
    listsId = referenceLists;
    const auto settings = test::waitFor(driveService->findCashbookConversionSettings(cashbookId, listsId));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->merchantItemsShape, MerchantItemsShape::separate);
    EXPECT_FALSE(settings->hyperlinkMerchant);
    EXPECT_EQ(propertiesOf(referenceLists).at(QStringLiteral("pqcbShape")), "separate");
    EXPECT_EQ(propertiesOf(referenceLists).at(QStringLiteral("pqcbIncludeTax")), "false");
}

TEST_F(PropertiesFixture, EmailFilterPreferencesLiveOnTheFirstReferenceListsSpreadsheet)
{
    QStringList types{QStringLiteral("pdf"), QStringLiteral("heic")};
    QString keywords = QStringLiteral("Tax, Receipt");
    test::waitFor(driveService->writeEmailFilterPreferences(types, keywords));
    EXPECT_TRUE(propertyWrites().isEmpty()); // no Reference Lists spreadsheet: nothing stored
    EXPECT_EQ(test::waitFor(driveService->findEmailFilterPreferences()), std::nullopt);

    setProperties(referenceLists, {{"pqrpReferenceLists", "true"}});
    types = QStringList{QStringLiteral("pdf"), QStringLiteral("heic")};
    keywords = QStringLiteral("Tax, Receipt");
    test::waitFor(driveService->writeEmailFilterPreferences(types, keywords));
    EXPECT_EQ(propertiesOf(referenceLists).at(QStringLiteral("pqefFileTypes")), "pdf,heic");
    EXPECT_EQ(test::waitFor(driveService->findEmailFilterPreferences()),
              (EmailFilterPreferences{{QStringLiteral("pdf"), QStringLiteral("heic")}, QStringLiteral("Tax, Receipt")}));

    types = QStringList{};
    keywords = QStringLiteral("Invoice");
    test::waitFor(driveService->writeEmailFilterPreferences(types, keywords));
    // An empty type list is a stored choice: the preferences must still be there, with no file
    // types.
    const auto emptyTypes = test::waitFor(driveService->findEmailFilterPreferences());
    ASSERT_TRUE(emptyTypes);
    EXPECT_TRUE(emptyTypes->fileTypes.isEmpty());
}

TEST_F(PropertiesFixture, LogbookDistanceUnitIsWrittenReadAndCleared)
{
    QString id = cashbook;
    EXPECT_EQ(test::waitFor(driveService->findLogbookDistanceUnit(id)), std::nullopt);
    id = cashbook;
    test::waitFor(driveService->writeLogbookDistanceUnit(id, DistanceUnit::miles));
    EXPECT_EQ(propertiesOf(cashbook).at(QStringLiteral("pqrpLogbookUnit")), "miles");
    id = cashbook;
    EXPECT_EQ(test::waitFor(driveService->findLogbookDistanceUnit(id)), DistanceUnit::miles);
    id = cashbook;
    test::waitFor(driveService->clearLogbookDistanceUnit(id));
    EXPECT_EQ(propertiesOf(cashbook).count(QStringLiteral("pqrpLogbookUnit")), 0u);
    // Removal is sent as a JSON null, which makes Drive delete the property; the look-up after it
    // then finds no unit again instead of reading some default one.
    EXPECT_EQ(propertyWrites().last().body, R"({"appProperties":{"pqrpLogbookUnit":null}})");
    id = cashbook;
    EXPECT_EQ(test::waitFor(driveService->findLogbookDistanceUnit(id)), std::nullopt);
}

} // namespace pq
