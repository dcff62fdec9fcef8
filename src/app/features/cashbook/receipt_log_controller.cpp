#include "features/cashbook/receipt_log_controller.h"

#include "core/date_parsing_service.h"
#include "core/financial_year_service.h"
#include "core/number_text.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/error_detail.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace pq {

namespace {

std::optional<AppWorkspace> currentWorkspace(ProviderContainer *c)
{
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<AppWorkspace>> state = c->read(workspaceProvider);
    const std::optional<AppWorkspace> *value = state.valueOrNull();
    return value ? *value : std::nullopt;
}

std::optional<RegionConfig> currentRegion(ProviderContainer *c)
{
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<RegionConfig>> state = c->read(regionConfigProvider);
    const std::optional<RegionConfig> *value = state.valueOrNull();
    return value ? *value : std::nullopt;
}

} // namespace

QList<ReceiptEntry> sortedReceiptLog(QList<ReceiptEntry> receipts, ReceiptLogSortOrder order)
{
    auto byName = [](const ReceiptEntry &a, const ReceiptEntry &b) { return a.merchant.toLower() < b.merchant.toLower(); };
    auto byAdded = [](const ReceiptEntry &a, const ReceiptEntry &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.rowId < b.rowId;
    };
    switch (order) {
    case ReceiptLogSortOrder::nameAscending: std::stable_sort(receipts.begin(), receipts.end(), byName); break;
    case ReceiptLogSortOrder::nameDescending:
        std::stable_sort(receipts.begin(), receipts.end(),
                         [&](const ReceiptEntry &a, const ReceiptEntry &b) { return byName(b, a); });
        break;
    case ReceiptLogSortOrder::addedOldestFirst: std::stable_sort(receipts.begin(), receipts.end(), byAdded); break;
    case ReceiptLogSortOrder::addedNewestFirst:
        std::stable_sort(receipts.begin(), receipts.end(),
                         [&](const ReceiptEntry &a, const ReceiptEntry &b) { return byAdded(b, a); });
        break;
    }
    return receipts;
}

ReceiptLogController::ReceiptLogController(const ScreenContext &context, OpenReceiptEditor openEditor,
                                           QObject *parent)
    : ScreenController(context, parent), _openEditor(std::move(openEditor)),
      _rows(new RowsModel<ReceiptLogRow>({{"rowId", [](const ReceiptLogRow &r) { return QVariant(r.rowId); }},
                                          {"title", [](const ReceiptLogRow &r) { return QVariant(r.title); }},
                                          {"subtitle", [](const ReceiptLogRow &r) { return QVariant(r.subtitle); }}},
                                         this))
{
    QPointer<ReceiptLogController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->loadYears(); }, ActionOptions::quiet());
}

ReceiptLogController::~ReceiptLogController() = default;

QString ReceiptLogController::title() const
{
    return _openYear ? *_openYear : QStringLiteral("Edit Previously Entered Receipts");
}

QStringList ReceiptLogController::sortOptions() const
{
    return {QStringLiteral("Name (A \u2192 Z)"), QStringLiteral("Name (Z \u2192 A)"),
            QStringLiteral("Date Added (Oldest First)"), QStringLiteral("Date Added (Newest First)")};
}

QCoro::Task<> ReceiptLogController::loadYears()
{
    QPointer<ReceiptLogController> self(this);
    const std::optional<AppWorkspace> workspace = currentWorkspace(container());
    QStringList years;
    FailedLoad failure;
    if (workspace && !workspace->spreadsheetId.isEmpty()) {
        try {
            std::shared_ptr<ReceiptsRepository> repository = container()->read(receiptsRepositoryProvider);
            QString id = workspace->spreadsheetId;
            years = co_await repository->listFinancialYearLabels(std::move(id));
        } catch (...) {
            failure = FailedLoad(QStringLiteral("Couldn't load financial years: "), ErrorInfo::current());
        }
    }
    if (!self)
        co_return;
    self->_years = years;
    self->_yearsFailure = failure;
    emit self->yearsChanged();
}

void ReceiptLogController::retryYears()
{
    if (!_yearsFailure.present())
        return;
    _years.reset();
    _yearsFailure = FailedLoad();
    emit yearsChanged();
    QPointer<ReceiptLogController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->loadYears(); }, ActionOptions::quiet());
}

void ReceiptLogController::retryReceipts()
{
    if (_openYear && _receiptsFailure.present())
        openYear(*_openYear);
}

void ReceiptLogController::openYear(const QString &label)
{
    const std::optional<AppWorkspace> workspace = currentWorkspace(container());
    const std::optional<RegionConfig> region = currentRegion(container());
    // Only a financial-year label may name a range of the spreadsheet.
    if (!workspace || !region || !FinancialYearService().isFinancialYearTabTitle(label))
        return;
    const bool changed = _openYear != label;
    _openYear = label;
    const int generation = ++_generation;
    _loaded.reset();
    showReceipts();
    if (changed)
        emit openYearChanged();
    QPointer<ReceiptLogController> self(this);
    runAction([self, generation, label]() -> QCoro::Task<> { return self->loadReceipts(generation, label); },
              ActionOptions::quiet());
}

QCoro::Task<> ReceiptLogController::loadReceipts(int generation, QString label)
{
    QPointer<ReceiptLogController> self(this);
    const std::optional<AppWorkspace> workspace = currentWorkspace(container());
    const std::optional<RegionConfig> region = currentRegion(container());
    std::optional<QList<ReceiptEntry>> receipts;
    ErrorInfo error;
    try {
        if (!workspace || !region)
            throw StateError(UserWords(u"Workspace not resolved."));
        std::shared_ptr<ReceiptsRepository> repository = container()->read(receiptsRepositoryProvider);
        QString yearLabel = label;
        QString referenceLists = workspace->referenceListsSpreadsheetId;
        RegionConfig config = *region;
        QString cashbook = workspace->spreadsheetId;
        receipts = co_await repository->listAllReceipts(std::move(yearLabel), std::move(referenceLists),
                                                        std::move(config), std::move(cashbook));
    } catch (...) {
        error = ErrorInfo::current();
    }
    // The list follows the newest request only.
    if (!self || generation != self->_generation)
        co_return;
    if (receipts) {
        self->_loaded = receipts;
    } else {
        self->_loaded = QList<ReceiptEntry>();
        self->_receiptsState = QStringLiteral("error");
        self->_receiptsFailure = FailedLoad(QStringLiteral("Couldn't load receipts: "), error);
        self->_receiptsMessage = self->_receiptsFailure.text();
        self->_shown.clear();
        self->_rows->setRows({});
        emit self->receiptsChanged();
        co_return;
    }
    self->showReceipts();
}

void ReceiptLogController::showReceipts()
{
    _receiptsFailure = FailedLoad();
    if (!_loaded) {
        _receiptsState = QStringLiteral("loading");
        _receiptsMessage.clear();
        _shown.clear();
    } else {
        _shown = sortedReceiptLog(*_loaded, _sortOrder);
        _receiptsState = _shown.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        _receiptsMessage = _shown.isEmpty() ? QStringLiteral("No receipts in %1.").arg(_openYear.value_or(QString()))
                                            : QString();
    }
    const std::optional<RegionConfig> region = currentRegion(container());
    const DateParsingService dates;
    std::vector<ReceiptLogRow> rows;
    for (const ReceiptEntry &e : _shown) {
        const QString merchant = e.merchant.isEmpty() ? QStringLiteral("(no merchant)") : e.merchant;
        const QString symbol = region ? region->currencySymbol : QStringLiteral("$");
        rows.push_back({e.rowId, merchant + QStringLiteral(" \u2014 ") + symbol + formatMoney(e.amount),
                        region ? dates.format(e.date, *region) : QString()});
    }
    _rows->setRows(std::move(rows));
    emit receiptsChanged();
}

void ReceiptLogController::closeYear()
{
    if (!_openYear)
        return;
    _openYear.reset();
    ++_generation;
    _loaded.reset();
    showReceipts();
    emit openYearChanged();
}

void ReceiptLogController::setSortOrder(int order)
{
    if (order < 0 || order > int(ReceiptLogSortOrder::addedNewestFirst) || order == int(_sortOrder))
        return;
    _sortOrder = ReceiptLogSortOrder(order);
    emit sortOrderChanged();
    if (_loaded && _receiptsState != QStringLiteral("error"))
        showReceipts();
}

void ReceiptLogController::openReceipt(int index)
{
    if (!_openYear || index < 0 || index >= _shown.size() || !_openEditor)
        return;
    const QString label = *_openYear;
    QFuture<QVariant> closed = _openEditor(_shown[index], label);
    QPointer<ReceiptLogController> self(this);
    runAction([self, closed, label]() -> QCoro::Task<> { return self->awaitEditor(closed, label); },
              ActionOptions::quiet());
}

QCoro::Task<> ReceiptLogController::awaitEditor(QFuture<QVariant> closed, QString label)
{
    QPointer<ReceiptLogController> self(this);
    const QVariant result = co_await closed;
    // Only a replaced or deleted row changes the list.
    if (self && result.toBool() && self->_openYear == label)
        self->openYear(label);
}

} // namespace pq
