#pragma once
// The splash: plays the branded animation while the sign-in state (and for a signed-in user the
// workspace and region configuration) load, shows one status line, and hands over to the router
// once both the animation and the loading are done, by setting the splash-finished flag once.
#include "base/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pq {

class ShellState;

struct SplashLoadStatus
{
    QString text;
    bool ready = false;
};
SplashLoadStatus splashLoadStatus(const ShellState &state);

class SplashController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY frameChanged)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
    // Element tracks, each 0..1 (the badge may overshoot past 1 while scaling in).
    Q_PROPERTY(double iconReveal READ iconReveal NOTIFY frameChanged)
    Q_PROPERTY(double badgeScale READ badgeScale NOTIFY frameChanged)
    Q_PROPERTY(double badgeOpacity READ badgeOpacity NOTIFY frameChanged)
    Q_PROPERTY(double ringScale READ ringScale NOTIFY frameChanged)
    Q_PROPERTY(double ringOpacity READ ringOpacity NOTIFY frameChanged)
    Q_PROPERTY(double titleProgress READ titleProgress NOTIFY frameChanged)
    Q_PROPERTY(double titleBarProgress READ titleBarProgress NOTIFY frameChanged)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY frameChanged)
    Q_PROPERTY(double bar0 READ bar0 NOTIFY frameChanged)
    Q_PROPERTY(double bar1 READ bar1 NOTIFY frameChanged)
    Q_PROPERTY(double bar2 READ bar2 NOTIFY frameChanged)
    Q_PROPERTY(double bar3 READ bar3 NOTIFY frameChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY statusChanged)

public:
    static constexpr milliseconds fullDuration{3500};
    static constexpr milliseconds reducedDuration{250};
    static constexpr milliseconds frameInterval{16};

    SplashController(ShellState &state, Clock &clock, bool reducedMotion, QObject *parent = nullptr);
    ~SplashController() override;

    // Starts the animation (once; later calls do nothing).
    Q_INVOKABLE void start();

    QString statusText() const { return _status.text; }
    double progress() const { return _progress; }
    int durationMs() const { return int(_duration.count()); }
    bool completed() const { return _completed; }
    bool finishing() const { return _finishing; }

    // The element tracks at time-line position t (0..1 of the 3500 ms choreography).
    struct Frame
    {
        double iconReveal, badgeScale, badgeOpacity, ringScale, ringOpacity, titleProgress,
            titleBarProgress, statusProgress;
        double bars[4];
    };
    static Frame frameAt(double t);

    double iconReveal() const { return _frame.iconReveal; }
    double badgeScale() const { return _frame.badgeScale; }
    double badgeOpacity() const { return _frame.badgeOpacity; }
    double ringScale() const { return _frame.ringScale; }
    double ringOpacity() const { return _frame.ringOpacity; }
    double titleProgress() const { return _frame.titleProgress; }
    double titleBarProgress() const { return _frame.titleBarProgress; }
    double statusProgress() const { return _frame.statusProgress; }
    double bar0() const { return _frame.bars[0]; }
    double bar1() const { return _frame.bars[1]; }
    double bar2() const { return _frame.bars[2]; }
    double bar3() const { return _frame.bars[3]; }

signals:
    void statusChanged();
    void frameChanged();

private:
    void rebuild();
    void tick();
    void onAnimationCompleted();
    void tryFinish(bool ready);
    void setProgress(double progress);

    ShellState &_state;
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
