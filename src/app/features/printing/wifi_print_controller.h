#pragma once
// "Print Directly Over WiFi": searches the network for IPP printers, lets the user pick one or
// type an address, sends the job while saying what is happening, and closes (with true) once a
// printer has accepted it.
#include "services/printing/discovered_printer.h"
#include "services/printing/ipp_print_repository.h"
#include "services/printing/printer_discovery.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <memory>

namespace pq {

struct PrinterRow
{
    QString name;
    QString subtitle;
    bool operator==(const PrinterRow &) const = default;
};

class WifiPrintController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QAbstractListModel *printers READ printers CONSTANT)
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY connectionTextChanged)
    Q_PROPERTY(QString printError READ printError NOTIFY printErrorChanged)
    Q_PROPERTY(QString discoveryError READ discoveryError NOTIFY discoveryErrorChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)

public:
    WifiPrintController(const ScreenContext &context, QByteArray pdf, QString jobName);
    ~WifiPrintController() override;

    QAbstractListModel *printers() const { return _rows; }
    bool printing() const { return _printing; }
    // The line under the progress indicator: the job's status, else "Printing…".
    QString statusText() const { return _status.isEmpty() ? QStringLiteral("Printing…") : _status; }
    // Which protocol the job uses: plain ipp (preferred, as printers' certificates are
    // self-signed) or ipps.
    QString connectionText() const { return _connection; }
    QString printError() const { return _printError; }
    QString discoveryError() const { return _discoveryError; }
    // The progress indicator under the heading: no printer yet and no discovery error.
    bool searching() const { return _printerList.isEmpty() && _discoveryError.isEmpty(); }
    QString address() const { return _address; }
    void setAddress(const QString &address) { assign(_address, address, &WifiPrintController::addressChanged); }
    QString port() const { return _port; }
    void setPort(const QString &port) { assign(_port, port, &WifiPrintController::portChanged); }

    const QList<DiscoveredPrinter> &printerList() const { return _printerList; }

    Q_INVOKABLE void searchAgain();
    Q_INVOKABLE void choosePrinter(int row);
    // "Print" in the manual section: nothing happens without an address or with a port that
    // is not a whole number.
    Q_INVOKABLE void printManual();

signals:
    void printingChanged();
    void statusTextChanged();
    void connectionTextChanged();
    void printErrorChanged();
    void discoveryErrorChanged();
    void searchingChanged();
    void addressChanged();
    void portChanged();

private:
    void startDiscovery();
    void showPrinters(const QList<DiscoveredPrinter> &printers);
    void setDiscoveryError(const QString &error);
    void printTo(const DiscoveredPrinter &printer);
    void onProgress(const DiscoveredPrinter &printer, const PrintProgress &event);
    void setStatus(const QString &status);

    QByteArray _pdf;
    QString _jobName;
    RowsModel<PrinterRow> *_rows;
    QList<DiscoveredPrinter> _printerList;
    std::unique_ptr<PrinterDiscovery> _discovery;
    std::shared_ptr<PrintProgressSink> _listener;
    bool _printing = false;
    bool _accepted = false;
    QString _status;
    QString _connection;
    QString _printError;
    QString _discoveryError;
    QString _address;
    QString _port = QStringLiteral("631");
};

} // namespace pq
