#include "features/settings/receipt_assistant_controllers.h"

#include "features/settings/settings_routes.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <algorithm>

namespace pq {

// The reset clears the learned merchant rows; the categories learned for single items are
// kept, and the question says so.
const QString ReceiptAssistantController::resetTitle = QStringLiteral("Reset Receipt Assistant?");
const QString ReceiptAssistantController::resetText = QString::fromUtf8(
    "This permanently clears what Receipt Assistant has learned for every merchant \u2014 usual "
    "categories/items, learned wording, and which item suggestions you've been turning down alike. The "
    "categories it learned for single items stay. This can't be undone.");
const QString ReceiptAssistantMemoryController::emptyText = QStringLiteral(
    "Nothing is currently being auto-filled from guessed receipt text. If that ever looks wrong for a merchant, the "
    "words responsible will show up here so you can remove them.");

namespace {

QString quotedPhrase(const QString &text)
{
    return QString::fromUtf8("\u201C") + text + QString::fromUtf8("\u201D");
}

QCoro::Task<bool> ask(MessagePresenter *messages, QString title, QString text, QString confirm)
{
    QString cancel = QStringLiteral("Cancel");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(confirm));
    co_return yes;
}

QCoro::Task<std::optional<QString>> referenceListsOf(QPointer<ProviderContainer> container)
{
    if (!container)
        co_return std::nullopt;
    const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
    if (!workspace)
        co_return std::nullopt;
    co_return workspace->referenceListsSpreadsheetId;
}

QCoro::Task<> tell(MessagePresenter *messages, QString title, QString prefix, ErrorDetail error, QString label)
{
    co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(error), std::move(label));
}

// Nothing when there was no workspace or the screen went meanwhile; the failure when the reset
// failed, reading the workspace included: the spinner's dialog closes in every case.
QCoro::Task<std::optional<ErrorInfo>> resetLearned(QPointer<ProviderContainer> container, QPointer<QObject> screen,
                                                 std::shared_ptr<MerchantDefaultsService> service)
{
    try {
        const std::optional<QString> id = co_await referenceListsOf(container);
        if (!id || !screen)
            co_return std::nullopt;
        QString spreadsheetId = *id;
        co_await service->resetAll(std::move(spreadsheetId));
    } catch (...) {
        std::optional<ErrorInfo> failed = ErrorInfo::current();
        co_return failed;
    }
    if (container)
        container->invalidateFamily(merchantDefaultsProvider);
    co_return std::nullopt;
}

struct LearnedMerchants
{
    QVariantList merchants;
    // What went wrong when loading failed.
    std::optional<ErrorInfo> failure;
};

QCoro::Task<LearnedMerchants> loadLearned(QPointer<ProviderContainer> container,
                                          std::shared_ptr<MerchantDefaultsService> service)
{
    LearnedMerchants result;
    QList<MerchantDefaults> all;
    try {
        const std::optional<QString> id = co_await referenceListsOf(container);
        if (!id)
            co_return result;
        QString spreadsheetId = *id;
        all = co_await service->getAllWithFieldPhraseRules(std::move(spreadsheetId));
    } catch (...) {
        result.failure = ErrorInfo::current();
        co_return result;
    }
    // Only what is actually used: rules seen more than once.
    all.removeIf([](const MerchantDefaults &d) {
        return std::none_of(d.fieldPhraseRules.cbegin(), d.fieldPhraseRules.cend(),
                            [](const FieldPhraseRule &r) { return r.count > 1; });
    });
    std::stable_sort(all.begin(), all.end(), [](const MerchantDefaults &a, const MerchantDefaults &b) {
        return a.merchant.compare(b.merchant, Qt::CaseInsensitive) < 0;
    });
    for (const MerchantDefaults &d : all) {
        QStringList values;
        for (const FieldPhraseRule &r : d.fieldPhraseRules)
            if (r.count > 1 && !values.contains(r.value))
                values << r.value;
        QVariantList groups;
        for (const QString &value : values) {
            QVariantList phrases;
            for (const FieldPhraseRule &r : d.fieldPhraseRules)
                if (r.count > 1 && r.value == value)
                    phrases << QVariantMap{{QStringLiteral("phrase"), r.phrase},
                                           {QStringLiteral("field"), r.field},
                                           {QStringLiteral("count"), r.count}};
            groups << QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("phrases"), phrases}};
        }
        result.merchants << QVariantMap{{QStringLiteral("merchant"), d.merchant}, {QStringLiteral("groups"), groups}};
    }
    co_return result;
}

// The failure, or nothing.
QCoro::Task<std::optional<ErrorInfo>> removeOrExplain(QPointer<ProviderContainer> container,
                                                    std::shared_ptr<MerchantDefaultsService> service,
                                                    QString merchant, FieldPhraseRule rule)
{
    try {
        const std::optional<QString> id = co_await referenceListsOf(container);
        if (!id)
            co_return std::nullopt;
        QString spreadsheetId = *id;
        co_await service->deleteFieldPhraseRule(std::move(spreadsheetId), std::move(merchant), std::move(rule));
    } catch (...) {
        std::optional<ErrorInfo> failed = ErrorInfo::current();
        co_return failed;
    }
    co_return std::nullopt;
}

} // namespace

// ------------------------------------------------------------------------------------------

ReceiptAssistantController::ReceiptAssistantController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent)
{
    listen(receiptAssistantEnabledProvider, [this](const bool &enabled) {
        if (_enabled == enabled)
            return;
        _enabled = enabled;
        emit enabledChanged();
    });
}

void ReceiptAssistantController::setEnabled(bool enabled)
{
    if (ProviderContainer *scope = container())
        scope->notifier(receiptAssistantEnabledProvider)->setEnabled(enabled);
    emit enabledChanged();
}

void ReceiptAssistantController::openLearnedWords()
{
    router().pushRoute(routes::settingsLearnedWords);
}

void ReceiptAssistantController::setResetting(bool resetting)
{
    if (_resetting == resetting)
        return;
    _resetting = resetting;
    emit resettingChanged();
}

void ReceiptAssistantController::reset()
{
    if (_resetting || !container())
        return;
    MessagePresenter *presenter = &messages();
    ActionWork<bool> question = [presenter] {
        QString title = resetTitle;
        QString text = resetText;
        QString confirm = QStringLiteral("Reset");
        return ask(presenter, std::move(title), std::move(text), std::move(confirm));
    };
    runAction<bool>(std::move(question), [this, presenter](bool yes) {
        if (!yes || !container())
            return;
        std::shared_ptr<MerchantDefaultsService> service = container()->read(merchantDefaultsServiceProvider);
        QPointer<ProviderContainer> scope(container());
        QPointer<QObject> screen(this);
        setResetting(true);
        ActionWork<std::optional<ErrorInfo>> work = [scope, screen, service] {
            return resetLearned(scope, screen, service);
        };
        runAction<std::optional<ErrorInfo>>(std::move(work), [this, presenter](std::optional<ErrorInfo> failure) {
            setResetting(false);
            if (!failure)
                return;
            if (ProviderContainer *c = container())
                logFailureSummary(*c->read(appEnvironmentProvider)->log, QStringLiteral("Receipt Assistant: reset failed — "), failure->error);
            const ErrorDetail detail = ErrorDetail::from(*failure);
            ActionWork<void> show = [presenter, detail] {
                QString title = QStringLiteral("Reset failed");
                QString prefix = QStringLiteral("Couldn't reset Receipt Assistant: ");
                QString label = QStringLiteral("Reset Receipt Assistant");
                return tell(presenter, std::move(title), std::move(prefix), detail, std::move(label));
            };
            runAction(std::move(show), ActionOptions::quiet());
        }, ActionOptions::quiet());
    }, ActionOptions::quiet());
}

// ------------------------------------------------------------------------------------------

ReceiptAssistantMemoryController::ReceiptAssistantMemoryController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent)
{
    reload();
}

void ReceiptAssistantMemoryController::reload()
{
    ProviderContainer *scope = container();
    if (!scope)
        return;
    std::shared_ptr<MerchantDefaultsService> service = scope->read(merchantDefaultsServiceProvider);
    QPointer<ProviderContainer> guarded(scope);
    _loadState = QStringLiteral("loading");
    emit listChanged();
    ActionWork<LearnedMerchants> work = [guarded, service] { return loadLearned(guarded, service); };
    runAction<LearnedMerchants>(std::move(work), [this](LearnedMerchants learned) {
        if (learned.failure) {
            if (ProviderContainer *c = container())
                logFailureSummary(*c->read(appEnvironmentProvider)->log, QStringLiteral("Receipt Assistant: loading what's been learned failed — "), learned.failure->error);
            _merchants.clear();
            _loadState = QStringLiteral("error");
            _loadMessage = failureLine(QStringLiteral("Couldn't load what's been learned: "), *learned.failure);
            _loadErrorDetail = ErrorDetail::from(*learned.failure);
            emit listChanged();
            return;
        }
        _loadErrorDetail = ErrorDetail();
        _merchants = learned.merchants;
        _loadState = _merchants.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        emit listChanged();
    }, ActionOptions::quiet());
}

void ReceiptAssistantMemoryController::deleteRule(const QString &merchant, const QString &field,
                                                  const QString &phrase, const QString &value, int count)
{
    ProviderContainer *scope = container();
    if (!scope)
        return;
    MessagePresenter *presenter = &messages();
    const QString text = quotedPhrase(phrase) + QStringLiteral(" will no longer be able to auto-select ") + quotedPhrase(value)
                         + QStringLiteral(" for ") + merchant
                         + QStringLiteral(". This can't be undone, but it'll start being learned again from scratch if "
                                          "it genuinely keeps showing up next to that item.");
    ActionWork<bool> question = [presenter, text] {
        QString title = QStringLiteral("Stop watching for this word?");
        QString body = text;
        QString confirm = QStringLiteral("Remove");
        return ask(presenter, std::move(title), std::move(body), std::move(confirm));
    };
    const FieldPhraseRule rule{field, phrase, value, count};
    runAction<bool>(std::move(question), [this, merchant, rule, presenter](bool yes) {
        if (!yes || !container())
            return;
        std::shared_ptr<MerchantDefaultsService> service = container()->read(merchantDefaultsServiceProvider);
        QPointer<ProviderContainer> guarded(container());
        ActionWork<std::optional<ErrorInfo>> work = [guarded, service, merchant, rule] {
            return removeOrExplain(guarded, service, merchant, rule);
        };
        runAction<std::optional<ErrorInfo>>(std::move(work), [this, presenter](std::optional<ErrorInfo> failure) {
            if (!failure) {
                reload();
                return;
            }
            if (ProviderContainer *c = container())
                logFailureSummary(*c->read(appEnvironmentProvider)->log, QStringLiteral("Receipt Assistant: removing a learned word failed — "), failure->error);
            const ErrorDetail detail = ErrorDetail::from(*failure);
            ActionWork<void> show = [presenter, detail] {
                QString title = QStringLiteral("Couldn't remove it");
                QString prefix = QStringLiteral("Something went wrong removing that word: ");
                QString label = QStringLiteral("Remove learned word");
                return tell(presenter, std::move(title), std::move(prefix), detail, std::move(label));
            };
            runAction(std::move(show), ActionOptions::quiet());
        }, ActionOptions::quiet());
    }, ActionOptions::quiet());
}

} // namespace pq
