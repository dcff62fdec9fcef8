/*
 * Holds an invoice style being edited, separate from the stored one, and draws a sample PDF page
 * from it. The first usable provider data seeds the style and template; after that only the
 * setters change them. Each setter emits styleChanged and then leads to renderNow, directly or
 * through the timer in schedulePreview. Renders overlap freely, because a generation counter lets
 * only the newest one publish its image. Saving re-reads the stored settings and replaces just
 * their style. Coroutines here hold a QPointer to the controller and check it after waiting, since
 * the screen may close meanwhile.
 */
#include "features/invoices/invoice_appearance_controller.h"

#include "features/invoices/invoice_appearance_samples.h"
#include "services/ocr/receipt_image_decoding.h"
#include "services/invoices/invoices_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/app_theme.h"
#include "ui/message_presenter.h"

#include <algorithm>
#include <cmath>

namespace pq {

InvoiceAppearanceController::InvoiceAppearanceController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent)
{
    // Either provider may deliver last, so both call onData, which goes on only when both are
    // there.
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { onData(); });
    listen(invoiceSettingsProvider, [this](const AsyncValue<std::optional<InvoiceSettings>> &) { onData(); });
}

InvoiceAppearanceController::~InvoiceAppearanceController()
{
    // Leaving the screen drops the pending preview.
    if (_timer)
        _timer->cancel();
}

void InvoiceAppearanceController::onData()
{
    ProviderContainer *c = container();
    // Once loaded, later provider changes are ignored, so a reload, such as the one after a save,
    // cannot overwrite edits in progress.
    if (_loaded || !c)
        return;
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    const AsyncValue<std::optional<InvoiceSettings>> settings = c->read(invoiceSettingsProvider);
    const std::optional<RegionConfig> *config = region.valueOrNull();
    if (region.isLoading() || !config || !*config || settings.isLoading())
        return;
    // Without the stored style the screen would start from the defaults, and one change and
    // Save would write them over the stored colours and logo layout.
    if (settings.hasError() && !settings.hasValue()) {
        FailedLoad shown(QStringLiteral("Your invoice appearance couldn't be loaded, so it can't be changed yet: "),
                         *settings.error());
        // Both listeners can bring the same failure here again; only a different one is announced.
        if (!(shown == _loadFailure)) {
            _loadFailure = std::move(shown);
            emit styleChanged();
        }
        return;
    }
    _loadFailure = FailedLoad();
    // A successful read that found no settings is not a failure: editing then starts from the
    // defaults.
    const InvoiceSettings stored = settings.valueOrNull() && *settings.valueOrNull() ? **settings.valueOrNull()
                                                                                      : InvoiceSettings{};
    _style = stored.style;
    _template = stored.defaultTemplate();
    // Must be set before renderNow below, which does nothing while this is false.
    _loaded = true;
    emit styleChanged();
    if (!stored.logoFileId.isEmpty())
        runDetached(downloadLogo(stored.logoFileId));
    renderNow();
}

void InvoiceAppearanceController::retryLoad()
{
    ProviderContainer *c = container();
    if (_loaded || !_loadFailure.present() || !c)
        return;
    // Cleared before the re-read, so the same failure coming back differs from what is held and is
    // announced again. It also makes a second retry do nothing until a new failure arrives.
    _loadFailure = FailedLoad();
    emit styleChanged();
    c->invalidate(invoiceSettingsProvider);
}

QCoro::Task<> InvoiceAppearanceController::downloadLogo(QString fileId)
{
    QPointer<InvoiceAppearanceController> self(this);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    QByteArray bytes;
    try {
        bytes = co_await drive->downloadFileBytes(std::move(fileId));
    } catch (...) {
        co_return; // the preview stays without a logo
    }
    if (!self)
        co_return;
    // The first preview may already have been drawn without the logo, so its arrival calls for
    // another render.
    self->_logo = bytes;
    self->renderNow();
}

QColor InvoiceAppearanceController::accent() const
{
    return _style.accentOverride.value_or(AppTheme::resolveAppAccentColor());
}

QString InvoiceAppearanceController::logoSizeText() const
{
    return QStringLiteral("Size \u2014 ") + QString::number(int(std::lround(_style.logoScale * 100))) + QLatin1Char('%');
}

// Picking an accent sets the override, so accentMatchesApp turns false. An invalid colour or an
// unknown name changes nothing and emits nothing.
void InvoiceAppearanceController::setColor(const QString &which, const QColor &color)
{
    if (!color.isValid())
        return;
    if (which == QLatin1String("background"))
        _style.background = color;
    else if (which == QLatin1String("heading"))
        _style.heading = color;
    else if (which == QLatin1String("bodyText"))
        _style.bodyText = color;
    else if (which == QLatin1String("tableLine"))
        _style.tableLine = color;
    else if (which == QLatin1String("accent"))
        _style.accentOverride = color;
    else
        return;
    emit styleChanged();
    schedulePreview();
}

void InvoiceAppearanceController::setAccentMatchesApp(bool on)
{
    // Switching off pins the app's present accent as the invoice's own: the colour stays the same
    // now but no longer follows the app.
    if (on)
        _style.accentOverride.reset();
    else
        _style.accentOverride = AppTheme::resolveAppAccentColor();
    emit styleChanged();
    renderNow();
}

void InvoiceAppearanceController::setLogoScale(double scale)
{
    // The slider's steps of 0.1 from 0.5 to 2.0.
    const double stepped = std::clamp(std::round(scale * 10) / 10, InvoiceStyle::smallestLogoScaleTenths / 10.0,
                                      InvoiceStyle::largestLogoScaleTenths / 10.0);
    // Slider movement within one step ends here: 1.26 and 1.31 both round to 1.3, so the second
    // causes no signal or render.
    if (stepped == _style.logoScale)
        return;
    _style.logoScale = stepped;
    emit styleChanged();
    schedulePreview();
}

void InvoiceAppearanceController::setLogoPosition(const QString &position)
{
    _style.logoPosition = invoiceLogoPositionFromName(position);
    emit styleChanged();
    renderNow();
}

void InvoiceAppearanceController::setPreviewTemplate(const QString &name)
{
    _template = invoiceTemplateFromName(name);
    emit styleChanged();
    renderNow();
}

void InvoiceAppearanceController::resetToDefaults()
{
    // Only the edited style is reset; the stored one stays until save, and the preview template is
    // kept.
    _style = InvoiceStyle{};
    emit styleChanged();
    renderNow();
}

void InvoiceAppearanceController::schedulePreview()
{
    // Each change restarts the wait: changes at 0, 100 and 300 ms give one render, at 700 ms.
    if (_timer)
        _timer->cancel();
    QPointer<InvoiceAppearanceController> self(this);
    _timer = container()->clock().schedule(previewQuiet, [self] {
        if (self)
            self->renderNow();
    });
}

void InvoiceAppearanceController::renderNow()
{
    if (!_loaded)
        return;
    // This render already uses the latest style, so a pending delayed one would only repeat it.
    if (_timer)
        _timer->cancel();
    _previewImage.clear();
    emit previewChanged();
    // The new number makes every render still running stale.
    runDetached(render(++_generation));
}

QCoro::Task<> InvoiceAppearanceController::render(int generation)
{
    QPointer<InvoiceAppearanceController> self(this);
    ProviderContainer *c = container();
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    const AsyncValue<std::optional<InvoiceSettings>> settings = c->read(invoiceSettingsProvider);
    std::optional<RegionConfig> config;
    if (const std::optional<RegionConfig> *value = region.valueOrNull())
        config = *value;
    InvoiceSettings stored;
    if (settings.valueOrNull() && *settings.valueOrNull())
        stored = **settings.valueOrNull();
    // The sample takes its other details from the stored settings; the unsaved style, logo and
    // template are then laid over it. All are copied in before the first wait, so later edits
    // cannot mix into this render.
    InvoicePdfRequest request = appearanceSampleRequest(config, stored, c->clock().now());
    request.applyStyle(_style, AppTheme::resolveAppAccentColor());
    request.logoBytes = _logo;
    request.templateKind = _template;
    std::shared_ptr<InvoicePdfService> pdf = c->read(invoicePdfServiceProvider);
    QString image;
    QByteArray bytes;
    try {
        bytes = co_await pdf->build(std::move(request));
        QByteArray rendered = bytes;
        const std::optional<DecodedImage> page = co_await renderFirstPdfPage(std::move(rendered));
        if (page)
            image = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(page->displayBytes.toBase64());
    } catch (...) {
        // The preview area keeps its progress indicator.
    }
    // If render 3 finishes after render 4 has started, its result is dropped here, whatever order
    // they end in.
    if (!self || generation != self->_generation)
        co_return;
    // When the build works but the page image does not, the PDF is still kept and the image stays
    // empty; such a render counts as finished too.
    self->_lastPdf = bytes;
    self->_previewImage = image;
    ++self->_rendersFinished;
    emit self->previewChanged();
}

void InvoiceAppearanceController::save()
{
    // Before loading, the style is only the built-in default and must not be written. A second
    // call during a save is ignored.
    if (_saving || !_loaded)
        return;
    runDetached(saveFlow());
}

QCoro::Task<> InvoiceAppearanceController::saveFlow()
{
    QPointer<InvoiceAppearanceController> self(this);
    ProviderContainer *c = container();
    const AsyncValue<std::optional<AppWorkspace>> ws = c->read(workspaceProvider);
    if (!ws.valueOrNull() || !*ws.valueOrNull())
        co_return;
    const AppWorkspace workspace = **ws.valueOrNull();
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    MessagePresenter *messages = &this->messages();
    _saving = true;
    emit savingChanged();
    // Copied before the first wait: a change made while the save runs is not part of it.
    const InvoiceStyle style = _style;
    std::optional<ErrorInfo> failure;
    try {
        // Read just before writing, so only the style changes whatever was saved meanwhile.
        QString cashbook = workspace.spreadsheetId;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        const std::optional<InvoiceSettings> current =
            co_await drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
        // With nothing stored yet, default settings are written carrying this style.
        InvoiceSettings updated = current.value_or(InvoiceSettings{});
        updated.style = style;
        QString target = workspace.referenceListsSpreadsheetId;
        std::optional<QString> olderPlace = workspace.spreadsheetId;
        co_await drive->writeInvoiceSettings(std::move(target), std::move(updated), std::move(olderPlace));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    if (failure) {
        QString title = QStringLiteral("Save failed");
        QString prefix = QStringLiteral("Could not save: ");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Save appearance");
        // The flow waits here, so saving stays true until the dialog call completes.
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
    } else {
        // Makes readers of the settings fetch what was just written.
        c->invalidate(invoiceSettingsProvider);
        messages->showAppSnackBar(QStringLiteral("Done \u2014 appearance saved."));
    }
    // Checked again because the screen may have closed during the failure dialog.
    if (!self)
        co_return;
    _saving = false;
    emit savingChanged();
}

} // namespace pq
