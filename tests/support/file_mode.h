#pragma once
// Permission bits as the system holds them, and a scoped umask, for tests of who may read the
// files the app writes.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace pq::test {

// The permission bits of a file or folder (0600, 0755, ...); -1 when it does not exist.
inline int fileMode(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Sets the process umask for a scope; the usual 022 lets everyone read new files.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : _previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(_previous); }
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t _previous;
};

} // namespace pq::test
