// Where the folder dialog opens: the user's Downloads folder when it is there, else home.
#include "platform/folder_picker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

TEST(FolderPickerStart, OpensInDownloadsWhenItIsThereElseAtHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/user-dirs.dirs");
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    const QString elsewhere = home.filePath(QStringLiteral("Saved files"));
    QDir().mkpath(elsewhere);

    const struct
    {
        const char *what;
        QString setting; // the desktop's named Downloads folder; "" when it names none
        bool homeDownloadsExists;
        QString expected;
    } cases[] = {
        {"named and there", elsewhere, false, elsewhere},
        {"named, not there", home.filePath(QStringLiteral("Gone")), true, home.path()},
        {"unnamed, the usual one there", QString(), true, downloads},
        {"unnamed, none there", QString(), false, home.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settings);
        if (!c.setting.isEmpty()) {
            QFile out(settings);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("XDG_DOWNLOAD_DIR=\"" + c.setting.toUtf8() + "\"\n");
        }
        if (c.homeDownloadsExists)
            QDir().mkpath(downloads);
        else
            QDir(downloads).removeRecursively();
        EXPECT_EQ(FolderPicker::startFolder(), QUrl::fromLocalFile(c.expected));
    }
    QFile::remove(settings);
    qputenv("HOME", savedHome);
}

} // namespace
} // namespace pq::test
