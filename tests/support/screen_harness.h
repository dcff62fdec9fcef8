#pragma once
// What a controller test makes a screen with: a root provider container (with the test's
// overrides: its shell state, scripted actions, fakes), the message functions over an in-memory
// clipboard, and a router of its own.
#include "platform/clipboard.h"
#include "platform/router/router.h"
#include "platform/state/state.h"
#include "ui/message_presenter.h"
#include "ui/screen_controller.h"

#include <memory>
#include <vector>

namespace pq::test {

// An object the test owns, handed to a provider override without giving it away.
template<typename T>
std::shared_ptr<T> unowned(T &object)
{
    return std::shared_ptr<T>(&object, [](T *) {});
}

class ScreenHarness
{
public:
    // retry: the container's retry rule; by default failures are final at once.
    explicit ScreenHarness(std::vector<Override> overrides, Clock &clock = systemClock(), bool reducedMotion = false,
                           ProviderContainer::RetryRule retry = {})
        : container(std::move(retry), clock, std::move(overrides)), messages(clock, clipboard),
          _reducedMotion(reducedMotion)
    {
    }

    ScreenContext context() { return ScreenContext{container, messages, router, _reducedMotion}; }

    ProviderContainer container;
    MemoryClipboard clipboard;
    MessagePresenter messages;
    Router router;

private:
    bool _reducedMotion;
};

} // namespace pq::test
