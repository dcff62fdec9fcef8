/*
 * Exercises several kinds of provider through a ProviderContainer: families, async notifiers,
 * streams, plain and future providers, with their overrides, retries, disposal and listeners. A
 * typical test declares its providers, creates the container and listens, which starts the builds.
 * It then advances a ManualClock so that sleeping builds finish, and calls turn() so that pending
 * rebuilds and disposals happen before values, counters or recorded events are compared.
 * folderCounts and the statics of RegionNotifier outlive a single test, so the tests that use them
 * set them again first.
 */
#include "platform/state/state.h"
#include "platform/state/provider_retry.h"
#include "app/platform/state/state_test_helpers.h"
#include "support/manual_clock.h"
#include "support/wait_for.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace pq {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::turn;
using test::valueAfter;

// Never yields an int. The return type matches valueAfter so that a provider lambda can pick
// either one in a conditional expression. The message is taken by value because the coroutine
// frame must still hold it after the sleep.
QCoro::Task<int> failAfter(Clock *clock, milliseconds delay, QString message)
{
    co_await clock->sleep(delay);
    throw StateError(UserWords(u"%1").arg(message));
}

struct KindsTest : ::testing::Test
{
    // A fixture member, so it outlives the locals of the test body and is still there when
    // TearDown wakes the remaining sleepers.
    ManualClock clock;
    // Each test declares its container after its providers (locals here, globals in the app),
    // so the container goes first. Builds still sleeping on the manual clock finish, so their coroutine frames are freed.
    void TearDown() override
    {
        while (clock.advanceToNext()) {
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Families

struct FolderCounts
{
    ManualClock *clock = nullptr;
    std::map<QString, int> fetches;
};
// Global because countFolder is a plain function behind a global family and has no captures. Each
// test using it assigns a fresh value first; otherwise the pointer would refer to the clock of a
// finished test and old counts would carry over.
FolderCounts folderCounts;

// The result encodes both key and fetch number: length times 100 plus the count. The first fetch
// of "inbox" gives 5 * 100 + 1 = 501, the first of "rubbish" 701, and a second fetch of "inbox"
// would give 502.
QCoro::Task<int> countFolder(Ref ref, QString folderId)
{
    // Counted before the await, so a fetch shows up as soon as its build starts, even if the clock
    // never moves again.
    const int n = ++folderCounts.fetches[folderId];
    co_return co_await valueAfter(folderCounts.clock, 10ms, int(folderId.size()) * 100 + n);
}

const FutureProviderFamily<int, QString> folderCountProvider{"folderCountProvider", {}, countFolder,
                                                             Lifetime::AutoDispose};

TEST_F(KindsTest, FamiliesKeepSeparateElementsPerArgument)
{
    folderCounts = {&clock, {}};
    // Equal arguments must yield the very same provider object, since the calls below look the
    // provider up afresh each time instead of keeping a reference.
    EXPECT_EQ(&folderCountProvider(QStringLiteral("inbox")), &folderCountProvider(QStringLiteral("inbox")));
    EXPECT_NE(&folderCountProvider(QStringLiteral("inbox")), &folderCountProvider(QStringLiteral("rubbish")));

    ProviderContainer container{providerRetry, clock};
    auto inbox = container.listen(folderCountProvider(QStringLiteral("inbox")), [](const AsyncValue<int> &) {});
    auto rubbish = container.listen(folderCountProvider(QStringLiteral("rubbish")), [](const AsyncValue<int> &) {});
    clock.advance(10ms);
    EXPECT_EQ(container.read(folderCountProvider(QStringLiteral("inbox"))).value(), 501);
    EXPECT_EQ(container.read(folderCountProvider(QStringLiteral("rubbish"))).value(), 701);

    // Refetches one key while both are listened to. The count for "rubbish" must stay at 1, which
    // shows that invalidation does not spread over the family.
    container.invalidate(folderCountProvider(QStringLiteral("inbox")));
    turn();
    clock.advance(10ms);
    EXPECT_EQ(folderCounts.fetches, (std::map<QString, int>{{"inbox", 2}, {"rubbish", 1}}));

    rubbish.close(); // only that key goes away
    turn();
    // The closed element was disposed during turn(), so listening again starts a second fetch at
    // once. No clock step is needed because the count rises before the sleep.
    auto again = container.listen(folderCountProvider(QStringLiteral("rubbish")), [](const AsyncValue<int> &) {});
    EXPECT_EQ(folderCounts.fetches["rubbish"], 2);
    EXPECT_EQ(folderCounts.fetches["inbox"], 2);
}

TEST_F(KindsTest, FamilyMemberOverrideInAChildScopeLeavesOtherKeysShared)
{
    folderCounts = {&clock, {}};
    // The dependency list names the whole family, while the build watches two of its keys. A key
    // still loading counts as -1, so the root total starts at -2 and settles at 101 + 101 = 202.
    Provider<int> total{"total", {&folderCountProvider}, [](Ref &ref) {
                            const auto a = ref.watch(folderCountProvider(QStringLiteral("a")));
                            const auto b = ref.watch(folderCountProvider(QStringLiteral("b")));
                            return a.value().value_or(-1) + b.value().value_or(-1);
                        }};
    ProviderContainer container{providerRetry, clock};
    // Only key "a" is replaced in the child. The total read through demo must therefore be
    // computed separately, as 1000 + 101 = 1101, while "b" still comes from the parent.
    ProviderContainer demo(container,
                           {folderCountProvider(QStringLiteral("a")).overrideWithValue(AsyncValue<int>::data(1000))});
    auto rootSub = container.listen(total, [](int) {});
    auto demoSub = demo.listen(total, [](int) {});
    clock.advance(10ms);
    turn();
    EXPECT_EQ(container.read(total), 101 + 101);
    EXPECT_EQ(demo.read(total), 1000 + 101);
    // The single fetch of "a" belongs to the root total, as the child takes its fixed value. A
    // count of 2 for "b" would mean the child had built its own copy.
    EXPECT_EQ(folderCounts.fetches, (std::map<QString, int>{{"a", 1}, {"b", 1}})) << "b is shared, a replaced";
    EXPECT_FALSE(demo.owns(folderCountProvider(QStringLiteral("b"))));
}

// ---------------------------------------------------------------------------------------------
// Async notifier

class RegionNotifier : public AsyncNotifier<QString>
{
public:
    // Static because the provider is given only the notifier type and creates the instance itself,
    // leaving the test no object to hand a clock to. It must be set before the first build, which
    // dereferences it.
    static inline Clock *clock = nullptr;
    static inline int builds = 0;

    QCoro::Task<QString> build(Ref ref) override
    {
        ++builds;
        co_await clock->sleep(20ms);
        co_return QStringLiteral("en-GB");
    }
    // Replaces the state without running build(), so the builds counter does not move.
    void save(QString region) { setValue(std::move(region)); }
};

TEST_F(KindsTest, AsyncNotifierBuildsLikeAFutureAndSetsStateDirectly)
{
    RegionNotifier::clock = &clock;
    RegionNotifier::builds = 0;
    AsyncNotifierProvider<RegionNotifier> region{"region", {}};
    std::vector<AsyncValue<QString>> seen;
    ProviderContainer container{providerRetry, clock};
    // The final true delivers the current state at once. That makes three entries by the size
    // check: loading, "en-GB" from the build and "en-AU" from save().
    auto sub = container.listen(region, [&](const AsyncValue<QString> &s) { seen.push_back(s); }, true);
    EXPECT_TRUE(container.read(region).isLoading());
    clock.advance(20ms);
    EXPECT_EQ(container.read(region).value(), QStringLiteral("en-GB"));
    container.notifier(region)->save(QStringLiteral("en-AU"));
    EXPECT_EQ(container.read(region).value(), QStringLiteral("en-AU"));
    EXPECT_EQ(seen.size(), 3u);
    // A rebuild starts from build() again, so the saved "en-AU" survives only as the previous
    // value during loading and gives way to "en-GB" after 20ms.
    container.invalidate(region);
    turn();
    EXPECT_TRUE(container.read(region).isLoading());
    EXPECT_EQ(container.read(region).value(), QStringLiteral("en-AU")) << "previous value kept while loading";
    clock.advance(20ms);
    EXPECT_EQ(container.read(region).value(), QStringLiteral("en-GB"));
    EXPECT_EQ(RegionNotifier::builds, 2);
}

TEST_F(KindsTest, AsyncNotifierValueOverrideSkipsTheBuild)
{
    RegionNotifier::clock = &clock;
    RegionNotifier::builds = 0;
    AsyncNotifierProvider<RegionNotifier> region{"region", {}};
    ProviderContainer container{providerRetry, clock};
    ProviderContainer demo(container, {region.overrideWithValue(AsyncValue<QString>::data(QStringLiteral("demo")))});
    EXPECT_EQ(demo.read(region).value(), QStringLiteral("demo"));
    EXPECT_FALSE(demo.read(region).isLoading());
    // Reading through the overriding scope must not even start build(); the counter would show it,
    // as it rises before the first await.
    EXPECT_EQ(RegionNotifier::builds, 0);
}

// ---------------------------------------------------------------------------------------------
// Ref operations

TEST_F(KindsTest, WatchAfterAnAwaitRegistersAnEdge)
{
    class Flag : public Notifier<int>
    {
    public:
        int build(Ref &) override { return 1; }
        void set(int v) { setState(v); }
    };
    NotifierProvider<Flag> flag{"flag", {}};
    FutureProvider<int> base{"base", {}, [&](Ref) { return valueAfter(&clock, 5ms, 10); }};
    struct Late
    {
        // A static coroutine with everything passed as parameters, because those are kept in the
        // coroutine frame. Captures of a coroutine lambda live in the closure object instead and
        // would dangle if that object went away during the await.
        static QCoro::Task<int> build(Ref ref, const FutureProvider<int> *base, const NotifierProvider<Flag> *flag)
        {
            const int b = co_await ref.awaitFuture(*base);
            // Runs after a suspension, when the call that started the build has already returned.
            // The edge must still go to this provider: 10 + 1 = 11 now, and a change of flag has
            // to cause a rebuild.
            co_return b + ref.watch(*flag);
        }
    };
    FutureProvider<int> late{"late", {&base, &flag}, [&](Ref ref) { return Late::build(ref, &base, &flag); }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(late, [](const AsyncValue<int> &) {});
    clock.advance(5ms);
    EXPECT_EQ(container.read(late).value(), 11);
    // The rebuild gives 10 + 5 = 15 with turn() alone. The clock need not move because base has
    // already settled and is not built again.
    container.notifier(flag)->set(5);
    turn();
    EXPECT_EQ(container.read(late).value(), 15);
}

TEST_F(KindsTest, OnDisposeRunsBeforeTheNextRebuildAndAtDisposal)
{
    std::vector<QString> events;
    int generation = 0;
    Provider<int> client{"client",
                         {},
                         [&](Ref &ref) {
                             const int g = ++generation;
                             events.push_back(QStringLiteral("build %1").arg(g));
                             // Captures g by value so that each callback names the build that
                             // registered it. By reference, it would report whatever generation is
                             // current when it runs.
                             ref.onDispose([&events, g] { events.push_back(QStringLiteral("close %1").arg(g)); });
                             return g;
                         },
                         Lifetime::AutoDispose};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(client, [](int) {});
    container.invalidate(client);
    turn();
    // Closing the last subscription of an AutoDispose provider leads to disposal on the next turn,
    // which runs the callback of build 2 with no build 3 after it.
    sub.close();
    turn();
    EXPECT_EQ(events, (std::vector<QString>{"build 1", "close 1", "build 2", "close 2"}));
}

TEST_F(KindsTest, RefListenHearsEveryChangeUntilTheBuildIsSuperseded)
{
    class Flag : public Notifier<int>
    {
    public:
        int build(Ref &) override { return 0; }
        void set(int v) { setState(v); }
    };
    NotifierProvider<Flag> flag{"flag", {}};
    std::vector<std::pair<int, int>> heard; // (build, value)
    int builds = 0;
    Provider<int> sync{"sync", {&flag}, [&](Ref &ref) {
                           const int b = ++builds;
                           // With true, the callback hears the current value during the build
                           // itself. The copied b tells which build's listener was called, so a
                           // listener left over from build 1 would show up as an extra pair.
                           ref.listen(flag, [&heard, b](const int &v) { heard.emplace_back(b, v); }, true);
                           return b;
                       }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(sync, [](int) {});
    container.notifier(flag)->set(1);
    container.invalidate(sync);
    turn();
    // No turn() follows, so the change must reach listeners inside set(). Only build 2 hears it,
    // giving (2, 2) and no (1, 2).
    container.notifier(flag)->set(2);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 1}, {2, 2}}));
}

TEST_F(KindsTest, ListenersHearLoadingDataAndErrorTransitions)
{
    int calls = 0;
    FutureProvider<int> flaky{"flaky", {}, [&](Ref) {
                                  return ++calls == 1 ? failAfter(&clock, 5ms, QStringLiteral("timeout"))
                                                      : valueAfter(&clock, 5ms, 7);
                              }};
    std::vector<std::tuple<bool, bool, bool>> seen; // loading, value, error
    ProviderContainer container{providerRetry, clock};
    // Listens without asking for the current state, so the initial loading state without an error
    // is not recorded and the first entry is the failure at 5ms.
    auto sub = container.listen(flaky, [&](const AsyncValue<int> *previous, const AsyncValue<int> &next) {
        seen.emplace_back(next.isLoading(), next.hasValue(), next.hasError());
    });
    clock.advance(5ms);   // failure: loading with the error, retry pending
    clock.advance(200ms); // retry starts: still loading with the error
    clock.advance(5ms);   // value
    EXPECT_EQ(seen, (std::vector<std::tuple<bool, bool, bool>>{
                        {true, false, true}, {true, false, true}, {false, true, false}}));
}

TEST_F(KindsTest, ContainerAwaitFutureReturnsTheSettledValueOrTheWrappedFailure)
{
    FutureProvider<int> good{"good", {}, [&](Ref) { return valueAfter(&clock, 5ms, 3); }};
    FutureProvider<int> bad{"bad", {}, [&](Ref) { return failAfter(&clock, 5ms, QStringLiteral("gone")); }};
    ProviderContainer container{providerRetry, clock};
    // With providerRetry a failed build stays loading while a retry is pending, and the awaited
    // task would not settle at 5ms. An empty policy makes the first failure final.
    ProviderContainer noRetry({}, clock);
    auto goodTask = container.awaitFuture(good);
    auto badTask = noRetry.awaitFuture(bad);
    clock.advance(5ms);
    EXPECT_EQ(test::waitFor(std::move(goodTask), 1s), 3);
    try {
        test::waitFor(std::move(badTask), 1s);
        FAIL();
    } catch (const DependencyError &e) {
        // Awaiting reports a DependencyError, so the original message has to be read from its
        // cause.
        EXPECT_EQ(ErrorInfo::from(e.cause()).rawText, QStringLiteral("gone"));
    }
}

TEST_F(KindsTest, DisposingAContainerWithBuildsInFlightDropsThemQuietly)
{
    FutureProvider<int> slow{"slow", {}, [&](Ref) { return valueAfter(&clock, 50ms, 1); }};
    struct Dependent
    {
        static QCoro::Task<int> build(Ref ref, const FutureProvider<int> *slow)
        {
            const int v = co_await ref.awaitFuture(*slow);
            co_return v + 1;
        }
    };
    FutureProvider<int> dependent{"dependent", {&slow}, [&](Ref ref) { return Dependent::build(ref, &slow); }};
    // Held in an optional so that the test can destroy the child scope at a chosen moment while
    // the parent container lives on.
    std::optional<ProviderContainer> scoped;
    ProviderContainer container{providerRetry, clock};
    scoped.emplace(container, std::vector<Override>{slow.overrideWith([&](Ref) { return valueAfter(&clock, 50ms, 2); })});
    int heard = 0;
    {
        auto sub = scoped->listen(dependent, [&](const AsyncValue<int> &) { ++heard; });
        // Both builds are unfinished here: slow is in its 50ms sleep and dependent awaits it. The
        // subscription is destroyed after its container, at the end of the block, and has to cope
        // with that.
        scoped.reset();
    }
    // Passes the 50ms mark, so the orphaned sleeps complete. Their results must reach no listener.
    clock.advance(100ms);
    turn();
    EXPECT_EQ(heard, 0);
}

TEST_F(KindsTest, ViewModelSubscriptionsKeepProvidersAliveWhileItExists)
{
    int fetches = 0;
    // The value is the fetch number, and it is taken when the build starts rather than when the
    // 5ms have passed.
    FutureProvider<int> count{"count", {}, [&](Ref) { return valueAfter(&clock, 5ms, ++fetches); }, Lifetime::AutoDispose};
    class CountViewModel : public ProviderViewModel
    {
    public:
        CountViewModel(ProviderContainer &container, const FutureProvider<int> &count) : ProviderViewModel(container)
        {
            // The callback already runs during construction. Member initialisers are applied
            // before the constructor body, so they do not overwrite what it stores in loading and
            // value.
            listen(count, [this](const AsyncValue<int> &s) {
                loading = s.isLoading();
                value = s.value().value_or(-1);
            });
        }
        bool loading = false;
        int value = -1;
    };
    ProviderContainer container{providerRetry, clock};
    auto viewModel = std::make_unique<CountViewModel>(container, count);
    EXPECT_TRUE(viewModel->loading) << "filled at once";
    turn();
    clock.advance(5ms);
    EXPECT_FALSE(viewModel->loading);
    EXPECT_EQ(viewModel->value, 1);
    viewModel.reset();
    turn();
    // Had the provider survived the view model, this would join the existing element and fetches
    // would stay at 1.
    auto again = container.listen(count, [](const AsyncValue<int> &) {});
    EXPECT_EQ(fetches, 2) << "the provider was dropped with the screen";
}

TEST_F(KindsTest, SupersededBuildRegistersNoEdges)
{
    class Flag : public Notifier<int>
    {
    public:
        int build(Ref &) override { return 0; }
        void set(int v) { setState(v); }
    };
    NotifierProvider<Flag> flag{"flag", {}};
    struct Slow
    {
        static QCoro::Task<int> build(Ref ref, Clock *clock, int delayMs, const NotifierProvider<Flag> *flag)
        {
            co_await clock->sleep(milliseconds(delayMs));
            co_return ref.watch(*flag); // after the build was superseded: no edge
        }
    };
    int builds = 0;
    FutureProvider<int> slow{"slow", {&flag}, [&](Ref ref) {
                                 ++builds;
                                 // The first build watches late; the second never watches at all.
                                 return builds == 1 ? Slow::build(ref, &clock, 10, &flag) : valueAfter(&clock, 1ms, 5);
                             }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(slow, [](const AsyncValue<int> &) {});
    // Supersedes build 1 in mid-sleep. Build 2 finishes at 1ms with 5, and build 1 wakes at 10ms
    // and returns the flag's 0, which must neither replace the 5 nor leave a dependency on flag.
    container.invalidate(slow);
    turn();
    clock.advance(10ms);
    ASSERT_EQ(builds, 2);
    EXPECT_EQ(container.read(slow).value(), 5);
    container.notifier(flag)->set(1);
    turn();
    EXPECT_EQ(builds, 2) << "a stale build's watch must not make the provider rebuild";
}

TEST_F(KindsTest, StreamFailingOnSubscribeIsRetried)
{
    int subscriptions = 0;
    EventChannel<int> healthy;
    StreamProvider<int> events{"events", {}, [&](Ref &) {
                                   // The first subscription fails immediately, so the state is
                                   // loading with an error before the clock moves. The retry 200ms
                                   // later calls the lambda again and gets the healthy stream.
                                   return ++subscriptions == 1
                                       ? EventStream<int>::failing(std::make_exception_ptr(SocketException("reset")))
                                       : healthy.stream();
                               }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(events, [](const AsyncValue<int> &) {});
    EXPECT_TRUE(container.read(events).isLoading());
    EXPECT_TRUE(container.read(events).hasError());
    clock.advance(200ms);
    EXPECT_EQ(subscriptions, 2);
    healthy.publish(4);
    EXPECT_EQ(container.read(events).value(), 4);
}

TEST_F(KindsTest, AFaultyListenerDoesNotSilenceTheOthers)
{
    std::vector<QString> crashes;
    setUncaughtErrorHandler([&](std::exception_ptr e) {
        crashes.push_back(ErrorInfo::from(e).rawText);
        return true;
    });
    class Flag : public Notifier<int>
    {
    public:
        int build(Ref &) override { return 0; }
        void set(int v) { setState(v); }
    };
    NotifierProvider<Flag> flag{"flag", {}};
    int heard = 0;
    ProviderContainer container{providerRetry, clock};
    // Registered before the counting listener, so a delivery loop in registration order that
    // stopped at the exception would leave heard at 0.
    auto faulty = container.listen(flag, [](int) { throw StateError(UserWords(u"listener bug")); });
    auto fine = container.listen(flag, [&](int) { ++heard; });
    container.notifier(flag)->set(1);
    // The handler is global and refers to the local crashes vector, so it has to be removed before
    // the test returns.
    setUncaughtErrorHandler({});
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(crashes, std::vector<QString>{"listener bug"});
    EXPECT_EQ(container.read(flag), 1);
}

TEST_F(KindsTest, DependentOfAFailedPlainProviderRebuildsWhenItRecovers)
{
    int attempts = 0;
    Provider<QString> client{"client", {}, [&](Ref &) {
                                 // Throws only on the first attempt. The exception comes out of
                                 // ref.watch(client) and fails the service build too, and reading
                                 // service throws the same type.
                                 if (++attempts == 1)
                                     throw HttpClientException(QStringLiteral("keychain not ready"));
                                 return QStringLiteral("client");
                             }};
    int serviceBuilds = 0;
    Provider<QString> service{"service", {&client}, [&](Ref &ref) {
                                  ++serviceBuilds;
                                  return ref.watch(client) + "+service";
                              }};
    // Only the client's failure (the first one handled) is retried: the service's own retry
    // cannot hide a missed recovery.
    int failuresSeen = 0;
    ProviderContainer container{[&](int, const ErrorInfo &) -> std::optional<milliseconds> {
                                    // The client fails while the service is still inside its
                                    // watch, so its failure is counted first and gets the 200ms
                                    // delay. The service's failure comes second and gets no retry,
                                    // leaving the recovered client as the only cause of a rebuild.
                                    return ++failuresSeen == 1 ? std::optional(200ms) : std::nullopt;
                                },
                                clock};
    auto sub = container.listen(service, [](const QString &) {});
    EXPECT_THROW(container.read(service), HttpClientException);
    clock.advance(200ms); // the retry builds the client
    turn();
    EXPECT_EQ(container.read(service), QStringLiteral("client+service"));
    EXPECT_EQ(serviceBuilds, 2) << "one failed build, one after the recovery, no extra";
}

TEST(EventStreams, ChannelReplayJustAndCancellationWhileDelivering)
{
    // With true, the channel replays the last value to new subscribers, which is how both vectors
    // get the 1 published before anyone subscribed.
    EventChannel<int> channel(true);
    channel.publish(1);
    std::vector<int> a, b;
    // Declared before subA because that handler refers to it. The replayed 1 does not trigger the
    // cancel, so subB is already assigned when the 2 arrives.
    EventSubscription subB;
    auto subA = channel.stream().subscribe([&](const int &v) {
        a.push_back(v);
        if (v == 2)
            subB.cancel(); // a handler ends another subscription mid-delivery
    });
    subB = channel.stream().subscribe([&](const int &v) { b.push_back(v); });
    // The first handler cancels subB while this value is being delivered, so b must not receive
    // the 2 even though it was subscribed when publish() began.
    channel.publish(2);
    channel.publish(3);
    EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b, (std::vector<int>{1}));
    EXPECT_EQ(channel.subscriberCount(), 1);

    std::vector<int> fixed;
    auto subJust = EventStream<int>::just(9).subscribe([&](const int &v) { fixed.push_back(v); });
    EXPECT_EQ(fixed, std::vector<int>{9});
}

} // namespace
} // namespace pq
