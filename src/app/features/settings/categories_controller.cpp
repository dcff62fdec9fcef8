/*
 * Shows the category columns in their stored order and lets the user move, add and delete them.
 * Every edit goes through save() with a service call as its work and reloadLists() as its
 * invalidation, and the listener on the column order then brings the new order back. The model may
 * show a dragged order before it is stored: _stored holds the last order read, _reloadPending
 * marks it as out of date after an edit, and showStoredOrder() puts it on screen only while
 * nothing runs.
 */
#include "features/settings/categories_controller.h"

#include "services/diagnostics/diagnostic_log.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/settings/settings_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

const QString CategoriesController::contextLabel = QStringLiteral("Category update");

namespace {

QString quotedName(const QString &text)
{
    return QString::fromUtf8("\u201C") + text + QString::fromUtf8("\u201D");
}

// Serves as the invalidation of each save, and is also called directly after a failed move and by
// retryLoad().
void reloadLists(ProviderContainer &c)
{
    c.invalidate(referenceListsSnapshotProvider);
    c.invalidate(canonicalColumnOrderProvider);
}

// Like the other coroutines here a free function with parameters by value: they stay in its frame
// across the await, independent of the lambda that called it.
QCoro::Task<> moveColumn(std::shared_ptr<CategoryColumnService> service, QString name, int finalIndex,
                         QString referenceLists, QString cashbook)
{
    co_await service->reorderColumn(std::move(name), finalIndex, std::move(referenceLists), std::move(cashbook));
}

// A refused name is no failure here: the task ends normally, so the caller's onSuccess runs as
// well and must look at added to learn which it was.
QCoro::Task<> addOrExplain(std::shared_ptr<CategoryColumnService> service, MessagePresenter *messages, QString name,
                           QString referenceLists, QString cashbook, std::shared_ptr<bool> added)
{
    // The call consumes this copy; name itself is still needed for the dialog text.
    QString asked = name;
    *added = co_await service->addCategory(std::move(asked), std::move(referenceLists), std::move(cashbook));
    if (*added)
        co_return;
    // The screen stays busy until the dialog is closed.
    QString title = QStringLiteral("Couldn't add category");
    QString text = quotedName(name) + QString::fromUtf8(" couldn't be added \u2014 it may already exist or use a "
                                                    "reserved name.");
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
}

QCoro::Task<> deleteColumn(std::shared_ptr<CategoryColumnService> service, QString name, QString referenceLists,
                           QString cashbook)
{
    co_await service->deleteCategory(std::move(name), std::move(referenceLists), std::move(cashbook));
}

QCoro::Task<bool> askDelete(MessagePresenter *messages, QString title, QString text)
{
    const bool yes = co_await messages->confirmDelete(std::move(title), std::move(text));
    co_return yes;
}

// The answer is false whatever the user does; it is there so that a plain message fits an action
// that yields a bool.
QCoro::Task<bool> tellOnly(MessagePresenter *messages, QString title, QString text)
{
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
    co_return false;
}

} // namespace

CategoriesController::CategoriesController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent), _order(new ColumnOrderModel(this))
{
    connect(_order, &ColumnOrderModel::moved, this, &CategoriesController::handleMoved);
    listen(canonicalColumnOrderProvider, [this](const AsyncValue<QStringList> &state) {
        if (state.isLoading()) {
            // A reload that still carries the earlier value leaves the list on screen; only a load
            // with nothing to show switches to "loading".
            if (!state.hasValue() && _loadState != QLatin1String("loading")) {
                _loadState = QStringLiteral("loading");
                emit loadChanged();
            }
            return;
        }
        // An error that comes with an earlier value isn't shown as one: it falls through, and that
        // value is used as the stored order.
        if (state.hasError() && !state.hasValue()) {
            _loadState = QStringLiteral("error");
            _loadMessage = failureLine(QStringLiteral("Could not load categories: "), *state.error());
            _loadErrorDetail = ErrorDetail::from(*state.error());
            emit loadChanged();
            return;
        }
        if (!state.hasValue())
            return;
        _stored = *state.value();
        _reloadPending = false;
        // After a failed move, compares the order left on screen with the one now read and logs
        // both if they differ. The reset makes this happen once per failure.
        if (_failedShown) {
            if (*_failedShown != *_stored)
                log(QStringLiteral("Categories: a failed move showed ") + _failedShown->join(QStringLiteral(", "))
                    + QStringLiteral("; the stored order is ") + _stored->join(QStringLiteral(", ")));
            _failedShown.reset();
        }
        if (_loadState != QLatin1String("list")) {
            _loadState = QStringLiteral("list");
            emit loadChanged();
        }
        // Does nothing if an edit is still running; the busyChanged handler below then makes up
        // for it.
        showStoredOrder();
    });
    // The stored order replaces what a drag showed once nothing runs any more.
    connect(this, &ScreenController::busyChanged, this, [this] {
        // While a reload is pending, _stored is still the order from before the edit, and showing
        // it would make a moved column jump back for a moment. The listener shows the new order
        // when it arrives.
        if (!_reloadPending)
            showStoredOrder();
    });
    // The category count of the delete rule.
    listen(categoryListProvider, [](const AsyncValue<QStringList> &) {});
}

void CategoriesController::showStoredOrder()
{
    if (busy() || !_stored)
        return;
    _order->setNames(*_stored);
}

// Writes nothing when there is no container or no diagnostic log, so callers needn't check.
void CategoriesController::log(const QString &line) const
{
    if (ProviderContainer *scope = container())
        if (DiagnosticLog *diagnostic = scope->read(appEnvironmentProvider)->log)
            diagnostic->log(line);
}

// Gives ids only when both spreadsheets are known, because each edit hands both to the service.
// The callers start no edit without them.
std::optional<CategoriesController::Ids> CategoriesController::workspaceIds() const
{
    ProviderContainer *scope = container();
    if (!scope)
        return std::nullopt;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value())
        return std::nullopt;
    const AppWorkspace &ws = **workspace.value();
    if (ws.referenceListsSpreadsheetId.isEmpty() || ws.spreadsheetId.isEmpty())
        return std::nullopt;
    return Ids{ws.referenceListsSpreadsheetId, ws.spreadsheetId};
}

void CategoriesController::setAddText(const QString &text)
{
    if (_addText == text)
        return;
    _addText = text;
    emit addTextChanged();
}

void CategoriesController::setSelectedRow(int row)
{
    if (_selectedRow == row)
        return;
    _selectedRow = row;
    emit selectedRowChanged();
}

// While a change is being saved a move is refused: shown and then replaced by the stored order,
// it would look done and be lost.
void CategoriesController::reorder(int from, int finalIndex)
{
    if (busy())
        return;
    _order->moveTo(from, finalIndex);
}

// Moves the selected row by delta and keeps it selected. With 4 columns, row 3 and delta 1 give 4,
// which is refused, as is row 0 with delta -1.
void CategoriesController::moveSelected(int delta)
{
    if (busy())
        return;
    const int from = _selectedRow;
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= _order->count())
        return;
    // The selection follows only a move the model accepted; otherwise it would point at another
    // column.
    if (_order->moveTo(from, to))
        setSelectedRow(to);
}

// Runs when the model reports a move, so the new order is already showing and has to be either
// saved or replaced by the stored one.
void CategoriesController::handleMoved(const QString &name, int from, int finalIndex)
{
    const std::optional<Ids> ids = workspaceIds();
    if (!ids) {
        // There is no spreadsheet to write to, so the column goes back to its stored place.
        showStoredOrder();
        return;
    }
    // While another change runs the move only shows; the stored order replaces it after.
    if (busy())
        return;
    std::shared_ptr<CategoryColumnService> service = container()->read(categoryColumnServiceProvider);
    const QString referenceLists = ids->referenceLists;
    const QString cashbook = ids->cashbook;
    Save request;
    request.work = [service, name, finalIndex, referenceLists, cashbook] {
        return moveColumn(service, name, finalIndex, referenceLists, cashbook);
    };
    request.invalidate = reloadLists;
    // Keeps the moved order on screen until the reloaded one arrives.
    request.onSuccess = [this] { _reloadPending = true; };
    request.onFailure = [this, name, from, finalIndex](const ErrorInfo &error) {
        // The spreadsheets may hold the move in part: show what they hold, not the order
        // remembered from before the drag.
        if (ProviderContainer *scope = container())
            if (DiagnosticLog *diagnostic = scope->read(appEnvironmentProvider)->log)
                logFailure(*diagnostic,
                           QStringLiteral("Categories: moving \"") + name + QStringLiteral("\" from ")
                               + QString::number(from) + QStringLiteral(" to ") + QString::number(finalIndex)
                               + QStringLiteral(" failed ("),
                           error, QStringLiteral("); reloading the stored order"));
        // Remembered before the reload, so that the listener can compare it with what the
        // spreadsheets turn out to hold.
        _failedShown = _order->names();
        _reloadPending = true;
        if (ProviderContainer *scope = container())
            reloadLists(*scope);
    };
    save(std::move(request));
}

// Surrounding spaces are cut off first, so a text of spaces alone counts as empty and is ignored.
void CategoriesController::addCategory()
{
    const QString name = _addText.trimmed();
    const std::optional<Ids> ids = workspaceIds();
    if (name.isEmpty() || !ids)
        return;
    std::shared_ptr<CategoryColumnService> service = container()->read(categoryColumnServiceProvider);
    MessagePresenter *presenter = &messages();
    // Shared by the work, which sets it, and onSuccess, which reads it; both run after this method
    // may have returned, so a local variable wouldn't do.
    auto added = std::make_shared<bool>(false);
    const QString referenceLists = ids->referenceLists;
    const QString cashbook = ids->cashbook;
    Save request;
    request.work = [service, presenter, name, referenceLists, cashbook, added] {
        return addOrExplain(service, presenter, name, referenceLists, cashbook, added);
    };
    request.invalidate = reloadLists;
    request.onSuccess = [this, added] {
        _reloadPending = true;
        // A refused name stays in the field, where the user can correct it.
        if (*added)
            setAddText(QString());
    };
    save(std::move(request));
}

// Works in two steps: the question runs as an action of its own, and only a yes starts the save
// that deletes the column.
void CategoriesController::confirmDelete(const QString &name)
{
    const std::optional<Ids> ids = workspaceIds();
    if (!ids || busy())
        return;
    const AsyncValue<QStringList> categories = container()->read(categoryListProvider);
    // A list that hasn't loaded counts as 0, so deletion is refused until the number of categories
    // is known.
    const qsizetype count = categories.hasValue() ? categories.value()->size() : 0;
    MessagePresenter *presenter = &messages();
    if (count <= 1) {
        ActionWork<bool> tell = [presenter] {
            QString title = QStringLiteral("Can't remove that");
            QString text = QStringLiteral("At least one category is required.");
            return tellOnly(presenter, std::move(title), std::move(text));
        };
        runAction<bool>(std::move(tell), [](bool) {}, ActionOptions::quiet());
        return;
    }
    const QString title = QStringLiteral("Delete ") + quotedName(name) + QLatin1Char('?');
    const QString text = QStringLiteral("This will permanently delete all ") + quotedName(name)
                         + QString::fromUtf8(" data across every financial year tab in this spreadsheet \u2014 past "
                                             "and current. Consider backing up your spreadsheet first.");
    ActionWork<bool> ask = [presenter, title, text] {
        QString heading = title;
        QString body = text;
        return askDelete(presenter, std::move(heading), std::move(body));
    };
    // Taken before the question, so a yes applies to the spreadsheets that were current when it
    // was asked.
    const Ids target = *ids;
    runAction<bool>(std::move(ask), [this, name, target](bool yes) {
        // The container is tested again because it may have gone while the dialog was open.
        if (!yes || !container())
            return;
        std::shared_ptr<CategoryColumnService> service = container()->read(categoryColumnServiceProvider);
        Save request;
        request.work = [service, name, target] {
            return deleteColumn(service, name, target.referenceLists, target.cashbook);
        };
        request.invalidate = reloadLists;
        request.onSuccess = [this] { _reloadPending = true; };
        save(std::move(request));
    }, ActionOptions::quiet());
}

// Works only from the error state, so a repeated tap during the reload does nothing once the state
// has become "loading".
void CategoriesController::retryLoad()
{
    if (ProviderContainer *c = container(); c && _loadState == QLatin1String("error"))
        reloadLists(*c);
}

} // namespace pq
