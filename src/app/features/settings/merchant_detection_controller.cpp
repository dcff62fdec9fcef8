#include "features/settings/merchant_detection_controller.h"

#include "services/workspace/workspace_providers.h"
#include "ui/error_detail.h"

#include <QRegularExpression>

namespace pq {

const QString MerchantDetectionController::tooManyWordsMessage =
    QString::fromUtf8("Only 50 words can be ignored \u2014 remove one before adding another.");

QString MerchantDetectionController::minimumLengthRefusal(int kept)
{
    return QStringLiteral("Not changed: the minimum word length is a whole number of letters, 1 or more, so it "
                          "stays at %1.")
        .arg(kept);
}

namespace {

QCoro::Task<> saveSettings(std::shared_ptr<MerchantDetectionSettingsService> service, QString spreadsheetId,
                           MerchantDetectionSettings settings)
{
    co_await service->save(std::move(spreadsheetId), std::move(settings));
}

} // namespace

MerchantDetectionController::MerchantDetectionController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent)
{
    listen(merchantDetectionSettingsProvider, [this](const AsyncValue<MerchantDetectionSettings> &state) {
        if (state.hasValue()) {
            // The first value becomes the screen's copy; later reloads never replace it.
            if (!_local)
                _local = *state.value();
            _loadState = QStringLiteral("loaded");
            refreshMinimumLength();
        } else if (state.hasError() && !state.isLoading()) {
            _loadState = QStringLiteral("error");
            _loadMessage = failureLine(QStringLiteral("Could not load merchant detection settings: "), *state.error());
            _loadErrorDetail = ErrorDetail::from(*state.error());
        }
        emit settingsChanged();
    });
}

void MerchantDetectionController::setAddText(const QString &text)
{
    if (_addText == text && _addMessage.isEmpty())
        return;
    _addText = text;
    _addMessage.clear();
    emit addTextChanged();
}

void MerchantDetectionController::setMinimumLengthText(const QString &text)
{
    if (_minimumLengthText == text)
        return;
    _minimumLengthText = text;
    _minimumLengthError.clear();
    emit minimumLengthTextChanged();
}

void MerchantDetectionController::refreshMinimumLength()
{
    if (_local && _minimumLengthText.isEmpty())
        setMinimumLengthText(QString::number(_local->minimumWordLength));
}

void MerchantDetectionController::addStopword()
{
    const QString word = _addText.trimmed().toUpper();
    if (!_local || word.isEmpty() || _local->stopwords.contains(word))
        return;
    if (_local->stopwords.size() >= MerchantDetectionSettingsService::maxStopwords) {
        // Only the first 50 are stored: a 51st would show here and be lost on the next visit.
        _addMessage = tooManyWordsMessage;
        emit addTextChanged();
        return;
    }
    MerchantDetectionSettings next = *_local;
    next.stopwords.append(word);
    setAddText(QString());
    persist(std::move(next));
}

void MerchantDetectionController::removeStopword(const QString &word)
{
    if (!_local)
        return;
    MerchantDetectionSettings next = *_local;
    next.stopwords.removeAll(word);
    persist(std::move(next));
}

void MerchantDetectionController::setRequireWholeNameMatch(bool on)
{
    if (!_local)
        return;
    MerchantDetectionSettings next = *_local;
    next.requireWholeNameMatch = on;
    persist(std::move(next));
    // The switch shows the copy again, whether or not the change could start.
    emit settingsChanged();
}

void MerchantDetectionController::submitMinimumWordLength()
{
    if (!_local)
        return;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    const QString typed = _minimumLengthText.trimmed();
    const int length = digits.match(typed).hasMatch() ? typed.toInt() : 0;
    if (length < 1) {
        // The stored length comes back, and the line under the field says why and that it did:
        // a reason alone under a length that looks fine reads as a fault of that length.
        setMinimumLengthText(QString::number(_local->minimumWordLength));
        _minimumLengthError = minimumLengthRefusal(_local->minimumWordLength);
        emit minimumLengthTextChanged();
        return;
    }
    if (length == _local->minimumWordLength)
        return;
    MerchantDetectionSettings next = *_local;
    next.minimumWordLength = length;
    persist(std::move(next));
}

void MerchantDetectionController::persist(MerchantDetectionSettings settings)
{
    ProviderContainer *scope = container();
    if (!scope || busy())
        return;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value())
        return;
    std::shared_ptr<MerchantDetectionSettingsService> service =
        scope->read(merchantDetectionSettingsServiceProvider);
    const QString spreadsheetId = (*workspace.value())->referenceListsSpreadsheetId;
    // Shown at once; a failure keeps it on screen, with the banner, until the screen is reopened.
    _local = settings;
    emit settingsChanged();
    Save request;
    request.work = [service, spreadsheetId, settings] { return saveSettings(service, spreadsheetId, settings); };
    request.invalidate = [](ProviderContainer &c) { c.invalidate(merchantDetectionSettingsProvider); };
    save(std::move(request));
}

void MerchantDetectionController::retryLoad()
{
    if (ProviderContainer *c = container(); c && _loadState == QLatin1String("error"))
        c->invalidate(merchantDetectionSettingsProvider);
}

} // namespace pq
