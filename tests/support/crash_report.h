#pragma once

namespace pq::test {

// On a fatal signal, writes the running test's name and a backtrace to stderr, then dies of it.
void reportFatalSignals();

} // namespace pq::test
