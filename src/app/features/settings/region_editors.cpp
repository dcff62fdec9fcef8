#include "features/settings/region_editors.h"

#include "core/number_text.h"
#include "core/receipt_row_mapper.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/google/drive_file_properties.h"
#include "services/google/drive_service.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

namespace pq {

namespace {

QCoro::Task<> writeChanges(std::shared_ptr<DriveService> drive, QString fileId, RegionConfigChanges changes)
{
    co_await drive->writeRegionConfigChanges(std::move(fileId), std::move(changes));
}

// A year tab reads its tax column when it is headed with the stored tax name or the one that
// name replaced. A rename keeps that true after each of its writes, so whichever fails nothing
// is lost and saving again finishes it: first the tabs an earlier rename left behind get the
// stored name, then the new name is stored with the one it replaces, then the tabs get it.
QCoro::Task<> writeTaxChanges(std::shared_ptr<DriveService> drive, std::shared_ptr<ReceiptsRepository> repository,
                              AppWorkspace workspace, RegionConfigChanges changes)
{
    QString cashbook = workspace.spreadsheetId;
    std::optional<QString> referenceLists = workspace.referenceListsSpreadsheetId;
    const std::optional<RegionConfig> stored = co_await drive->findRegionConfig(cashbook, std::move(referenceLists));
    const QString before = stored ? stored->taxName : QString();
    // A name the editor left as it was is not written: the stored one stands.
    const QString name = changes.taxName.value_or(before);
    const bool renamed = !before.isEmpty() && before != name;
    // A workspace whose tax never changed has no tab headed otherwise: it writes what it always did.
    const bool tabsToHead = renamed || (stored && !stored->replacedTaxName.isEmpty());
    if (tabsToHead && !before.isEmpty()) {
        QString current = before;
        co_await repository->renameTaxColumns(std::move(current), workspace.referenceListsSpreadsheetId, cashbook);
    }
    if (renamed)
        changes.replacedTaxName = before;
    QString fileId = workspace.referenceListsSpreadsheetId;
    co_await drive->writeRegionConfigChanges(std::move(fileId), std::move(changes));
    if (tabsToHead) {
        QString next = name;
        co_await repository->renameTaxColumns(std::move(next), workspace.referenceListsSpreadsheetId, cashbook);
    }
}

} // namespace

// ------------------------------------------------------------------------------------------
// Common

RegionEditorController::RegionEditorController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent)
{
}

void RegionEditorController::watchRegion()
{
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &state) {
        _config = state.hasValue() ? *state.value() : std::nullopt;
        if (_rereadAfterFailure && !state.isLoading() && _config) {
            _rereadAfterFailure = false;
            _base = *_config;
        }
        readinessChanged();
    });
}

void RegionEditorController::readinessChanged()
{
    const bool loaded = _config.has_value() && ready();
    if (loaded != _configLoaded) {
        _configLoaded = loaded;
        emit configLoadedChanged();
    }
    // Filled once: a reload (after this editor's own save, say) never overwrites typing.
    if (loaded && !_filled) {
        _filled = true;
        _base = *_config;
        fill(*_config);
    }
}

bool RegionEditorController::saveChanges(RegionConfigChanges changes, QString successMessage)
{
    ProviderContainer *scope = container();
    if (!scope || busy())
        return false;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    const AsyncValue<std::optional<RegionConfig>> config = scope->read(regionConfigProvider);
    if (!workspace.hasValue() || !*workspace.value() || !config.hasValue() || !*config.value())
        return false;
    Save request;
    request.work = changesWork(*scope, **workspace.value(), changes);
    request.invalidate = [](ProviderContainer &c) { c.invalidate(regionConfigProvider); };
    // A save that failed may have stored part of its change: every screen reads what is stored,
    // and this editor's next save is judged against it.
    request.invalidateAfterFailure = true;
    request.successMessage = std::move(successMessage);
    request.onSuccess = [this, changes] {
        _base = _base.copyWith(changes);
        saveEnded(true);
    };
    request.onFailure = [this](const ErrorInfo &) {
        _rereadAfterFailure = true;
        saveEnded(false);
    };
    return save(std::move(request));
}

RegionEditorController::ActionWork<void> RegionEditorController::changesWork(ProviderContainer &scope,
                                                                            const AppWorkspace &workspace,
                                                                            RegionConfigChanges changes) const
{
    std::shared_ptr<DriveService> drive = scope.read(driveServiceProvider);
    const QString fileId = workspace.referenceListsSpreadsheetId;
    return [drive, fileId, changes] { return writeChanges(drive, fileId, changes); };
}

// ------------------------------------------------------------------------------------------
// Business name

BusinessNameSettingsController::BusinessNameSettingsController(const ScreenContext &context, QObject *parent)
    : RegionEditorController(context, parent)
{
    connect(this, &ScreenController::busyChanged, this, &BusinessNameSettingsController::canSaveChanged);
    connect(this, &RegionEditorController::configLoadedChanged, this,
            &BusinessNameSettingsController::canSaveChanged);
    watchRegion();
}

void BusinessNameSettingsController::fill(const RegionConfig &config)
{
    setName(config.businessName);
}

void BusinessNameSettingsController::setName(const QString &name)
{
    if (_name == name)
        return;
    _name = name;
    emit nameChanged();
    emit canSaveChanged();
}

QString BusinessNameSettingsController::nameError() const
{
    const QString stored = _name.trimmed();
    return stored.isEmpty() ? QStringLiteral("Required") : storedTextLengthError(DriveKeys::businessName, stored);
}

bool BusinessNameSettingsController::canSave() const
{
    return !busy() && configLoaded() && nameError().isEmpty();
}

void BusinessNameSettingsController::handleSave()
{
    const QString trimmed = _name.trimmed();
    if (!nameError().isEmpty())
        return;
    RegionConfigChanges changes;
    changes.businessName = trimmed;
    saveChanges(std::move(changes), QStringLiteral("Business name updated."));
}

// ------------------------------------------------------------------------------------------
// Currency

CurrencySettingsController::CurrencySettingsController(const ScreenContext &context, QObject *parent)
    : RegionEditorController(context, parent)
{
    connect(this, &ScreenController::busyChanged, this, &CurrencySettingsController::canSaveChanged);
    connect(this, &RegionEditorController::configLoadedChanged, this, &CurrencySettingsController::canSaveChanged);
    _matches = search(QString());
    watchRegion();
}

QList<Currency> CurrencySettingsController::search(const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return currencies();
    QList<Currency> found;
    for (const Currency &currency : currencies()) {
        if (currency.name.toLower().contains(q) || currency.code.toLower().contains(q)
            || currency.symbol.toLower().contains(q))
            found.append(currency);
    }
    return found;
}

void CurrencySettingsController::fill(const RegionConfig &config)
{
    _selected = bySymbol(config.currencySymbol);
    emit selectionChanged();
    emit canSaveChanged();
    setQuery(_selected->label());
}

void CurrencySettingsController::setQuery(const QString &query)
{
    if (_query == query)
        return;
    _query = query;
    _matches = search(query);
    emit queryChanged();
}

QVariantList CurrencySettingsController::matches() const
{
    QVariantList rows;
    for (const Currency &c : _matches)
        rows.append(QVariantMap{{QStringLiteral("name"), c.name},
                                {QStringLiteral("symbol"), c.symbol},
                                {QStringLiteral("code"), c.code}});
    return rows;
}

void CurrencySettingsController::choose(int index)
{
    if (index < 0 || index >= _matches.size())
        return;
    _selected = _matches.at(index);
    emit selectionChanged();
    emit canSaveChanged();
    setQuery(_selected->label());
}

void CurrencySettingsController::handleSave()
{
    if (!_selected)
        return;
    RegionConfigChanges changes;
    // The last chosen row, not the typed text.
    changes.currencySymbol = _selected->symbol;
    saveChanges(std::move(changes), QString::fromUtf8("Done \u2014 now billing in ") + _selected->name
                                        + QLatin1Char('.'));
}

// ------------------------------------------------------------------------------------------
// Tax

const QString TaxSettingsController::none = QStringLiteral("None");
const QString TaxSettingsController::custom = QStringLiteral("Custom...");
const QString TaxSettingsController::rateRangeMessage = QStringLiteral("Enter a rate from 0 to 100");
const QString TaxSettingsController::saveAgainText =
    QStringLiteral("Not all of this change was saved. Save again to finish it.");

TaxSettingsController::TaxSettingsController(const ScreenContext &context, QObject *parent)
    : RegionEditorController(context, parent)
{
    connect(this, &ScreenController::busyChanged, this, &TaxSettingsController::canSaveChanged);
    connect(this, &RegionEditorController::configLoadedChanged, this, &TaxSettingsController::canSaveChanged);
    connect(this, &TaxSettingsController::taxChanged, this, &TaxSettingsController::canSaveChanged);
    // The tax heads a column of its own beside the categories' columns.
    listen(categoryListProvider, [this](const AsyncValue<QStringList> &state) {
        if (state.hasValue() && *state.value() != _categories) {
            _categories = *state.value();
            emit taxChanged();
        }
        if (!_categoriesSettled && (state.hasValue() || state.hasError())) {
            _categoriesSettled = true;
            readinessChanged();
        }
    });
    watchRegion();
}

TaxSettingsController::ActionWork<void> TaxSettingsController::changesWork(ProviderContainer &scope,
                                                                          const AppWorkspace &workspace,
                                                                          RegionConfigChanges changes) const
{
    std::shared_ptr<DriveService> drive = scope.read(driveServiceProvider);
    std::shared_ptr<ReceiptsRepository> repository = scope.read(receiptsRepositoryProvider);
    return [drive, repository, workspace, changes] { return writeTaxChanges(drive, repository, workspace, changes); };
}

QStringList TaxSettingsController::presets()
{
    return {none,
            QStringLiteral("GST"),
            QStringLiteral("VAT"),
            QStringLiteral("Sales Tax"),
            QStringLiteral("HST"),
            QStringLiteral("Consumption Tax"),
            custom};
}

QString TaxSettingsController::rateFieldText(double rate)
{
    return rate == 0 ? QString() : decimalFieldText(rate);
}

QString TaxSettingsController::choiceFor(const QString &taxName)
{
    if (taxName.isEmpty())
        return none;
    const QStringList named = presets().mid(1, 5);
    return named.contains(taxName) ? taxName : custom;
}

void TaxSettingsController::fill(const RegionConfig &config)
{
    _taxName = config.taxName;
    _rate = rateFieldText(config.defaultTaxRatePercent);
    _inclusive = config.taxInclusive;
    _choice = choiceFor(config.taxName);
    emit taxChanged();
}

void TaxSettingsController::choose(const QString &choice)
{
    if (!presets().contains(choice))
        return;
    _choice = choice;
    if (choice == none)
        _taxName.clear();
    else if (choice != custom)
        _taxName = choice;
    // Custom keeps the name there is, ready to be edited.
    emit taxChanged();
}

void TaxSettingsController::setTaxName(const QString &name)
{
    if (_taxName == name)
        return;
    _taxName = name;
    emit taxChanged();
}

QString TaxSettingsController::taxNameError() const
{
    const QString name = _taxName.trimmed();
    const QString refusal = ReceiptRowMapper::taxNameRefusal(name, _categories);
    return refusal.isEmpty() ? storedTextLengthError(DriveKeys::taxName, name) : refusal;
}

QString TaxSettingsController::title() const
{
    const QString trimmed = _taxName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Tax") : trimmed;
}

void TaxSettingsController::setInclusive(bool inclusive)
{
    if (_inclusive == inclusive)
        return;
    _inclusive = inclusive;
    emit taxChanged();
}

QString TaxSettingsController::inclusiveTitle() const
{
    return QStringLiteral("Inclusive of ") + _taxName.trimmed();
}

QString TaxSettingsController::inclusiveSubtitle() const
{
    const QString name = _taxName.trimmed();
    return QStringLiteral("On: the amounts you enter already include ") + name + QStringLiteral(". Off: ") + name
           + QStringLiteral(" gets added on top.");
}

QString TaxSettingsController::rateLabel() const
{
    return QStringLiteral("Default ") + _taxName.trimmed() + QStringLiteral(" rate (%)");
}

void TaxSettingsController::setRate(const QString &rate)
{
    if (_rate == rate)
        return;
    _rate = rate;
    _rateError.clear();
    emit taxChanged();
}

void TaxSettingsController::handleSaveTax()
{
    if (busy() || !taxNameError().isEmpty())
        return;
    const QString name = _taxName.trimmed();
    // Only what was changed here: another device may have stored a new name or rate since this
    // editor was filled, and writing back what it shows would undo that.
    const RegionConfig &stored = base();
    RegionConfigChanges changes;
    if (name != stored.taxName)
        changes.taxName = name;
    // Hidden without a name: the switch and the rate keep what they hold in storage.
    if (!name.isEmpty()) {
        double rate = 0;
        if (!_rate.trimmed().isEmpty()) {
            const std::optional<double> parsed = parseDecimalInput(_rate);
            if (!parsed || *parsed > 100) {
                _rateError = rateRangeMessage;
                emit taxChanged();
                return;
            }
            rate = *parsed;
        }
        if (_inclusive != stored.taxInclusive)
            changes.taxInclusive = _inclusive;
        if (rate != stored.defaultTaxRatePercent)
            changes.defaultTaxRatePercent = rate;
    }
    saveChanges(std::move(changes), name.isEmpty() ? QString::fromUtf8("Done \u2014 tax tracking is now off.")
                                                   : QStringLiteral("Done \u2014 tax settings saved."));
}

void TaxSettingsController::saveEnded(bool succeeded)
{
    const QString note = succeeded ? QString() : saveAgainText;
    if (note == _saveAgainNote)
        return;
    _saveAgainNote = note;
    emit saveAgainNoteChanged();
}

} // namespace pq
