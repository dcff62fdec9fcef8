#pragma once
// What the workspace-error screen needs of the workspace bootstrap.
#include <QCoro/QCoroTask>
#include <QString>

namespace pq {

class WorkspaceActions
{
public:
    virtual ~WorkspaceActions() = default;
    // Clears the user's remembered project; never fails.
    virtual QCoro::Task<> forgetActiveRoot(QString uid) = 0;
};

} // namespace pq
