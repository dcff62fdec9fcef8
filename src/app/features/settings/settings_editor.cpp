#include "features/settings/settings_editor.h"

#include "ui/message_presenter.h"

namespace pq {

bool SettingsEditorController::save(Save save)
{
    if (busy())
        return false;
    setSaving(true);
    clearError();
    QPointer<SettingsEditorController> self(this);
    QPointer<ProviderContainer> scope(container());
    runDetached(runSave(std::move(self), std::move(scope), std::move(save)));
    return true;
}

QCoro::Task<> SettingsEditorController::runSave(QPointer<SettingsEditorController> self,
                                                QPointer<ProviderContainer> container, Save save)
{
    std::optional<ErrorInfo> failure;
    try {
        QCoro::Task<> started = save.work();
        co_await started;
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if ((!failure || save.invalidateAfterFailure) && container && save.invalidate)
        save.invalidate(*container);
    if (!self)
        co_return; // closed: nothing of the screen is touched, no message is shown
    if (failure) {
        if (std::optional<ErrorDetail> shown = self->errorToShow(*failure))
            self->setError(std::move(*shown));
        if (save.onFailure)
            save.onFailure(*failure);
    } else {
        if (save.onSuccess)
            save.onSuccess();
        if (self && !save.successMessage.isEmpty())
            self->messages().showAppSnackBar(save.successMessage);
    }
    if (self)
        self->setSaving(false);
}

void SettingsEditorController::setSaving(bool saving)
{
    const bool wasBusy = busy();
    _saving = saving;
    if (busy() != wasBusy)
        emit busyChanged();
}

} // namespace pq
