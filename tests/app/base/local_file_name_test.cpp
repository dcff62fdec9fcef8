/*
 * Tests turning names from outside into names that fit on disk, and writing files under them
 * without overwriting. safeFileName cleans and shortens a name, numberedFileName adds a counter
 * within the same byte limit, and writeNewFile moves on to a numbered name when the plain one is
 * in use. Sizes are counted in UTF-8 bytes, not characters, and the extension survives a cut.
 */
#include "base/local_file_name.h"

#include "base/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(LocalFileName, OutsideNamesBecomeOneSafeComponent)
{
    const QString longStem = QString(300, QLatin1Char('a'));
    // 150 two-byte characters: the cut must land between characters, not inside one.
    const QString longAccented = QString(150, QChar(0x00e9)) + QStringLiteral(".pdf");
    // Dots become underscores when they are the whole name; inside a longer name they stay. The
    // name with an embedded NUL is given its length, 12, since fromUtf8 would otherwise stop at
    // the NUL. In the long cases 250 letters and the 5 bytes of .xlsx fill 255, while 125 two-byte
    // letters and .pdf give 254, as one more letter would make 256.
    const struct
    {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("receipt.pdf"), QStringLiteral("receipt.pdf")},
        {QStringLiteral("a/b.pdf"), QStringLiteral("a_b.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(""), QStringLiteral("_")},
        {QStringLiteral("  "), QStringLiteral("_")},
        {QString::fromUtf8("nul\0byte.txt", 12), QStringLiteral("nul_byte.txt")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line_break")},
        {longStem + QStringLiteral(".xlsx"), QString(250, QLatin1Char('a')) + QStringLiteral(".xlsx")},
        {longAccented, QString(125, QChar(0x00e9)) + QStringLiteral(".pdf")},
    };
    for (const auto &c : cases) {
        const QString safe = safeFileName(c.name);
        EXPECT_EQ(safe, c.expected) << c.name.toStdString();
        EXPECT_LE(safe.toUtf8().size(), maxFileNameBytes);
        EXPECT_FALSE(safe.contains(QLatin1Char('/')));
    }
    // An odd byte limit falls inside a two-byte character: the cut stays before it.
    const QString odd = safeFileName(QStringLiteral("x") + QString(200, QChar(0x00e9)));
    EXPECT_EQ(odd.toUtf8().size(), 255);
    EXPECT_EQ(QString::fromUtf8(odd.toUtf8()), odd);
    // A surrogate pair is never split.
    const QString emoji = safeFileName(QString(100, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x93\x84").repeated(50));
    // 100 letters leave 155 bytes, room for 38 four-byte characters; a 39th would make 256.
    EXPECT_LE(emoji.toUtf8().size(), 255);
    EXPECT_FALSE(emoji.back().isHighSurrogate());
}

TEST(LocalFileName, EqualNamesAreNumberedAndNothingIsReplaced)
{
    QTemporaryDir dir;
    QFile earlier(dir.filePath("Statement.pdf"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("the user's own");
    earlier.close();

    // The earlier file holds the plain name, so numbering starts at 2, and each write meets the
    // files left by those before it.
    QStringList written;
    for (int i = 0; i < 3; ++i)
        written << QFileInfo(writeNewFile(dir.path(), QStringLiteral("Statement.pdf"), QByteArray::number(i)))
                       .fileName();
    EXPECT_EQ(written, (QStringList{"Statement (2).pdf", "Statement (3).pdf", "Statement (4).pdf"}));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "the user's own");

    EXPECT_EQ(numberedFileName(QStringLiteral("notes"), 2), QStringLiteral("notes (2)"));
    // The cleaned name already fills 255 bytes, so the five bytes of the counter and its space
    // must come out of the stem: 246 + 5 + 4.
    const QString numberedLong = numberedFileName(safeFileName(QString(300, QLatin1Char('z')) + ".pdf"), 12);
    EXPECT_TRUE(numberedLong.endsWith(QStringLiteral(" (12).pdf")));
    EXPECT_EQ(numberedLong.toUtf8().size(), 255);

    // An empty file is still a file.
    EXPECT_EQ(QFileInfo(writeNewFile(dir.path(), QStringLiteral("empty.txt"), {})).size(), 0);
    // A folder that cannot be made fails with the reason.
    EXPECT_THROW(writeNewFile(dir.filePath("Statement.pdf") + "/inside", QStringLiteral("x"), "x"), StateError);
}

} // namespace
} // namespace pq
