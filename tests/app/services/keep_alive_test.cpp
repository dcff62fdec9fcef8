// The keep-alive group behind the providers: members refer to each other by reference, so the
// group must outlive every pointer handed out and take its members down in reverse order.
#include "services/keep_alive.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace pq {
namespace {

struct Member
{
    Member(QString name, QStringList &ended, const Member *uses = nullptr) : name(std::move(name)), ended(ended), uses(uses) {}
    ~Member()
    {
        // A member that refers to another must still find it whole.
        ended.append(uses ? name + QStringLiteral(" (used ") + uses->name + QLatin1Char(')') : name);
    }
    QString name;
    QStringList &ended;
    const Member *uses;
};

TEST(KeepAlive, SharedMemberKeepsTheGroupAndLaterMembersEndFirst)
{
    QStringList ended;
    std::weak_ptr<Member> watchedProvided;
    std::shared_ptr<Member> top;
    {
        auto provided = std::make_shared<Member>(QStringLiteral("provided"), ended);
        watchedProvided = provided;
        auto kept = KeepAlive::create();
        Member &base = kept->keep(std::move(provided));
        Member &middle = kept->make<Member>(QStringLiteral("middle"), ended, &base);
        top = kept->share(kept->make<Member>(QStringLiteral("top"), ended, &middle));
    }
    // Only the handed-out pointer is left, and it holds the whole group.
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_FALSE(watchedProvided.expired());
    EXPECT_EQ(top->uses->uses->name, QStringLiteral("provided"));

    top.reset();
    EXPECT_EQ(ended, (QStringList{QStringLiteral("top (used middle)"), QStringLiteral("middle (used provided)"),
                                  QStringLiteral("provided")}));
    EXPECT_TRUE(watchedProvided.expired());
}

TEST(KeepAlive, AProvidedValueOthersStillHoldOutlivesTheGroup)
{
    QStringList ended;
    auto provided = std::make_shared<Member>(QStringLiteral("provided"), ended);
    {
        auto kept = KeepAlive::create();
        kept->make<Member>(QStringLiteral("user"), ended, &kept->keep(provided));
    }
    EXPECT_EQ(ended, QStringList{QStringLiteral("user (used provided)")});
}

} // namespace
} // namespace pq
