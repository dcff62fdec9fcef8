// The local OCR engine against the bare tesseract command on the same rendered receipt pages:
// the engine's own work (temporary folder, writing the page, reading and parsing the outputs)
// should add little to the program's time.
#include "app/services/ocr/receipt_images.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString program = QStringLiteral("/usr/bin/tesseract");
const QString tessdata = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// The pages are built on the first call and kept in a function-local static, so both benchmarks
// read the same three byte arrays. Building them draws text with named fonts, which needs the
// QGuiApplication made in main; a namespace-level constant would be built too early.
const QList<QByteArray> &pages()
{
    static const QList<QByteArray> rendered = [] {
        using namespace pq::test;
        QList<QByteArray> out;
        out.append(encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG"));
        out.append(photographReceipt(renderReceiptPage(metroFuelLines(), "DejaVu Serif"), -2.0, 14));
        out.append(encodeImage(renderReceiptPage(greenleafPdfPages().first(), "DejaVu Sans Mono"), "JPEG", 90));
        return out;
    }();
    return rendered;
}

void LocalEngine(benchmark::State &state)
{
    QTemporaryDir temp;
    pq::TesseractCliOcrService engine(pq::systemClock(), program, tessdata, temp.path());
    qsizetype i = 0;
    for (auto _ : state) {
        // The index goes round the pages, 0, 1, 2, 0 and so on, so 30 iterations read each of the
        // three pages ten times.
        const QByteArray page = pages()[i++ % pages().size()];
        const pq::OcrResult result = pq::test::waitFor(engine.recognizeText(page), std::chrono::seconds(120));
        benchmark::DoNotOptimize(result.blocks.size());
    }
}

// The program alone on page files written beforehand, with the engine's environment (one
// OpenMP thread) or the inherited one.
void BareCommand(benchmark::State &state, bool oneThread)
{
    QTemporaryDir temp;
    QStringList files;
    for (qsizetype p = 0; p < pages().size(); ++p) {
        // The first page is PNG data under a .jpg name. That does no harm, as tesseract tells the
        // image format by content, not by the file's ending.
        const QString path = QDir(temp.path()).filePath(QStringLiteral("page%1.jpg").arg(p));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pages()[p]);
        files.append(path);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSDATA_PREFIX"), tessdata);
    // Without this, whatever thread limit the parent process already has is passed on.
    if (oneThread)
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    qsizetype i = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        // "out" is the base name: the tsv and txt configs write out.tsv and out.txt beside the
        // pages, and each run replaces those of the run before.
        process.start(program, {files[i++ % files.size()], QDir(temp.path()).filePath(QStringLiteral("out")),
                                QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--tessdata-dir"),
                                tessdata, QStringLiteral("tsv"), QStringLiteral("txt")});
        process.waitForFinished(120000);
        benchmark::DoNotOptimize(process.exitCode());
    }
}

// Real time is needed because the recognition runs in a child process, whose work this process's
// CPU time leaves out.
BENCHMARK(LocalEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30)->Repetitions(3);
BENCHMARK_CAPTURE(BareCommand, oneThread, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30)->Repetitions(3);
BENCHMARK_CAPTURE(BareCommand, inheritedEnvironment, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, which picks its platform plugin then. It
    // lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
