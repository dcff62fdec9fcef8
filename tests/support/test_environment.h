#pragma once
#include <QString>

namespace pq::test {

// Called before the application object exists: offscreen platform unless a display is asked
// for, a private XDG data/config/runtime tree under a temporary directory, and the app's name.
void prepareTestEnvironment();
// The temporary root made by prepareTestEnvironment (removed at exit).
QString testRootDirectory();
// The application documents directory as the app resolves it in tests.
QString testAppDataDirectory();

} // namespace pq::test
