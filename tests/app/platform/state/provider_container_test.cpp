/*
 * Checks the provider container: how elements are built, rebuilt, retried, shared between scopes
 * and dropped. The container runs a provider's lambda when it is first listened to or read; what
 * the lambda watches ties it to other elements, and a change there or an invalidate schedules one
 * rebuild for the end of the turn. Results reach listeners as plain values or as AsyncValue
 * states, which can be loading while still holding an old value or error. Retries and slow builds
 * run on the manual clock and turn() runs the queued rebuilds, so the order of the two matters in
 * each test.
 */
#include "platform/state/state.h"
#include "platform/state/provider_retry.h"
#include "app/platform/state/state_test_helpers.h"
#include "support/manual_clock.h"
#include "support/wait_for.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pq {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::turn;
using test::valueAfter;

QCoro::Task<int> failWithState(QString message)
{
    throw StateError(UserWords(u"%1").arg(message));
    // Never reached, but co_return makes this a coroutine, so the throw ends up in the task
    // instead of leaving the call itself.
    co_return 0;
}

QCoro::Task<int> failWithLogic()
{
    throw std::logic_error("bad use");
    co_return 0;
}

// Ref is taken by value so that it lives in the coroutine frame across the await. The provider is
// merely pointed to and must outlive the build.
QCoro::Task<int> doubledOf(Ref ref, const FutureProvider<int> *workspace)
{
    const int w = co_await ref.awaitFuture(*workspace);
    co_return w * 2;
}

// Nothing here suspends, so the result is ready as soon as the build is called and tests can read
// it without a turn.
QCoro::Task<QString> describe(Ref ref, const Provider<QString> *drive, const Provider<QString> *region)
{
    co_return ref.watch(*drive) + " / " + ref.watch(*region);
}

// Keeps the notified states in order. The callback holds a pointer to the recorder, so the
// recorder is declared before the container that calls it.
template<typename T>
struct Recorder
{
    std::vector<AsyncValue<T>> states;
    auto callback()
    {
        return [this](const AsyncValue<T> &s) { states.push_back(s); };
    }
};

// A notifier whose state the tests set from outside; it starts at 0, so setting 0 first is no
// change.
class Counter : public Notifier<int>
{
public:
    int build(Ref &) override { return 0; }
    void set(int v) { setState(v); }
};

// The clock sits in the fixture because it has to outlive the test's container: TearDown still
// runs the sleepers left on it.
struct ContainerTest : ::testing::Test
{
    ManualClock clock;
    // Each test declares its container after its providers (locals here, globals in the app),
    // so the container goes first. Builds still sleeping on the manual clock finish, so their coroutine frames are freed.
    void TearDown() override
    {
        while (clock.advanceToNext()) {
        }
    }
};

TEST_F(ContainerTest, PersistentFailureFollowsTheRetryScheduleLoadingThroughout)
{
    int attempts = 0;
    FutureProvider<int> failing{"failing", {}, [&](Ref) {
                                    ++attempts;
                                    return failWithState(QStringLiteral("Drive unreachable"));
                                }};
    Recorder<int> recorder;
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(failing, recorder.callback());
    // The delay doubles from 200 ms and stops growing at 6400 ms. Ten retries follow the first
    // attempt, which makes 11 attempts in all.
    const std::vector<milliseconds> expected{200ms, 400ms, 800ms, 1600ms, 3200ms,
                                             6400ms, 6400ms, 6400ms, 6400ms, 6400ms};
    for (size_t i = 0; i < expected.size(); ++i) {
        // Between attempts the state is loading and carries the last error at once, so a listener
        // can tell a pending retry from a final failure.
        auto state = container.read(failing);
        ASSERT_TRUE(state.isLoading()) << "attempt " << i + 1;
        ASSERT_TRUE(state.hasError());
        EXPECT_EQ(state.error()->rawText, QStringLiteral("Drive unreachable"));
        ASSERT_EQ(clock.pendingDelays(), std::vector<milliseconds>{expected[i]}) << "attempt " << i + 1;
        clock.advance(expected[i]);
        EXPECT_EQ(attempts, int(i) + 2);
    }
    auto final = container.read(failing);
    EXPECT_FALSE(final.isLoading());
    EXPECT_TRUE(final.hasError());
    EXPECT_EQ(clock.pendingDelays().size(), 0u);
    EXPECT_EQ(attempts, 11);
    // 200 + 400 + 800 + 1600 + 3200 is 6200, and five waits of 6400 add 32000.
    EXPECT_EQ(clock.monotonic(), 38200ms);
    // Nobody saw a settled state before the end.
    for (size_t i = 0; i + 1 < recorder.states.size(); ++i)
        EXPECT_TRUE(recorder.states[i].isLoading());
    EXPECT_FALSE(recorder.states.back().isLoading());
}

TEST(ProviderRetryRule, NeverRetriesProgrammingOrDependencyErrors)
{
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        // The expected delay before the first retry; nullopt means the failure is final.
        std::optional<milliseconds> first;
    };
    // For status 403 the reason in the last argument decides: rate and quota reasons are worth
    // another try, while the others, or no reason at all, end it. Status 401 is final, 429 and 503
    // are not.
    const Case cases[] = {
        {"logic_error", std::make_exception_ptr(std::logic_error("x")), std::nullopt},
        {"ProgrammingError", std::make_exception_ptr(ProgrammingError(QStringLiteral("x"))), std::nullopt},
        {"DependencyError", std::make_exception_ptr(DependencyError(std::make_exception_ptr(StateError("x")))), std::nullopt},
        {"StateError", std::make_exception_ptr(StateError(UserWords(u"x"))), 200ms},
        {"runtime_error", std::make_exception_ptr(std::runtime_error("x")), 200ms},
        {"ended session", std::make_exception_ptr(SessionEndedException(400, QStringLiteral("invalid_grant"))), std::nullopt},
        {"unauthenticated request", std::make_exception_ptr(ApiException(401, QStringLiteral("expired"))), std::nullopt},
        {"app refused", std::make_exception_ptr(AppRefusedException(400, QStringLiteral("unauthorized_client"))),
         std::nullopt},
        // A refusal asking again cannot mend is final at once; a busy service keeps its backoff.
        {"refused request", std::make_exception_ptr(ApiException(403, QStringLiteral("forbidden"))), std::nullopt},
        {"forbidden", std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("forbidden"))),
         std::nullopt},
        {"project API off",
         std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("accessNotConfigured"))),
         std::nullopt},
        {"project disabled",
         std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("SERVICE_DISABLED"))),
         std::nullopt},
        {"scope not granted",
         std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("insufficientPermissions"))),
         std::nullopt},
        {"rate limited", std::make_exception_ptr(ApiException(429, QStringLiteral("x"))), 200ms},
        {"user rate limited",
         std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("userRateLimitExceeded"))),
         200ms},
        {"daily quota", std::make_exception_ptr(ApiException(403, QStringLiteral("x"), {}, QStringLiteral("dailyLimitExceeded"))),
         200ms},
        {"busy service", std::make_exception_ptr(ApiException(503, QStringLiteral("Backend Error"))), 200ms},
        {"lost connection", std::make_exception_ptr(HttpClientException(QStringLiteral("Connection refused"))), 200ms},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(providerRetry(0, ErrorInfo::from(c.error)), c.first) << c.name;
    }
    const auto error = ErrorInfo::from(std::make_exception_ptr(std::runtime_error("x")));
    // The count starts at 0: retry 5 waits 200 * 2^5 = 6400 ms, 9 is the tenth and last retry, and
    // 10 gets none. 60 tries a count at which plain doubling would no longer fit in 64 bits.
    EXPECT_EQ(providerRetry(5, error), 6400ms);
    EXPECT_EQ(providerRetry(9, error), 6400ms);
    EXPECT_EQ(providerRetry(10, error), std::nullopt);
    EXPECT_EQ(providerRetry(60, error), std::nullopt);
}

TEST_F(ContainerTest, ProgrammingErrorFailsAtOnce)
{
    int attempts = 0;
    FutureProvider<int> broken{"broken", {}, [&](Ref) {
                                   ++attempts;
                                   return failWithLogic();
                               }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(broken, [](const AsyncValue<int> &) {});
    auto state = container.read(broken);
    EXPECT_FALSE(state.isLoading());
    ASSERT_TRUE(state.hasError());
    // as() yields a null pointer when the error is of another type, so this proves the original
    // exception type survived the trip through the state.
    EXPECT_NE(state.error()->as<std::logic_error>(), nullptr);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(attempts, 1);
}

TEST_F(ContainerTest, SpentRetriesThenInvalidateFailsAtOnce)
{
    int attempts = 0;
    FutureProvider<int> failing{"failing", {}, [&](Ref) {
                                    ++attempts;
                                    return failWithState(QStringLiteral("offline"));
                                }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(failing, [](const AsyncValue<int> &) {});
    while (clock.advanceToNext()) {
    }
    ASSERT_EQ(attempts, 11);
    // An invalidate does not give the retries back: the twelfth attempt fails for good at once,
    // with no new 200 ms wait.
    container.invalidate(failing);
    turn();
    EXPECT_EQ(attempts, 12);
    auto state = container.read(failing);
    EXPECT_FALSE(state.isLoading());
    EXPECT_TRUE(state.hasError());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ContainerTest, DependencyChangeResetsRetryCount)
{
    NotifierProvider<Counter> counter{"counter", {}};
    int attempts = 0;
    FutureProvider<int> failing{"failing", {&counter}, [&](Ref ref) {
                                    // Watching ties the build to the counter; the counter also has
                                    // to be in the dependency list above, or the watch is refused.
                                    ref.watch(counter);
                                    ++attempts;
                                    return failWithState(QStringLiteral("offline"));
                                }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(failing, [](const AsyncValue<int> &) {});
    // Three waits bring four attempts, so the next delay is the fourth of the schedule, 1600 ms.
    clock.advance(200ms);
    clock.advance(400ms);
    clock.advance(800ms);
    ASSERT_EQ(attempts, 4);
    ASSERT_EQ(clock.pendingDelays(), std::vector<milliseconds>{1600ms});
    // Unlike an invalidate, a changed dependency starts the count anew: the delay falls from 1600
    // back to 200 ms.
    container.notifier(counter)->set(1);
    EXPECT_EQ(clock.pendingCount(), 0) << "the pending retry is cancelled by the change";
    turn();
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(clock.pendingDelays(), std::vector<milliseconds>{200ms});
}

struct User
{
    QString uid;
    QString name;
};

TEST_F(ContainerTest, SelectedUidIgnoresEventsKeepingTheUid)
{
    EventChannel<User> auth;
    StreamProvider<User> authState{"authState", {}, [&](Ref &) { return auth.stream(); }};
    int builds = 0;
    // The selector's result decides about a rebuild, not the event: an empty string while there is
    // no value, then "u1", then "u1" again without a build, then "u2", which makes three builds.
    Provider<QString> workspace{"workspace", {&authState}, [&](Ref &ref) {
                                    ++builds;
                                    return ref.select(authState, [](const AsyncValue<User> &s) {
                                        return s.hasValue() ? s.value()->uid : QString();
                                    });
                                }};
    std::vector<QString> seen;
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(workspace, [&](const QString &uid) { seen.push_back(uid); });
    ASSERT_EQ(builds, 1);
    auth.publish(User{"u1", "Ann"});
    turn();
    EXPECT_EQ(builds, 2);
    auth.publish(User{"u1", "Ann Lee"}); // token refresh, profile change: same uid
    turn();
    EXPECT_EQ(builds, 2);
    auth.publish(User{"u2", "Bob"});
    turn();
    EXPECT_EQ(builds, 3);
    // The first empty string is missing because listen reports later changes unless its last
    // argument asks for the current value too.
    EXPECT_EQ(seen, (std::vector<QString>{"u1", "u2"}));
}

TEST_F(ContainerTest, AutoDisposeProviderIsDroppedAfterItsLastListenerAndRefetches)
{
    int fetches = 0;
    int disposals = 0;
    FutureProvider<int> count{"count", {},
                              [&](Ref ref) {
                                  ++fetches;
                                  ref.onDispose([&] { ++disposals; });
                                  // The value is the number of the fetch, so a result shows which
                                  // build it came from.
                                  return valueAfter(&clock, 10ms, fetches);
                              },
                              Lifetime::AutoDispose};
    ProviderContainer container{providerRetry, clock};
    auto first = container.listen(count, [](const AsyncValue<int> &) {});
    auto second = container.listen(count, [](const AsyncValue<int> &) {});
    clock.advance(10ms);
    EXPECT_EQ(container.read(count).value(), 1);
    first.close();
    turn();
    EXPECT_EQ(disposals, 0) << "still listened to";
    second.close();
    EXPECT_EQ(disposals, 0) << "dropped at the end of the turn, not at once";
    turn();
    EXPECT_EQ(disposals, 1);
    auto again = container.listen(count, [](const AsyncValue<int> &) {});
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(container.read(count).isLoading());
    EXPECT_FALSE(container.read(count).hasValue()) << "a fresh element keeps nothing";
    clock.advance(10ms);
    EXPECT_EQ(container.read(count).value(), 2);
}

TEST_F(ContainerTest, ListenerSwapWithinOneTurnKeepsTheAutoDisposeElement)
{
    int fetches = 0;
    FutureProvider<int> count{"count", {},
                              [&](Ref) { return valueAfter(&clock, 10ms, ++fetches); },
                              Lifetime::AutoDispose};
    ProviderContainer container{providerRetry, clock};
    auto first = container.listen(count, [](const AsyncValue<int> &) {});
    // Closing the last listener does not drop the element before the end of the turn; by then the
    // second listener holds it, so neither the element nor its running build is lost.
    first.close();
    auto second = container.listen(count, [](const AsyncValue<int> &) {});
    turn();
    clock.advance(10ms);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(container.read(count).value(), 1);
}

TEST_F(ContainerTest, StaleBuildResultIsDropped)
{
    int builds = 0;
    FutureProvider<int> slow{"slow", {}, [&](Ref) {
                                 ++builds;
                                 // builds is read at the call, so the first build yields 1 and the
                                 // second 2. The first would finish at 100 ms; the second starts
                                 // at 50 ms and finishes at 150 ms.
                                 return valueAfter(&clock, 100ms, builds);
                             }};
    Recorder<int> recorder;
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(slow, recorder.callback());
    clock.advance(50ms);
    container.invalidate(slow);
    turn();
    ASSERT_EQ(builds, 2);
    clock.advance(50ms); // the first build finishes now: superseded
    EXPECT_TRUE(container.read(slow).isLoading());
    clock.advance(50ms);
    EXPECT_EQ(container.read(slow).value(), 2);
    for (const auto &s : recorder.states)
        EXPECT_NE(s.value(), std::optional<int>(1));
}

TEST_F(ContainerTest, RebuildsOncePerTurnInDependencyOrder)
{
    NotifierProvider<Counter> a{"a", {}};
    std::vector<QString> order;
    Provider<int> b{"b", {&a}, [&](Ref &ref) {
                        order.push_back("b");
                        return ref.watch(a) * 10;
                    }};
    std::vector<std::pair<int, int>> cSaw;
    // c watches b before a, so creation order alone would rebuild it too early.
    Provider<int> c{"c", {&a, &b}, [&](Ref &ref) {
                        order.push_back("c");
                        const int fromB = ref.watch(b);
                        const int fromA = ref.watch(a);
                        cSaw.emplace_back(fromA, fromB);
                        return fromA + fromB;
                    }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(c, [](int) {});
    order.clear();
    cSaw.clear();
    // The change already marks b and c; the extra invalidates, b's twice, must not add rebuilds.
    container.notifier(a)->set(1);
    container.invalidate(b);
    container.invalidate(b);
    container.invalidate(c);
    EXPECT_TRUE(order.empty()) << "rebuilds wait for the flush";
    turn();
    EXPECT_EQ(order, (std::vector<QString>{"b", "c"}));
    // c ran once and saw the new a = 1 together with b's new 10, giving 11; running ahead of b it
    // could have paired 1 with the old 0.
    EXPECT_EQ(cSaw, (std::vector<std::pair<int, int>>{{1, 10}}));
    EXPECT_EQ(container.read(c), 11);
}

TEST_F(ContainerTest, NotifierNotifiesOnlyOnChange)
{
    NotifierProvider<Counter> counter{"counter", {}};
    std::vector<int> seen;
    ProviderContainer container{providerRetry, clock};
    // The last argument asks for the current value, which gives the leading 0. Setting 0 and the
    // second 2 change nothing and stay silent, and listeners are told without a turn.
    auto sub = container.listen(counter, [&](const int *previous, const int &next) { seen.push_back(next); }, true);
    auto notifier = container.notifier(counter);
    notifier->set(0);
    notifier->set(2);
    notifier->set(2);
    notifier->set(3);
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 3}));
}

TEST_F(ContainerTest, AwaitingAFailingProviderWaitsThroughItsRetriesThenFailsWithoutRetrying)
{
    int dependentBuilds = 0;
    FutureProvider<int> workspace{"workspace", {},
                                  [](Ref) { return failWithState(QStringLiteral("Workspace folder missing")); }};
    FutureProvider<int> region{"region", {&workspace}, [&](Ref ref) {
                                   ++dependentBuilds;
                                   return ref.awaitFuture(workspace);
                               }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(region, [](const AsyncValue<int> &) {});
    for (int i = 0; i < 10; ++i) {
        // While workspace still has retries left its failures stay hidden from region, which goes
        // on loading without an error for all ten waits.
        ASSERT_TRUE(container.read(region).isLoading());
        ASSERT_FALSE(container.read(region).hasError());
        clock.advanceToNext();
    }
    turn();
    auto state = container.read(region);
    EXPECT_FALSE(state.isLoading());
    ASSERT_TRUE(state.hasError());
    // The original failure arrives wrapped, with itself as the cause. The retry rule ends on a
    // DependencyError, so region does not add a second round of retries to the ten already spent.
    const auto *dependency = state.error()->as<DependencyError>();
    ASSERT_NE(dependency, nullptr);
    EXPECT_EQ(ErrorInfo::from(dependency->cause()).rawText, QStringLiteral("Workspace folder missing"));
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(dependentBuilds, 1) << "awaiting is not redone by the awaited provider's retries";
}

// The flag is passed by pointer and read when a build runs, so a test can turn the refusal off
// between reads. A 401 is final under the retry rule, so a refused read settles at once.
QCoro::Task<int> refusedOr(const bool *refused, int value)
{
    if (*refused)
        throw ApiException(401, QStringLiteral("Request had invalid authentication credentials."));
    co_return value;
}

// A read kept for the run that failed for good is not served as that failure to every screen:
// a screen that opens on it (listens) or awaits it (its Retry, the next receipt) reads it again,
// with the failed read it awaited.
TEST_F(ContainerTest, AReadThatFailedIsReadAgainWhenAScreenAsksForItAgain)
{
    bool refused = true;
    int sourceReads = 0;
    FutureProvider<int> source{"source", {}, [&](Ref) {
                                   ++sourceReads;
                                   return refusedOr(&refused, 21);
                               }};
    FutureProvider<int> doubled{"doubled", {&source}, [&](Ref ref) { return doubledOf(ref, &source); }};
    ProviderContainer container{providerRetry, clock};
    std::vector<AsyncValue<int>> firstScreen;
    // The last argument makes this listener hear the current state too; its record later shows
    // that a reload asked for elsewhere reaches it.
    auto first = container.listen(doubled, [&](const AsyncValue<int> &s) { firstScreen.push_back(s); }, true);
    ASSERT_TRUE(test::waitUntil([&] { return !container.read(doubled).isLoading(); }));
    ASSERT_TRUE(container.read(doubled).hasError());
    EXPECT_EQ(sourceReads, 1) << "a 401 is not retried";

    // A second screen opening on it asks again.
    auto second = container.listen(doubled, [](const AsyncValue<int> &) {});
    ASSERT_TRUE(test::waitUntil([&] { return !container.read(doubled).isLoading(); }));
    // Listening restarted not just doubled but the failed source beneath it, hence the second
    // read.
    EXPECT_EQ(sourceReads, 2);
    // Its await (a Retry) asks again too, and fails while the refusal holds.
    EXPECT_THROW(test::waitFor(container.awaitFuture(doubled)), DependencyError);
    EXPECT_EQ(sourceReads, 3);

    // The sign-in fine again: the next Retry loads, and the first screen hears of it.
    refused = false;
    // The fourth read gives 21, which doubledOf turns into 42.
    EXPECT_EQ(test::waitFor(container.awaitFuture(doubled)), 42);
    EXPECT_EQ(sourceReads, 4);
    ASSERT_FALSE(firstScreen.empty());
    EXPECT_EQ(firstScreen.back().value(), 42);
    // A value is served as it is.
    EXPECT_EQ(test::waitFor(container.awaitFuture(doubled)), 42);
    auto third = container.listen(doubled, [](const AsyncValue<int> &) {});
    // Neither the await nor the new listener restarted a read, since the element holds a value.
    EXPECT_EQ(sourceReads, 4);
}

// A read still being retried is waited for, not started again.
TEST_F(ContainerTest, AReadWaitingForItsRetryIsNotStartedAgainByAnAsk)
{
    int reads = 0;
    FutureProvider<int> failing{"failing", {}, [&](Ref) {
                                    ++reads;
                                    return failWithState(QStringLiteral("offline"));
                                }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(failing, [](const AsyncValue<int> &) {});
    ASSERT_EQ(reads, 1);
    ASSERT_TRUE(container.read(failing).isLoading());
    // The element carries an error but is loading, with its retry pending, so a new listener joins
    // the wait: still one read and one 200 ms timer.
    auto again = container.listen(failing, [](const AsyncValue<int> &) {});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(clock.pendingDelays(), std::vector<milliseconds>{200ms});
}

TEST_F(ContainerTest, AwaitingRebuildsWhenTheAwaitedProviderStartsOver)
{
    int value = 1;
    FutureProvider<int> workspace{"workspace", {}, [&](Ref) { return valueAfter(&clock, 5ms, value); }};
    FutureProvider<int> doubled{"doubled", {&workspace}, [&](Ref ref) { return doubledOf(ref, &workspace); }};
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(doubled, [](const AsyncValue<int> &) {});
    clock.advance(5ms);
    EXPECT_EQ(container.read(doubled).value(), 2);
    value = 4;
    container.invalidate(workspace);
    // Restarting workspace also restarts doubled, though doubled had already finished: it awaits
    // the new run and ends with 4 * 2 = 8.
    turn();
    EXPECT_TRUE(container.read(doubled).isLoading());
    EXPECT_EQ(container.read(doubled).value(), 2) << "the previous value is kept while loading";
    clock.advance(5ms);
    EXPECT_EQ(container.read(doubled).value(), 8);
}

TEST_F(ContainerTest, UndeclaredDependencyIsCaught)
{
    Provider<int> secret{"realDriveService", {}, [](Ref &) { return 42; }};
    // The empty dependency list is the point: watch and read are both refused for a provider that
    // is not listed, in a plain and in an async build.
    Provider<int> sneaky{"sneaky", {}, [&](Ref &ref) { return ref.watch(secret); }};
    // This lambda is no coroutine, so ref.read throws before any task exists; the container must
    // still turn that into a failed state.
    FutureProvider<int> sneakyAsync{"sneakyAsync", {}, [&](Ref ref) { return valueAfter(&clock, 1ms, ref.read(secret)); }};
    ProviderContainer container{providerRetry, clock};
    try {
        // A plain provider has no state to hold an error, so read throws it to the caller.
        container.read(sneaky);
        FAIL() << "the undeclared watch went through";
    } catch (const ProgrammingError &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("realDriveService"), -1);
    }
    auto state = container.read(sneakyAsync);
    EXPECT_FALSE(state.isLoading()) << "a programming error is never retried";
    EXPECT_NE(state.error()->as<ProgrammingError>(), nullptr);
}

TEST_F(ContainerTest, ChildScopeOverrideReachesDependentsWhileRootKeepsTheRealOne)
{
    int sharedBuilds = 0;
    Provider<QString> drive{"drive", {}, [](Ref &) { return QStringLiteral("real drive"); }};
    Provider<QString> region{"region", {}, [&](Ref &) {
                                 ++sharedBuilds;
                                 return QStringLiteral("en-GB");
                             }};
    FutureProvider<QString> listing{"listing", {&drive, &region},
                                    [&](Ref ref) { return describe(ref, &drive, &region); }};
    // Held in an optional so the child can be destroyed in mid-test while the root lives on.
    std::optional<ProviderContainer> demo;
    ProviderContainer container{providerRetry, clock};
    // listing depends on the overridden drive, so the child builds its own copy; region depends on
    // nothing overridden and is taken from the root.
    demo.emplace(container, std::vector<Override>{drive.overrideWithValue(QStringLiteral("demo drive"))});
    auto rootSub = container.listen(listing, [](const AsyncValue<QString> &) {});
    auto demoSub = demo->listen(listing, [](const AsyncValue<QString> &) {});
    EXPECT_EQ(demo->read(listing).value(), QStringLiteral("demo drive / en-GB"));
    EXPECT_EQ(container.read(listing).value(), QStringLiteral("real drive / en-GB"));
    EXPECT_EQ(sharedBuilds, 1) << "a provider the child does not own is shared with the root";
    EXPECT_FALSE(demo->owns(region));
    EXPECT_TRUE(demo->owns(listing));

    // The child's subscription is closed first, while the container it belongs to still exists.
    demoSub.close();
    demo.reset(); // disposes only the child's elements
    EXPECT_EQ(container.read(listing).value(), QStringLiteral("real drive / en-GB"));
    EXPECT_EQ(container.read(region), QStringLiteral("en-GB"));
    EXPECT_EQ(sharedBuilds, 1);
}

TEST_F(ContainerTest, StreamErrorGoesThroughTheRetryRule)
{
    EventChannel<int> channel;
    int subscriptions = 0;
    StreamProvider<int> events{"events", {}, [&](Ref &) {
                                   ++subscriptions;
                                   return channel.stream();
                               }};
    std::vector<AsyncValue<int>> states;
    ProviderContainer container{providerRetry, clock};
    auto sub = container.listen(events, [&](const AsyncValue<int> &s) { states.push_back(s); });
    EXPECT_TRUE(container.read(events).isLoading());
    channel.publish(1);
    channel.publish(1);
    EXPECT_EQ(states.size(), 2u) << "every event notifies, even an equal one";
    channel.publishError(std::make_exception_ptr(SocketException(QStringLiteral("connection reset"))));
    auto state = container.read(events);
    // One error gives a state that is loading because a retry is pending, holds the error, and
    // keeps the last value 1.
    EXPECT_TRUE(state.isLoading());
    EXPECT_TRUE(state.hasError());
    EXPECT_EQ(state.value(), 1);
    // The failed subscription is let go before the retry, so that after 200 ms there is one
    // subscriber again and not two.
    EXPECT_EQ(channel.subscriberCount(), 0);
    EXPECT_EQ(clock.pendingDelays(), std::vector<milliseconds>{200ms});
    clock.advance(200ms);
    EXPECT_EQ(subscriptions, 2);
    EXPECT_EQ(channel.subscriberCount(), 1);
    channel.publish(2);
    // The first event after the retry replaces the value and clears the error.
    EXPECT_EQ(container.read(events).value(), 2);
    EXPECT_FALSE(container.read(events).hasError());
}

} // namespace
} // namespace pq
