#pragma once
// Where the running bundle is installed, whether the app may replace it, and the swap itself.
// The layout is <root>/usr/bin/<executable> with the marker file <root>/.plumquill-bundle.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pq {

inline constexpr const char *bundleMarkerFileName = ".plumquill-bundle";

struct InstallRootCheck
{
    std::optional<QString> root; // canonical; set only when self-update may replace it
    QString reason;              // why not, for the log
};

// The bundle holding the executable (its canonical path's parent, three times), when it
// carries the marker file, is a directory owned and writable by this user in a writable
// parent, and is neither "/", the home folder nor anything under /usr.
InstallRootCheck guardedInstallRoot(const QString &executablePath, const QString &homePath);

// The swap's file-system calls; tests inject failures. Both answer 0 or an errno value.
struct TreeSwapCalls
{
    // Exchanges the two paths atomically (renameat2 with RENAME_EXCHANGE).
    std::function<int(const QByteArray &, const QByteArray &)> exchange;
    std::function<int(const QByteArray &, const QByteArray &)> rename;

    static TreeSwapCalls real();
};

// How the trees were swapped, to swap them back.
struct TreeSwap
{
    bool exchanged = false;
    QString root;     // now holds the new tree
    QString newTree;  // held the new tree; holds the old one after an exchange
    QString aside;    // holds the old tree after the fallback renames
    // Where the old tree lies now.
    QString oldTree() const { return exchanged ? newTree : aside; }
};

// Puts newTree in place of root: one atomic exchange, or, where the file system cannot
// exchange, root renamed to aside and newTree to root (root renamed back when the second
// rename fails). All paths are on one file system. Throws StateError; root is then unchanged.
TreeSwap swapInstalledTree(const QString &newTree, const QString &root, const QString &aside,
                           const TreeSwapCalls &calls);
// Undoes a swap (the new version could not be started). Throws StateError when it cannot.
void undoTreeSwap(const TreeSwap &swap, const TreeSwapCalls &calls);

// The name prefix of the folders an update stages beside the root: ".<root name>.update-".
QString updateStagingPrefix(const QString &root);

// Removes what earlier updates left beside the root (the replaced trees): only folders with
// the staging prefix that this user owns, never following links. Answers how many it removed.
int removeReplacedTrees(const QString &root);

} // namespace pq
