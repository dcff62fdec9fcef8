#pragma once
// Multicast tests run only inside a network namespace other than the machine's own (one that
// tests/run_in_netns.sh made), so nothing they send can reach a real network.
#include <QFileInfo>

namespace pq::test {

// The machine's namespace is pid 1's when it can be read, else the one run_in_netns.sh was
// started from (it passes that on in PLUMQUILL_OUTER_NETNS).
inline bool inPrivateNetworkNamespace()
{
    const QString own = QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget();
    QString machine = QFileInfo(QStringLiteral("/proc/1/ns/net")).symLinkTarget();
    if (machine.isEmpty())
        machine = QFileInfo(qEnvironmentVariable("PLUMQUILL_OUTER_NETNS")).fileName();
    if (own.isEmpty() || machine.isEmpty())
        return false;
    return QFileInfo(own).fileName() != QFileInfo(machine).fileName();
}

} // namespace pq::test

// Skips the calling test unless it runs inside a private network namespace.
#define PQ_REQUIRE_PRIVATE_NETWORK_NAMESPACE()                                                          \
    do {                                                                                                \
        if (!::pq::test::inPrivateNetworkNamespace())                                                   \
            GTEST_SKIP() << "multicast tests run only inside a private network namespace (run_in_netns.sh)"; \
    } while (false)
