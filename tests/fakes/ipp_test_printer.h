#pragma once
// A real IPP printer for tests: ippeveprinter on localhost, with a private D-Bus so that its
// service-discovery library finds no daemon and it advertises nothing (it sends no multicast).
// Both processes are ended by their pids when the object goes.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace pq::test {

class IppTestPrinter
{
public:
    struct Options
    {
        QStringList formats{QStringLiteral("application/pdf"), QStringLiteral("image/jpeg")};
        QString name = QStringLiteral("Test Printer");
    };

    // Starts the printer and waits until it listens; nothing (and a reason) when it cannot.
    static std::unique_ptr<IppTestPrinter> start(const Options &options, QString *whyNot);
    ~IppTestPrinter();

    quint16 port() const { return _port; }
    QString uri() const; // ipp://127.0.0.1:<port>/ipp/print
    // The documents the printer has kept (it keeps every job's file), sorted by name.
    QStringList spooledFiles() const;
    QByteArray readSpooled(const QString &fileName) const;
    // What ipptool -tv prints for Get-Printer-Attributes.
    QString ipptoolAttributes() const;

private:
    IppTestPrinter() = default;

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _bus;
    std::unique_ptr<QProcess> _printer;
    QString _busAddress;
    quint16 _port = 0;
};

} // namespace pq::test
