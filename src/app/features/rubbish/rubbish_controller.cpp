/*
 * Lists the files of the workspace's rubbish folder and moves the ticked ones to the inbox folder.
 * The first workspace result that is no longer loading starts load(), whose coroutine loadInto()
 * writes the list state back; showRows() then builds the model's rows from _listed and _selection.
 * Ticking changes _selection and goes through showRows() again. Both coroutines can outlast the
 * controller, so they hold it in a QPointer and test that after an await, and a generation number
 * discards a listing that a later one has overtaken.
 */
#include "features/rubbish/rubbish_controller.h"

#include "services/rubbish/rubbish_providers.h"
#include "services/workspace/workspace_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

RubbishController::RubbishController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent)
    , _rows(new RowsModel<RubbishRow>({{"fileId", [](const RubbishRow &r) { return QVariant(r.id); }},
                                       {"name", [](const RubbishRow &r) { return QVariant(r.name); }},
                                       {"subtitle", [](const RubbishRow &r) { return QVariant(r.subtitle); }},
                                       {"pdf", [](const RubbishRow &r) { return QVariant(r.pdf); }},
                                       {"selected", [](const RubbishRow &r) { return QVariant(r.selected); }}},
                                      this))
{
    // The direct call below covers a workspace that has already loaded; _loadStarted keeps the
    // listener and that call from listing twice.
    listen(workspaceProvider, [this](const AsyncValue<std::optional<AppWorkspace>> &) { onWorkspace(); });
    onWorkspace();
}

RubbishController::~RubbishController() = default;

void RubbishController::onWorkspace()
{
    // Only a first load still under way is waited for. A failed workspace goes on to load() too,
    // with no folder id if none was known before.
    const AsyncValue<std::optional<AppWorkspace>> workspace = container()->read(workspaceProvider);
    if (workspace.isLoading() && !workspace.hasValue())
        return;
    if (const std::optional<AppWorkspace> *value = workspace.valueOrNull())
        _workspace = *value;
    // The list is read once per opening (and after each restore).
    if (!_loadStarted) {
        _loadStarted = true;
        load();
    }
}

void RubbishController::load()
{
    // Counting up first means that an answer still on its way from an earlier call no longer
    // matches.
    const int generation = ++_generation;
    assign(_listState, QStringLiteral("loading"), &RubbishController::listChanged);
    std::shared_ptr<RubbishService> service = container()->read(rubbishServiceProvider);
    std::optional<QString> folderId;
    if (_workspace)
        folderId = _workspace->subfolderId(WorkspaceFolders::rubbish);
    QPointer<RubbishController> self(this);
    runAction([self, service, folderId, generation] { return loadInto(self, service, folderId, generation); },
              ActionOptions::quiet());
}

// Static, with its inputs as parameters: a coroutine keeps its parameters in its own frame, while
// the captures of the lambda that starts it live only as long as the lambda.
QCoro::Task<> RubbishController::loadInto(QPointer<RubbishController> self, std::shared_ptr<RubbishService> service,
                                          std::optional<QString> folderId, int generation)
{
    // Stays unset when the listing throws, which tells a failure apart from an empty folder.
    std::optional<QList<DriveFileSummary>> files;
    ErrorInfo failure;
    try {
        files = co_await service->listFiles(std::move(folderId));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // If a second load has set _generation to 2, the answer of load 1 is dropped, whichever of
    // them arrives first.
    if (!self || generation != self->_generation)
        co_return;
    self->_listFailure = files ? FailedLoad() : FailedLoad(QStringLiteral("Couldn't load Rubbish: "), failure);
    if (!files) {
        self->_listed.clear();
        self->_listState = QStringLiteral("error");
        self->_listMessage = self->_listFailure.text();
    } else {
        self->_listed = *files;
        self->_listState = files->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        self->_listMessage = files->isEmpty() ? QStringLiteral("Nothing in Rubbish.") : QString();
    }
    emit self->listChanged();
    // Needed after a failure as well: it empties the rows and emits selectionChanged, the signal
    // for selectionAction, which also depends on the list state.
    self->showRows();
}

void RubbishController::retryLoad()
{
    if (_listState == QLatin1String("error") && !busy())
        load();
}

// Each row carries a copy of its tick, so a change of _selection becomes visible only once this
// has run.
void RubbishController::showRows()
{
    std::vector<RubbishRow> rows;
    for (const DriveFileSummary &file : _listed) {
        const std::optional<QString> kind = RubbishService::documentKind(file);
        QString subtitle = file.mimeType;
        if (kind)
            subtitle = *kind + QStringLiteral(" \u2014 not an expense receipt \u00B7 ") + file.mimeType;
        rows.push_back({file.id, file.name, subtitle, file.isPdf(), _selection.contains(file.id)});
    }
    _rows->setRows(std::move(rows));
    emit selectionChanged();
}

QString RubbishController::selectionAction() const
{
    if (_listState != QLatin1String("list"))
        return {};
    // Compares counts, not ids: with 3 files listed, 2 ticks offer "Select all" and 3 offer
    // "Clear".
    return _selection.size() == _listed.size() ? QStringLiteral("Clear") : QStringLiteral("Select all");
}

QString RubbishController::restoreLabel() const
{
    if (_selection.isEmpty())
        return QStringLiteral("Restore to Inbox");
    return QStringLiteral("Restore %1 to Inbox").arg(_selection.size());
}

// Refused during a restore, because runRestore() replaces _selection with the failed ids at its
// end.
void RubbishController::setSelected(const QString &fileId, bool selected)
{
    if (_restoring)
        return;
    // Removing first keeps an id in the list once, however often it is ticked; the counts in the
    // labels rely on that.
    _selection.removeAll(fileId);
    if (selected)
        _selection.append(fileId);
    showRows();
}

void RubbishController::selectAllOrClear()
{
    if (_restoring || _listState != QLatin1String("list"))
        return;
    if (_selection.size() == _listed.size()) {
        _selection.clear();
    } else {
        // Adds just the missing ids, so earlier ticks keep their place: with a and b listed and b
        // ticked, the result is b, a.
        for (const DriveFileSummary &file : _listed)
            if (!_selection.contains(file.id))
                _selection.append(file.id);
    }
    showRows();
}

void RubbishController::restoreSelected()
{
    // runRestore() dereferences the workspace and its inbox folder id without testing them, so
    // both must be known before it starts.
    if (_restoring || _selection.isEmpty() || !_workspace || !_workspace->subfolderId(WorkspaceFolders::rubbish)
        || !_workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed))
        return;
    QPointer<RubbishController> self(this);
    runAction([self] { return self->runRestore(); }, ActionOptions::quiet());
}

QCoro::Task<> RubbishController::runRestore()
{
    QPointer<RubbishController> self(this);
    // Fetched before the first await, because the result is reported through it even if the
    // controller has gone by then.
    MessagePresenter *messages = &this->messages();
    std::shared_ptr<RubbishService> service = container()->read(rubbishServiceProvider);
    const QString inboxId = *_workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    // A copy, so that the files moved are the ones the question below was asked about.
    QStringList ids = _selection;

    // Invoices, quotes and customer receipts are no expense receipts: in the inbox they would
    // be read as receipts, so the user decides knowingly.
    QStringList documents;
    for (const DriveFileSummary &file : _listed)
        if (ids.contains(file.id) && RubbishService::documentKind(file))
            documents << file.name;
    if (!documents.isEmpty()) {
        QString title = QStringLiteral("Restore invoices to the receipt inbox?");
        QString text = (documents.size() == 1 ? QStringLiteral("This file is an invoice, quote or customer receipt, "
                                                               "not an expense receipt: ")
                                              : QStringLiteral("These files are invoices, quotes or customer "
                                                               "receipts, not expense receipts: "))
                       + documents.join(QStringLiteral(", "))
                       + QStringLiteral(". In the inbox they will be offered for processing like receipts.");
        QString cancelLabel = QStringLiteral("Cancel");
        QString restoreLabel = QStringLiteral("Restore anyway");
        const bool restore =
            co_await messages->confirm(std::move(title), std::move(text), std::move(cancelLabel), std::move(restoreLabel));
        // Nothing has been changed up to here, so cancelling leaves the ticks and an earlier
        // restore error as they were.
        if (!restore || !self)
            co_return;
    }

    self->_restoring = true;
    self->_restoreError = ErrorDetail();
    // Two signals, because restoring is announced by the first and restoreEnabled, which depends
    // on the same flag, by the second.
    emit self->restoringChanged();
    emit self->selectionChanged();
    QString inbox = inboxId;
    const RubbishRestoreOutcome outcome = co_await service->restore(std::move(ids), std::move(inbox));
    if (self) {
        // With 5 ticked and 2 failed, the 2 stay selected and the button reads "Restore 2 to
        // Inbox".
        self->_selection = outcome.failedIds;
        self->_restoring = false;
        if (outcome.lastFailure)
            self->_restoreError = ErrorDetail::from(*outcome.lastFailure);
        emit self->restoringChanged();
        self->showRows();
        self->load();
    }
    // Outside the test of self, so the user hears the result even after leaving the screen.
    if (!outcome.failedIds.isEmpty()) {
        QString title = QStringLiteral("Restore finished with problems");
        QString text = QStringLiteral("Restored %1; %2 failed.")
                           .arg(QString::number(outcome.moved), QString::number(outcome.failedIds.size()));
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
    } else {
        messages->showAppSnackBar(QStringLiteral("Restored %1 file%2 to the inbox.")
                                      .arg(QString::number(outcome.moved),
                                           outcome.moved == 1 ? QString() : QStringLiteral("s")));
    }
}

} // namespace pq
