#include "features/settings/name_list_controllers.h"

#include "features/settings/settings_routes.h"
#include "platform/router/router.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

namespace {

QCoro::Task<bool> askToDelete(MessagePresenter *messages, QString title, QString text)
{
    const bool yes = co_await messages->confirmDelete(std::move(title), std::move(text));
    co_return yes;
}

// Each service call as a task of its own, with every argument a named value.
QCoro::Task<> recordUnit(std::shared_ptr<UnitsService> units, QString id, QString name)
{
    co_await units->recordUnitUsage(std::move(id), std::move(name));
}
QCoro::Task<> renameUnit(std::shared_ptr<UnitsService> units, QString id, QString from, QString to)
{
    co_await units->renameUnit(std::move(id), std::move(from), std::move(to));
}
QCoro::Task<> deleteUnit(std::shared_ptr<UnitsService> units, QString id, QString name)
{
    co_await units->deleteUnit(std::move(id), std::move(name));
}
QCoro::Task<> addMerchant(std::shared_ptr<MerchantService> merchants, QString id, QString name)
{
    co_await merchants->addMerchantIfNew(std::move(id), std::move(name));
}
QCoro::Task<> renameMerchant(std::shared_ptr<MerchantService> merchants, QString id, QString from, QString to)
{
    co_await merchants->renameMerchant(std::move(id), std::move(from), std::move(to));
}
QCoro::Task<> deleteMerchant(std::shared_ptr<MerchantService> merchants, QString id, QString name)
{
    co_await merchants->deleteMerchant(std::move(id), std::move(name));
}
QCoro::Task<> addItem(std::shared_ptr<MerchantService> merchants, QString id, QString merchant, QString item)
{
    QStringList items{item};
    co_await merchants->addItemsForMerchant(std::move(id), std::move(merchant), std::move(items));
}
QCoro::Task<> renameItem(std::shared_ptr<MerchantService> merchants, QString id, QString merchant, QString from,
                         QString to)
{
    co_await merchants->renameItemForMerchant(std::move(id), std::move(merchant), std::move(from), std::move(to));
}
QCoro::Task<> removeItem(std::shared_ptr<MerchantService> merchants, QString id, QString merchant, QString item)
{
    co_await merchants->removeItemForMerchant(std::move(id), std::move(merchant), std::move(item));
}

} // namespace

// ------------------------------------------------------------------------------------------
// The common list editor

NameListController::NameListController(const ScreenContext &context, Texts texts, QObject *parent)
    : SettingsEditorController(context, parent), _texts(std::move(texts))
{
}

QString NameListController::quoted(const QString &text)
{
    return QString::fromUtf8("\u201C") + text + QString::fromUtf8("\u201D");
}

void NameListController::showList(const AsyncValue<QStringList> &state)
{
    if (state.hasValue()) {
        _loadState = QStringLiteral("list");
        _names = *state.value();
    } else if (state.hasError() && !state.isLoading()) {
        _loadState = QStringLiteral("error");
        _loadMessage = failureLine(_texts.loadErrorPrefix, *state.error());
        _loadErrorDetail = ErrorDetail::from(*state.error());
    } else {
        _loadState = QStringLiteral("loading");
    }
    emit listChanged();
}

void NameListController::retryLoad()
{
    // What a change reloads is what the list is read from.
    if (ProviderContainer *c = container(); c && _loadState == QLatin1String("error"))
        invalidation()(*c);
}

std::optional<QString> NameListController::referenceListsId() const
{
    ProviderContainer *scope = container();
    if (!scope)
        return std::nullopt;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value() || (*workspace.value())->referenceListsSpreadsheetId.isEmpty())
        return std::nullopt;
    return (*workspace.value())->referenceListsSpreadsheetId;
}

void NameListController::setAddText(const QString &text)
{
    if (_addText == text)
        return;
    _addText = text;
    emit addTextChanged();
}

void NameListController::run(ActionWork<void> work, std::function<void()> onSuccess)
{
    Save request;
    request.work = std::move(work);
    request.invalidate = invalidation();
    request.onSuccess = std::move(onSuccess);
    save(std::move(request));
}

void NameListController::add()
{
    const QString name = _addText.trimmed();
    const std::optional<QString> id = referenceListsId();
    if (name.isEmpty() || !id || busy())
        return;
    run(addWork(*id, name), [this] { setAddText(QString()); });
}

void NameListController::requestRename(const QString &name)
{
    if (busy() || !referenceListsId())
        return;
    _renameTarget = name.isNull() ? QStringLiteral("") : name;
    emit renameChanged();
}

void NameListController::cancelRename()
{
    _renameTarget = QString();
    emit renameChanged();
}

void NameListController::submitRename(const QString &text)
{
    if (!renaming())
        return;
    const QString from = _renameTarget;
    cancelRename();
    const QString to = text.trimmed();
    // The same name exactly (letter case counts) changes nothing; an empty one is passed on,
    // and the service leaves the list as it is.
    if (to == from.trimmed())
        return;
    const std::optional<QString> id = referenceListsId();
    if (!id)
        return;
    run(renameWork(*id, from, to));
}

void NameListController::requestDelete(const QString &name)
{
    if (busy() || !referenceListsId())
        return;
    MessagePresenter *presenter = &messages();
    const QString title = QStringLiteral("Delete ") + quoted(name) + QLatin1Char('?');
    const QString text = deleteText(name);
    ActionWork<bool> ask = [presenter, title, text] { return askToDelete(presenter, title, text); };
    runAction<bool>(std::move(ask), [this, name](bool yes) {
        const std::optional<QString> id = referenceListsId();
        if (yes && id)
            run(deleteWork(*id, name));
    }, ActionOptions::quiet());
}

// ------------------------------------------------------------------------------------------
// Units

UnitsController::UnitsController(const ScreenContext &context, QObject *parent)
    : NameListController(
          context,
          Texts{QStringLiteral("Manage Units"),
                QString::fromUtf8("Add, rename, or remove units \u2014 these show up in the Quantity section's Unit "
                                  "dropdown wherever you enter a receipt. Changes apply immediately and never touch "
                                  "any receipt already saved."),
                QStringLiteral("No units yet."), QStringLiteral("Add a unit"), QStringLiteral("Unit update"),
                QStringLiteral("Could not load units: "), QStringLiteral("Rename unit")},
          parent)
{
    listen(unitListProvider, [this](const AsyncValue<QStringList> &state) { showList(state); });
}

ScreenController::ActionWork<void> UnitsController::addWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<UnitsService> units = container()->read(unitsServiceProvider);
    return [units, spreadsheetId, name] { return recordUnit(units, spreadsheetId, name); };
}

ScreenController::ActionWork<void> UnitsController::renameWork(QString spreadsheetId, QString from, QString to) const
{
    std::shared_ptr<UnitsService> units = container()->read(unitsServiceProvider);
    return [units, spreadsheetId, from, to] { return renameUnit(units, spreadsheetId, from, to); };
}

ScreenController::ActionWork<void> UnitsController::deleteWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<UnitsService> units = container()->read(unitsServiceProvider);
    return [units, spreadsheetId, name] { return deleteUnit(units, spreadsheetId, name); };
}

std::function<void(ProviderContainer &)> UnitsController::invalidation() const
{
    return [](ProviderContainer &c) { c.invalidate(referenceListsSnapshotProvider); };
}

QString UnitsController::deleteText(const QString &name) const
{
    return QStringLiteral("This removes ") + quoted(name)
           + QStringLiteral(" from the Units list. It won't change any receipt already saved with it, and it can be "
                            "added again later just by typing it into a Quantity row.");
}

// ------------------------------------------------------------------------------------------
// Merchants

MerchantListController::MerchantListController(const ScreenContext &context, QObject *parent)
    : NameListController(
          context,
          Texts{QStringLiteral("Manage Merchants"),
                QString::fromUtf8("Add or remove merchants and their saved items \u2014 tap a merchant to manage its "
                                  "items. Changes apply immediately and affect autocomplete/OCR matching everywhere "
                                  "in the app."),
                QStringLiteral("No merchants yet."), QStringLiteral("Add a merchant"),
                QStringLiteral("Merchant update"), QStringLiteral("Could not load merchants: "),
                QStringLiteral("Rename merchant")},
          parent)
{
    listen(merchantListProvider, [this](const AsyncValue<QStringList> &state) { showList(state); });
}

void MerchantListController::open(const QString &name)
{
    // Also while a change runs: opening changes nothing.
    router().pushRoute(merchantItemsLocation(name));
}

ScreenController::ActionWork<void> MerchantListController::addWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    return [merchants, spreadsheetId, name] { return addMerchant(merchants, spreadsheetId, name); };
}

ScreenController::ActionWork<void> MerchantListController::renameWork(QString spreadsheetId, QString from, QString to) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    return [merchants, spreadsheetId, from, to] { return renameMerchant(merchants, spreadsheetId, from, to); };
}

ScreenController::ActionWork<void> MerchantListController::deleteWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    return [merchants, spreadsheetId, name] { return deleteMerchant(merchants, spreadsheetId, name); };
}

std::function<void(ProviderContainer &)> MerchantListController::invalidation() const
{
    return [](ProviderContainer &c) { c.invalidate(referenceListsSnapshotProvider); };
}

QString MerchantListController::deleteText(const QString &name) const
{
    return QStringLiteral("This removes ") + quoted(name)
           + QStringLiteral(" and every item saved against it from the Merchant List. It won't change any receipt "
                            "already saved.");
}

// ------------------------------------------------------------------------------------------
// Items of one merchant

MerchantItemsController::MerchantItemsController(const ScreenContext &context, QString merchant, QObject *parent)
    : NameListController(context,
                         Texts{merchant, QString(), QStringLiteral("No saved items yet."),
                               QStringLiteral("Add an item"), QStringLiteral("Item update"),
                               QStringLiteral("Could not load items: "), QStringLiteral("Rename item")},
                         parent),
      _merchant(merchant)
{
    listen(merchantItemsProvider(_merchant), [this](const AsyncValue<QStringList> &state) { showList(state); });
}

ScreenController::ActionWork<void> MerchantItemsController::addWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    const QString merchant = _merchant;
    return [merchants, spreadsheetId, merchant, name] { return addItem(merchants, spreadsheetId, merchant, name); };
}

ScreenController::ActionWork<void> MerchantItemsController::renameWork(QString spreadsheetId, QString from, QString to) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    const QString merchant = _merchant;
    return [merchants, spreadsheetId, merchant, from, to] {
        return renameItem(merchants, spreadsheetId, merchant, from, to);
    };
}

ScreenController::ActionWork<void> MerchantItemsController::deleteWork(QString spreadsheetId, QString name) const
{
    std::shared_ptr<MerchantService> merchants = container()->read(merchantServiceProvider);
    const QString merchant = _merchant;
    return [merchants, spreadsheetId, merchant, name] { return removeItem(merchants, spreadsheetId, merchant, name); };
}

std::function<void(ProviderContainer &)> MerchantItemsController::invalidation() const
{
    const QString merchant = _merchant;
    return [merchant](ProviderContainer &c) { c.invalidate(merchantItemsProvider(merchant)); };
}

QString MerchantItemsController::deleteText(const QString &) const
{
    return QStringLiteral("This removes it from ") + _merchant
           + QStringLiteral("'s saved items. It can be added again later if needed.");
}

} // namespace pq
