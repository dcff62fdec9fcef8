/*
 * Checks that files and folders made for private data are open to their owner alone, whether a
 * file is written whole or opened for appending, and even when it existed before with looser
 * rights. Each table row uses its own numbered file, so no case sees another's content or mode.
 */
#include "base/private_file.h"

#include "file_mode.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(PrivateFile, OnlyTheOwnerMayReadNewAndEarlierFiles)
{
    // Under umask 022 a plainly created file gets 0644, so 0600 can appear below only if the code
    // under test asks for it.
    const test::UmaskScope usual(022);
    QTemporaryDir dir;
    const QString folder = dir.filePath("app/data");
    ASSERT_TRUE(makePrivateFolder(folder));
    EXPECT_EQ(test::fileMode(folder), 0700);

    const struct
    {
        const char *name;
        bool existedReadableByAll;
        bool viaOpen;
    } cases[] = {
        {"new, written whole", false, false},
        {"earlier 0644, written whole", true, false},
        {"new, opened to append", false, true},
        {"earlier 0644, opened to append", true, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        const QString path = folder + QStringLiteral("/file%1.txt").arg(++index);
        if (c.existedReadableByAll) {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("old;");
            earlier.close();
            ASSERT_EQ(test::fileMode(path), 0644) << c.name;
        }
        if (c.viaOpen) {
            // Leaving this block closes the file, which flushes the appended text before it is
            // read back.
            QFile file(path);
            ASSERT_TRUE(openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append)) << c.name;
            file.write("new");
        } else {
            ASSERT_TRUE(writePrivateFile(path, "new")) << c.name;
        }
        EXPECT_EQ(test::fileMode(path), 0600) << c.name;
        // Appending keeps the old text; writing whole replaces it.
        EXPECT_EQ(contents(path), c.existedReadableByAll && c.viaOpen ? "old;new" : "new") << c.name;
    }
}

TEST(PrivateFile, WritingIntoAMissingFolderFailsWithItsReason)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writePrivateFile(dir.filePath("missing/file.txt"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/file.txt")));
}

} // namespace
} // namespace pq
