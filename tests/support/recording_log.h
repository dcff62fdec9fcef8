#pragma once
// A diagnostic log that keeps its lines in memory, so tests can assert exact texts at once.
#include "qt_printers.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QStringList>

namespace pq::test {

class RecordingLog final : public DiagnosticLog
{
public:
    void log(const QString &line) override { lines.append(line); }
    QCoro::Task<QString> readAll() override { co_return lines.join(QLatin1Char('\n')); }
    QCoro::Task<> clear() override
    {
        lines.clear();
        co_return;
    }
    QCoro::Task<bool> download() override { co_return false; }

    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(text) ? 1 : 0;
        return n;
    }

    QStringList lines;
};

} // namespace pq::test
