#pragma once
// The splash: plays the branded animation while the sign-in state (and for a signed-in user the
// workspace and region configuration) load, shows one status line, and hands over to the router
// once both the animation and the loading are done, by setting the splash-finished flag once.
#include "base/clock.h"
#include "ui/screen_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pq {

class ShellState;

struct SplashLoadStatus
{
    QString text;
    bool ready = false;
};
SplashLoadStatus splashLoadStatus(const ShellState &state);

// The element tracks at one moment of the choreography, each 0..1 (the badge may overshoot
// past 1 while scaling in); one value, so that a frame is one change for the bindings.
struct SplashFrame
{
    Q_GADGET
    QML_VALUE_TYPE(splashFrame)
    Q_PROPERTY(double iconReveal MEMBER iconReveal CONSTANT)
    Q_PROPERTY(double badgeScale MEMBER badgeScale CONSTANT)
    Q_PROPERTY(double badgeOpacity MEMBER badgeOpacity CONSTANT)
    Q_PROPERTY(double ringScale MEMBER ringScale CONSTANT)
    Q_PROPERTY(double ringOpacity MEMBER ringOpacity CONSTANT)
    Q_PROPERTY(double titleProgress MEMBER titleProgress CONSTANT)
    Q_PROPERTY(double titleBarProgress MEMBER titleBarProgress CONSTANT)
    Q_PROPERTY(double statusProgress MEMBER statusProgress CONSTANT)
    Q_PROPERTY(double bar0 READ bar0 CONSTANT)
    Q_PROPERTY(double bar1 READ bar1 CONSTANT)
    Q_PROPERTY(double bar2 READ bar2 CONSTANT)
    Q_PROPERTY(double bar3 READ bar3 CONSTANT)

public:
    double iconReveal = 0, badgeScale = 0, badgeOpacity = 0, ringScale = 0, ringOpacity = 0, titleProgress = 0,
           titleBarProgress = 0, statusProgress = 0;
    double bars[4] = {0, 0, 0, 0};

    double bar0() const { return bars[0]; }
    double bar1() const { return bars[1]; }
    double bar2() const { return bars[2]; }
    double bar3() const { return bars[3]; }
    bool operator==(const SplashFrame &other) const;
};

class SplashController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
    Q_PROPERTY(pq::SplashFrame frame READ frame NOTIFY frameChanged)

public:
    static constexpr milliseconds fullDuration{3500};
    static constexpr milliseconds reducedDuration{250};
    static constexpr milliseconds frameInterval{16};

    // The clock is the container's; reduced motion plays the short version.
    explicit SplashController(const ScreenContext &context, QObject *parent = nullptr);
    ~SplashController() override;

    // Starts the animation (once; later calls do nothing).
    Q_INVOKABLE void start();

    QString statusText() const { return _status.text; }
    double progress() const { return _progress; }
    int durationMs() const { return int(_duration.count()); }
    bool completed() const { return _completed; }
    bool finishing() const { return _finishing; }
    SplashFrame frame() const { return _frame; }

    // The element tracks at time-line position t (0..1 of the 3500 ms choreography).
    using Frame = SplashFrame;
    static Frame frameAt(double t);

signals:
    void statusTextChanged();
    void finishingChanged();
    void progressChanged();
    void frameChanged();

private:
    void rebuild();
    void tick();
    void onAnimationCompleted();
    void tryFinish(bool ready);
    void setProgress(double progress);

    std::shared_ptr<ShellState> _state;
    Clock &_clock;
    milliseconds _duration;
    bool _started = false;
    bool _completed = false;
    bool _finishing = false;
    bool _ready = false;
    SplashLoadStatus _status;
    milliseconds _startedAt{0};
    double _progress = 0;
    Frame _frame;
    ScheduledCallHandle _tick;
    ScheduledCallHandle _completion;
    ScheduledCallHandle _handOver;
};

} // namespace pq

Q_DECLARE_METATYPE(pq::SplashFrame)
