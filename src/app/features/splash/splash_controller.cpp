/*
 * Runs a timed animation and a loading check side by side, and marks the splash finished once both
 * are done. start() schedules one completion call and a tick that reschedules itself to publish
 * the progress and its frame. Shell state changes arrive separately through rebuild(), which
 * updates the status line. Both paths end in tryFinish(), so it does not matter which side comes
 * last.
 */
#include "features/splash/splash_controller.h"

#include "ui/motion.h"
#include "services/shell/provider_shell_state.h"

#include <algorithm>

namespace pq {

SplashLoadStatus splashLoadStatus(const ShellState &state)
{
    const LoadStatus auth = state.authState();
    if (auth.isLoading)
        return {QStringLiteral("Checking your account…"), false};
    // Settled without a value: ready at once, without looking at the workspace or region.
    if (!auth.hasValue)
        return {QStringLiteral("Almost ready…"), true};
    // A failed load counts as ready: the router then shows the workspace-error screen.
    if (!state.workspace().isLoading && !state.regionConfig().isLoading)
        return {QStringLiteral("Almost ready…"), true};
    return {QStringLiteral("Loading your workspace…"), false};
}

bool SplashFrame::operator==(const SplashFrame &o) const
{
    return iconReveal == o.iconReveal && badgeScale == o.badgeScale && badgeOpacity == o.badgeOpacity
           && ringScale == o.ringScale && ringOpacity == o.ringOpacity && titleProgress == o.titleProgress
           && titleBarProgress == o.titleBarProgress && statusProgress == o.statusProgress
           && std::equal(std::begin(bars), std::end(bars), std::begin(o.bars));
}

SplashController::SplashController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent), _state(context.container.read(shellStateProvider)),
      _clock(context.container.clock()), _duration(context.reducedMotion ? reducedDuration : fullDuration),
      _frame(frameAt(0))
{
    connect(_state.get(), &ShellState::changed, this, &SplashController::rebuild);
    // Picks up a state that settled before the connection was made. It cannot finish the splash
    // yet, as _completed is still false.
    rebuild();
}

SplashController::~SplashController()
{
    // Leaving the screen before the hand-over's frame must not finish the splash.
    for (const ScheduledCallHandle &call : {_tick, _completion, _handOver})
        if (call)
            call->cancel();
}

SplashController::Frame SplashController::frameAt(double t)
{
    // The tracks are laid out on 3500 ms whatever _duration is, so reduced motion plays them
    // compressed: 125 ms into its 250 ms, t is 0.5 and the tracks stand at 1750 ms.
    constexpr double total = 3500;
    const auto interval = [t](double start, double end) { return intervalProgress(t, start, end, total); };
    Frame f{};
    f.iconReveal = emphasizedDecel(interval(100, 750));
    const double badge = std::clamp(easeOutBack(interval(950, 1390)), 0.0, 1.0);
    f.badgeScale = badge;
    f.badgeOpacity = badge;
    const double ring = easeOut(interval(1100, 1680));
    // Until its interval starts the ring is held at scale 1 and opacity 0; the formula alone would
    // show it at 0.6. Halfway through the easing it has scale 1.35 and opacity 0.3.
    f.ringScale = ring > 0 ? 1 + 0.7 * ring : 1;
    f.ringOpacity = ring > 0 ? 0.6 * (1 - ring) : 0;
    f.titleProgress = easeOut(interval(1250, 1710));
    f.titleBarProgress = easeOut(interval(1520, 1840));
    f.statusProgress = easeOut(interval(1400, 1860));
    // Each bar runs 320 ms, so the last one ends at 3420, inside the time line.
    const double barStarts[4] = {1900, 2300, 2700, 3100};
    for (int i = 0; i < 4; ++i)
        f.bars[i] = easeOut(interval(barStarts[i], barStarts[i] + 320));
    return f;
}

void SplashController::start()
{
    if (_started)
        return;
    _started = true;
    _startedAt = _clock.monotonic();
    _completion = _clock.schedule(_duration, [this] { onAnimationCompleted(); });
    _tick = _clock.schedule(frameInterval, [this] { tick(); });
}

void SplashController::tick()
{
    if (_completed)
        return;
    const double elapsed = double((_clock.monotonic() - _startedAt).count());
    // A late tick can run past the duration, hence the cap at 1.
    setProgress(std::min(elapsed / double(_duration.count()), 1.0));
    _tick = _clock.schedule(frameInterval, [this] { tick(); });
}

void SplashController::setProgress(double progress)
{
    assign(_progress, progress, &SplashController::progressChanged);
    assign(_frame, frameAt(progress), &SplashController::frameChanged);
}

void SplashController::onAnimationCompleted()
{
    // Set first, so that a tick still to come does nothing. The last tick may have stopped short
    // of the end, so the final frame is set explicitly below.
    _completed = true;
    if (_tick)
        _tick->cancel();
    setProgress(1.0);
    tryFinish(_ready);
}

void SplashController::rebuild()
{
    const SplashLoadStatus status = splashLoadStatus(*_state);
    _ready = status.ready;
    assign(_status.text, status.text, &SplashController::statusTextChanged);
    tryFinish(_ready);
}

void SplashController::tryFinish(bool ready)
{
    if (_finishing || !_completed || !ready)
        return;
    // Latched before the hand-over is scheduled, so later state changes cannot schedule a second
    // one.
    assign(_finishing, true, &SplashController::finishingChanged);
    // After the current frame, and only while the screen is still shown (the controller lives
    // exactly as long as the screen; its destructor cancels this call).
    _handOver = _clock.schedule(milliseconds(0), [this] { _state->markSplashFinished(); });
}

} // namespace pq
