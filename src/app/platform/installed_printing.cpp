/*
 * Lists the printer queues Qt knows and submits PDF jobs by running the CUPS lp program once per
 * job. buildCupsPrinting() hands out the implementation behind the interface; its print()
 * coroutine finds the program, takes the command line from lpArguments(), feeds the PDF to
 * standard input and judges the job by how lp exits. Failures on that path surface as a
 * StateError, and nothing but the program path is kept between jobs.
 */
#include "platform/installed_printing.h"

#include "base/exceptions.h"

#include <QCoroProcess>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

namespace pq {

// Copies below 1 are raised to 1, so 0 and -3 both give "-n 1".
QStringList lpArguments(const QString &printerName, int copies, const QString &jobName)
{
    // "--" ends the options, so a queue or title can never be read as one; with no file after
    // the options lp reads the document from standard input.
    return {QStringLiteral("-d"), printerName, QStringLiteral("-n"), QString::number(std::max(1, copies)),
            QStringLiteral("-t"), jobName, QStringLiteral("-o"), QStringLiteral("document-format=application/pdf"),
            QStringLiteral("--")};
}

namespace {

class CupsPrinting final : public InstalledPrinting
{
public:
    explicit CupsPrinting(QString lpProgram) : _lp(std::move(lpProgram)) {}

    QStringList printerNames() const override
    {
        QStringList names = QPrinterInfo::availablePrinterNames();
        const QString preferred = QPrinterInfo::defaultPrinterName();
        // Moves the default to the front only when Qt lists it: with A, B, C listed and B the
        // default the result is B, A, C, while an unlisted default is not added.
        if (!preferred.isEmpty() && names.removeAll(preferred) > 0)
            names.prepend(preferred);
        return names;
    }

    QCoro::Task<> print(QByteArray pdf, QString printerName, int copies, QString jobName) override
    {
        const QString program = _lp.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("lp")) : _lp;
        if (program.isEmpty())
            throw StateError(UserWords(u"No printing system was found on this computer (the lp program is missing)."));
        QProcess process;
        process.setProgram(program);
        process.setArguments(lpArguments(printerName, copies, jobName));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        auto coProcess = qCoro(process);
        const bool started = co_await coProcess.start(QIODevice::ReadWrite, std::chrono::seconds(10));
        if (!started)
            throw StateError(UserWords(u"The printing system could not be started."));
        process.write(pdf);
        // Ends lp's input once the buffered bytes are out; without it lp would keep waiting for
        // more and the wait below would time out.
        process.closeWriteChannel();
        const bool finished = co_await coProcess.waitForFinished(std::chrono::seconds(60));
        if (!finished) {
            process.kill();
            throw StateError(UserWords(u"The printing system did not answer."));
        }
        // The exit code means nothing after a crash, so the exit status is tested as well.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const QString reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            throw StateError(UserWords(u"The printer refused the job."), reason);
        }
    }

private:
    QString _lp;
};

} // namespace

std::shared_ptr<InstalledPrinting> buildCupsPrinting(QString lpProgram)
{
    return std::make_shared<CupsPrinting>(std::move(lpProgram));
}

} // namespace pq
