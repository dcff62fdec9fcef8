/*
 * Exercises a file-backed diagnostic log: the exact line format, the order of entries, the size
 * limit, clearing, sharing and file permissions. Entries are queued by log() and reach the disk on
 * a later turn of the event loop, on flushPending() or by the time readAll() answers, so a test
 * must go through one of these before it looks at the file. The file may grow past its limit by a
 * margin before a trim cuts it back, while a reader never gets more than the limit. Separate tests
 * cover the breadcrumb wrapper and the stored reporting preference.
 */
#include "services/diagnostics/diagnostic_log.h"

#include "file_mode.h"
#include "manual_clock.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace pq {

namespace {
// The log's callback reads dir and the log is built with the clock, so both are declared first and
// outlive it.
struct LogFixture : ::testing::Test
{
    QTemporaryDir dir;
    // The clock stands still, so the entries of a test share one 23-character stamp and file sizes
    // can be worked out exactly.
    test::ManualClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2, 417))};
    FileDiagnosticLog log{[this] { return std::optional<QString>(dir.path()); }, clock};
    QString path() const { return dir.path() + "/diagnostic_log.txt"; }
    // Reads the file directly, past the log and its queue. Call flushPending() or wait for the log
    // first, or queued entries will not be there.
    QByteArray bytes() const
    {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};
} // namespace

// All the stamps are equal, so only the number in the text can show that the order was kept.
TEST_F(LogFixture, ThousandAppendsLandInOrderWithExactFormat)
{
    for (int i = 0; i < 1000; ++i)
        log.log(QStringLiteral("Test: line %1").arg(i));
    const QString text = test::waitFor(log.readAll());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("2025-03-07T09:15:02.417  Test: line %1").arg(i));
}

// The stamp belongs to a call of log(), not to a line of text. Anything that splits the file at
// newlines must expect continuation lines without a stamp, such as those of a stack trace.
TEST_F(LogFixture, MultiLineMessageHasOneStamp)
{
    log.log("CRASH (uncaught): boom\n#0 a\n#1 b");
    log.log("Next: entry");
    EXPECT_EQ(test::waitFor(log.readAll()),
              "2025-03-07T09:15:02.417  CRASH (uncaught): boom\n#0 a\n#1 b\n2025-03-07T09:15:02.417  Next: entry\n");
}

TEST_F(LogFixture, TrimKeepsTheLastBytesAtACharacterBoundary)
{
    // Entries of 106 bytes of multi-byte text push the file over the limit at varied offsets.
    const QString payload = QString(40, QChar(0x00E9)); // 80 bytes of "é"
    // The stamp, two spaces, the payload and the newline: 23 + 2 + 80 + 1 = 106 bytes.
    const qint64 entrySize = 23 + 2 + 80 + 1;
    qint64 written = 0;
    // Going 500 bytes beyond the limit plus the margin makes sure that at least one trim takes
    // place.
    while (written <= FileDiagnosticLog::sizeLimit + FileDiagnosticLog::trimMargin + 500) {
        log.log(payload);
        written += entrySize;
        log.flushPending();
        // The file may pass the margin by the one entry that sets off the trim, hence the extra
        // entrySize.
        ASSERT_LE(QFileInfo(path()).size(), FileDiagnosticLog::sizeLimit + FileDiagnosticLog::trimMargin + entrySize);
    }
    const QString text = test::waitFor(log.readAll());
    const QByteArray data = text.toUtf8();
    EXPECT_LE(data.size(), FileDiagnosticLog::sizeLimit);
    // A UTF-8 character has at most four bytes, so moving the cut forward to the start of a
    // character drops at most three.
    EXPECT_GE(data.size(), FileDiagnosticLog::sizeLimit - 3);
    // Bytes inside a UTF-8 character have the form 10xxxxxx. "é" is C3 A9, and A9 & C0 gives 80,
    // so a cut between its two bytes would be caught here.
    EXPECT_NE(static_cast<unsigned char>(data[0]) & 0xC0, 0x80) << "starts inside a character";
    EXPECT_TRUE(data.endsWith(payload.toUtf8() + "\n"));
    // The file itself was cut too, at a character boundary.
    const QByteArray file = bytes();
    EXPECT_LE(file.size(), FileDiagnosticLog::sizeLimit + FileDiagnosticLog::trimMargin);
    // Decoding replaces a broken sequence with U+FFFD, so the bytes match after a round trip only
    // if no character was cut in half.
    EXPECT_TRUE(QString::fromUtf8(file).toUtf8() == file);
}

TEST_F(LogFixture, EntriesPastTheLimitAreAppendedWithoutRewritingTheFile)
{
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file starts at exactly the limit, so both entries land in the margin, where no trim
        // is due yet.
        f.write(QByteArray(FileDiagnosticLog::sizeLimit, 'a'));
    }
    log.log("Auth: one");
    log.log("Auth: two");
    log.flushPending();
    // Both entries went to the end of the same file; nothing was read back or cut.
    const QByteArray data = bytes();
    // An entry takes 23 + 2 + 9 + 1 = 35 bytes. The full sum proves that none of the old content
    // was removed.
    EXPECT_EQ(data.size(), FileDiagnosticLog::sizeLimit + 2 * 35);
    EXPECT_TRUE(data.endsWith("2025-03-07T09:15:02.417  Auth: one\n2025-03-07T09:15:02.417  Auth: two\n"));
    // What a reader gets stays within the limit and ends with the newest entry.
    const QString text = test::waitFor(log.readAll());
    EXPECT_EQ(text.size(), FileDiagnosticLog::sizeLimit);
    EXPECT_TRUE(text.endsWith("  Auth: two\n"));
}

TEST_F(LogFixture, TrimRunsBesideTheCallerAndEntriesLoggedMeanwhileFollowInOrder)
{
    // Every worker of the shared pool is kept busy, so the trim cannot start until released:
    // whatever the caller sees meanwhile, it saw while a trim was pending.
    // Shared with the workers: one the machine's load starts late must not wait on a semaphore
    // that went with the test (it would hold the pool, and the process at exit, for ever).
    auto release = std::make_shared<QSemaphore>();
    QThreadPool *pool = QThreadPool::globalInstance();
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        pool->start([release] { release->acquire(); });
    // A failed ASSERT returns from the test at once. This guard then frees the workers, which
    // would otherwise block the shared pool for the tests that follow.
    struct Release
    {
        std::shared_ptr<QSemaphore> semaphore;
        int count;
        ~Release() { semaphore->release(count); }
    } guard{release, workers};

    const qint64 overMargin = FileDiagnosticLog::sizeLimit + FileDiagnosticLog::trimMargin;
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This makes overMargin - 10 bytes including the newline, which keeps the filler on a line
        // of its own, apart from the first entry.
        f.write(QByteArray(overMargin - 11, 'a') + '\n');
    }
    log.log("Test: 0"); // 33 bytes: past the margin
    // The entry is 23 + 2 + 7 + 1 = 33 bytes, which takes the file 23 bytes over the margin and
    // makes a trim due.
    const qint64 grown = overMargin - 10 + 33;
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(path()).size() == grown; }));
    for (int i = 1; i <= 50; ++i)
        log.log(QStringLiteral("Test: %1").arg(i));
    // A turn queued after the entries runs after the log's own queued append.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    // The caller's turns went on; the file was neither cut nor written to while the trim waited.
    EXPECT_EQ(QFileInfo(path()).size(), grown);

    release->release(workers);
    // The permits have been handed out by now, so the guard must not release them a second time.
    guard.count = 0;
    // After the cut to the limit, the 50 waiting entries are appended. Those with two-digit
    // numbers take 34 bytes, so 50 * 34 is an upper bound.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(path()).size() <= FileDiagnosticLog::sizeLimit + 50 * 34; }));
    const QString text = test::waitFor(log.readAll());
    EXPECT_EQ(text.toUtf8().size(), FileDiagnosticLog::sizeLimit);
    // The first line is what the cut left of the filler. The 51 entries after it are number 0,
    // written before the trim, and 1 to 50, logged while it waited.
    QStringList entries = text.split('\n', Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(entries.size(), 51);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(entries[i], QStringLiteral("2025-03-07T09:15:02.417  Test: %1").arg(i));
}

TEST_F(LogFixture, FileOfExactlyTheLimitIsLeftAlone)
{
    // Pre-fill so the next entry ends exactly at the limit.
    const QByteArray entry = "2025-03-07T09:15:02.417  x\n";
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(FileDiagnosticLog::sizeLimit - entry.size(), 'a'));
    }
    log.log("x");
    log.flushPending();
    const QByteArray data = bytes();
    EXPECT_EQ(data.size(), FileDiagnosticLog::sizeLimit);
    EXPECT_TRUE(data.startsWith("aaa"));
}

TEST_F(LogFixture, ClearThenLogStartsFresh)
{
    log.log("one");
    // Clearing empties the file, and the next entry goes in without any trace of the old ones.
    test::waitFor(log.clear());
    EXPECT_EQ(bytes(), "");
    log.log("two");
    EXPECT_EQ(test::waitFor(log.readAll()), "2025-03-07T09:15:02.417  two\n");
}

TEST(DiagnosticLog, WithoutDocumentsDirectoryEverythingIsInert)
{
    test::ManualClock clock;
    // The sharer would answer true, so the false from download() below can only come from the
    // absent directory.
    FileDiagnosticLog log([] { return std::optional<QString>(); }, clock,
                          [](QString) -> QCoro::Task<bool> { co_return true; });
    log.log("dropped");
    log.flushPending();
    EXPECT_EQ(test::waitFor(log.readAll()), "");
    EXPECT_FALSE(test::waitFor(log.download()));
}

TEST(DiagnosticLog, BreadcrumbFailureStillWritesTheLine)
{
    QTemporaryDir dir;
    test::ManualClock clock;
    QStringList crumbs;
    auto inner = std::make_unique<FileDiagnosticLog>([&] { return std::optional<QString>(dir.path()); }, clock);
    // The wrapper takes ownership of the log, so this plain pointer is good only while the wrapper
    // lives. It lets the test read the file behind the wrapper.
    auto *file = inner.get();
    BreadcrumbDiagnosticLog log(std::move(inner), [&](const QString &line) {
        crumbs << line;
        throw std::runtime_error("client down");
    });
    log.log("Auth: hello");
    // The breadcrumb gets the bare message, without the stamp that the file entry has.
    EXPECT_EQ(crumbs, QStringList{"Auth: hello"});
    EXPECT_TRUE(test::waitFor(file->readAll()).endsWith("  Auth: hello\n"));
}

TEST(DiagnosticLog, DownloadAnswersWhatTheSharerSays)
{
    QTemporaryDir dir;
    test::ManualClock clock;
    QString shared;
    FileDiagnosticLog ok([&] { return std::optional<QString>(dir.path()); }, clock,
                         [&](QString path) -> QCoro::Task<bool> {
                             shared = path;
                             co_return true;
                         });
    EXPECT_TRUE(test::waitFor(ok.download()));
    EXPECT_EQ(shared, dir.path() + "/diagnostic_log.txt");
    FileDiagnosticLog failing([&] { return std::optional<QString>(dir.path()); }, clock,
                              [](QString) -> QCoro::Task<bool> {
                                  // The co_return after the throw is never reached but makes the
                                  // lambda a coroutine, so the exception travels in the task
                                  // instead of leaving the call itself. download() has to turn it
                                  // into false.
                                  throw std::runtime_error("not handled");
                                  co_return true;
                              });
    EXPECT_FALSE(test::waitFor(failing.download()));
}

TEST(DiagnosticLog, TimestampHasMillisecondsAndNoZone)
{
    // Milliseconds are padded to three digits: 7 becomes ".007".
    EXPECT_EQ(diagnosticTimestamp(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 7))), "2025-03-07T09:05:02.007");
}

TEST(DiagnosticFiles, TheLogAndTheReportingPreferenceAreTheUsersOnly)
{
    // Under umask 022 a file created in the usual way comes out as 0644, so a mode of 0600 shows
    // that the code narrows it itself.
    const test::UmaskScope usual(022);
    test::ManualClock clock;
    for (const bool logExisted : {false, true}) {
        QTemporaryDir dir;
        const QString logPath = dir.path() + "/diagnostic_log.txt";
        if (logExisted) { // written by an earlier version, readable by everyone
            QFile earlier(logPath);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        }
        FileDiagnosticLog log([&] { return std::optional<QString>(dir.path()); }, clock);
        log.log("Test: line");
        log.flushPending();
        // Holds for a new file and for one that was there before, whose wider mode has to be
        // narrowed.
        EXPECT_EQ(test::fileMode(logPath), 0600) << logExisted;

        FileDiagnosticsReportingPreferenceStore preference([&] { return std::optional<QString>(dir.path()); });
        EXPECT_TRUE(test::waitFor(preference.write(true)));
        EXPECT_EQ(test::fileMode(dir.path() + "/diagnostics_reporting_preference.txt"), 0600);
        EXPECT_EQ(test::waitFor(preference.read()), std::optional<bool>(true));
    }
}

TEST(DiagnosticFiles, AConsentThatCannotBeStoredIsSaidSo)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/no-such-folder";
    // Two ways of having nowhere to write: no directory at all, and a path to a directory that
    // does not exist. In both, the store and the controller above it must report false rather than
    // let the user believe the choice was kept.
    for (const std::optional<QString> &place : {std::optional<QString>(), std::optional<QString>(missing)}) {
        FileDiagnosticsReportingPreferenceStore preference([place] { return place; });
        EXPECT_FALSE(test::waitFor(preference.write(true)));
        DiagnosticsReportingController consent(preference);
        EXPECT_FALSE(test::waitFor(consent.setEnabled(true)));
    }
}

} // namespace pq
