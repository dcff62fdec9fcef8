// The home screen in the real shell over the real provider graph and the fake cloud: the
// counts, the wide and narrow bodies, the "More" card and a tile's screen.
#include "cloud_shell_fixture.h"

#include <QImage>
#include <QTemporaryDir>

namespace pq::test {
namespace {

class HomeScreenTest : public CloudShellFixture
{
protected:
    QString chipText(const QString &label)
    {
        QQuickItem *chip = find(QStringLiteral("chip_") + label);
        QQuickItem *value = chip ? find(QStringLiteral("chipValue"), chip) : nullptr;
        return value && value->isVisible() ? textOf(value) : QString();
    }
    // A project set up by the real bootstrap, with receipts waiting and one deleted.
    void seedReceipts()
    {
        RegionConfig region;
        region.businessName = QStringLiteral("Ada's Joinery");
        seedProject(region);
        drive->addFile(QStringLiteral("one.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
        drive->addFile(QStringLiteral("two.pdf"), inbox, QStringLiteral("application/pdf"), "x");
        drive->addFile(QStringLiteral("old.jpg"), project.subfolderId(WorkspaceFolders::rubbish).value_or(QString()),
                       QStringLiteral("image/jpeg"), "x");
    }
    void resizeWidth(int width) { resize(width, 820); }
};

TEST_F(HomeScreenTest, CountsLayoutsMoreCardAndATilesScreen)
{
    seedReceipts();
    goHome();
    resizeWidth(1000);
    ASSERT_TRUE(shown(QStringLiteral("wideBody")));
    // The three counts arrive in any order.
    EXPECT_TRUE(waitUntil([&] { return chipText(QStringLiteral("Remaining Receipts")) == QLatin1String("2"); }));
    EXPECT_TRUE(waitUntil([&] { return chipText(QStringLiteral("Deleted Receipts")) == QLatin1String("1"); }));
    EXPECT_TRUE(waitUntil([&] { return chipText(QStringLiteral("Processed Receipts")) == QLatin1String("0"); }));
    EXPECT_EQ(textOf(find(QStringLiteral("brandSubtitle"))), QStringLiteral("Ada's Joinery"));
    EXPECT_TRUE(find(QStringLiteral("groupAccount"))->isVisible());
    screenshot(QStringLiteral("home-wide"));

    resizeWidth(760);
    EXPECT_TRUE(shown(QStringLiteral("wideBody")));
    resizeWidth(759);
    ASSERT_TRUE(shown(QStringLiteral("narrowBody")));
    EXPECT_EQ(textOf(find(QStringLiteral("moreTitle"))), QStringLiteral("More (7)"));
    EXPECT_FALSE(find(QStringLiteral("moreTiles"))->isVisible());
    resizeWidth(420);
    screenshot(QStringLiteral("home-narrow"));
    click(QStringLiteral("moreHeader"));
    ASSERT_TRUE(shown(QStringLiteral("moreTiles")));
    screenshot(QStringLiteral("home-narrow-more"));

    // A tile opens its screen; back home, the card is as it was.
    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("moreTiles")));

    // At the narrowest window the app allows, every text stays whole and inside the window.
    ASSERT_GE(window->minimumWidth(), 300);
    resize(window->minimumWidth(), 640);
    screenshot(QStringLiteral("narrow_home_more"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Importing receipts from the device opens the file dialog in the user's Pictures folder, not
// in the app's working folder; the receipt kept there, clicked, goes into the inbox with "Open".
TEST_F(HomeScreenTest, ImportOpensInPicturesAndTakesTheReceiptKeptThere)
{
    QTemporaryDir desktop;
    const QString pictures = desktop.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QString receipt = pictures + QStringLiteral("/fuel.jpg");
    QImage photo(120, 160, QImage::Format_RGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(receipt));
    const UserFolderSetting setting("XDG_PICTURES_DIR", pictures);
    seedReceipts();
    goHome();
    resizeWidth(1000);
    ASSERT_TRUE(shown(QStringLiteral("wideBody")));
    QObject *dialog = find(QStringLiteral("homeScreen"))->findChild<QObject *>(QStringLiteral("importDialog"));
    openFileDialog(QStringLiteral("importTile"), dialog, pictures);
    screenshot(QStringLiteral("home-import-dialog"));
    takeTheOnlyFile(dialog, receipt, false);
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &id : drive->childIds(inbox))
            if (drive->file(id)->name == QLatin1String("fuel.jpg"))
                return true;
        return false;
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
