/*
 * Runs the WiFi print screen: a printer search starts with the controller, its results fill a row
 * model, and a chosen row or a typed address leads to the same job start. Whether the spinner
 * shows is computed from the search flag, the printer list and the discovery error, so the code
 * that changes one of them compares the state before and after. A job runs asynchronously and
 * reports through a listener this object owns. Acceptance closes the screen once the run ends; a
 * failure unlocks the screen again and shows the error.
 */
#include "features/printing/wifi_print_controller.h"

#include "features/printing/jpeg_page_rasterizer.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/printing/printing_providers.h"

#include <QRegularExpression>

namespace pq {

WifiPrintController::WifiPrintController(const ScreenContext &context, QByteArray pdf, QString jobName)
    : ScreenController(context), _pdf(std::move(pdf)), _jobName(std::move(jobName)),
      _rows(new RowsModel<PrinterRow>({{"name", [](const PrinterRow &row) { return QVariant(row.name); }},
                                       {"subtitle", [](const PrinterRow &row) { return QVariant(row.subtitle); }}},
                                      this))
{
    startDiscovery();
}

WifiPrintController::~WifiPrintController() = default;

// searching() is computed, not stored, so it has to be read on both sides of the change; a change
// that leaves it as it was emits nothing.
template<typename Change>
void WifiPrintController::changeSearchState(Change change)
{
    const bool wasSearching = searching();
    change();
    if (wasSearching != searching())
        emit searchingChanged();
}

void WifiPrintController::startDiscovery()
{
    _discovery.reset(); // stops the previous search
    // The flag is lowered before the list is emptied: showPrinters() derives the texts from it
    // again, and with the flag still up an empty list would read as a search that found nothing
    // and would open the address section.
    setSearchOver(false);
    showPrinters({});
    setDiscoveryError(QString());
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    _discovery = std::make_unique<PrinterDiscovery>(*environment->clock, *environment->log,
                                                    container()->read(printerDiscoveryOptionsProvider));
    connect(_discovery.get(), &PrinterDiscovery::printersChanged, this, &WifiPrintController::showPrinters);
    connect(_discovery.get(), &PrinterDiscovery::failed, this,
            [this](const ErrorInfo &error) {
                // The error is stored before the search is ended: setSearchOver() then sees it and
                // leaves out the advice about an empty network, yet still opens the address
                // section if the list is empty.
                setDiscoveryError(failureLine(QStringLiteral("Could not search for printers: "), error));
                // A search that could not start never finishes on its own: it ends here.
                setSearchOver(true);
            });
    connect(_discovery.get(), &PrinterDiscovery::finished, this, [this] { setSearchOver(true); });
    // Started after the connections are made, so that a signal sent from within start() is not
    // missed.
    _discovery->start();
}

void WifiPrintController::searchAgain()
{
    startDiscovery();
}

void WifiPrintController::showPrinters(const QList<DiscoveredPrinter> &printers)
{
    // Read before the list changes. The setSearchOver() call below compares only after that, so on
    // its own it would miss the spinner going away with the first printer.
    const bool wasSearching = searching();
    _printerList = printers;
    setSearchOver(_searchOver); // the texts follow the list
    // One row for each printer, in the same order, because choosePrinter() uses the row number as
    // an index into _printerList.
    std::vector<PrinterRow> rows;
    for (const DiscoveredPrinter &printer : printers) {
        QString subtitle = QStringLiteral("%1:%2").arg(printer.host, QString::number(printer.port));
        if (!printer.supportsPdf)
            subtitle += QStringLiteral(" — may not support PDF");
        rows.push_back({printer.name, subtitle});
    }
    _rows->setRows(std::move(rows));
    if (wasSearching != searching())
        emit searchingChanged();
}

void WifiPrintController::setDiscoveryError(const QString &error)
{
    changeSearchState([&] { assign(_discoveryError, error, &WifiPrintController::discoveryErrorChanged); });
}

// Also called with an unchanged flag, to derive the heading and the advice again from the current
// list and error. Over with an empty list and no error gives "No printers found" and the advice;
// over with two printers gives "Printers found" and no advice. While the search goes on the
// heading stays at "Searching", even with printers listed.
void WifiPrintController::setSearchOver(bool over)
{
    const bool foundNothing = over && _printerList.isEmpty() && _discoveryError.isEmpty();
    changeSearchState([&] { _searchOver = over; });
    assign(_heading,
           !over                      ? QStringLiteral("Searching your WiFi network for printers…")
           : _printerList.isEmpty() ? QStringLiteral("No printers found on your WiFi network")
                                    : QStringLiteral("Printers found on your WiFi network"),
           &WifiPrintController::headingChanged);
    assign(_noPrinterText,
           foundNothing ? QStringLiteral("Check that the printer is switched on and connected to the same WiFi network, "
                                         "then search again, or enter the printer's address below.")
                        : QString(),
           &WifiPrintController::noPrinterTextChanged);
    // With nothing found, or no search possible, typing the address is the way on.
    if (over && _printerList.isEmpty())
        setManualOpen(true);
}

// Editing a field takes away the complaint about it; printManual() checks both fields afresh.
void WifiPrintController::setAddress(const QString &address)
{
    assign(_address, address, &WifiPrintController::addressChanged);
    assign(_addressError, QString(), &WifiPrintController::addressErrorChanged);
}

void WifiPrintController::setPort(const QString &port)
{
    assign(_port, port, &WifiPrintController::portChanged);
    assign(_portError, QString(), &WifiPrintController::portErrorChanged);
}

void WifiPrintController::setStatus(const QString &status)
{
    // The shown text is compared, not the field: an empty status reads as "Printing…", so going
    // from empty to that very text is no change for the screen.
    const QString before = statusText();
    _status = status;
    if (before != statusText())
        emit statusTextChanged();
}

void WifiPrintController::choosePrinter(int row)
{
    // One job at a time, and a row outside the current list is ignored, as a new search may have
    // replaced the list.
    if (_printing || row < 0 || row >= _printerList.size())
        return;
    printTo(_printerList[row]);
}

void WifiPrintController::printManual()
{
    if (_printing)
        return;
    const QString address = _address.trimmed();
    // At most five digits, so toInt() cannot overflow. Other text becomes port 0, which the range
    // check below turns down; "70000" matches the pattern but fails the range.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString portText = _port.trimmed();
    const int port = digits.match(portText).hasMatch() ? portText.toInt() : 0;
    // Both fields are judged before returning, so two mistakes show together, and a field that is
    // now right loses its old message.
    assign(_addressError, address.isEmpty() ? QStringLiteral("Enter the printer's IP address, such as 192.168.1.20.") : QString(),
           &WifiPrintController::addressErrorChanged);
    assign(_portError,
           port < 1 || port > 65535 ? QStringLiteral("The port is a number from 1 to 65535 (usually 631).") : QString(),
           &WifiPrintController::portErrorChanged);
    if (!_addressError.isEmpty() || !_portError.isEmpty())
        return;
    printTo(DiscoveredPrinter{address, address, port, QStringLiteral("/ipp/print"), false, true});
}

void WifiPrintController::printTo(const DiscoveredPrinter &printer)
{
    // Reset for each job, since the handler at the end of the run decides by this flag alone
    // whether to close the screen.
    _accepted = false;
    // Locks out choosePrinter() and printManual(). Only a PrintFailed event unlocks them, so after
    // acceptance no second job can start while the screen is closing.
    assign(_printing, true, &WifiPrintController::printingChanged);
    if (!_printError.isEmpty() || _printErrorDetail.present()) {
        _printError.clear();
        _printErrorDetail = ErrorDetail();
        emit printErrorChanged();
    }
    setStatus(QStringLiteral("Contacting %1…").arg(printer.name));
    assign(_connection,
           printer.tls ? QStringLiteral("Over ipps (encrypted)") : QStringLiteral("Over ipp (not encrypted)"),
           &WifiPrintController::connectionTextChanged);

    // The run holds this listener weakly: once the screen is gone, so is the listener, and the
    // run stops at its next step.
    _listener = std::make_shared<PrintProgressSink>(
        [this, printer](const PrintProgress &event) { onProgress(printer, event); });
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    IppPrintRepository repository(*environment->clock, *environment->log, jpegPageRasterizer());
    IppClient client(printer.printerUri(), *environment->clock, *environment->log);
    PrintListener listener = _listener;
    // The run works on its own copies, as it may outlast this controller; the members stay whole
    // for another try after a failure.
    QByteArray pdf = _pdf;
    QString jobName = _jobName;
    runAction(
        [repository, client, pdf, jobName, listener]() mutable {
            return repository.printDocument(client, pdf, jobName, listener);
        },
        [this] {
            // The end of the run does not by itself mean success, since failures arrive as
            // PrintFailed events. The true given here is what the awaiting print session looks
            // for.
            if (_accepted)
                router().pop(QVariant(true));
        },
        ActionOptions::quiet());
}

void WifiPrintController::onProgress(const DiscoveredPrinter &printer, const PrintProgress &event)
{
    if (std::holds_alternative<PrintSubmitting>(event)) {
        setStatus(QStringLiteral("Sending to %1…").arg(printer.name));
    } else if (std::holds_alternative<PrintJobAccepted>(event)) {
        setStatus(QStringLiteral("Job accepted by %1").arg(printer.name));
        // Only noted here; the screen closes when the run itself has ended.
        _accepted = true;
    } else if (const auto *failed = std::get_if<PrintFailed>(&event)) {
        // Unlocks the screen, so the user can pick a printer or submit the address again.
        assign(_printing, false, &WifiPrintController::printingChanged);
        setStatus(QString());
        const ErrorInfo failure = ErrorInfo::from(failed->error);
        // Without a container the failure is not logged, but the user still sees it.
        if (ProviderContainer *c = container())
            logFailureSummary(*c->read(appEnvironmentProvider)->log,
                       QStringLiteral("WiFi print: the job to ") + printer.name + QStringLiteral(" failed — "), failed->error);
        // Text and detail share one change signal, so both are set before it is emitted.
        _printError = failureLine(QStringLiteral("Couldn't print to %1: ").arg(printer.name), failure);
        _printErrorDetail = ErrorDetail::from(failure);
        emit printErrorChanged();
    }
}

} // namespace pq
