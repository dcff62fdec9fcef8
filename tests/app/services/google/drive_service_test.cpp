#include "services/google/drive_service.h"

#include "memory_drive.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pq {

namespace {

// A workspace laid out as the app makes it, in a Drive that has only the generic operations.
struct GenericDriveFixture : ::testing::Test
{
    test::MemoryDrive drive;
    QString project = drive.putFolder(QStringLiteral("Plumquill"), QStringLiteral("root"));
    QString cashbook = drive.put(QStringLiteral("Plumquill"), project, {}, DriveMimeTypes::spreadsheet);
    QString listsFolder = drive.putFolder(QStringLiteral("Reference Lists"), project);
    QString lists = drive.put(QStringLiteral("Reference Lists"), listsFolder, {}, DriveMimeTypes::spreadsheet);

    DriveAppProperties &propertiesOf(const QString &id) { return drive.files[id].appProperties; }
    int callsOf(const QString &operation) const
    {
        return int(std::count_if(drive.journal.begin(), drive.journal.end(),
                                 [&](const QString &call) { return call.startsWith(operation + u' '); }));
    }
};

} // namespace

TEST_F(GenericDriveFixture, TagsAreFoundByTheTaggedLookUps)
{
    QString id = cashbook;
    test::waitFor(drive.tagAsAppRoot(id));
    id = lists;
    test::waitFor(drive.tagAsReferenceListsSpreadsheet(id));
    const QString logbook = drive.put(QStringLiteral("Vehicle Logbook"), project, {}, DriveMimeTypes::spreadsheet);
    id = logbook;
    test::waitFor(drive.tagAsLogbookSpreadsheet(id));
    const QString exported = drive.put(QStringLiteral("Cashbook FY2024-25"), QStringLiteral("root"), {},
                                       DriveMimeTypes::spreadsheet);
    QString label = QStringLiteral("FY2024-25");
    id = exported;
    QString exportedFrom = cashbook;
    test::waitFor(drive.tagAsCashbookExport(label, id, exportedFrom));

    const std::optional<DriveFile> root = test::waitFor(drive.findAppRootSpreadsheet());
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, (DriveFile{cashbook, QStringLiteral("Plumquill"), {project}, {{QStringLiteral("pqrpRoot"), QStringLiteral("true")}}}));
    QString folder = project;
    EXPECT_EQ(test::waitFor(drive.findTaggedAppRootSpreadsheetInFolder(folder)), root);
    folder = listsFolder;
    EXPECT_EQ(test::waitFor(drive.findTaggedAppRootSpreadsheetInFolder(folder)), std::nullopt);
    folder = listsFolder;
    EXPECT_EQ(test::waitFor(drive.findSpreadsheetInFolder(folder)), lists);
    std::optional<QString> anywhere;
    EXPECT_EQ(test::waitFor(drive.findReferenceListsSpreadsheet(anywhere)), lists);
    std::optional<QString> inProject = project; // one level down does not count
    EXPECT_EQ(test::waitFor(drive.findReferenceListsSpreadsheet(inProject)), std::nullopt);
    folder = project;
    EXPECT_EQ(test::waitFor(drive.findLogbookSpreadsheet(folder)), logbook);
    exportedFrom = cashbook;
    EXPECT_EQ(test::waitFor(drive.findCashbookExport(label, exportedFrom)), exported);
    exportedFrom = lists; // another project's export of the year is not this one's
    EXPECT_EQ(test::waitFor(drive.findCashbookExport(label, exportedFrom)), std::nullopt);
    label = QStringLiteral("FY2023-24");
    exportedFrom = cashbook;
    EXPECT_EQ(test::waitFor(drive.findCashbookExport(label, exportedFrom)), std::nullopt);

    // Trashed files are never found.
    drive.files[lists].trashed = true;
    anywhere.reset();
    EXPECT_EQ(test::waitFor(drive.findReferenceListsSpreadsheet(anywhere)), std::nullopt);
}

TEST_F(GenericDriveFixture, OlderSettingsAreCopiedForwardOnceAndThenReadFromTheNewPlace)
{
    propertiesOf(cashbook) = {{"pqrpRoot", "true"},   {"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "7"},
                              {"pqrpTaxRate", "20"},  {"pqcbShape", "separate"},          {"pqcbHyperlink", "false"}};
    propertiesOf(lists) = {{"pqrpReferenceLists", "true"}, {"pqrpDateFormat", "dayMonthYear"}};

    // With the Reference Lists id given, the cashbook is the older place; without it, the
    // tagged cashbook found anywhere is.
    for (const bool listsIdGiven : {true, false}) {
        propertiesOf(lists) = {{"pqrpReferenceLists", "true"}, {"pqrpDateFormat", "dayMonthYear"}};
        QString cashbookId = listsIdGiven ? cashbook : QStringLiteral("not read");
        std::optional<QString> listsId = listsIdGiven ? std::optional<QString>(lists) : std::nullopt;
        const std::optional<RegionConfig> config = test::waitFor(drive.findRegionConfig(cashbookId, listsId));
        ASSERT_TRUE(config) << listsIdGiven;
        EXPECT_EQ(config->dateFormatPreference, DateFormatPreference::monthDayYear);
        EXPECT_EQ(config->financialYearStartMonth, 7);
        EXPECT_EQ(propertiesOf(lists).value("pqrpTaxRate"), "20.0"); // written in the app's own form
        EXPECT_EQ(propertiesOf(lists).value("pqrpReferenceLists"), "true");
        EXPECT_EQ(propertiesOf(cashbook).value("pqrpDateFormat"), "monthDayYear");

        drive.journal.clear();
        cashbookId = cashbook;
        listsId = lists;
        EXPECT_EQ(test::waitFor(drive.findRegionConfig(cashbookId, listsId)), config);
        EXPECT_EQ(drive.journal, QStringList{"readAppProperties " + lists});
    }

    QString cashbookId = cashbook;
    QString listsId = lists;
    const auto settings = test::waitFor(drive.findCashbookConversionSettings(cashbookId, listsId));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->merchantItemsShape, MerchantItemsShape::separate);
    EXPECT_FALSE(settings->hyperlinkMerchant);
    EXPECT_EQ(propertiesOf(lists).value("pqcbShape"), "separate");
    EXPECT_EQ(propertiesOf(lists).value("pqcbHyperlink"), "false");
}

TEST_F(GenericDriveFixture, NothingIsCopiedWhenNoPlaceHoldsValidSettings)
{
    propertiesOf(cashbook) = {{"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "13"}, {"pqcbHyperlink", "false"}};
    QString cashbookId = cashbook;
    std::optional<QString> listsId = lists;
    EXPECT_EQ(test::waitFor(drive.findRegionConfig(cashbookId, listsId)), std::nullopt);
    cashbookId = cashbook;
    QString listsText = lists;
    EXPECT_EQ(test::waitFor(drive.findCashbookConversionSettings(cashbookId, listsText)), std::nullopt);
    EXPECT_EQ(callsOf("writeAppProperties"), 0);
    EXPECT_TRUE(propertiesOf(lists).isEmpty());

    // No Reference Lists spreadsheet anywhere: two look-ups, nothing read, nothing written.
    drive.journal.clear();
    cashbookId = cashbook;
    std::optional<QString> noListsId;
    EXPECT_EQ(test::waitFor(drive.findRegionConfig(cashbookId, noListsId)), std::nullopt);
    EXPECT_EQ(drive.journal, (QStringList{"findFirstFile", "findFirstFile"}));
}

TEST_F(GenericDriveFixture, PreferencesUnitsAndFoldersOverTheGenericOperations)
{
    QStringList types{QStringLiteral("pdf")};
    QString keywords = QStringLiteral("Tax");
    test::waitFor(drive.writeEmailFilterPreferences(types, keywords)); // no tagged spreadsheet yet
    EXPECT_EQ(callsOf("writeAppProperties"), 0);
    EXPECT_EQ(test::waitFor(drive.findEmailFilterPreferences()), std::nullopt);
    propertiesOf(lists).insert(QStringLiteral("pqrpReferenceLists"), QStringLiteral("true"));
    test::waitFor(drive.writeEmailFilterPreferences(types, keywords));
    EXPECT_EQ(test::waitFor(drive.findEmailFilterPreferences()), (EmailFilterPreferences{types, keywords}));

    QString id = cashbook;
    test::waitFor(drive.writeLogbookDistanceUnit(id, DistanceUnit::miles));
    EXPECT_EQ(test::waitFor(drive.findLogbookDistanceUnit(id)), DistanceUnit::miles);
    test::waitFor(drive.clearLogbookDistanceUnit(id));
    EXPECT_FALSE(propertiesOf(cashbook).contains(QStringLiteral("pqrpLogbookUnit")));
    EXPECT_EQ(test::waitFor(drive.findLogbookDistanceUnit(id)), std::nullopt);

    QString name = QStringLiteral("FY2024-25");
    QString parent = project;
    const QString year = test::waitFor(drive.ensureProcessedSubfolder(name, parent));
    EXPECT_EQ(test::waitFor(drive.ensureNamedFolder(name, parent)), year);
    EXPECT_EQ(callsOf("createFolder"), 1);

    const QString bin = drive.putFolder(QStringLiteral("Rubbish"), project);
    id = cashbook;
    test::waitFor(drive.moveFileToRubbish(id, bin));
    EXPECT_EQ(drive.files[cashbook].parent, bin);
    EXPECT_EQ(drive.files[cashbook].name, "Plumquill");
}

} // namespace pq
