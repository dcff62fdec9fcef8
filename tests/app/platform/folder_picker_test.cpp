// Where the dialogs open: the folder dialog in the user's Downloads folder, the file dialogs in
// the Pictures folder, each when it is there, else at home.
#include "platform/folder_picker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace pq::test {
namespace {

TEST(FolderPickerStart, OpensInTheUsersFolderWhenItIsThereElseAtHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/user-dirs.dirs");
    const QString elsewhere = home.filePath(QStringLiteral("Saved files"));
    QDir().mkpath(elsewhere);

    const struct
    {
        const char *dialog;
        QByteArray key;       // of the folder in the desktop's folder settings
        QString usual;        // the folder's usual name in home
        std::function<QUrl()> start;
    } dialogs[] = {
        {"folder dialog", "XDG_DOWNLOAD_DIR", QStringLiteral("Downloads"), &FolderPicker::startFolder},
        {"file dialogs", "XDG_PICTURES_DIR", QStringLiteral("Pictures"), &FolderPicker::picturesFolder},
    };
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.dialog);
        const QString usual = home.filePath(d.usual);
        const struct
        {
            const char *what;
            QString setting; // the desktop's named folder; "" when it names none
            bool usualExists;
            QString expected;
        } cases[] = {
            {"named and there", elsewhere, false, elsewhere},
            {"named, not there", home.filePath(QStringLiteral("Gone")), true, home.path()},
            {"unnamed, the usual one there", QString(), true, usual},
            {"unnamed, none there", QString(), false, home.path()},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            QFile::remove(settings);
            if (!c.setting.isEmpty()) {
                QFile out(settings);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(d.key + "=\"" + c.setting.toUtf8() + "\"\n");
            }
            if (c.usualExists)
                QDir().mkpath(usual);
            else
                QDir(usual).removeRecursively();
            EXPECT_EQ(d.start(), QUrl::fromLocalFile(c.expected));
        }
    }
    QFile::remove(settings);
    qputenv("HOME", savedHome);
}

} // namespace
} // namespace pq::test
