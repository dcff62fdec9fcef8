/*
 * Checks the command-line OCR engine at two levels: the parser that turns page text and a
 * tab-separated table into an OcrResult, and whole runs of an external program. The runs that need
 * a program's behaviour under control use a shell script written into one temporary folder, while
 * the engine makes its working folders under another. A test can then read what the script
 * recorded and still check that nothing was left behind. Time comes from a manual clock, so the
 * limit is reached by advancing it. The last test runs the installed tesseract and needs it and
 * its data at the fixed paths.
 */
#include "services/ocr/tesseract_cli_ocr_service.h"

#include "base/error_info.h"
#include "base/exceptions.h"
#include "manual_clock.h"
#include "receipt_images.h"
#include "ui/error_detail.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace pq {

namespace {

const QString realProgram = QStringLiteral("/usr/bin/tesseract");
const QString realTessdata = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// Returns the path of a new executable shell script. The file is closed before it is run because
// buffered text might otherwise be missing, and Linux refuses to execute a file that is still open
// for writing.
QString writeScript(const QString &dir, const QString &name, const QString &body)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(("#!/bin/sh\n" + body).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Gives an empty string when the file is missing or can't be opened, so a caller can poll for a
// file that another process has yet to create.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

struct EngineFixture : ::testing::Test
{
    // Kept apart from tempRoot so that the scripts and their records don't show up among the
    // leftovers.
    QTemporaryDir scripts;
    QTemporaryDir tempRoot;
    test::ManualClock clock;

    QStringList leftovers() const { return QDir(tempRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

} // namespace

TEST(TesseractOutput, TableRowsBecomeWordsAndLines)
{
    // Twelve columns with the text last. In the rows below, level 5 marks a word, and the page,
    // block, paragraph and line numbers together say which line it belongs to.
    const QString header = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
    struct Case
    {
        const char *name;
        QString tsv;
        // Words stay in the order of the table's rows, even where the line that holds them is put
        // in a different order.
        QList<OcrTextBlock> words;
        // A line's box is the union of its words' boxes: (100, 12, 50, 20) and (10, 10, 80, 20)
        // reach from x 10 to 150 and from y 10 to 32, which gives (10, 10, 140, 22).
        QList<OcrTextBlock> lines;
    };
    // Where two lines are interleaved, B opens its line first and B2 joins it later, so "B B2"
    // comes before A although A stands higher on the page. In the last case the row without a text
    // column is dropped, while a left value of "x" is read as 0 and the word is kept.
    const QList<Case> cases = {
        {"levels 1 to 4 only give nothing",
         header + "1\t1\t0\t0\t0\t0\t0\t0\t900\t900\t-1\t\n2\t1\t1\t0\t0\t0\t5\t5\t90\t20\t-1\t\n"
                  "3\t1\t1\t1\t0\t0\t5\t5\t90\t20\t-1\t\n4\t1\t1\t1\t1\t0\t5\t5\t90\t20\t-1\t\n",
         {},
         {}},
        {"blank text is skipped and starts no line",
         header + "5\t1\t1\t1\t1\t1\t10\t20\t30\t40\t95\t   \n5\t1\t1\t1\t2\t1\t1\t2\t3\t4\t95\tTOTAL\n",
         {{"TOTAL", {1, 2, 3, 4}}},
         {{"TOTAL", {1, 2, 3, 4}}}},
        {"words ordered by word number within their line",
         header + "5\t1\t1\t1\t1\t2\t100\t12\t50\t20\t90\tHARDWARE\n5\t1\t1\t1\t1\t1\t10\t10\t80\t20\t90\tHARBOUR\n",
         {{"HARDWARE", {100, 12, 50, 20}}, {"HARBOUR", {10, 10, 80, 20}}},
         {{"HARBOUR HARDWARE", {10, 10, 140, 22}}}},
        {"lines follow the first word of each key",
         header + "5\t1\t1\t1\t2\t1\t0\t50\t10\t10\t90\tB\n5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\tA\n"
                  "5\t1\t1\t1\t2\t2\t20\t50\t10\t10\t90\tB2\n",
         {{"B", {0, 50, 10, 10}}, {"A", {0, 0, 10, 10}}, {"B2", {20, 50, 10, 10}}},
         {{"B B2", {0, 50, 30, 10}}, {"A", {0, 0, 10, 10}}}},
        {"an 11-field row is ignored; a bad number counts as 0",
         header + "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\n5\t1\t1\t1\t1\t1\tx\t7\t10\t10\t90\tWord\n",
         {{"Word", {0, 7, 10, 10}}},
         {{"Word", {0, 7, 10, 10}}}},
    };
    for (const Case &c : cases) {
        // The full text comes from the first argument, trimmed at both ends, and not from the
        // table, so it is the same even where the table holds no words.
        const OcrResult result = parseTesseractOutput("  page text \n\n", c.tsv);
        EXPECT_EQ(result.fullText, "page text") << c.name;
        EXPECT_EQ(result.blocks, c.words) << c.name;
        EXPECT_EQ(result.lines, c.lines) << c.name;
    }
}

TEST_F(EngineFixture, MissingProgramFailsWithItsMessageAndMakesNoFolder)
{
    const QString program = QDir(scripts.path()).filePath("tesseract/tesseract");
    TesseractCliOcrService engine(clock, program, realTessdata, tempRoot.path());
    try {
        test::waitFor(engine.recognizeText(QByteArray("x")));
        FAIL() << "no error";
    } catch (const StateError &error) {
        EXPECT_EQ(errorBannerMessage(ErrorInfo::current()),
                  "The text reader is missing from this install of the app, so receipts can't be read on this "
                  "computer. Install the app again.");
        // The banner leaves the path out; the error's own message names the exact path the engine
        // was built with.
        EXPECT_TRUE(error.message().contains("Tesseract OCR is missing from this install (expected at " + program
                                             + ") — this build was packaged incorrectly."));
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(EngineFixture, FailingRunReportsExitAndStderrAndRemovesItsFolder)
{
    const QString record = QDir(scripts.path()).filePath("record.txt");
    // Records one argument per line, then the two environment variables on one line, then the mode
    // of the folder that holds the page. Eight arguments plus two lines make the ten entries
    // checked below.
    const QString program = writeScript(scripts.path(), "tesseract",
                                        "for a in \"$@\"; do echo \"$a\" >> '" + record + "'; done\n"
                                        "echo \"TESSDATA_PREFIX=$TESSDATA_PREFIX OMP_THREAD_LIMIT=$OMP_THREAD_LIMIT\" >> '"
                                            + record + "'\n"
                                        "ls -ld \"$(dirname \"$1\")\" | cut -c1-10 >> '" + record + "'\n"
                                        "echo 'Failed loading language' >&2\nexit 3\n");
    TesseractCliOcrService engine(clock, program, "/data/tessdata", tempRoot.path());
    try {
        test::waitFor(engine.recognizeText(QByteArray("jpeg bytes")));
        FAIL() << "no error";
    } catch (const StateError &error) {
        // Said in words; the program's own output is for the report.
        EXPECT_EQ(errorBannerMessage(ErrorInfo::current()), "The text reader on this computer could not read the receipt.");
        EXPECT_TRUE(error.message().contains("Tesseract exited with 3: Failed loading language\n"));
    }
    EXPECT_TRUE(leftovers().isEmpty());

    const QStringList recorded = readText(record).split('\n', Qt::SkipEmptyParts);
    // Stops the test on a wrong count, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(recorded.size(), 10);
    // The working folder's full name isn't known beforehand, so it is taken from the first
    // argument and the other paths are checked against it.
    const QString workDir = QFileInfo(recorded[0]).path();
    EXPECT_TRUE(QFileInfo(workDir).fileName().startsWith("receipt_ocr_"));
    EXPECT_EQ(QFileInfo(workDir).path(), tempRoot.path());
    EXPECT_EQ(recorded.mid(0, 8), QStringList({workDir + "/page.jpg", workDir + "/page", "--dpi", "300",
                                               "--tessdata-dir", "/data/tessdata", "tsv", "txt"}));
    EXPECT_EQ(recorded[8], "TESSDATA_PREFIX=/data/tessdata OMP_THREAD_LIMIT=1");
    // The script cut the listing to ten characters, the type letter and nine permission letters:
    // only the owner may enter the folder that holds the receipt.
    EXPECT_EQ(recorded[9], "drwx------");
}

TEST_F(EngineFixture, ScriptedSuccessfulRunReadsTheFilesItWrote)
{
    // A stand-in for the program: keeps a copy of the page it was given, writes known
    // page.txt and page.tsv next to it, warns on stderr (as tesseract does) and exits 0.
    const QString seen = QDir(scripts.path()).filePath("seen.jpg");
    const QString program = writeScript(
        scripts.path(), "tesseract",
        "cp \"$1\" '" + seen + "'\n"
        "printf '\\n  HARBOUR HARDWARE\\nTOTAL 45.50\\n\\n' > \"$2.txt\"\n"
        "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
        "1\\t1\\t0\\t0\\t0\\t0\\t0\\t0\\t600\\t800\\t-1\\t\\n"
        "5\\t1\\t1\\t1\\t1\\t1\\t40\\t30\\t150\\t24\\t96\\tHARBOUR\\n"
        "5\\t1\\t1\\t1\\t1\\t2\\t200\\t32\\t160\\t24\\t95\\tHARDWARE\\n"
        "5\\t1\\t2\\t1\\t1\\t1\\t40\\t500\\t90\\t20\\t91\\tTOTAL\\n"
        "5\\t1\\t2\\t1\\t1\\t2\\t300\\t502\\t80\\t20\\t93\\t45.50\\n' > \"$2.tsv\"\n"
        "echo 'Estimating resolution as 300' >&2\n"
        "exit 0\n");
    TesseractCliOcrService engine(clock, program, realTessdata, tempRoot.path());
    static const char raw[] = "\xFF\xD8 page bytes \x00\x01 end";
    // The page contains a zero byte, so its length is given explicitly; the minus one leaves out
    // the literal's terminator.
    const QByteArray page(raw, sizeof(raw) - 1);
    const OcrResult result = test::waitFor(engine.recognizeText(page));

    EXPECT_EQ(result.fullText, "HARBOUR HARDWARE\nTOTAL 45.50");
    EXPECT_EQ(result.blocks, (QList<OcrTextBlock>{{"HARBOUR", {40, 30, 150, 24}},
                                                  {"HARDWARE", {200, 32, 160, 24}},
                                                  {"TOTAL", {40, 500, 90, 20}},
                                                  {"45.50", {300, 502, 80, 20}}}));
    // HARBOUR starts at 40 and HARDWARE ends at 200 + 160 = 360, so the width is 320. The lower
    // bottom edge is 32 + 24 = 56 against a top of 30, so the height is 26.
    EXPECT_EQ(result.lines, (QList<OcrTextBlock>{{"HARBOUR HARDWARE", {40, 30, 320, 26}},
                                                 {"TOTAL 45.50", {40, 500, 340, 22}}}));
    // Reads the script's copy, since the page handed to the program is gone together with its
    // working folder.
    QFile copy(seen);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), page) << "the program was not given the page's bytes";
    EXPECT_TRUE(leftovers().isEmpty()) << "the working folder outlived a successful run";
}

TEST_F(EngineFixture, HangingProgramIsKilledAtTheLimit)
{
    const QString pidFile = QDir(scripts.path()).filePath("pid");
    // exec replaces the shell with sleep under the same pid, so the number written is that of the
    // hanging process and killing it leaves no child behind.
    const QString program = writeScript(scripts.path(), "tesseract", "echo $$ > '" + pidFile + "'\nexec sleep 600\n");
    TesseractCliOcrService engine(clock, program, realTessdata, tempRoot.path());
    auto task = engine.recognizeText(QByteArray("jpeg"));
    // The shell creates the file before echo fills it, so the wait is for a number in it and not
    // merely for the file.
    ASSERT_TRUE(test::waitUntil([&] { return !readText(pidFile).trimmed().isEmpty(); }));
    const pid_t pid = readText(pidFile).trimmed().toInt();
    clock.advance(std::chrono::seconds(29));
    // Lets a timeout that fired too early take effect before the check that the program still
    // runs.
    test::processEventsFor(std::chrono::milliseconds(20));
    // Signal 0 delivers nothing; it only reports whether the process still exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "killed before the limit";
    // Brings the total to 30 seconds, the limit.
    clock.advance(std::chrono::seconds(1));
    try {
        test::waitFor(std::move(task));
        FAIL() << "no error";
    } catch (const TimeoutException &error) {
        // Said as what happened, not as a slow connection.
        EXPECT_EQ(errorBannerMessage(ErrorInfo::current()), "The receipt took too long to read.");
        EXPECT_TRUE(error.message().contains("Tesseract OCR timed out after")) << error.message().toStdString();
    }
    // A killed child that nobody has waited for would still answer signal 0, so an error here
    // shows that it was reaped as well.
    EXPECT_NE(::kill(pid, 0), 0) << "the program was not killed and reaped";
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(EngineFixture, RealTesseractReadsARenderedReceipt)
{
    const QImage page = test::renderReceiptPage(test::harbourHardwareLines(), "DejaVu Sans");
    TesseractCliOcrService engine(clock, realProgram, realTessdata, tempRoot.path());
    // The manual clock isn't advanced in this test, so the engine's own limit can't fire; the 60
    // seconds belong to waitFor.
    const OcrResult result = test::waitFor(engine.recognizeText(test::encodeImage(page, "PNG")), std::chrono::seconds(60));
    EXPECT_TRUE(result.fullText.contains("HARBOUR HARDWARE")) << result.fullText.toStdString();
    EXPECT_TRUE(result.fullText.contains("45.50"));
    ASSERT_FALSE(result.blocks.isEmpty());
    ASSERT_FALSE(result.lines.isEmpty());
    EXPECT_EQ(result.lines.first().text, "HARBOUR HARDWARE");
    const QRectF bounds(0, 0, page.width(), page.height());
    // Boxes are in pixels of the image passed in, so words and lines alike have to fit inside the
    // page.
    for (const auto &block : result.blocks + result.lines) {
        const auto &b = block.boundingBox;
        EXPECT_TRUE(bounds.contains(QRectF(b.left, b.top, b.width, b.height))) << block.text.toStdString();
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace pq
