/*
 * Holds the editable copy of the invoicing details and moves it between the stored settings, the
 * page checks, the sample PDFs and Drive. Both the region and the settings must have arrived
 * before the fields are filled, once; later provider values only feed the checks and the merge at
 * Save. Edits change the field map, whose signals rerun the length check at once and the page-fit
 * check on the next event loop pass. Save validates synchronously, then a coroutine reads the
 * stored copy again, merges the edits into it and writes it. The logo is uploaded and removed by
 * flows of its own that change nothing but the logo id. After an await, a flow looks at a QPointer
 * before touching the screen's members again.
 */
#include "features/invoices/invoice_settings_screen_controller.h"

#include "core/invoice_arithmetic.h"
#include "features/invoices/invoice_appearance_samples.h"
#include "features/invoices/invoice_details_page_fit.h"
#include "features/invoices/invoices_routes.h"
#include "platform/router/router.h"
#include "services/google/drive_file_properties.h"
#include "services/invoices/invoice_pdf_service.h"
#include "services/invoices/invoices_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/app_theme.h"
#include "ui/message_presenter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <QCoro/QCoroFuture>

namespace pq {

// Tests the name as it ends up in the finished link, not as typed: a link for amount 0 is built,
// the base address is cut off its front and the amount off its end, and what is left must be 1 to
// 20 ASCII letters or digits.
bool isAcceptablePaymentLinkUser(const QString &userName)
{
    // Blank is acceptable because the payment link is optional.
    if (userName.trimmed().isEmpty())
        return true;
    const QString base = paymentLinkBase();
    const std::optional<QString> link = buildPaypalMeLink(userName, 0, base);
    if (!link)
        return false;
    // The name is the link's segment between the service's address and the amount.
    QString rest = link->mid(QUrl(base).toString(QUrl::FullyEncoded).size());
    // Relies on the link for amount 0 ending in "/0.00", five characters; if buildPaypalMeLink
    // wrote the amount another way, part of it would be judged as the name.
    rest.chop(QStringLiteral("/0.00").size());
    // The segment is percent-encoded in the link, so it is decoded first and the pattern sees the
    // characters themselves: "%20" is judged as a space and refused.
    const QString name = QUrl::fromPercentEncoding(rest.toUtf8());
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
    return allowed.match(name).hasMatch();
}

// An optional sign and decimal digits; anything else is not a number.
static bool settingsIntegerText(const QString &text)
{
    // Kept apart from the conversion so that Save can tell "not a number" from "a number too big
    // for an int": "99999999999" matches here although toInt fails on it.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

// Gives nothing both for text that is not an integer and for one outside int's range. Callers that
// build settings then fall back to the stored value; save() uses settingsIntegerText to tell the
// two cases apart.
static std::optional<int> settingsIntegerField(const QString &text)
{
    if (!settingsIntegerText(text))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The fields typed into the stored invoicing details' texts.
static const QList<std::pair<QString, QString InvoiceSettings::*>> &storedTextFields()
{
    // Pairs a field's key with the member it is stored in, for the length check, the page check
    // and the merge. The keys "paymentDetails" and "paymentLinkUser" differ from their members'
    // names. The label, the counters, the payment terms and the template are handled separately. A
    // text added here also needs its line in onData() and settingsFromFields(), which name the
    // fields by hand.
    static const QList<std::pair<QString, QString InvoiceSettings::*>> fields = {
        {QStringLiteral("businessName"), &InvoiceSettings::businessName},
        {QStringLiteral("addressLine1"), &InvoiceSettings::addressLine1},
        {QStringLiteral("addressLine2"), &InvoiceSettings::addressLine2},
        {QStringLiteral("city"), &InvoiceSettings::city},
        {QStringLiteral("state"), &InvoiceSettings::state},
        {QStringLiteral("postcode"), &InvoiceSettings::postcode},
        {QStringLiteral("email"), &InvoiceSettings::email},
        {QStringLiteral("businessNumber"), &InvoiceSettings::businessNumber},
        {QStringLiteral("invoiceHeading"), &InvoiceSettings::invoiceHeading},
        {QStringLiteral("quoteHeading"), &InvoiceSettings::quoteHeading},
        {QStringLiteral("receiptHeading"), &InvoiceSettings::receiptHeading},
        {QStringLiteral("defaultNotes"), &InvoiceSettings::defaultNotes},
        {QStringLiteral("paymentDetails"), &InvoiceSettings::paymentInstructions},
        {QStringLiteral("paymentLinkUser"), &InvoiceSettings::paypalMeUsername},
    };
    return fields;
}

InvoiceSettingsScreenController::InvoiceSettingsScreenController(const ScreenContext &context,
                                                                 PreviewOpener openPreview, QObject *parent)
    : ScreenController(context, parent), _openPreview(std::move(openPreview))
{
    // The fields need both values and either may arrive last, so both listeners lead to the same
    // method, which returns until the pair is there.
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { onData(); });
    listen(invoiceSettingsProvider, [this](const AsyncValue<std::optional<InvoiceSettings>> &) { onData(); });
    // Whatever the documents draw from: the fields, the template, the logo, the stored style, the region.
    connect(this, &InvoiceSettingsScreenController::fieldsChanged, this, &InvoiceSettingsScreenController::schedulePageFitCheck);
    connect(this, &InvoiceSettingsScreenController::logoChanged, this, &InvoiceSettingsScreenController::schedulePageFitCheck);
    // Needed beside the signals above: once the fields are filled, onData() returns at once and
    // emits nothing, so a style or region stored later would otherwise not be checked against the
    // page.
    listen(invoiceSettingsProvider, [this](const AsyncValue<std::optional<InvoiceSettings>> &) { schedulePageFitCheck(); });
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { schedulePageFitCheck(); });
}

QStringList InvoiceSettingsScreenController::numberOptions()
{
    // The order matters: onData() takes entries 1 to 4 as the fixed labels, so "None" has to stay
    // first and "Custom..." last.
    return {QStringLiteral("None"),       QStringLiteral("ABN"),
            QStringLiteral("VAT number"), QStringLiteral("GST number"),
            QStringLiteral("Business number"), QStringLiteral("Custom...")};
}

// onData() can report the same failure repeatedly as its providers change; an equal one is dropped
// here so that the screen is not told again.
void InvoiceSettingsScreenController::setLoadFailure(const ErrorInfo &failure)
{
    FailedLoad shown(QStringLiteral("Your invoicing details couldn't be loaded, so they can't be changed yet: "), failure);
    if (shown == _loadFailure)
        return;
    _loadFailure = std::move(shown);
    emit fieldsChanged();
}

// Fills the fields once. After that _filled turns later provider values away, so a refresh does
// not overwrite what is being typed; keepUnedited() brings newer stored values in at Save instead.
void InvoiceSettingsScreenController::onData()
{
    ProviderContainer *c = container();
    if (_filled || !c)
        return;
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    const AsyncValue<std::optional<InvoiceSettings>> settings = c->read(invoiceSettingsProvider);
    const std::optional<RegionConfig> *config = region.valueOrNull();
    if (region.isLoading() || settings.isLoading())
        return;
    // An error that still comes with an earlier value is no obstacle; only one without a value
    // stops the fill.
    if (region.hasError() && !region.hasValue()) {
        setLoadFailure(*region.error());
        return;
    }
    // Without a region config there is no label to fill in, so the screen stays unfilled until a
    // later value calls this again.
    if (!config || !*config)
        return;
    // Without the stored values the fields would hold the defaults, and Save would write them
    // over the stored address, payment details and counters. Only stored text that cannot be
    // decoded is filled from the defaults: Save is the way to replace it.
    if (settings.hasError() && !settings.hasValue()) {
        const ErrorInfo &failure = *settings.error();
        if (!failure.as<InvoiceSettingsUnreadable>()) {
            setLoadFailure(failure);
            return;
        }
        // From here the fill goes on with default settings, since there is no stored value to
        // show. The error is marked as not coming from a sample, so the next edit does not clear
        // it.
        _storedUnreadable = true;
        _sampleFailed = false;
        setError(ErrorDetail::from(failure));
    }
    _loadFailure = FailedLoad();
    // Defaults also stand in when loading succeeded but nothing has been stored yet.
    const InvoiceSettings s = settings.valueOrNull() && *settings.valueOrNull() ? **settings.valueOrNull()
                                                                                 : InvoiceSettings{};
    const QString label = (*config)->businessNumberLabel;
    _fields = QVariantMap{
        {QStringLiteral("businessName"), s.businessName},
        {QStringLiteral("addressLine1"), s.addressLine1},
        {QStringLiteral("addressLine2"), s.addressLine2},
        {QStringLiteral("city"), s.city},
        {QStringLiteral("state"), s.state},
        {QStringLiteral("postcode"), s.postcode},
        {QStringLiteral("email"), s.email},
        {QStringLiteral("customLabel"), label},
        {QStringLiteral("businessNumber"), s.businessNumber},
        {QStringLiteral("invoiceHeading"), s.invoiceHeading},
        {QStringLiteral("quoteHeading"), s.quoteHeading},
        {QStringLiteral("receiptHeading"), s.receiptHeading},
        {QStringLiteral("defaultNotes"), s.defaultNotes},
        {QStringLiteral("nextInvoiceNumber"), QString::number(s.nextInvoiceNumber)},
        {QStringLiteral("nextQuoteNumber"), QString::number(s.nextQuoteNumber)},
        {QStringLiteral("paymentTerms"), QString::number(s.defaultPaymentTermDays)},
        {QStringLiteral("paymentDetails"), s.paymentInstructions},
        {QStringLiteral("paymentLinkUser"), s.paypalMeUsername},
    };
    // The stored label decides the choice shown: empty gives "None", "ABN" gives "ABN", and a
    // label outside the four fixed ones, say "Company no.", gives "Custom..." with the text kept
    // in customLabel.
    if (label.isEmpty())
        _numberOption = QStringLiteral("None");
    else if (numberOptions().mid(1, 4).contains(label))
        _numberOption = label;
    else
        _numberOption = QStringLiteral("Custom...");
    _template = s.defaultTemplate();
    // The baseline edited() compares with. The template is not one of _fields, so its name is
    // added under a key of its own for keepUnedited().
    _filledFields = _fields;
    _filledFields.insert(QStringLiteral("template"), invoiceTemplateName(_template));
    // Set before checkLengths() below, which looks at the shared room only once the fields are
    // filled.
    _filled = true;
    emit fieldsChanged();
    checkLengths(s);
    emit canSaveChanged();
    if (!s.logoFileId.isEmpty()) {
        // Set before the download starts, because loadLogo() compares its own id with this one to
        // see whether its result is still wanted.
        _logoFileId = s.logoFileId;
        _logoState = QStringLiteral("loading");
        emit logoChanged();
        runDetached(loadLogo(s.logoFileId));
    }
}

// Downloads the stored logo for showing and for the samples. The id is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<> InvoiceSettingsScreenController::loadLogo(QString fileId)
{
    QPointer<InvoiceSettingsScreenController> self(this);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    std::optional<QByteArray> bytes;
    // A failed download is not reported as an error of the screen: bytes stays empty and the
    // logo's state becomes "error".
    try {
        bytes = co_await drive->downloadFileBytes(fileId);
    } catch (...) {
    }
    // The logo may have been replaced or removed during the download; the late bytes then belong
    // to another id and are dropped.
    if (!self || self->_logoFileId != fileId)
        co_return;
    self->_logoBytes = bytes;
    self->_logoState = bytes ? QStringLiteral("loaded") : QStringLiteral("error");
    emit self->logoChanged();
}

QString InvoiceSettingsScreenController::logoImage() const
{
    // The picture goes to the screen as a data URL built from the bytes in memory, so a logo just
    // picked shows without another download. No bytes gives an empty string.
    if (!_logoBytes)
        return {};
    return QStringLiteral("data:image;base64,") + QString::fromLatin1(_logoBytes->toBase64());
}

// Works only while a load failure is shown and the fields are unfilled. The failure is cleared
// first; invalidating the providers then makes them load again, and their new values reach
// onData() through the listeners.
void InvoiceSettingsScreenController::retryLoad()
{
    ProviderContainer *c = container();
    if (_filled || !_loadFailure.present() || !c)
        return;
    _loadFailure = FailedLoad();
    emit fieldsChanged();
    c->invalidate(invoiceSettingsProvider);
    c->invalidate(regionConfigProvider);
}

// Names not in _fields are ignored, and so is an unchanged value, which keeps a control that
// writes back what it was given from setting off the checks again.
void InvoiceSettingsScreenController::setField(const QString &name, const QString &value)
{
    if (!_fields.contains(name) || _fields.value(name).toString() == value)
        return;
    _fields.insert(name, value);
    emit fieldsChanged();
    dropSampleFailure();
    // Only the stored texts are remembered as last edited, since checkLengths() uses the name to
    // choose among them. Typing in a counter or the label leaves the earlier name in place.
    if (std::any_of(storedTextFields().cbegin(), storedTextFields().cend(),
                    [&name](const auto &field) { return field.first == name; }))
        _lastEditedText = name;
    // Drops this field's message from a refused Save. checkLengths() announces the change, as it
    // emits fieldErrorsChanged even when its own result is the same.
    _fieldErrors.remove(name);
    checkLengths(storedOrDefaults());
}

QVariantMap InvoiceSettingsScreenController::fieldErrors() const
{
    QVariantMap errors = _fieldErrors;
    // Inserting a map replaces equal keys, so the order sets which message wins at a field: too
    // long to store, then not fitting the page, then what Save refused.
    errors.insert(_pageFitErrors);
    errors.insert(_lengthErrors);
    return errors;
}

// The settings as the provider holds them now, without what has been typed; defaults when there is
// no value. Used as the base that supplies what this screen has no field for.
InvoiceSettings InvoiceSettingsScreenController::storedOrDefaults() const
{
    ProviderContainer *c = container();
    if (!c)
        return {};
    const AsyncValue<std::optional<InvoiceSettings>> stored = c->read(invoiceSettingsProvider);
    return stored.valueOrNull() && *stored.valueOrNull() ? **stored.valueOrNull() : InvoiceSettings{};
}

// Recomputes the length messages from scratch. The base supplies the settings without a field
// here, such as the logo id and the style, because they take room in the same stored text.
void InvoiceSettingsScreenController::checkLengths(const InvoiceSettings &base)
{
    QVariantMap errors;
    // The label is kept with the workspace's region settings, in a file property of its own.
    const QString labelError = storedTextLengthError(DriveKeys::businessNumberLabel, text(QStringLiteral("customLabel")));
    if (!labelError.isEmpty())
        errors.insert(QStringLiteral("customLabel"), labelError);
    // The other texts share the chunks of one JSON text, as many as the file leaves once its
    // other settings have their keys, and leave room for the logo, the appearance and the
    // counters at their largest, which are written later without these texts being looked at:
    // the field being typed in says how much it must lose when that alone makes room, else the
    // longest text that can.
    const InvoiceSettings settings = invoiceSettingsAtTheirLargest(settingsFromFields(base));
    if (_filled && !invoiceSettingsFit(settings, invoiceSettingsChunkRoom())) {
        QList<std::pair<QString, QString InvoiceSettings::*>> order = storedTextFields();
        // The text last edited comes first and the others follow by size, largest first; the
        // stable sort leaves equal sizes in table order. With "city" last edited, 4000 bytes of
        // notes and 900 of payment details, the order is city, notes, payment details. Sizes are
        // in UTF-8 bytes, so "é" counts as two.
        std::stable_sort(order.begin(), order.end(), [&settings, this](const auto &a, const auto &b) {
            if ((a.first == _lastEditedText) != (b.first == _lastEditedText))
                return a.first == _lastEditedText;
            return (settings.*a.second).toUtf8().size() > (settings.*b.second).toUtf8().size();
        });
        QString said;
        for (const auto &[name, member] : order) {
            // The first text whose shortening alone makes room carries the message, and the loop
            // stops there, so one field is marked rather than several.
            const std::optional<int> over = invoiceSettingsCharactersOver(settings, member, invoiceSettingsChunkRoom());
            if (over && *over > 0) {
                errors.insert(name, tooLongToStoreText(*over));
                said = name;
                break;
            }
        }
        // No single text can make enough room. The message then goes to the longest one whatever
        // was edited last, which is why the order is searched again instead of taking its first
        // entry.
        if (said.isEmpty()) {
            const auto longest = std::max_element(order.cbegin(), order.cend(), [&settings](const auto &a, const auto &b) {
                return (settings.*a.second).toUtf8().size() < (settings.*b.second).toUtf8().size();
            });
            errors.insert(longest->first, tooLongTogetherMessage);
        }
    }
    if (errors == _lengthErrors) {
        emit fieldErrorsChanged(); // a refused Save's message may have gone with the edit
        return;
    }
    // canSave() is read before and after the errors are replaced, so that canSaveChanged goes out
    // only when the answer flips.
    const bool couldSave = canSave();
    _lengthErrors = errors;
    emit fieldErrorsChanged();
    if (couldSave != canSave())
        emit canSaveChanged();
}

// Gathers a burst of changes into one check: the first sets the flag and starts a zero timer, the
// rest return. With this object as the timer's context, it does not fire once the screen is
// destroyed.
void InvoiceSettingsScreenController::schedulePageFitCheck()
{
    if (_pageFitCheckPending)
        return;
    _pageFitCheckPending = true;
    // save() may have run the check directly in the meantime and cleared the flag; the timer then
    // has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (_pageFitCheckPending)
            checkPageFit();
    });
}

// Judges whether the typed details can be laid out on the page and marks the field that is
// refused. Before the fill, or without a region, there is nothing to judge and earlier messages
// are cleared.
void InvoiceSettingsScreenController::checkPageFit()
{
    // Cleared first, so that a change arriving later schedules a new check.
    _pageFitCheckPending = false;
    QVariantMap errors;
    ProviderContainer *c = container();
    const AsyncValue<std::optional<RegionConfig>> region =
        c ? c->read(regionConfigProvider) : AsyncValue<std::optional<RegionConfig>>::loading();
    if (_filled && region.valueOrNull() && *region.valueOrNull()) {
        InvoiceDetailsOnPage details;
        details.settings = settingsFromFields(storedOrDefaults());
        details.businessNumberLabel = text(QStringLiteral("customLabel"));
        details.region = **region.valueOrNull();
        // As the editor judges it: the logo once downloaded, a stand-in of the logo box until then.
        if (!_logoFileId.isEmpty())
            details.logoBytes = _logoState == QLatin1String("loaded") && _logoBytes ? *_logoBytes : invoiceLogoStandIn();
        details.templateKind = _template;
        details.issueDate = c->clock().now();
        QList<InvoiceDetailsField> fields;
        for (const auto &field : storedTextFields()) {
            // The payment-link user name is never printed; the business number only with a label.
            if (field.first == QLatin1String("paymentLinkUser")
                || (field.first == QLatin1String("businessNumber") && details.businessNumberLabel.isEmpty()))
                continue;
            QString InvoiceSettings::*member = field.second;
            // The accessor returns a reference, so the text can be read or altered on whichever
            // InvoiceDetailsOnPage it is handed. It captures the member pointer by value because
            // the loop variable ends before the list is used.
            fields.push_back({field.first, [member](InvoiceDetailsOnPage &d) -> QString & { return d.settings.*member; }});
        }
        // The label sits beside the settings in the page details, not inside them, so the loop
        // over the stored texts does not reach it.
        fields.push_back({QStringLiteral("customLabel"), [](InvoiceDetailsOnPage &d) -> QString & { return d.businessNumberLabel; }});
        if (const std::optional<InvoiceDetailsRefusal> refused = invoiceDetailsPageRefusal(details, fields))
            errors.insert(refused->field, refused->message);
    }
    // Nothing is emitted for an unchanged result. A changed one is announced through
    // fieldErrorsChanged, not fieldsChanged, which would schedule this check again.
    if (errors == _pageFitErrors)
        return;
    const bool couldSave = canSave();
    _pageFitErrors = errors;
    emit fieldErrorsChanged();
    if (couldSave != canSave())
        emit canSaveChanged();
}

// Keeps customLabel in step with the choice: "None" empties it and a fixed label is copied in.
// "Custom..." leaves the text alone, so going from "ABN" to it starts with "ABN" to edit.
void InvoiceSettingsScreenController::setNumberOption(const QString &option)
{
    if (!numberOptions().contains(option))
        return;
    _numberOption = option;
    if (option == QLatin1String("None"))
        _fields.insert(QStringLiteral("customLabel"), QString());
    else if (option != QLatin1String("Custom..."))
        _fields.insert(QStringLiteral("customLabel"), option);
    emit fieldsChanged();
    dropSampleFailure();
    checkLengths(storedOrDefaults());
}

void InvoiceSettingsScreenController::setTemplateName(const QString &name)
{
    _template = invoiceTemplateFromName(name);
    // Also schedules the page-fit check through the constructor's connection, since the same texts
    // may fit one template and not another.
    emit fieldsChanged();
    dropSampleFailure();
}

// Clears the shown error only when a sample put it there. Errors from loading, saving or the logo
// flows set _sampleFailed to false and so survive an edit.
void InvoiceSettingsScreenController::dropSampleFailure()
{
    // What a sample failed over may be what was just changed; the next sample says it again if not.
    if (!_sampleFailed)
        return;
    _sampleFailed = false;
    clearError();
}

// Shared by _saving, _logoBusy and _rendering, passed by reference. The logo flows count on the
// logoChanged sent here to announce their new id, bytes and state, so they must set those before
// switching their flag off.
void InvoiceSettingsScreenController::setBusyFlag(bool &flag, bool on)
{
    flag = on;
    emit stateChanged();
    emit canSaveChanged();
    emit logoChanged();
    emit busyChanged();
}

// Compares with the values at the fill or the last successful Save, not with what is stored now.
// The baseline is trimmed first, so a stored "Acme " and a field reading "Acme" count as the same.
bool InvoiceSettingsScreenController::edited(const QString &name) const
{
    return text(name) != _filledFields.value(name).toString().trimmed();
}

// What another device stored since this screen was filled stays, unless it was edited here: the
// fields hold the copy read then, a counter moved by a saved document since included.
InvoiceSettings InvoiceSettingsScreenController::keepUnedited(InvoiceSettings updated,
                                                              const std::optional<InvoiceSettings> &stored) const
{
    // With nothing stored there is nothing to preserve, and the typed settings go through whole.
    if (!stored)
        return updated;
    for (const auto &[name, member] : storedTextFields())
        if (!edited(name))
            updated.*member = (*stored).*member;
    // For example, the screen was filled with 12 and a document saved elsewhere moved the counter
    // to 13: a Save that changed only the city keeps 13, while one where 20 was typed writes 20.
    if (!edited(QStringLiteral("nextInvoiceNumber")))
        updated.nextInvoiceNumber = stored->nextInvoiceNumber;
    if (!edited(QStringLiteral("nextQuoteNumber")))
        updated.nextQuoteNumber = stored->nextQuoteNumber;
    if (!edited(QStringLiteral("paymentTerms")))
        updated.defaultPaymentTermDays = stored->defaultPaymentTermDays;
    // The template has no entry in _fields, so edited() cannot answer for it; its name is compared
    // with the baseline here.
    if (invoiceTemplateName(_template) == _filledFields.value(QStringLiteral("template")).toString())
        updated.templateId = stored->templateId;
    return updated;
}

// Lays the typed values over the base and returns the result; whatever has no field here, the logo
// id and the style among it, passes through unchanged.
InvoiceSettings InvoiceSettingsScreenController::settingsFromFields(InvoiceSettings base) const
{
    base.businessName = text(QStringLiteral("businessName"));
    base.businessNumber = text(QStringLiteral("businessNumber"));
    base.addressLine1 = text(QStringLiteral("addressLine1"));
    base.addressLine2 = text(QStringLiteral("addressLine2"));
    base.city = text(QStringLiteral("city"));
    base.state = text(QStringLiteral("state"));
    base.postcode = text(QStringLiteral("postcode"));
    base.email = text(QStringLiteral("email"));
    base.defaultNotes = text(QStringLiteral("defaultNotes"));
    base.paymentInstructions = text(QStringLiteral("paymentDetails"));
    base.paypalMeUsername = text(QStringLiteral("paymentLinkUser"));
    base.invoiceHeading = text(QStringLiteral("invoiceHeading"));
    base.quoteHeading = text(QStringLiteral("quoteHeading"));
    base.receiptHeading = text(QStringLiteral("receiptHeading"));
    // A number that is empty or cannot be read leaves the base's value, so a half-typed counter
    // does not turn into 0.
    base.nextInvoiceNumber = settingsIntegerField(text(QStringLiteral("nextInvoiceNumber"))).value_or(base.nextInvoiceNumber);
    base.nextQuoteNumber = settingsIntegerField(text(QStringLiteral("nextQuoteNumber"))).value_or(base.nextQuoteNumber);
    base.defaultPaymentTermDays =
        settingsIntegerField(text(QStringLiteral("paymentTerms"))).value_or(base.defaultPaymentTermDays);
    base.templateId = invoiceTemplateName(_template);
    return base;
}

// Checks everything that can be judged without Drive and refuses with saveRefused; only when no
// message is left does the coroutine start. A second Save while one is running is ignored.
void InvoiceSettingsScreenController::save()
{
    if (!_filled || _saving)
        return;
    // A counter below 1 would number documents 0 or negative, one near the integers' end would
    // overflow as documents move it on; a user name the payment service cannot hold would print
    // a dead link on every invoice.
    QVariantMap errors;
    for (const QString &counter : {QStringLiteral("nextInvoiceNumber"), QStringLiteral("nextQuoteNumber")}) {
        const QString typed = text(counter);
        const std::optional<int> value = settingsIntegerField(typed);
        // Digits past the integers' end are refused, not left at the stored value.
        const bool pastTheEnd = !value && settingsIntegerText(typed);
        // With digits past int's range there is no value to compare, so the sign decides: "0" and
        // "-99999999999" are told the counter is too small, "99999999999" that it is too large.
        // Text that is not a number gives no message; settingsFromFields() keeps the stored
        // counter for it.
        if ((value && *value < 1) || (pastTheEnd && typed.startsWith(u'-')))
            errors.insert(counter, counterMessage);
        else if ((value && *value > largestTypedDocumentCounter) || pastTheEnd)
            errors.insert(counter, counterTooLargeMessage);
    }
    if (!isAcceptablePaymentLinkUser(text(QStringLiteral("paymentLinkUser"))))
        errors.insert(QStringLiteral("paymentLinkUser"), paymentLinkUserMessage);
    // The whole map is replaced, so messages of an earlier refused Save go when their fields are
    // now in order.
    if (_fieldErrors != errors) {
        _fieldErrors = errors;
        emit fieldErrorsChanged();
    }
    // A text too long to be stored is said at its field already.
    if (!errors.isEmpty() || !_lengthErrors.isEmpty()) {
        emit saveRefused();
        return;
    }
    // Judged now, not when the check after the last edit comes round.
    checkPageFit();
    if (!_pageFitErrors.isEmpty()) {
        emit saveRefused();
        return;
    }
    runDetached(saveFlow());
}

// Reads what is stored, merges the edits into it, then writes the label and after it the details.
// Failures are collected and shown at the end, where the busy flag is also cleared.
QCoro::Task<> InvoiceSettingsScreenController::saveFlow()
{
    QPointer<InvoiceSettingsScreenController> self(this);
    ProviderContainer *c = container();
    const AsyncValue<std::optional<AppWorkspace>> ws = c->read(workspaceProvider);
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    // Checked before the busy flag goes on, so leaving here has nothing to undo.
    if (!ws.valueOrNull() || !*ws.valueOrNull() || !region.valueOrNull() || !*region.valueOrNull())
        co_return;
    const AppWorkspace workspace = **ws.valueOrNull();
    // Only the label: the rest of the region settings may have changed elsewhere since this
    // copy was read (a tax renamed on another computer, say), and writing them back would undo it.
    RegionConfigChanges labelChange;
    labelChange.businessNumberLabel = text(QStringLiteral("customLabel"));
    // Holding the shared pointer keeps the service alive across the awaits even if the provider
    // lets go of it.
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    MessagePresenter *messages = &this->messages();
    setBusyFlag(_saving, true);
    clearError();
    _sampleFailed = false;
    std::optional<ErrorInfo> failure;
    try {
        // The logo and the style are kept as stored now, not as they were when the screen
        // opened: the logo actions and the appearance screen write them on their own.
        QString cashbook = workspace.spreadsheetId;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        std::optional<InvoiceSettings> current;
        std::optional<QString> unreadable;
        // Only unreadable stored text is caught here, because the user can agree to replace it.
        // Other failures, such as a lost connection, pass to the outer catch and end the save
        // before anything is written.
        try {
            current = co_await drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
        } catch (const InvoiceSettingsUnreadable &) {
            unreadable = errorBannerMessage(ErrorInfo::current());
        }
        if (!self)
            co_return;
        if (unreadable) {
            // Nothing of the stored text can be kept: the user agrees to lose it first.
            QString title = QStringLiteral("Replace the stored invoicing details?");
            QString text = QStringLiteral("The stored invoicing details can't be read (") + *unreadable
                           + QStringLiteral("). Saving replaces all of them with what this screen shows, the next "
                                            "invoice and quote numbers included; the logo and the appearance go "
                                            "back to their defaults.");
            QString cancel = QStringLiteral("Cancel");
            QString replace = QStringLiteral("Replace");
            const bool yes =
                co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(replace));
            if (!self)
                co_return;
            if (!yes) {
                setBusyFlag(_saving, false);
                co_return;
            }
        }
        // What is stored now (a longer logo id, say) may leave the texts no room: nothing is
        // written, and the field says which text to shorten.
        InvoiceSettings updated = keepUnedited(settingsFromFields(current.value_or(InvoiceSettings{})), current);
        // Checked again although save() found no length error, because that answer rested on the
        // provider's copy and this one rests on what was just read.
        if (!invoiceSettingsFit(invoiceSettingsAtTheirLargest(updated), invoiceSettingsChunkRoom())) {
            // Given the fresh copy as its base, so the message counts the room that is really
            // left.
            checkLengths(current.value_or(InvoiceSettings{}));
            setBusyFlag(_saving, false);
            co_return;
        }
        QString regionTarget = workspace.referenceListsSpreadsheetId;
        // An unedited label is taken out of the change, so one set on another device since the
        // fill is not overwritten with the old text.
        if (!edited(QStringLiteral("customLabel")))
            labelChange.businessNumberLabel.reset();
        // Written before the details, so a failure here leaves the stored details as they were.
        co_await drive->writeRegionConfigChanges(std::move(regionTarget), std::move(labelChange));
        if (!self)
            co_return;
        QString target = workspace.referenceListsSpreadsheetId;
        co_await drive->writeInvoiceSettings(std::move(target), std::move(updated));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // Done after failures too, as the label may have been written before the details failed. It
    // comes before the screen check, through the container fetched at the start, so other readers
    // get fresh values even if the screen closed during the last write.
    c->invalidate(regionConfigProvider);
    c->invalidate(invoiceSettingsProvider);
    if (!self)
        co_return;
    if (failure) {
        setError(ErrorDetail::from(*failure));
    } else {
        _storedUnreadable = false;
        // What was just saved becomes the new baseline; otherwise these fields would still count
        // as edited and the next Save would overwrite newer values from elsewhere. After a failure
        // the old baseline stays, so a retry still sees the edits.
        _filledFields = _fields;
        _filledFields.insert(QStringLiteral("template"), invoiceTemplateName(_template));
        emit fieldsChanged();
        messages->showAppSnackBar(QStringLiteral("Done \u2014 invoicing details saved."));
    }
    setBusyFlag(_saving, false);
}

// Only files on this machine are taken, and only one logo flow is started from here while another
// is busy.
void InvoiceSettingsScreenController::pickLogo(const QUrl &file)
{
    if (_logoBusy || !file.isLocalFile())
        return;
    runDetached(pickLogoFlow(file.toLocalFile()));
}

// Prepares the picture, uploads it, then records its id in the stored settings. The order matters:
// a failed upload leaves the recorded logo id untouched.
QCoro::Task<> InvoiceSettingsScreenController::pickLogoFlow(QString path)
{
    QPointer<InvoiceSettingsScreenController> self(this);
    ProviderContainer *c = container();
    const AsyncValue<std::optional<AppWorkspace>> ws = c->read(workspaceProvider);
    if (!ws.valueOrNull() || !*ws.valueOrNull())
        co_return;
    const AppWorkspace workspace = **ws.valueOrNull();
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    setBusyFlag(_logoBusy, true);
    std::optional<ErrorInfo> failure;
    QByteArray bytes;
    QString newId;
    try {
        // Checked and scaled off the GUI thread: a camera photo takes a while to decode.
        QFuture<PreparedInvoiceLogo> reading = QtConcurrent::run([path] { return prepareInvoiceLogo(path); });
        PreparedInvoiceLogo logo = co_await reading;
        // The preparation hands its failure back as a value; rethrowing it here sends it to the
        // same catch as a failed upload or write.
        if (logo.problem)
            std::rethrow_exception(logo.problem);
        bytes = logo.bytes;
        QString mime = logo.mimeType;
        // QUrl::toLocalFile gives forward slashes, so "C:/pics/logo.png" yields "logo.png".
        // Without a slash lastIndexOf gives -1 and the whole path is kept.
        const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // A workspace without a logo subfolder gets the file in its root folder.
        QString folder = workspace.subfolderId(WorkspaceFolders::invoiceLogos).value_or(workspace.rootFolderId);
        QByteArray upload = bytes;
        QString name = QStringLiteral("Invoice Logo - ") + fileName;
        newId = co_await drive->uploadFile(std::move(upload), std::move(name), std::move(mime), std::move(folder));
        QString cashbook = workspace.spreadsheetId;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        // Read afresh rather than taken from the fields, so text typed but not saved is not stored
        // along with the logo. Unreadable settings throw here, which keeps them from being
        // replaced by defaults.
        const std::optional<InvoiceSettings> current =
            co_await drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
        InvoiceSettings updated = current.value_or(InvoiceSettings{});
        updated.logoFileId = newId;
        QString target = workspace.referenceListsSpreadsheetId;
        std::optional<QString> olderPlace = workspace.spreadsheetId;
        co_await drive->writeInvoiceSettings(std::move(target), std::move(updated), std::move(olderPlace));
        c->invalidate(invoiceSettingsProvider);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    if (failure) {
        // The error shown now is the logo's, so a later edit must not clear it as if it came from
        // a sample.
        _sampleFailed = false;
        setError(ErrorDetail::from(*failure));
    } else {
        // Taken over only after the id has been stored. The new id also makes a download still
        // running for the old logo drop its result.
        _logoFileId = newId;
        _logoBytes = bytes;
        _logoState = QStringLiteral("loaded");
        // A sample that failed may have failed over the logo just replaced.
        dropSampleFailure();
    }
    setBusyFlag(_logoBusy, false);
}

void InvoiceSettingsScreenController::removeLogo()
{
    if (_logoBusy || _logoFileId.isEmpty())
        return;
    runDetached(removeLogoFlow());
}

// Asks first, then clears the id in a freshly read copy of the settings, so unsaved typing stays
// out of the write as it does when picking a logo.
QCoro::Task<> InvoiceSettingsScreenController::removeLogoFlow()
{
    QPointer<InvoiceSettingsScreenController> self(this);
    ProviderContainer *c = container();
    MessagePresenter *messages = &this->messages();
    QString title = QStringLiteral("Remove logo?");
    QString text = QStringLiteral("It won't appear on invoices you create from here on \u2014 you can always add a new "
                                  "one later.");
    QString remove = QStringLiteral("Remove");
    const bool yes = co_await messages->confirmDestructive(std::move(title), std::move(text), std::move(remove));
    if (!self || !yes)
        co_return;
    // Read after the question has been answered, so the workspace is the current one and not that
    // of when the dialog opened.
    const AsyncValue<std::optional<AppWorkspace>> ws = c->read(workspaceProvider);
    if (!ws.valueOrNull() || !*ws.valueOrNull())
        co_return;
    const AppWorkspace workspace = **ws.valueOrNull();
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    setBusyFlag(_logoBusy, true);
    std::optional<ErrorInfo> failure;
    try {
        QString cashbook = workspace.spreadsheetId;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        const std::optional<InvoiceSettings> current =
            co_await drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
        InvoiceSettings updated = current.value_or(InvoiceSettings{});
        // Only the reference is cleared; this flow does not ask Drive to delete the picture.
        updated.logoFileId = QString();
        QString target = workspace.referenceListsSpreadsheetId;
        std::optional<QString> olderPlace = workspace.spreadsheetId;
        co_await drive->writeInvoiceSettings(std::move(target), std::move(updated), std::move(olderPlace));
        c->invalidate(invoiceSettingsProvider);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    if (failure) {
        _sampleFailed = false;
        setError(ErrorDetail::from(*failure));
    } else {
        // Reached only after the write succeeded, so a failure leaves the logo showing. The empty
        // id also makes a download still under way discard its bytes.
        _logoFileId.clear();
        _logoBytes.reset();
        _logoState = QStringLiteral("none");
    }
    setBusyFlag(_logoBusy, false);
}

void InvoiceSettingsScreenController::openAppearance()
{
    router().pushRoute(routes::invoiceAppearance);
}

void InvoiceSettingsScreenController::previewInvoice()
{
    // No heading is passed, as the invoice takes its own from the settings handed to the renderer.
    // The quote and the receipt pass theirs as an override of the title.
    if (_filled && !_rendering)
        runDetached(previewFlow(QStringLiteral("invoice"), std::nullopt, false));
}

void InvoiceSettingsScreenController::previewQuote()
{
    if (_filled && !_rendering)
        runDetached(previewFlow(QStringLiteral("quote"), text(QStringLiteral("quoteHeading")), false));
}

void InvoiceSettingsScreenController::previewReceipt()
{
    // The last argument marks the sample as paid in full, which only the receipt asks for.
    if (_filled && !_rendering)
        runDetached(previewFlow(QStringLiteral("receipt"), text(QStringLiteral("receiptHeading")), true));
}

// Builds a sample PDF from what is typed now, saved or not, over the stored settings. The screen's
// members are read before the only await and just the bytes after it, so no QPointer check is
// needed here; the caller makes one.
QCoro::Task<QByteArray> InvoiceSettingsScreenController::renderSample(QString kind, std::optional<QString> heading,
                                                                      bool paidInFull)
{
    ProviderContainer *c = container();
    const AsyncValue<std::optional<RegionConfig>> regionValue = c->read(regionConfigProvider);
    const RegionConfig region = regionValue.valueOrNull() && *regionValue.valueOrNull() ? **regionValue.valueOrNull()
                                                                                        : RegionConfig{};
    const AsyncValue<std::optional<InvoiceSettings>> settingsValue = c->read(invoiceSettingsProvider);
    const InvoiceSettings stored = settingsValue.valueOrNull() && *settingsValue.valueOrNull()
                                       ? **settingsValue.valueOrNull()
                                       : InvoiceSettings{};
    const bool quote = kind == QLatin1String("quote");
    // A typed number that can be read is previewed before it is saved; otherwise the stored one is
    // used. A receipt takes the invoice counter.
    const int counter = quote ? settingsIntegerField(text(QStringLiteral("nextQuoteNumber"))).value_or(stored.nextQuoteNumber)
                              : settingsIntegerField(text(QStringLiteral("nextInvoiceNumber"))).value_or(stored.nextInvoiceNumber);
    InvoicePdfRequest request;
    request.number = proposedDocumentNumber(quote ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice, counter);
    request.showTax = !region.taxName.isEmpty();
    request.pricesIncludeTax = region.taxInclusive;
    request.lineItems = sampleLines(request.showTax, sampleTaxRate(region.defaultTaxRatePercent), region.taxInclusive);
    request.businessNumberLabel = text(QStringLiteral("customLabel"));
    request.currencySymbol = region.currencySymbol;
    request.taxName = region.taxName;
    request.discount = 0;
    // The style comes from the stored settings because this screen has no fields for it.
    request.applyStyle(stored.style, AppTheme::resolveAppAccentColor());
    request.clientName = sampleCustomerName;
    request.clientEmail = sampleCustomerEmail;
    request.clientAddress = sampleCustomerAddress;
    request.issueDate = c->clock().now();
    request.logoBytes = _logoState == QLatin1String("loaded") ? _logoBytes : std::nullopt;
    request.notes = text(QStringLiteral("defaultNotes"));
    const bool receipt = kind == QLatin1String("receipt");
    request.paymentInstructions = receipt ? QString() : text(QStringLiteral("paymentDetails"));
    // The payment link goes on the invoice alone; the line above gives the payment details to the
    // quote as well, and the receipt gets neither.
    request.paypalMeUsername = quote || receipt ? QString() : text(QStringLiteral("paymentLinkUser"));
    request.templateKind = _template;
    InvoiceSettings drawn = stored;
    // An empty business name is replaced for the drawing only; the field and the stored settings
    // stay empty.
    drawn.businessName = text(QStringLiteral("businessName")).isEmpty() ? QStringLiteral("Your Business")
                                                                         : text(QStringLiteral("businessName"));
    drawn.businessNumber = text(QStringLiteral("businessNumber"));
    drawn.addressLine1 = text(QStringLiteral("addressLine1"));
    drawn.addressLine2 = text(QStringLiteral("addressLine2"));
    drawn.city = text(QStringLiteral("city"));
    drawn.state = text(QStringLiteral("state"));
    drawn.postcode = text(QStringLiteral("postcode"));
    drawn.email = text(QStringLiteral("email"));
    drawn.invoiceHeading = text(QStringLiteral("invoiceHeading"));
    request.settings = drawn;
    request.titleOverride = heading;
    request.paidInFull = paidInFull;
    std::shared_ptr<InvoicePdfService> pdf = c->read(invoicePdfServiceProvider);
    QByteArray bytes = co_await pdf->build(std::move(request));
    co_return bytes;
}

// Renders a sample and hands it to the opener. A failure is shown as the screen's error and marked
// as the sample's, so the next edit can clear it.
QCoro::Task<> InvoiceSettingsScreenController::previewFlow(QString kind, std::optional<QString> heading,
                                                           bool paidInFull)
{
    QPointer<InvoiceSettingsScreenController> self(this);
    setBusyFlag(_rendering, true);
    clearError();
    _sampleFailed = false;
    std::optional<ErrorInfo> failure;
    try {
        // The diagnostic text is put together before rendering, so it describes the logo and
        // template at the start even if they change during the await.
        const bool logo = _logoState == QLatin1String("loaded");
        const QString label = kind + QStringLiteral(" appearance preview, template=") + invoiceTemplateName(_template)
                              + QStringLiteral(", logo=") + (logo ? QStringLiteral("true") : QStringLiteral("false"));
        QByteArray bytes = co_await renderSample(kind, heading, paidInFull);
        if (!self)
            co_return;
        if (_openPreview) {
            QString title = QStringLiteral("Preview");
            QString diagnostic = label;
            // The opener is awaited with _rendering still on, so a second preview cannot start
            // until it has completed.
            co_await _openPreview(std::move(bytes), std::move(title), std::move(diagnostic));
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(ErrorDetail::from(*failure));
        // Set after the error itself: this mark is what lets dropSampleFailure() clear the message
        // when something is changed.
        _sampleFailed = true;
    }
    setBusyFlag(_rendering, false);
}

} // namespace pq
