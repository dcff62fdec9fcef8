#include "features/share/share_export_controller.h"

#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "core/drive_id.h"
#include "platform/clipboard.h"
#include "platform/oauth_loopback_flow.h"
#include "services/export/export_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/app_theme.h"
#include "ui/hand_over_notice.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

namespace pq {

namespace {

const QString driveWebHost = QStringLiteral("drive.google.com");

QCoro::Task<> ensureYearFolder(std::shared_ptr<DriveService> drive, QString label, QString parentId,
                               std::shared_ptr<QString> out)
{
    *out = co_await drive->ensureProcessedSubfolder(std::move(label), std::move(parentId));
}

} // namespace

QUrl spreadsheetShareUrl(const QString &spreadsheetId)
{
    std::optional<QUrl> url = spreadsheetEditUrl(spreadsheetId);
    if (!url)
        throw StateError(UserWords(u"The cashbook has an invalid spreadsheet id."));
    url->setQuery(QStringLiteral("usp=sharing"));
    return *url;
}

QUrl driveFolderUrl(const QString &folderId)
{
    if (!isValidDriveId(folderId))
        throw StateError(UserWords(u"The folder has an invalid id."));
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(driveWebHost);
    url.setPath(QStringLiteral("/drive/folders/") + folderId);
    return url;
}

ShareExportController::ShareExportController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent)
{
    listen(workspaceProvider, [this](const AsyncValue<std::optional<AppWorkspace>> &) { refresh(); });
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { refresh(); });
    refresh();
}

ShareExportController::~ShareExportController()
{
    // A question still open answers "none" so its action ends.
    answerChoice(std::nullopt);
}

void ShareExportController::refresh()
{
    ProviderContainer *c = container();
    const AsyncValue<std::optional<AppWorkspace>> workspace = c->read(workspaceProvider);
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    std::optional<AppWorkspace> nextWorkspace;
    if (const std::optional<AppWorkspace> *value = workspace.valueOrNull())
        nextWorkspace = *value;
    std::optional<RegionConfig> nextRegion;
    if (const std::optional<RegionConfig> *value = region.valueOrNull())
        nextRegion = *value;
    const bool changed = nextWorkspace != _workspace;
    _workspace = std::move(nextWorkspace);
    _region = std::move(nextRegion);
    if (changed)
        emit workspaceChanged();
}

std::optional<QString> ShareExportController::processedFolderId() const
{
    if (!_workspace)
        return std::nullopt;
    return _workspace->subfolderId(WorkspaceFolders::processedReceipts);
}

// ---- Cards ----

void ShareExportController::setCardBusy(Card card, bool busy)
{
    if (card == Card::cashbook)
        assign(_cashbookBusy, busy, &ShareExportController::cashbookChanged);
    else
        assign(_processedBusy, busy, &ShareExportController::processedChanged);
}

void ShareExportController::setCardError(Card card, ErrorDetail error)
{
    if (card == Card::cashbook)
        assign(_cashbookError, std::move(error), &ShareExportController::cashbookChanged);
    else
        assign(_processedError, std::move(error), &ShareExportController::processedChanged);
}

void ShareExportController::runCard(Card card, std::function<QCoro::Task<>()> action)
{
    if (card == Card::cashbook ? _cashbookBusy : _processedBusy)
        return;
    if (card == Card::processed && !processedFolderId())
        return;
    setCardBusy(card, true);
    setCardError(card, ErrorDetail());
    QPointer<ShareExportController> self(this);
    runAction([self, card, action]() { return guardCard(self, card, action); }, ActionOptions::quiet());
}

QCoro::Task<> ShareExportController::guardCard(QPointer<ShareExportController> self, Card card,
                                               std::function<QCoro::Task<>()> action)
{
    std::optional<ErrorInfo> failure;
    try {
        co_await action();
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    self->setCardBusy(card, false);
    if (failure)
        self->setCardError(card, ErrorDetail::from(*failure));
}

// ---- Choices ----

QFuture<std::optional<QStringList>> ShareExportController::askChoice(QString kind, QString title, QStringList options)
{
    answerChoice(std::nullopt);
    _choice = std::make_shared<QPromise<std::optional<QStringList>>>();
    _choice->start();
    QFuture<std::optional<QStringList>> answered = _choice->future();
    _choiceKind = std::move(kind);
    _choiceTitle = std::move(title);
    _choiceOptions = std::move(options);
    _chosenYears = _choiceKind == QLatin1String("years") ? _choiceOptions : QStringList();
    emit choiceChanged();
    return answered;
}

void ShareExportController::answerChoice(std::optional<QStringList> answer)
{
    std::shared_ptr<QPromise<std::optional<QStringList>>> pending = std::move(_choice);
    _choice.reset();
    if (!pending)
        return;
    _choiceKind.clear();
    _choiceTitle.clear();
    _choiceOptions.clear();
    _chosenYears.clear();
    emit choiceChanged();
    pending->addResult(std::move(answer));
    pending->finish();
}

void ShareExportController::choose(int index)
{
    if (!_choice || _choiceKind == QLatin1String("years") || index < 0 || index >= _choiceOptions.size())
        return;
    answerChoice(QStringList{_choiceOptions[index]});
}

void ShareExportController::setYearChosen(const QString &label, bool chosen)
{
    if (_choiceKind != QLatin1String("years") || !_choiceOptions.contains(label))
        return;
    // A year chosen again goes to the end of the selection.
    _chosenYears.removeAll(label);
    if (chosen)
        _chosenYears.append(label);
    emit choiceChanged();
}

void ShareExportController::setAllYearsChosen(bool chosen)
{
    if (_choiceKind != QLatin1String("years"))
        return;
    _chosenYears = chosen ? _choiceOptions : QStringList();
    emit choiceChanged();
}

void ShareExportController::confirmYears()
{
    if (_choiceKind != QLatin1String("years") || _chosenYears.isEmpty())
        return;
    answerChoice(_chosenYears);
}

void ShareExportController::dismissChoice()
{
    answerChoice(std::nullopt);
}

// ---- Cashbook card ----

void ShareExportController::downloadCashbook()
{
    runCard(Card::cashbook, [this] { return downloadOrEmail(false); });
}

void ShareExportController::emailCashbook()
{
    runCard(Card::cashbook, [this] { return downloadOrEmail(true); });
}

void ShareExportController::copyCashbookLink()
{
    runCard(Card::cashbook, [this] { return copyLink(); });
}

void ShareExportController::openCashbookInSheets()
{
    runCard(Card::cashbook, [this] { return openInSheets(); });
}

QCoro::Task<std::optional<QString>> ShareExportController::pickFinancialYear()
{
    QPointer<ShareExportController> self(this);
    if (!_workspace)
        co_return std::nullopt;
    std::shared_ptr<CashbookExportService> exports = container()->read(cashbookExportServiceProvider);
    MessagePresenter *messages = &this->messages();
    QString cashbookId = _workspace->spreadsheetId;
    const QStringList labels = co_await exports->listConvertibleFinancialYears(std::move(cashbookId));
    if (!self)
        co_return std::nullopt;
    if (labels.isEmpty()) {
        QString title = QStringLiteral("Nothing to share yet");
        QString text = QStringLiteral("No financial years yet \u2014 add a receipt first.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        co_return std::nullopt;
    }
    if (labels.size() == 1)
        co_return std::optional<QString>(labels.front());
    QFuture<std::optional<QStringList>> answered =
        askChoice(QStringLiteral("year"), QStringLiteral("Which financial year?"), labels);
    const std::optional<QStringList> answer = co_await answered;
    if (!answer || answer->isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(answer->front());
}

QCoro::Task<std::optional<ShareExportController::Export>> ShareExportController::regenerate(QString label)
{
    QPointer<ShareExportController> self(this);
    if (!_workspace || !_region)
        co_return std::nullopt;
    const AppWorkspace workspace = *_workspace;
    ProviderContainer *c = container();
    std::shared_ptr<CashbookExportService> exports = c->read(cashbookExportServiceProvider);
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    const AppEnvironmentPtr env = c->read(appEnvironmentProvider);
    MessagePresenter *messages = &this->messages();

    QString cashbookId = workspace.spreadsheetId;
    QString referenceListsId = workspace.referenceListsSpreadsheetId;
    const std::optional<CashbookConversionSettings> stored =
        co_await drive->findCashbookConversionSettings(std::move(cashbookId), std::move(referenceListsId));
    const CashbookConversionSettings options = stored.value_or(CashbookConversionSettings{});
    if (!self)
        co_return std::nullopt;

    CashbookExportRequest request;
    request.accentColor = AppTheme::resolveAppAccentColor();
    request.financialYearLabel = label;
    request.hyperlinkMerchant = options.hyperlinkMerchant;
    request.includeTax = options.includeTax;
    request.merchantItemsShape = options.merchantItemsShape;
    request.taxSummaryColumns = options.taxSummaryColumns;
    request.referenceListsSpreadsheetId = workspace.referenceListsSpreadsheetId;
    request.rootFolderId = workspace.rootFolderId;
    request.spreadsheetId = workspace.spreadsheetId;
    request.region = *_region;
    const CashbookExportResult result = co_await exports->convert(std::move(request));
    if (!result.spreadsheetId) {
        if (self)
            messages->showAppSnackBar(QStringLiteral("No receipts found for %1 \u2014 nothing to export.").arg(label));
        co_return std::nullopt;
    }
    if (result.notice && self) {
        QString title = QStringLiteral("Previous cashbook still shared");
        QString text = *result.notice;
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
    }
    co_await env->clock->sleep(regenerationSettleTime);
    std::optional<Export> exported = Export{label + QStringLiteral(" Cashbook"), *result.spreadsheetId};
    co_return exported;
}

QCoro::Task<> ShareExportController::downloadOrEmail(bool email)
{
    QPointer<ShareExportController> self(this);
    ProviderContainer *c = container();
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    std::shared_ptr<FileExport> files = c->read(fileExportProvider);
    MessagePresenter *messages = &this->messages();

    const std::optional<QString> label = co_await pickFinancialYear();
    if (!label || !self)
        co_return;
    const std::optional<Export> exported = co_await regenerate(*label);
    if (!exported || !self)
        co_return;
    QString id = exported->spreadsheetId;
    QByteArray bytes = co_await drive->exportSheetAsXlsx(std::move(id));
    if (!self)
        co_return;
    QString fileName = exported->label + QStringLiteral(".xlsx");
    QString mimeType = QString(DriveMimeTypes::xlsx);
    HandedOverFile handed;
    if (email) {
        QString title = exported->label;
        QString noRecipient;
        handed = co_await files->shareBytesToEmail(std::move(bytes), std::move(fileName), std::move(mimeType),
                                                   std::move(title), std::move(noRecipient));
    } else {
        std::optional<QString> title = exported->label;
        handed = co_await files->shareBytes(std::move(bytes), std::move(fileName), std::move(mimeType),
                                            std::move(title));
    }
    if (self)
        announceHandOver(*messages, files, handed);
}

QCoro::Task<> ShareExportController::copyLink()
{
    QPointer<ShareExportController> self(this);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    MessagePresenter *messages = &this->messages();

    const std::optional<QString> label = co_await pickFinancialYear();
    if (!label || !self)
        co_return;
    const std::optional<Export> exported = co_await regenerate(*label);
    if (!exported || !self)
        co_return;
    QString title = QStringLiteral("Share this cashbook?");
    QString text = QStringLiteral(
        "Anyone with the link can view (not edit) this cashbook \u2014 every category total, Net Profit, and tax "
        "figure for the year. A fresh link is generated each time you use Download, Email, or Copy Link, and the "
        "previous one stops working once you do.");
    QString cancelLabel = QStringLiteral("Cancel");
    QString shareLabel = QStringLiteral("Share");
    const bool share =
        co_await messages->confirm(std::move(title), std::move(text), std::move(cancelLabel), std::move(shareLabel));
    if (!share || !self)
        co_return;
    QString sharedId = exported->spreadsheetId;
    co_await drive->shareFolderWithAnyone(std::move(sharedId));
    // The link goes out only once Drive confirms it is view-only.
    QString checkedId = exported->spreadsheetId;
    const std::optional<QString> role = co_await drive->anyonePermissionRole(std::move(checkedId));
    if (role != QStringLiteral("reader"))
        throw StateError(UserWords(u"Drive did not confirm the link as view-only, so it was not copied."));
    if (!self)
        co_return;
    messages->copyText(spreadsheetShareUrl(exported->spreadsheetId).toString());
    messages->showAppSnackBar(QStringLiteral("Link copied."));
}

QCoro::Task<> ShareExportController::openInSheets()
{
    QPointer<ShareExportController> self(this);
    if (!_workspace)
        co_return;
    ProviderContainer *c = container();
    std::shared_ptr<CashbookExportService> exports = c->read(cashbookExportServiceProvider);
    const AppEnvironmentPtr env = c->read(appEnvironmentProvider);
    MessagePresenter *messages = &this->messages();
    QString cashbookId = _workspace->spreadsheetId;
    const QList<CashbookExportInfo> existing = co_await exports->listExistingExports(std::move(cashbookId));
    if (!self)
        co_return;
    std::optional<CashbookExportInfo> chosen;
    if (existing.isEmpty()) {
        QString title = QStringLiteral("No cashbook yet");
        QString text = QStringLiteral(
            "No cashbook has been created yet \u2014 use Download, Email, or Copy Link above to generate one.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        co_return;
    }
    if (existing.size() == 1) {
        chosen = existing.front();
    } else {
        QStringList labels;
        for (const CashbookExportInfo &info : existing)
            labels << info.financialYearLabel;
        QFuture<std::optional<QStringList>> answered =
            self->askChoice(QStringLiteral("cashbook"), QStringLiteral("Which cashbook?"), labels);
        const std::optional<QStringList> answer = co_await answered;
        if (!answer || answer->isEmpty())
            co_return;
        for (const CashbookExportInfo &info : existing)
            if (info.financialYearLabel == answer->front())
                chosen = info;
    }
    if (!chosen)
        co_return;
    const std::optional<QUrl> url = spreadsheetEditUrl(chosen->spreadsheetId);
    if (!url)
        throw StateError(UserWords(u"The cashbook has an invalid spreadsheet id."));
    env->browser->openUrl(*url);
}

// ---- Processed Receipts card ----

void ShareExportController::copyProcessedLink()
{
    runCard(Card::processed, [this] { return copyProcessedLinkFlow(); });
}

void ShareExportController::emailProcessedLink()
{
    runCard(Card::processed, [this] { return emailProcessedLinkFlow(); });
}

void ShareExportController::openProcessedInDrive()
{
    runCard(Card::processed, [this] { return openProcessedFlow(); });
}

QCoro::Task<> ShareExportController::openProcessedFlow()
{
    const QUrl link = driveFolderUrl(processedFolderId().value_or(QString()));
    container()->read(appEnvironmentProvider)->browser->openUrl(link);
    co_return;
}

void ShareExportController::downloadProcessedReceipts()
{
    runCard(Card::processed, [this] { return downloadProcessedFlow(); });
}

QCoro::Task<bool> ShareExportController::ensureProcessedShared(QString folderId)
{
    QPointer<ShareExportController> self(this);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    MessagePresenter *messages = &this->messages();
    QString checked = folderId;
    const std::optional<QString> role = co_await drive->anyonePermissionRole(std::move(checked));
    if (role == QStringLiteral("reader"))
        co_return true;
    if (!self)
        co_return false;
    QString title = QStringLiteral("Share Processed Receipts?");
    QString text = QStringLiteral(
        "Anyone with the link can view (not edit) every receipt in your Processed Receipts folder, across all "
        "financial years, including future ones. Turn it off anytime to revoke access.");
    QString cancelLabel = QStringLiteral("Cancel");
    QString shareLabel = QStringLiteral("Share folder");
    const bool share =
        co_await messages->confirm(std::move(title), std::move(text), std::move(cancelLabel), std::move(shareLabel));
    if (!share)
        co_return false;
    QString shared = folderId;
    co_await drive->shareFolderWithAnyone(std::move(shared));
    QString confirmed = folderId;
    const std::optional<QString> newRole = co_await drive->anyonePermissionRole(std::move(confirmed));
    if (newRole != QStringLiteral("reader"))
        throw StateError(UserWords(u"Drive did not confirm the link as view-only, so it was not shared."));
    co_return true;
}

QCoro::Task<> ShareExportController::copyProcessedLinkFlow()
{
    QPointer<ShareExportController> self(this);
    const QString folderId = processedFolderId().value_or(QString());
    const QUrl link = driveFolderUrl(folderId);
    MessagePresenter *messages = &this->messages();
    const bool shared = co_await ensureProcessedShared(folderId);
    if (!shared || !self)
        co_return;
    container()->invalidate(processedFolderSharedWithAnyoneProvider);
    messages->copyText(link.toString());
    messages->showAppSnackBar(QStringLiteral("Link copied."));
}

QCoro::Task<> ShareExportController::emailProcessedLinkFlow()
{
    QPointer<ShareExportController> self(this);
    const QString folderId = processedFolderId().value_or(QString());
    const QUrl link = driveFolderUrl(folderId);
    std::shared_ptr<FileExport> files = container()->read(fileExportProvider);
    const bool shared = co_await ensureProcessedShared(folderId);
    if (!shared || !self)
        co_return;
    container()->invalidate(processedFolderSharedWithAnyoneProvider);
    QString text = link.toString();
    QString title = QStringLiteral("Processed Receipts");
    co_await files->shareLinkTextToEmail(std::move(text), std::move(title));
}

QCoro::Task<> ShareExportController::downloadProcessedFlow()
{
    QPointer<ShareExportController> self(this);
    if (!_workspace)
        co_return;
    const QString parentId = processedFolderId().value_or(QString());
    ProviderContainer *c = container();
    std::shared_ptr<CashbookExportService> exports = c->read(cashbookExportServiceProvider);
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    std::shared_ptr<FileExport> files = c->read(fileExportProvider);
    MessagePresenter *messages = &this->messages();
    QString cashbookId = _workspace->spreadsheetId;
    const QStringList labels = co_await exports->listConvertibleFinancialYears(std::move(cashbookId));
    if (!self)
        co_return;
    if (labels.isEmpty()) {
        QString title = QStringLiteral("Nothing to download yet");
        QString text = QStringLiteral("No financial years yet \u2014 add a receipt first.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        co_return;
    }
    QFuture<std::optional<QStringList>> answered =
        askChoice(QStringLiteral("years"), QStringLiteral("Which financial years?"), labels);
    const std::optional<QStringList> chosen = co_await answered;
    if (!chosen || chosen->isEmpty() || !self)
        co_return;

    QList<std::shared_ptr<QString>> folderIds;
    std::vector<QCoro::Task<>> ensures;
    for (const QString &label : *chosen) {
        auto out = std::make_shared<QString>();
        folderIds.append(out);
        QString year = label;
        QString parent = parentId;
        ensures.push_back(ensureYearFolder(drive, std::move(year), std::move(parent), out));
    }
    co_await joinTasks(std::move(ensures));

    const std::optional<QString> destination = co_await files->pickFolder();
    if (!destination || !self)
        co_return;
    QStringList ids;
    for (const auto &id : folderIds)
        ids << *id;
    const QString label = chosen->size() == 1 ? chosen->front() : WorkspaceFolders::processedReceipts;
    auto *download = new BulkFolderDownload(label, self);
    QPointer<BulkFolderDownload> guard(download);
    self->_bulkDownload = download;
    emit self->bulkDownloadChanged();
    QFuture<void> closed = download->closed();
    QString folderUri = *destination;
    co_await BulkFolderDownload::run(guard, drive, files, std::move(ids), std::move(folderUri));
    co_await closed;
    if (!self)
        co_return;
    self->_bulkDownload = nullptr;
    emit self->bulkDownloadChanged();
    if (guard)
        guard->deleteLater();
}

} // namespace pq
