/*
 * Runs the OCR program on one image and turns its two output files into full text, words and
 * lines. A run writes the image into a fresh directory, starts the child, suspends until the child
 * ends, and only then reads and parses the files. Cancelling and the time limit both work by
 * killing the child, so they come back through the same resume point, where flags tell them apart
 * from a real failure. The directory is removed however the run ends.
 */
#include "services/ocr/tesseract_cli_ocr_service.h"

#include "base/exceptions.h"
#include "base/process_end_awaiter.h"
#include "services/ocr/ocr_time_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <coroutine>

namespace pq {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// An unreadable number becomes 0, so a damaged column costs a word its position but not its text.
int intField(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    return ok ? value : 0;
}

struct Word
{
    // Block, paragraph and line number joined by points, such as "1.1.2"; words with equal keys
    // form one line.
    QString key;
    int wordNumber = 0;
    OcrTextBlock block;
};

// Removes the working directory on every way out of a run, failures included.
struct DirectoryRemover
{
    QString path;
    ~DirectoryRemover()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Shared by a failed start and a bad exit; the technical cause travels separately in the
// exception's second argument.
const UserWords textReaderFailed = u"The text reader on this computer could not read the receipt.";

QString readOutputFile(const QString &path)
{
    QFile file(path);
    // Also the place where a run that exited with 0 but wrote no output comes to light.
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(UserWords(u"The receipt's text could not be read on this computer."),
                         QStringLiteral("Could not read the OCR output %1: %2").arg(QFileInfo(path).fileName(),
                                                                                    file.errorString()));
    return QString::fromUtf8(file.readAll());
}

} // namespace

OcrResult parseTesseractOutput(const QString &plainText, const QString &tsv)
{
    OcrResult result;
    result.fullText = plainText.trimmed();

    QList<Word> words;
    const QStringList rows = tsv.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < rows.size(); ++i) { // row 0 is the column header
        QString row = rows[i];
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
        const QStringList f = row.split(QLatin1Char('\t'));
        // The size test must come first, since the columns up to index 11 are read below. It also
        // drops the empty piece after the final newline.
        if (f.size() < 12 || f[0] != QLatin1String("5"))
            continue;
        const QString text = f[11].trimmed();
        if (text.isEmpty())
            continue;
        Word word;
        word.key = QStringLiteral("%1.%2.%3").arg(intField(f[2])).arg(intField(f[3])).arg(intField(f[4]));
        word.wordNumber = intField(f[5]);
        word.block = {text, {double(intField(f[6])), double(intField(f[7])), double(intField(f[8])), double(intField(f[9]))}};
        words.append(word);
        result.blocks.append(word.block);
    }

    // QHash has no dependable order, so this list keeps the lines in the order their first word
    // appeared.
    QStringList keyOrder;
    QHash<QString, QList<Word>> groups;
    for (const Word &word : words) {
        auto it = groups.find(word.key);
        if (it == groups.end()) {
            keyOrder.append(word.key);
            it = groups.insert(word.key, {});
        }
        it->append(word);
    }
    for (const QString &key : keyOrder) {
        QList<Word> group = groups.value(key);
        // Stable, so words with equal numbers, such as unreadable ones that became 0, stay in row
        // order.
        std::stable_sort(group.begin(), group.end(),
                         [](const Word &a, const Word &b) { return a.wordNumber < b.wordNumber; });
        QStringList texts;
        double left = group.first().block.boundingBox.left;
        double top = group.first().block.boundingBox.top;
        // Boxes store a width and height, so edges are compared instead. Words at left 10, width
        // 40 and left 60, width 30 span 10 to 90, which gives a line width of 80.
        double right = left + group.first().block.boundingBox.width;
        double bottom = top + group.first().block.boundingBox.height;
        for (const Word &word : group) {
            const OcrBoundingBox &b = word.block.boundingBox;
            texts.append(word.block.text);
            left = std::min(left, b.left);
            top = std::min(top, b.top);
            right = std::max(right, b.left + b.width);
            bottom = std::max(bottom, b.top + b.height);
        }
        result.lines.append({texts.join(QLatin1Char(' ')), {left, top, right - left, bottom - top}});
    }
    return result;
}

TesseractCliOcrService::TesseractCliOcrService(Clock &clock, QString program, QString tessdataDir,
                                               QString tempRoot, milliseconds limit)
    : _clock(clock)
    , _program(std::move(program))
    , _tessdataDir(std::move(tessdataDir))
    , _tempRoot(std::move(tempRoot))
    , _limit(limit)
{
}

TesseractCliOcrService::~TesseractCliOcrService()
{
    cancel();
}

// Only marks and kills; the waiting recognizeText() throws once the child has ended. The flag is
// not reset, so later calls on this object throw before starting anything.
void TesseractCliOcrService::cancel()
{
    _cancelled = true;
    // The pointer is null outside a run, so cancelling an idle service just sets the flag.
    if (_running && _running->state() != QProcess::NotRunning)
        _running->kill();
}

QCoro::Task<OcrResult> TesseractCliOcrService::recognizeText(QByteArray imageBytes)
{
    if (!QFileInfo::exists(_program))
        throw StateError(UserWords(u"The text reader is missing from this install of the app, so receipts can't be "
                                   u"read on this computer. Install the app again."),
                         QStringLiteral("Tesseract OCR is missing from this install (expected at %1) — this build was "
                                        "packaged incorrectly.")
                             .arg(_program));
    if (_cancelled)
        throw TimeoutException(QStringLiteral("Tesseract OCR was cancelled"));

    QTemporaryDir tempDir(QDir(_tempRoot).filePath(QStringLiteral("receipt_ocr_XXXXXX")));
    if (!tempDir.isValid())
        throw StateError(UserWords(u"The receipt could not be read: no working folder could be made for it on this "
                                   u"computer."),
                         QStringLiteral("Could not create a working folder for OCR: %1").arg(tempDir.errorString()));
    // Leaves the deletion to the remover alone. The remover is declared before the process, so the
    // process object is destroyed first and the child is gone when its directory is deleted.
    tempDir.setAutoRemove(false);
    DirectoryRemover remover{tempDir.path()};
    QFile::setPermissions(tempDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString imagePath = QDir(tempDir.path()).filePath(QStringLiteral("page.jpg"));
    // No extension: tesseract appends ".txt" and ".tsv" itself, and those names are read back at
    // the end.
    const QString outputBase = QDir(tempDir.path()).filePath(QStringLiteral("page"));
    {
        // The inner scope closes the file before the child opens it.
        QFile image(imagePath);
        // QFile buffers writes, so a full disk may only show at the flush.
        if (!image.open(QIODevice::WriteOnly) || image.write(imageBytes) != imageBytes.size() || !image.flush())
            throw StateError(UserWords(u"The receipt could not be read: its page could not be saved for reading on "
                                       u"this computer."),
                             QStringLiteral("Could not write the page for OCR: %1").arg(image.errorString()));
        image.setPermissions(ownerOnlyFile);
    }

    QProcess process;
    process.setProgram(_program);
    // Options before the output kinds: tesseract reads anything after "tsv txt" as config
    // file names, ignores them and still exits 0.
    process.setArguments({imagePath, outputBase, QStringLiteral("--dpi"), QStringLiteral("300"),
                          QStringLiteral("--tessdata-dir"), _tessdataDir, QStringLiteral("tsv"), QStringLiteral("txt")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSDATA_PREFIX"), _tessdataDir);
    // tesseract's OpenMP threads busy-wait: on a loaded machine a one-page receipt took 1.5 to
    // 5 s instead of 0.2 to 0.3 s. One thread is as fast when the machine is idle.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(tempDir.path());
    // A child that tries to read input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Keeps the error stream apart, so it can be quoted alone when the exit code is bad.
    process.setProcessChannelMode(QProcess::SeparateChannels);

    bool timedOut = false;
    // Set before the start so that cancel() can reach the child from its first moment.
    _running = &process;
    process.start();
    // The callback refers to locals of this coroutine, so it has to be cancelled before they go
    // away. It leaves the flag alone if the child has already ended, so a run finishing right at
    // the limit still counts.
    ScheduledCallHandle limitTimer = _clock.schedule(_limit, [&process, &timedOut] {
        if (process.state() != QProcess::NotRunning) {
            timedOut = true;
            process.kill();
        }
    });
    ProcessEndAwaiter ended(&process); // named: see the g++ 12 note on co_await temporaries
    co_await ended;
    limitTimer->cancel();
    _running.clear();

    // Timeout and cancellation are tested before the exit status, because a killed child also
    // reports an abnormal exit and would otherwise look like a reader failure. If both happened,
    // the timeout is reported.
    if (timedOut)
        throw TimeoutException(UserWords(u"The receipt took too long to read."),
                               QStringLiteral("Tesseract OCR timed out after %1").arg(formatDuration(_limit)));
    if (_cancelled)
        throw TimeoutException(QStringLiteral("Tesseract OCR was cancelled"));
    // Tested before the exit code, which means nothing for a program that never ran.
    if (process.error() == QProcess::FailedToStart)
        throw StateError(textReaderFailed,
                         QStringLiteral("Tesseract OCR could not be started: %1").arg(process.errorString()));
    const QString standardError = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw StateError(textReaderFailed,
                         QStringLiteral("Tesseract exited with %1: %2").arg(process.exitCode()).arg(standardError));

    const QString plainText = readOutputFile(outputBase + QStringLiteral(".txt"));
    const QString tsv = readOutputFile(outputBase + QStringLiteral(".tsv"));
    co_return parseTesseractOutput(plainText, tsv);
}

} // namespace pq
