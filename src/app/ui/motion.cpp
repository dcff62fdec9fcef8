/*
 * Turns time fractions into eased numbers for the views. The named easings go through cubicEase,
 * which clamps its input to 0..1, and pulseFrame derives the halo's scale and opacity from
 * easeOut.
 */
#include "ui/motion.h"

#include "ui/reduced_motion.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace pq {

double cubicEase(double x1, double y1, double x2, double y2, double t)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

double easeOut(double t)
{
    return cubicEase(0.0, 0.0, 0.58, 1.0, t);
}

double easeOutCubic(double t)
{
    return cubicEase(0.215, 0.61, 0.355, 1.0, t);
}

double easeOutBack(double t)
{
    return cubicEase(0.175, 0.885, 0.32, 1.275, t);
}

double emphasizedDecel(double t)
{
    return cubicEase(0.16, 1.0, 0.3, 1.0, t);
}

double intervalProgress(double t, double startMs, double endMs, double totalMs)
{
    // With 200 to 600 of 1000 ms, t = 0.5 gives (0.5 - 0.2) / 0.4 = 0.75. totalMs must not be 0,
    // and endMs must differ from startMs.
    const double begin = startMs / totalMs, end = endMs / totalMs;
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

PulseFrame pulseFrame(double t)
{
    // The pulse is over at 70% of the cycle and then rests: from t = 0.7 on, p is 1, so scale is
    // 1.55 and opacity 0.
    const double p = std::clamp(easeOut(std::min(t / 0.7, 1.0)), 0.0, 1.0);
    return {0.7 + 0.85 * p, 0.32 * (1.0 - p)};
}

Motion::Motion(QObject *parent) : QObject(parent), _reducedMotion(reducedMotionRequested()) {}

} // namespace pq
