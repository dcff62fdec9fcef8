#pragma once
// The one way a settings screen changes stored settings. A save is ignored while the screen is
// busy; it makes the screen busy and clears the held error, awaits the work, then invalidates
// what the work changed — also when the screen was closed meanwhile, so every other screen
// still reloads — and, only while the screen exists, shows the success message or holds the
// failure for the error banner, and clears busy. The work must not touch the screen after its
// own awaits: it gets what it needs by value.
#include "ui/screen_controller.h"

#include <functional>

namespace pq {

class SettingsEditorController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")

public:
    using ScreenController::ScreenController;

    bool busy() const override { return ScreenController::busy() || _saving; }

    struct Save
    {
        ActionWork<void> work;
        // Runs after a success whether or not the screen still exists.
        std::function<void(ProviderContainer &)> invalidate;
        // Also after a failure: the work may have stored part of its change before it failed.
        bool invalidateAfterFailure = false;
        // Shown in the snack bar after a success, while the screen exists.
        QString successMessage;
        // While the screen exists, after the invalidation (success) or after the error is
        // held (failure).
        std::function<void()> onSuccess;
        std::function<void(const ErrorInfo &)> onFailure;
    };

protected:
    // False when ignored because the screen is busy.
    bool save(Save save);

private:
    static QCoro::Task<> runSave(QPointer<SettingsEditorController> self, QPointer<ProviderContainer> container,
                                 Save save);
    void setSaving(bool saving);

    bool _saving = false;
};

} // namespace pq
