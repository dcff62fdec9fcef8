// The host shell: loads the application library at run time and hands control to its entry,
// as the native host of the UI engine does. It links only QtCore.
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The updater relaunches the new version with --wait-pid <old pid>: the old instance still holds
// the single-instance socket and the install folder, so the new one starts only once it is gone.
// Returns false for a malformed value.
bool waitForProcessArgument(int &argc, char **argv)
{
    std::vector<char *> kept;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait-pid") != 0) {
            kept.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc)
            return false;
        char *end = nullptr;
        errno = 0;
        const long pid = std::strtol(argv[i + 1], &end, 10);
        if (errno != 0 || end == argv[i + 1] || *end != '\0' || pid <= 1 || pid > 4194304)
            return false;
        ++i;
        std::fprintf(stderr, "Plumquill: waiting for process %ld to end\n", pid);
        std::fflush(stderr);
        // kill(pid, 0) fails with ESRCH once the process has gone (a zombie still answers, but
        // the old instance is not our child, so init reaps it). An old instance that hangs must
        // not keep the new one from ever starting: after a minute it starts anyway.
        const timespec pause{0, 100 * 1000 * 1000};
        for (int waited = 0; waited < 600; ++waited) {
            if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
                break;
            nanosleep(&pause, nullptr);
        }
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        argv[i] = kept[i];
    argc = static_cast<int>(kept.size());
    argv[argc] = nullptr;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!waitForProcessArgument(argc, argv)) {
        std::fprintf(stderr, "Plumquill: --wait-pid needs a process id\n");
        return 2;
    }
    // No QCoreApplication exists yet (the library creates it), so find our directory through /proc.
    // A build keeps the library beside the executable; an installed bundle keeps it in ../lib.
    const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QLibrary library(dir + QStringLiteral("/App"));
    if (!library.load()) {
        const QString besideError = library.errorString();
        library.setFileName(QDir::cleanPath(dir + QStringLiteral("/../lib/App")));
        if (!library.load()) {
            std::fprintf(stderr, "Plumquill: cannot load the application library: %s\n",
                         qPrintable(besideError));
            return 1;
        }
    }
    using Entry = int (*)(int *, char **);
    const auto entry = reinterpret_cast<Entry>(library.resolve("plumquill_main"));
    if (!entry) {
        std::fprintf(stderr, "Plumquill: the application library has no entry point\n");
        return 1;
    }
    // The library stays loaded until the process ends: Qt keeps pointers into it.
    return entry(&argc, argv);
}
