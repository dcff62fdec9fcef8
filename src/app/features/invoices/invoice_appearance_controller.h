#pragma once
// "Customize Appearance": the colours, accent, logo size and position of the workspace's
// invoices, with a live preview of a sample invoice in a template chosen here (for the preview
// only). Choices re-render at once; colours and the logo size after 400 ms of quiet. Save
// writes only the style.
#include "core/invoice_settings.h"
#include "core/region_config.h"
#include "ui/screen_controller.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

class InvoiceAppearanceController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool ready READ ready NOTIFY styleChanged)
    // The stored settings could not be read: nothing is shown or saved until a retry reads them.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY styleChanged)
    Q_PROPERTY(QString loadProblem READ loadProblem NOTIFY styleChanged)
    Q_PROPERTY(pq::FailedLoad loadFailure READ loadFailure NOTIFY styleChanged)
    Q_PROPERTY(QColor background READ background NOTIFY styleChanged)
    Q_PROPERTY(QColor heading READ heading NOTIFY styleChanged)
    Q_PROPERTY(QColor bodyText READ bodyText NOTIFY styleChanged)
    Q_PROPERTY(QColor tableLine READ tableLine NOTIFY styleChanged)
    Q_PROPERTY(bool accentMatchesApp READ accentMatchesApp NOTIFY styleChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY styleChanged)
    Q_PROPERTY(double logoScale READ logoScale NOTIFY styleChanged)
    Q_PROPERTY(QString logoSizeText READ logoSizeText NOTIFY styleChanged)
    Q_PROPERTY(QString logoPosition READ logoPosition NOTIFY styleChanged)
    Q_PROPERTY(QString previewTemplate READ previewTemplate NOTIFY styleChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The first page of the sample as an image address; "" while it renders (or failed).
    Q_PROPERTY(QString previewImage READ previewImage NOTIFY previewChanged)

public:
    static constexpr milliseconds previewQuiet{400};

    explicit InvoiceAppearanceController(const ScreenContext &context, QObject *parent = nullptr);
    ~InvoiceAppearanceController() override;

    bool ready() const { return _loaded; }
    bool loadFailed() const { return _loadFailure.present(); }
    QString loadProblem() const { return _loadFailure.text(); }
    const FailedLoad &loadFailure() const { return _loadFailure; }
    QColor background() const { return _style.background; }
    QColor heading() const { return _style.heading; }
    QColor bodyText() const { return _style.bodyText; }
    QColor tableLine() const { return _style.tableLine; }
    bool accentMatchesApp() const { return !_style.accentOverride; }
    QColor accent() const;
    double logoScale() const { return _style.logoScale; }
    QString logoSizeText() const;
    QString logoPosition() const { return invoiceLogoPositionName(_style.logoPosition); }
    QString previewTemplate() const { return invoiceTemplateName(_template); }
    bool saving() const { return _saving; }
    QString previewImage() const { return _previewImage; }

    // "background", "heading", "bodyText", "tableLine" or "accent".
    // Reads the stored settings again after a failed read.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void setColor(const QString &which, const QColor &color);
    Q_INVOKABLE void setAccentMatchesApp(bool on);
    Q_INVOKABLE void setLogoScale(double scale);
    Q_INVOKABLE void setLogoPosition(const QString &position);
    Q_INVOKABLE void setPreviewTemplate(const QString &name);
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void save();

    // What tests read.
    const InvoiceStyle &style() const { return _style; }
    int rendersFinished() const { return _rendersFinished; }
    const QByteArray &lastPdf() const { return _lastPdf; }

signals:
    void styleChanged();
    void savingChanged();
    void previewChanged();

private:
    void onData();
    void renderNow();
    void schedulePreview();
    QCoro::Task<> render(int generation);
    QCoro::Task<> downloadLogo(QString fileId);
    QCoro::Task<> saveFlow();

    bool _loaded = false;
    FailedLoad _loadFailure;
    InvoiceStyle _style;
    InvoiceTemplate _template = InvoiceTemplate::classic;
    std::optional<QByteArray> _logo;
    bool _saving = false;
    QString _previewImage;
    QByteArray _lastPdf;
    int _generation = 0;
    int _rendersFinished = 0;
    ScheduledCallHandle _timer;
};

} // namespace pq
