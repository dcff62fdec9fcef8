#include "features/clear_spreadsheet/clear_spreadsheet_controller.h"

#include "services/cashbook/cashbook_providers.h"
#include "services/housekeeping/housekeeping_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

namespace pq {

ClearSpreadsheetController::ClearSpreadsheetController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent),
      _rows(new RowsModel<ClearYearRow>({{"label", [](const ClearYearRow &r) { return QVariant(r.label); }},
                                         {"selected", [](const ClearYearRow &r) { return QVariant(r.selected); }}},
                                        this))
{
    listen(workspaceProvider, [this](const AsyncValue<std::optional<AppWorkspace>> &workspace) {
        if (!_loadStarted && !(workspace.isLoading() && !workspace.hasValue())) {
            _loadStarted = true;
            load();
        }
    });
    // Kept loaded while the screen is open: clearing invoices needs it.
    listen(regionConfigProvider, [](const AsyncValue<std::optional<RegionConfig>> &) {});
}

ClearSpreadsheetController::~ClearSpreadsheetController()
{
    if (_confirm) {
        _confirm->addResult(false);
        _confirm->finish();
    }
}

void ClearSpreadsheetController::load()
{
    const int generation = ++_generation;
    _selection.clear();
    _listState = QStringLiteral("loading");
    emit listChanged();
    showRows();
    std::optional<QString> cashbook;
    const AsyncValue<std::optional<AppWorkspace>> workspace = container()->read(workspaceProvider);
    if (const std::optional<AppWorkspace> *ws = workspace.valueOrNull(); ws && *ws && !(*ws)->spreadsheetId.isEmpty())
        cashbook = (*ws)->spreadsheetId;
    runDetached(loadInto(QPointer<ClearSpreadsheetController>(this), std::move(cashbook), generation));
}

QCoro::Task<> ClearSpreadsheetController::loadInto(QPointer<ClearSpreadsheetController> self,
                                                   std::optional<QString> cashbook, int generation)
{
    QStringList labels;
    std::optional<ErrorInfo> failure;
    if (cashbook) {
        std::shared_ptr<ReceiptsRepository> repository = self->container()->read(receiptsRepositoryProvider);
        try {
            labels = co_await repository->listFinancialYearLabels(std::move(*cashbook));
        } catch (...) {
            failure = ErrorInfo::current();
        }
    }
    if (!self || generation != self->_generation)
        co_return;
    self->_labels = labels;
    self->_listFailure = failure ? FailedLoad(QStringLiteral("Couldn't load financial years: "), *failure) : FailedLoad();
    if (failure) {
        self->_listState = QStringLiteral("error");
        self->_listMessage = self->_listFailure.text();
    } else if (labels.isEmpty()) {
        self->_listState = QStringLiteral("empty");
        self->_listMessage = QStringLiteral("No financial-year tabs to clear yet.");
    } else {
        self->_listState = QStringLiteral("list");
        self->_listMessage.clear();
    }
    emit self->listChanged();
    self->showRows();
}

void ClearSpreadsheetController::retryLoad()
{
    if (_listState == QLatin1String("error") && !_clearing)
        load();
}

void ClearSpreadsheetController::showRows()
{
    std::vector<ClearYearRow> rows;
    for (const QString &label : _labels)
        rows.push_back({label, _selection.contains(label)});
    _rows->setRows(std::move(rows));
    emit selectionChanged();
}

bool ClearSpreadsheetController::allSelected() const
{
    if (_labels.isEmpty())
        return false;
    for (const QString &label : _labels)
        if (!_selection.contains(label))
            return false;
    return true;
}

QString ClearSpreadsheetController::destination() const
{
    return _destination == ClearDestination::rubbish ? QStringLiteral("rubbish") : QStringLiteral("inbox");
}

QString ClearSpreadsheetController::buttonLabel() const
{
    if (hasFailure())
        return QStringLiteral("Retry");
    if (_selection.size() == 1)
        return QStringLiteral("Delete this financial year");
    return QStringLiteral("Delete ") + QString::number(_selection.size()) + QStringLiteral(" financial years");
}

void ClearSpreadsheetController::setSelected(const QString &label, bool selected)
{
    if (_clearing || !_labels.contains(label))
        return;
    _selection.removeAll(label);
    if (selected)
        _selection.append(label);
    showRows();
}

void ClearSpreadsheetController::setAllSelected(bool selected)
{
    if (_clearing)
        return;
    if (!selected) {
        _selection.clear();
    } else {
        for (const QString &label : _labels)
            if (!_selection.contains(label))
                _selection.append(label);
    }
    showRows();
}

void ClearSpreadsheetController::setDestination(const QString &destination)
{
    if (_clearing)
        return;
    _destination = destination == QLatin1String("inbox") ? ClearDestination::inbox : ClearDestination::rubbish;
    emit selectionChanged();
    emit confirmChanged();
}

QStringList ClearSpreadsheetController::chosenYears() const
{
    QStringList years;
    for (const QString &label : _labels)
        if (_selection.contains(label))
            years << label;
    return years;
}

QString ClearSpreadsheetController::confirmTitle() const
{
    if (_selection.size() == 1)
        return QStringLiteral("Delete data for ") + _selection.front() + QLatin1Char('?');
    return QStringLiteral("Delete data for ") + QString::number(_selection.size())
           + QStringLiteral(" financial years?");
}

QString ClearSpreadsheetController::confirmText() const
{
    const QStringList years = chosenYears();
    const QString description = years.size() == 1
                                    ? QStringLiteral("the \"") + years.front() + QStringLiteral("\" financial year")
                                    : QStringLiteral("the ") + years.join(QStringLiteral(", "))
                                          + QStringLiteral(" financial years");
    return QStringLiteral("Choose what to permanently delete for ") + description
           + QStringLiteral(" \u2014 this cannot be undone.");
}

QString ClearSpreadsheetController::receiptsSubtitle() const
{
    const bool one = _selection.size() == 1;
    return QStringLiteral("Deletes ") + (one ? QStringLiteral("the tab") : QStringLiteral("the tabs"))
           + QStringLiteral(" and everything in ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(", and moves every processed receipt file to ")
           + ClearSpreadsheetService::destinationText(_destination) + QLatin1Char('.');
}

QString ClearSpreadsheetController::invoicesSubtitle()
{
    return QStringLiteral(
        "Deletes every quote, voided invoice, and paid invoice belonging to these years from Invoices, and moves "
        "their PDF files to Rubbish. A paid invoice belongs to the year it was paid, even if it was issued in a "
        "different one. An invoice still awaiting payment is never deleted, no matter which years you choose. "
        "Invoice numbering keeps counting up \u2014 future invoices never reuse a deleted number.");
}

void ClearSpreadsheetController::setIncludeReceipts(bool on)
{
    assign(_includeReceipts, on, &ClearSpreadsheetController::confirmChanged);
}

void ClearSpreadsheetController::setIncludeInvoices(bool on)
{
    assign(_includeInvoices, on, &ClearSpreadsheetController::confirmChanged);
}

void ClearSpreadsheetController::answerConfirm(bool yes)
{
    if (!_confirm)
        return;
    if (yes && !_includeReceipts && !_includeInvoices)
        return; // "Delete" is disabled while neither tick is set
    std::shared_ptr<QPromise<bool>> pending = std::move(_confirm);
    if (yes) {
        // Busy from the answer on, so the button cannot start a second run before this one does.
        _clearing = true;
        _progress.reset();
        _progressOpen = true;
        emit busyChanged();
        emit progressChanged();
    }
    emit confirmChanged();
    pending->addResult(yes);
    pending->finish();
}

void ClearSpreadsheetController::confirmAndClear()
{
    if (_clearing || _selection.isEmpty() || _confirm)
        return;
    const AsyncValue<std::optional<AppWorkspace>> workspace = container()->read(workspaceProvider);
    const std::optional<AppWorkspace> *ws = workspace.valueOrNull();
    if (!ws || !*ws)
        return;
    runDetached(clearFlow());
}

QCoro::Task<> ClearSpreadsheetController::clearFlow()
{
    QPointer<ClearSpreadsheetController> self(this);
    // The ticks start over for every question.
    _includeReceipts = true;
    _includeInvoices = false;
    _confirm = std::make_shared<QPromise<bool>>();
    _confirm->start();
    emit confirmChanged();
    QFuture<bool> answered = _confirm->future();
    const bool yes = co_await answered;
    if (!self || !yes)
        co_return;

    ProviderContainer *c = container();
    ClearRequest request;
    request.includeReceipts = _includeReceipts;
    request.includeInvoices = _includeInvoices;
    request.years = chosenYears();
    request.destination = _destination;
    const AsyncValue<std::optional<AppWorkspace>> workspace = c->read(workspaceProvider);
    if (!workspace.valueOrNull() || !*workspace.valueOrNull()) {
        _clearing = false;
        _progressOpen = false;
        emit progressChanged();
        emit busyChanged();
        co_return;
    }
    request.workspace = **workspace.valueOrNull();
    const AsyncValue<std::optional<RegionConfig>> regionValue = c->read(regionConfigProvider);
    if (const std::optional<RegionConfig> *region = regionValue.valueOrNull())
        request.region = *region;
    const QStringList years = request.years;
    const ClearDestination destination = _destination;
    std::shared_ptr<ClearSpreadsheetService> service = c->read(clearSpreadsheetServiceProvider);
    MessagePresenter *messages = &this->messages();

    _clearing = true;
    _failure = ErrorDetail();
    _progress.reset();
    _progressOpen = true;
    emit busyChanged();
    emit failureChanged();
    emit progressChanged();
    emit selectionChanged();

    ClearSpreadsheetService::ProgressSink sink = [self](const ClearProgress &progress) {
        if (!self)
            return;
        self->_progress = progress;
        emit self->progressChanged();
    };
    std::optional<ClearSummary> summary;
    try {
        summary = co_await service->clear(std::move(request), std::move(sink));
    } catch (...) {
        if (self)
            self->_failure = ErrorDetail::from(ErrorInfo::current());
    }
    if (!self)
        co_return;
    if (summary) {
        QString title = QStringLiteral("Clear finished");
        QString text = ClearSpreadsheetService::finishedMessage(years, destination, *summary);
        // Shown over the progress dialog; the list is read again once it is closed.
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        if (!self)
            co_return;
    }
    _progressOpen = false;
    _clearing = false;
    emit progressChanged();
    emit busyChanged();
    emit failureChanged();
    emit selectionChanged();
    if (summary)
        load();
}

QString ClearSpreadsheetController::progressYearLine() const
{
    if (!_progress)
        return {};
    QString line = QLatin1Char('"') + _progress->yearLabel + QLatin1Char('"');
    if (_progress->yearCount > 1)
        line += QStringLiteral(" (") + QString::number(_progress->yearIndex) + QStringLiteral(" of ")
                + QString::number(_progress->yearCount) + QLatin1Char(')');
    return line;
}

QString ClearSpreadsheetController::progressPhase() const
{
    return _progress ? clearPhaseLabel(_progress->phase) : QString();
}

bool ClearSpreadsheetController::progressDeterminate() const
{
    return _progress && _progress->phase == ClearPhase::movingFiles && _progress->total > 0;
}

double ClearSpreadsheetController::progressValue() const
{
    return progressDeterminate() ? double(_progress->done) / double(_progress->total) : 0.0;
}

QString ClearSpreadsheetController::progressCountLine() const
{
    if (!progressDeterminate())
        return {};
    return QString::number(_progress->done) + QStringLiteral(" of ") + QString::number(_progress->total)
           + QStringLiteral(" files moved");
}

} // namespace pq
