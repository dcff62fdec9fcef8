// The merchant-detection screen over the fake cloud.
#include "features/settings/merchant_detection_controller.h"

#include "app/features/settings/settings_fixture.h"

namespace pq::test {
namespace {

struct MerchantDetectionTest : SettingsFixture
{
    std::unique_ptr<MerchantDetectionController> screen;

    void open()
    {
        screen.reset();
        makeSettingsHarness(workspace);
        screen = std::make_unique<MerchantDetectionController>(harness->context());
        ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "loaded"; }));
    }
    void TearDown() override
    {
        screen.reset();
        SettingsFixture::TearDown();
    }
    void saved()
    {
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        ASSERT_FALSE(screen->hasError()) << screen->error().message().toStdString();
    }
    QList<QStringList> tab() { return sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantDetectionSettings"); }
};

TEST_F(MerchantDetectionTest, FirstVisitSeedsTheDefaultsAndEachChangeIsOneWrite)
{
    open();
    const MerchantDetectionSettings defaults = MerchantDetectionSettings::defaults();
    EXPECT_EQ(screen->stopwords(), defaults.stopwords);
    EXPECT_FALSE(screen->requireWholeNameMatch());
    EXPECT_EQ(screen->minimumLengthText(), "2");
    EXPECT_EQ(tab().value(0), (QStringList{"Stopword", "", "Setting", "Value"}));

    // Upper-cased first: "total" is already there.
    qsizetype before = writes().size();
    screen->setAddText(" total ");
    screen->addStopword();
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(writes().size(), before);
    EXPECT_EQ(screen->addText(), " total ");

    screen->setAddText("invoice");
    screen->addStopword();
    EXPECT_EQ(screen->stopwords().last(), "INVOICE") << "shown before the save ends";
    EXPECT_EQ(screen->addText(), "");
    saved();
    EXPECT_EQ(writes().size(), before + 1) << "words and settings in one request";
    EXPECT_EQ(tab().value(24).value(0), "INVOICE");

    before = writes().size();
    screen->setRequireWholeNameMatch(true);
    saved();
    // What is not a length puts the stored one back and says why and that it did; typing again
    // clears it.
    for (const QString &typed : {QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("3a"), QString()}) {
        screen->setMinimumLengthText(typed);
        EXPECT_TRUE(screen->minimumLengthError().isEmpty()) << typed.toStdString();
        screen->submitMinimumWordLength();
        EXPECT_EQ(screen->minimumLengthText(), "2") << typed.toStdString();
        EXPECT_EQ(screen->minimumLengthError(),
                  "Not changed: the minimum word length is a whole number of letters, 1 or more, so it stays at 2.")
            << typed.toStdString();
    }
    screen->setMinimumLengthText(" 3 ");
    EXPECT_TRUE(screen->minimumLengthError().isEmpty());
    screen->submitMinimumWordLength();
    saved();
    screen->removeStopword("TAX");
    EXPECT_FALSE(screen->stopwords().contains("TAX"));
    saved();
    EXPECT_EQ(writes().size(), before + 3);

    open();
    EXPECT_TRUE(screen->requireWholeNameMatch());
    EXPECT_EQ(screen->minimumLengthText(), "3");
    EXPECT_FALSE(screen->stopwords().contains("TAX"));
    EXPECT_EQ(screen->stopwords().size(), 23);
}

TEST_F(MerchantDetectionTest, TheFiftyFirstWordIsRefusedWithAMessage)
{
    open();
    for (int i = screen->stopwords().size(); i < 50; ++i) {
        screen->setAddText(QStringLiteral("WORD%1").arg(i));
        screen->addStopword();
        saved();
    }
    ASSERT_EQ(screen->stopwords().size(), 50);
    const qsizetype before = writes().size();
    screen->setAddText("ONE MORE");
    screen->addStopword();
    EXPECT_EQ(screen->addMessage(), MerchantDetectionController::tooManyWordsMessage);
    EXPECT_EQ(screen->stopwords().size(), 50);
    EXPECT_EQ(screen->addText(), "ONE MORE");
    EXPECT_EQ(writes().size(), before);
    screen->setAddText("ONE MOR");
    EXPECT_EQ(screen->addMessage(), "");
}

} // namespace
} // namespace pq::test
