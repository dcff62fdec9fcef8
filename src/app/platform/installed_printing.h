#pragma once
// Printing through the printer software installed on the computer: the CUPS queues the print
// support of Qt lists, and a job that hands the PDF's bytes unchanged to CUPS (its lp program,
// reading the document from standard input), whatever page format a queue prefers.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace pq {

class InstalledPrinting
{
public:
    virtual ~InstalledPrinting() = default;
    // The queues, the default one first; empty when no printer is set up.
    virtual QStringList printerNames() const = 0;
    // Submits one job; fails with a StateError that says why (no lp program, lp refused).
    virtual QCoro::Task<> print(QByteArray pdf, QString printerName, int copies, QString jobName) = 0;
};

// lpProgram: the lp to run ("" finds it on PATH).
std::shared_ptr<InstalledPrinting> buildCupsPrinting(QString lpProgram = {});

// The arguments of the lp run for one job (never through a shell): queue, copies, title, and
// the document read from standard input.
QStringList lpArguments(const QString &printerName, int copies, const QString &jobName);

} // namespace pq
