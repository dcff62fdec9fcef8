// The host shell: loads the application library at run time and hands control to its entry,
// as the native host of the UI engine does. It links only QtCore.
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

int main(int argc, char **argv)
{
    // No QCoreApplication exists yet (the library creates it), so find our directory through /proc.
    const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QLibrary library(dir + QStringLiteral("/App"));
    if (!library.load()) {
        std::fprintf(stderr, "Plumquill: cannot load the application library: %s\n",
                     qPrintable(library.errorString()));
        return 1;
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
