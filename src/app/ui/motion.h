#pragma once
// Easing curves and the shared animation arithmetic of the drawn pieces (splash choreography,
// pulsing halo), so views only bind to numbers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pq {

// Cubic Bézier easings through (0,0) and (1,1) with the given control points.
double cubicEase(double x1, double y1, double x2, double y2, double t);
double easeOut(double t);       // (0, 0), (0.58, 1)
double easeOutCubic(double t);  // (0.215, 0.61), (0.355, 1)
double easeOutBack(double t);   // overshoots past 1 before settling
double emphasizedDecel(double t); // (0.16, 1), (0.3, 1)
// The progress of t (0..1 over a time line of totalMs) within [startMs, endMs], clamped to 0..1.
double intervalProgress(double t, double startMs, double endMs, double totalMs);

struct PulseFrame
{
    double scale = 0.7;
    double opacity = 0.32;
};
// The halo of a pulsing glow at cycle position t (0..1).
PulseFrame pulseFrame(double t);

class Motion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)

public:
    explicit Motion(QObject *parent = nullptr);
    bool reducedMotion() const { return _reducedMotion; }
    Q_INVOKABLE double pulseScale(double t) const { return pulseFrame(t).scale; }
    Q_INVOKABLE double pulseOpacity(double t) const { return pulseFrame(t).opacity; }

private:
    bool _reducedMotion = false;
};

} // namespace pq
