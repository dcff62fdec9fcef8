// What one diagnostic log entry costs the UI thread: log a line, then let the event loop run
// the queued append, as the app does when entries arrive one per turn. Measured with the file
// far below its size limit and with the file already at the limit, where every further entry
// pushes it over.
#include "manual_clock.h"
#include "services/diagnostics/diagnostic_log.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace pq {
namespace {

void LogEntries(benchmark::State &state)
{
    const bool atLimit = state.range(0) != 0;
    QTemporaryDir dir;
    test::ManualClock clock;
    {
        QFile file(dir.path() + QStringLiteral("/diagnostic_log.txt"));
        file.open(QIODevice::WriteOnly);
        if (atLimit)
            file.write(QByteArray(FileDiagnosticLog::sizeLimit, 'a'));
    }
    auto log = std::make_unique<FileDiagnosticLog>([&] { return std::optional<QString>(dir.path()); }, clock);
    const QString line = QStringLiteral("HTTP: GET /drive/v3/files?q=… answered 200 in 143ms (page 2 of 3)");
    for (auto _ : state) {
        log->log(line);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(atLimit ? "file at the limit" : "file below the limit");
    log.reset(); // finishes any trim still running before the folder goes
}
BENCHMARK(LogEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000)->Repetitions(3);

} // namespace
} // namespace pq

int main(int argc, char **argv)
{
    pq::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
