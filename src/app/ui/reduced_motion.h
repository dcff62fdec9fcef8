#pragma once
// Whether the desktop asks for animations to be turned off. PLUMQUILL_REDUCED_MOTION=1 (or 0)
// overrides the desktop's setting, so tests and users can force either case.
namespace pq {

bool reducedMotionRequested();

} // namespace pq
