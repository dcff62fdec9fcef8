/*
 * Checks that detection settings load from a missing or hand-edited tab and survive a save
 * unchanged up to the word limit. The tab holds two lists side by side: stopwords in column A and
 * named settings in columns C and D, with B left empty. Tests seed rows or save a value, then
 * compare what load returns, and look at single cells where leftovers could hide.
 */
#include "services/reference_lists/merchant_detection_settings_service.h"

#include "app/services/reference_lists_fixture.h"

namespace pq {

class MerchantDetectionSettingsServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<MerchantDetectionSettingsService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        service = std::make_unique<MerchantDetectionSettingsService>(*sheetsService);
    }

    void seedSettings(const QList<QStringList> &rows)
    {
        seed({{"MerchantDetectionSettings", QList<QStringList>{{"Stopword", "", "Setting", "Value"}} + rows}});
    }
};

TEST_F(MerchantDetectionSettingsServiceTest, AMissingTabIsSeededWithTheDefaults)
{
    seed({{"Categories", {{"Category Name"}}}});
    // Loading has a side effect here: it creates the tab and fills in the defaults it returns.
    EXPECT_EQ(test::waitFor(service->load(referenceListsId)), MerchantDetectionSettings::defaults());
    const auto rows = rowsOf("MerchantDetectionSettings");
    // value() gives an empty row when the index is out of range, so a short tab fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(rows.value(0), (QStringList{"Stopword", "", "Setting", "Value"}));
    EXPECT_EQ(rows.value(1), (QStringList{"TOTAL", "", "Require whole merchant name match", "FALSE"}));
    EXPECT_EQ(rows.value(2), (QStringList{"SUBTOTAL", "", "Minimum word length", "2"}));
    EXPECT_EQ(rows.size(), 24);
}

TEST_F(MerchantDetectionSettingsServiceTest, LoadReadsWordsUpperCasedAndOnlyValidSettings)
{
    struct Case
    {
        const char *name;
        QList<QStringList> rows;
        MerchantDetectionSettings settings;
    };
    // Words and settings are read independently, so a row may hold either or both. True counts as
    // true but yes does not, three leaves the length at 2, and of the lengths 3 and 5 the later
    // one wins.
    const QList<Case> cases{
        {"lower-case words, TRUE in any case",
         {{" total ", "", "Require whole merchant name match", "True"}, {"", "", "Minimum word length", "4"}, {"gst"}},
         {{"TOTAL", "GST"}, true, 4}},
        {"a non-number leaves the length at 2",
         {{"", "", "Require whole merchant name match", "yes"}, {"", "", "Minimum word length", "three"}},
         {{}, false, 2}},
        {"a later row overrides, duplicates kept",
         {{"Tax", "", "Minimum word length", "3"}, {"tax", "", "Minimum word length", "5"}},
         {{"TAX", "TAX"}, false, 5}},
        {"settings match exactly", {{"", "", "minimum word length", "9"}}, {{}, false, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedSettings(c.rows);
        EXPECT_EQ(test::waitFor(service->load(referenceListsId)), c.settings);
    }
}

TEST_F(MerchantDetectionSettingsServiceTest, SaveStoresAtMostFiftyWordsAndBlanksTheRest)
{
    seed({{"Categories", {{"Category Name"}}}});
    MerchantDetectionSettings many;
    // W0 to W49 fill A2 to A51, so A52 is the first cell that must stay empty.
    for (int i = 0; i < 60; ++i)
        many.stopwords << QStringLiteral("W%1").arg(i);
    many.requireWholeNameMatch = true;
    many.minimumWordLength = 3;
    test::waitFor(service->save(referenceListsId, many));
    MerchantDetectionSettings loaded = test::waitFor(service->load(referenceListsId));
    EXPECT_EQ(loaded.stopwords, many.stopwords.mid(0, 50));
    EXPECT_TRUE(loaded.requireWholeNameMatch);
    EXPECT_EQ(loaded.minimumWordLength, 3);
    EXPECT_EQ(sheets->displayed(referenceListsId, "MerchantDetectionSettings", "A52"), "");

    // Without being stored as plain text, =CASH could be taken for a formula and 007 for the
    // number 7.
    MerchantDetectionSettings few{{"TOTAL", "=CASH", "007"}, false, 2};
    test::waitFor(service->save(referenceListsId, few));
    EXPECT_EQ(test::waitFor(service->load(referenceListsId)), few);
    // Three words end at A4. Cells from A5 to A51 held words of the longer save and would be
    // loaded as stopwords if left.
    for (const QString cell : {"A5", "A30", "A51"})
        EXPECT_EQ(sheets->displayed(referenceListsId, "MerchantDetectionSettings", cell), "") << cell.toStdString();
}

} // namespace pq
