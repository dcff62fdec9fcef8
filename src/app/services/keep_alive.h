#pragma once
// A group of objects that hold references to each other, kept alive by whichever pointer into
// the group survives. Providers build a service over other provider values this way: the
// service takes plain references, and the pointer the provider hands out keeps those values
// alive for as long as any reader holds the service.
#include <memory>
#include <utility>
#include <vector>

namespace pq {

class KeepAlive : public std::enable_shared_from_this<KeepAlive>
{
public:
    static std::shared_ptr<KeepAlive> create() { return std::shared_ptr<KeepAlive>(new KeepAlive); }

    KeepAlive(const KeepAlive &) = delete;
    KeepAlive &operator=(const KeepAlive &) = delete;

    // Later members may refer to earlier ones: they go first.
    ~KeepAlive()
    {
        while (!_members.empty())
            _members.pop_back();
    }

    // An object made elsewhere (a provider's value) that later members refer to.
    template<typename T>
    T &keep(std::shared_ptr<T> object)
    {
        T &kept = *object;
        _members.push_back(std::move(object));
        return kept;
    }

    // A new member of the group.
    template<typename T, typename... Args>
    T &make(Args &&...args)
    {
        return keep(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // A pointer to one member that keeps the whole group alive.
    template<typename T>
    std::shared_ptr<T> share(T &member)
    {
        return std::shared_ptr<T>(shared_from_this(), &member);
    }

private:
    KeepAlive() = default;

    std::vector<std::shared_ptr<void>> _members;
};

} // namespace pq
