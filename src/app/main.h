#pragma once

namespace pq {
// The application's start-up; the exported entry calls it. argc by reference: the
// application object keeps a reference to it.
int appMain(int &argc, char **argv);
} // namespace pq
