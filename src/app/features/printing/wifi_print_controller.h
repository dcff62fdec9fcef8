#pragma once
// "Print Directly Over WiFi": searches the network for IPP printers, lets the user pick one or
// type an address, sends the job while saying what is happening, and closes (with true) once a
// printer has accepted it.
#include "services/printing/discovered_printer.h"
#include "services/printing/ipp_print_repository.h"
#include "services/printing/printer_discovery.h"
#include "ui/row_list_model.h"
#include "ui/error_detail.h"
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
    // The failed job's report ("Copy full details"); printError says it in words.
    Q_PROPERTY(pq::ErrorDetail printErrorDetail READ printErrorDetail NOTIFY printErrorChanged)
    Q_PROPERTY(QString discoveryError READ discoveryError NOTIFY discoveryErrorChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(QString noPrinterText READ noPrinterText NOTIFY noPrinterTextChanged)
    Q_PROPERTY(bool manualOpen READ manualOpen WRITE setManualOpen NOTIFY manualOpenChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString addressError READ addressError NOTIFY addressErrorChanged)
    Q_PROPERTY(QString portError READ portError NOTIFY portErrorChanged)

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
    const ErrorDetail &printErrorDetail() const { return _printErrorDetail; }
    QString discoveryError() const { return _discoveryError; }
    // The progress indicator under the heading: the search goes on, no printer yet and no
    // discovery error.
    bool searching() const { return !_searchOver && _printerList.isEmpty() && _discoveryError.isEmpty(); }
    QString heading() const { return _heading; }
    // Once a search found nothing: what to check, and that the address can be typed.
    QString noPrinterText() const { return _noPrinterText; }
    bool manualOpen() const { return _manualOpen; }
    void setManualOpen(bool open) { assign(_manualOpen, open, &WifiPrintController::manualOpenChanged); }
    QString address() const { return _address; }
    void setAddress(const QString &address);
    QString port() const { return _port; }
    void setPort(const QString &port);
    QString addressError() const { return _addressError; }
    QString portError() const { return _portError; }

    const QList<DiscoveredPrinter> &printerList() const { return _printerList; }

    Q_INVOKABLE void searchAgain();
    Q_INVOKABLE void choosePrinter(int row);
    // "Print" in the manual section: without an address, or with a port that is not a number
    // from 1 to 65535, the field says what is wrong and nothing is sent.
    Q_INVOKABLE void printManual();

signals:
    void printingChanged();
    void statusTextChanged();
    void connectionTextChanged();
    void printErrorChanged();
    void discoveryErrorChanged();
    void searchingChanged();
    void headingChanged();
    void noPrinterTextChanged();
    void manualOpenChanged();
    void addressChanged();
    void portChanged();
    void addressErrorChanged();
    void portErrorChanged();

private:
    void startDiscovery();
    void showPrinters(const QList<DiscoveredPrinter> &printers);
    void setDiscoveryError(const QString &error);
    void setSearchOver(bool over);
    // Runs a change and emits searchingChanged when the spinner's state moved with it.
    template<typename Change>
    void changeSearchState(Change change);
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
    ErrorDetail _printErrorDetail;
    QString _discoveryError;
    bool _searchOver = false;
    QString _heading;
    QString _noPrinterText;
    bool _manualOpen = false;
    QString _address;
    QString _port = QStringLiteral("631");
    QString _addressError;
    QString _portError;
};

} // namespace pq
