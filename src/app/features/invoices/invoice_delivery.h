#pragma once
// The two choice sheets of a finished invoice PDF, owned by the screen that shows them:
// - delivery (shareInvoiceDocument): "Email" hands the PDF to the mail program, "Copy Link"
//   copies its Drive link once anyone with the link may view (never edit) it, "Download" saves it;
// - print options (showPrintOptionsSheet): "Print" through the printer software installed on the
//   computer (a queue and copies chosen in the print dialog, the bytes handed unchanged to CUPS),
//   or "Print directly over WiFi" through the network print screen.
// The QML pieces InvoiceDeliverySheet, InvoicePrintSheet and InvoiceSystemPrintDialog show the
// state kept here; what runs after a choice touches the screen only while it is still shown.
#include "platform/installed_printing.h"
#include "platform/state/state.h"
#include "ui/screen_controller.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

std::shared_ptr<InstalledPrinting> buildInstalledPrinting(Ref &ref);
inline const Provider<std::shared_ptr<InstalledPrinting>> installedPrintingProvider{
    "installedPrintingProvider", {}, buildInstalledPrinting};

// What the delivery sheet hands over: the PDF, its Drive file, and the names it goes by.
struct InvoiceDeliveryDocument
{
    QByteArray pdf;
    QString fileId;
    QString fileName; // ends in ".pdf"
    QString subject;  // the e-mail subject: the title without ".pdf"
    QString recipient; // the client's e-mail address, when known
};

class InvoiceSheets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen's controller.")
    Q_PROPERTY(bool deliveryOpen READ deliveryOpen NOTIFY changed)
    Q_PROPERTY(bool printOptionsOpen READ printOptionsOpen NOTIFY changed)
    // The print dialog of the installed printer software.
    Q_PROPERTY(bool systemPrintOpen READ systemPrintOpen NOTIFY changed)
    Q_PROPERTY(QStringList printers READ printers NOTIFY changed)
    Q_PROPERTY(QString systemPrintJob READ systemPrintJob NOTIFY changed)
    Q_PROPERTY(bool systemPrinting READ systemPrinting NOTIFY changed)
    Q_PROPERTY(QString systemPrintError READ systemPrintError NOTIFY changed)

public:
    // screen: the controller whose screen shows the sheets ("still shown" = it still exists).
    explicit InvoiceSheets(ScreenController &screen);
    ~InvoiceSheets() override;

    bool deliveryOpen() const { return _delivery.has_value(); }
    bool printOptionsOpen() const { return _printOpen; }
    bool systemPrintOpen() const { return _systemPrintOpen; }
    QStringList printers() const { return _printers; }
    QString systemPrintJob() const { return _jobName; }
    bool systemPrinting() const { return _systemPrinting; }
    QString systemPrintError() const { return _systemPrintError; }

    // Runs just before a choice opens a screen over the calling one (network printing), so the
    // caller can close what must not stay behind it.
    void setBeforeScreenOpens(std::function<void()> hook) { _beforeScreenOpens = std::move(hook); }

    // Opens the delivery sheet; the future finishes when it has closed.
    QFuture<void> shareInvoiceDocument(InvoiceDeliveryDocument document);
    // "email", "copyLink", "download", or "" when the sheet was dismissed.
    Q_INVOKABLE void chooseDelivery(const QString &choice);

    // Opens the print options sheet; the future finishes once printing was handed over or the
    // sheet (or the print dialog) was dismissed.
    QFuture<void> showPrintOptionsSheet(QByteArray pdf, QString jobName);
    // "installed", "wifi", or "" when the sheet was dismissed.
    Q_INVOKABLE void choosePrint(const QString &choice);
    // The print dialog's answer: print on that queue, or cancel.
    Q_INVOKABLE void confirmSystemPrint(const QString &printerName, int copies);
    Q_INVOKABLE void cancelSystemPrint();

signals:
    void changed();

private:
    static QCoro::Task<> copyLink(QPointer<ScreenController> screen, ScreenContext context, QString fileId);
    static QCoro::Task<> download(QPointer<ScreenController> screen, ScreenContext context,
                                  InvoiceDeliveryDocument document);
    static QCoro::Task<> email(QPointer<ScreenController> screen, ScreenContext context,
                               InvoiceDeliveryDocument document);
    static QCoro::Task<> printOverWifi(ScreenContext context, QByteArray pdf, QString jobName,
                                       std::shared_ptr<QPromise<void>> done);
    static QCoro::Task<> printInstalled(QPointer<InvoiceSheets> self, std::shared_ptr<InstalledPrinting> printing,
                                        QByteArray pdf, QString printerName, int copies, QString jobName);
    void finishPrint();

    QPointer<ScreenController> _screen;
    ScreenContext _context;
    std::optional<InvoiceDeliveryDocument> _delivery;
    std::shared_ptr<QPromise<void>> _deliveryClosed;
    bool _printOpen = false;
    bool _systemPrintOpen = false;
    bool _systemPrinting = false;
    QString _systemPrintError;
    QStringList _printers;
    QByteArray _pdf;
    QString _jobName;
    std::shared_ptr<QPromise<void>> _printDone;
    std::function<void()> _beforeScreenOpens;
};

} // namespace pq
