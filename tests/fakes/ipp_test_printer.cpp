/*
 * Runs ippeveprinter and a private dbus-daemon as child processes and gives tests the documents
 * the printer stored. Starting follows a fixed order: check the tools, make the spool folder,
 * start the bus, read its address, then start the printer with that address in its environment.
 * The steps block on QProcess waits, so no event loop has to run. Both processes and the temporary
 * folder belong to one object and go with it, also when a later step of the start fails.
 */
#include "fakes/ipp_test_printer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <sys/prctl.h>

namespace pq::test {

namespace {

// Asks with SIGTERM first and uses SIGKILL only after five seconds without an exit. A null or
// already ended process is left alone, so this also works on an object whose start stopped half
// way.
void endByPid(std::unique_ptr<QProcess> &process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process->processId()), SIGTERM);
    if (!process->waitForFinished(5000)) {
        ::kill(pid_t(process->processId()), SIGKILL);
        process->waitForFinished(5000);
    }
}

// A test program that dies without running its destructors must not leave its printer and bus
// behind: the kernel ends them with it.
void endWithThisProcess(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so it has to be set before start().
    // The signal is tied to the thread that started the process: when that thread ends, the child
    // gets SIGTERM.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick. The port is released again when probe goes out of scope, so
    // another process can take it before the printer does; start() copes by trying again with a
    // new one.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Reads a process's output until it holds text or the process ends (event-driven: each
// wait returns as soon as output arrives).
bool waitForOutput(QProcess &process, QByteArray &collected, const QByteArray &text, bool fromStderr)
{
    // One limit of 20 seconds for the whole wait, not for each read.
    QDeadlineTimer deadline(20000);
    while (!collected.contains(text)) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        if (fromStderr)
            process.waitForReadyRead(int(deadline.remainingTime()));
        // Output can arrive split in the middle of the text, so it is gathered and searched as a
        // whole. The search comes before the state check, so what a process printed just before
        // ending still counts.
        collected += fromStderr ? process.readAllStandardError() : process.readAllStandardOutput();
    }
    return true;
}

} // namespace

std::unique_ptr<IppTestPrinter> IppTestPrinter::start(const Options &options, QString *whyNot)
{
    for (const char *tool : {"ippeveprinter", "ipptool", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            *whyNot = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return nullptr;
        }
    }
    std::unique_ptr<IppTestPrinter> printer(new IppTestPrinter);
    QDir(printer->_dir.path()).mkpath(QStringLiteral("spool"));

    printer->_bus = std::make_unique<QProcess>();
    printer->_bus->setProcessChannelMode(QProcess::SeparateChannels);
    endWithThisProcess(*printer->_bus);
    // With --nofork the daemon keeps the pid that QProcess knows, which endByPid() needs.
    // --print-address=1 writes the address to standard output, where the loop below reads it.
    printer->_bus->start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--address=unix:path=") + printer->_dir.filePath(QStringLiteral("bus")),
                          QStringLiteral("--print-address=1")});
    QByteArray address;
    printer->_bus->setReadChannel(QProcess::StandardOutput);
    QDeadlineTimer deadline(20000);
    // The newline marks a complete address; without it a partial read could be taken for the
    // whole.
    while (!address.contains('\n') && printer->_bus->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        printer->_bus->waitForReadyRead(int(deadline.remainingTime()));
        address += printer->_bus->readAllStandardOutput();
    }
    if (!address.contains('\n')) {
        *whyNot = QStringLiteral("the private D-Bus did not start");
        return nullptr;
    }
    printer->_busAddress = QString::fromUtf8(address.trimmed());

    const QString executable = QStandardPaths::findExecutable(QStringLiteral("ippeveprinter"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    for (int tries = 0; tries < 5; ++tries) {
        // A fresh port for each of the five tries, as the last one may have been taken in between.
        printer->_port = freePort();
        printer->_printer = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), printer->_busAddress);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        printer->_printer->setProcessEnvironment(environment);
        // waitForReadyRead() watches the current read channel, and the awaited text comes on
        // standard error.
        printer->_printer->setReadChannel(QProcess::StandardError);
        endWithThisProcess(*printer->_printer);
        printer->_printer->start(executable,
                                 {QStringLiteral("-p"), QString::number(printer->_port), QStringLiteral("-n"),
                                  QStringLiteral("localhost"), QStringLiteral("-r"), QStringLiteral("off"),
                                  QStringLiteral("-c"), QStringLiteral("/bin/true"), QStringLiteral("-k"),
                                  QStringLiteral("-d"), printer->_dir.filePath(QStringLiteral("spool")),
                                  QStringLiteral("-f"), options.formats.join(QLatin1Char(',')), QStringLiteral("-v"),
                                  options.name});
        QByteArray output;
        // It prints its URIs once its listeners are open.
        if (waitForOutput(*printer->_printer, output, "printer-uri-supported", true))
            return printer;
        // The failed process must be gone before the next try replaces its QProcess. The reason
        // stays set even if a later try succeeds, so callers should test the returned pointer.
        endByPid(printer->_printer);
        *whyNot = QStringLiteral("ippeveprinter did not start: ") + QString::fromUtf8(output.right(400));
    }
    return nullptr;
}

IppTestPrinter::~IppTestPrinter()
{
    // The printer goes before the bus it was started with; the temporary folder is removed after
    // both, when the members are destroyed.
    endByPid(_printer);
    endByPid(_bus);
}

QString IppTestPrinter::uri() const
{
    return QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(_port);
}

QStringList IppTestPrinter::spooledFiles() const
{
    // Each job's document, without the ".prn" file the printer writes with its command's output.
    QStringList documents = QDir(_dir.filePath(QStringLiteral("spool"))).entryList(QDir::Files, QDir::Name);
    documents.removeIf([](const QString &name) { return name.endsWith(QLatin1String(".prn")); });
    return documents;
}

QByteArray IppTestPrinter::readSpooled(const QString &fileName) const
{
    QFile file(_dir.filePath(QStringLiteral("spool/") + fileName));
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString IppTestPrinter::ipptoolAttributes() const
{
    QProcess tool;
    tool.start(QStringLiteral("ipptool"), {QStringLiteral("-tv"), QStringLiteral("-T"), QStringLiteral("10"), uri(),
                                           QStringLiteral("get-printer-attributes.test")});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace pq::test
