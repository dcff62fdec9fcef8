/*
 * Keeps one editable percentage text per category and saves those that changed. Three listeners
 * bring in the workspace, the categories and the stored percentages, in whatever order they
 * arrive, and each ends in rebuild(), which shows rows once all three are there. _texts holds what
 * the fields say and _filled the value each is compared with; handleSave() checks every row, sends
 * the differences as one request and moves _filled forward when that succeeds.
 */
#include "features/settings/business_percent_controller.h"

#include "core/number_text.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/settings/settings_providers.h"

namespace pq {

const QString BusinessPercentController::rangeMessage = QStringLiteral("Enter a percentage from 0 to 100");

namespace {

QCoro::Task<> writePercentages(std::shared_ptr<CategoryBusinessPercentService> service, QString referenceLists,
                               QList<std::pair<QString, std::optional<double>>> changes)
{
    co_await service->setBusinessPercentages(std::move(referenceLists), std::move(changes));
}

} // namespace

BusinessPercentController::BusinessPercentController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent),
      _model(new RowsModel<Row>({{"category", [](const Row &r) { return QVariant(r.category); }},
                                 {"text", [](const Row &r) { return QVariant(r.text); }},
                                 {"error", [](const Row &r) { return QVariant(r.error); }}},
                                this))
{
    listen(workspaceProvider, [this](const AsyncValue<std::optional<AppWorkspace>> &state) {
        _hasWorkspace = state.hasValue() && state.value()->has_value();
        rebuild();
    });
    listen(categoryListProvider, [this](const AsyncValue<QStringList> &state) {
        // A state without a value keeps the last list, so a reload doesn't empty the screen.
        if (state.hasValue())
            _categories = *state.value();
        rebuild();
    });
    listen(businessPercentListProvider, [this](const AsyncValue<BusinessPercentMap> &state) {
        if (state.hasValue())
            _stored = *state.value();
        rebuild();
    });
}

// Gives nothing both before the percentages have loaded and when no key matches. A stored " travel
// " is found for "Travel".
std::optional<double> BusinessPercentController::storedFor(const QString &category) const
{
    if (!_stored)
        return std::nullopt;
    // Matched as the sheet matches it: trimmed, ignoring case.
    const QString wanted = category.trimmed();
    for (auto it = _stored->constBegin(); it != _stored->constEnd(); ++it)
        if (it.key().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

void BusinessPercentController::rebuild()
{
    const bool loading = !_hasWorkspace || !_categories || !_stored;
    std::vector<Row> rows;
    if (!loading) {
        for (const QString &category : *_categories) {
            // Only a category without a text yet is filled, so a reload can't overwrite typing.
            // Text and comparison value are set together; otherwise an untouched field could count
            // as changed.
            if (!_texts.contains(category)) {
                const std::optional<double> stored = storedFor(category);
                _texts.insert(category, stored ? decimalFieldText(*stored) : QString());
                _filled.insert(category, stored);
            }
            rows.push_back(Row{category, _texts.value(category), _errors.value(category)});
        }
    }
    _loading = loading;
    _model->setRows(std::move(rows));
    emit rowsChanged();
}

void BusinessPercentController::setText(const QString &category, const QString &text)
{
    _texts.insert(category, text);
    // The rows are rebuilt only when a message has to go. Other keystrokes leave the model alone,
    // so its text lags behind _texts until the next rebuild.
    if (_errors.remove(category) > 0)
        rebuild();
}

void BusinessPercentController::handleSave()
{
    ProviderContainer *scope = container();
    if (!scope || busy() || _loading)
        return;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value())
        return;
    QList<std::pair<QString, std::optional<double>>> changes;
    // Every row is checked afresh, so all the messages show at once, and a single bad field stops
    // the whole save.
    _errors.clear();
    for (const Row &row : _model->rows()) {
        const QString text = _texts.value(row.category).trimmed();
        std::optional<double> value;
        if (!text.isEmpty()) {
            value = parseDecimalInput(text);
            if (!value || *value > 100) {
                _errors.insert(row.category, rangeMessage);
                continue;
            }
        }
        // In a field filled with 40, typing 55 is a change and 40 is none. An emptied field is a
        // change to no value, and 0 typed into an empty field counts too, since 0 differs from no
        // value.
        if (value != _filled.value(row.category))
            changes.append({row.category, value});
    }
    if (!_errors.isEmpty()) {
        rebuild();
        return;
    }
    rebuild();
    std::shared_ptr<CategoryBusinessPercentService> service = scope->read(categoryBusinessPercentServiceProvider);
    const QString referenceLists = (*workspace.value())->referenceListsSpreadsheetId;
    Save request;
    request.work = [service, referenceLists, changes] { return writePercentages(service, referenceLists, changes); };
    request.invalidate = [](ProviderContainer &c) { c.invalidate(businessPercentListProvider); };
    request.successMessage = QString::fromUtf8("Done \u2014 saved.");
    // Records the values that were sent, not what the fields say now, so text typed during the
    // save still counts as a change next time.
    request.onSuccess = [this, changes] {
        for (const auto &[category, value] : changes)
            _filled.insert(category, value);
    };
    save(std::move(request));
}

} // namespace pq
