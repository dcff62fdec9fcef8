// The save every settings screen runs through: its busy guard, the error kept for the banner,
// and the invalidation that still happens once the screen has gone.
#include "features/settings/settings_editor.h"

#include "base/exceptions.h"
#include "manual_clock.h"
#include "screen_harness.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

int builds = 0;
QCoro::Task<int> countBuild(Ref)
{
    co_return ++builds;
}
const FutureProvider<int> countedProvider{"countedProvider", {}, countBuild};

class ProbeEditor final : public SettingsEditorController
{
public:
    using SettingsEditorController::SettingsEditorController;
    int successes = 0;
    int failures = 0;
    bool run(std::shared_ptr<QPromise<void>> gate, std::optional<QString> failure, QString message)
    {
        Save request;
        request.work = [gate, failure]() -> QCoro::Task<> { return waitThenMaybeFail(gate, failure); };
        request.invalidate = [](ProviderContainer &c) { c.invalidate(countedProvider); };
        request.successMessage = std::move(message);
        request.onSuccess = [this] { ++successes; };
        request.onFailure = [this](const ErrorInfo &) { ++failures; };
        return save(std::move(request));
    }

private:
    static QCoro::Task<> waitThenMaybeFail(std::shared_ptr<QPromise<void>> gate, std::optional<QString> failure)
    {
        QFuture<void> open = gate->future();
        co_await open;
        if (failure)
            throw StateError(UserWords(u"%1").arg(*failure));
    }
};

struct SettingsEditorTest : ::testing::Test
{
    ScreenHarness harness{{}};
    SubscriptionHandle watching;

    void SetUp() override
    {
        builds = 0;
        // Watched, so an invalidation rebuilds it at once.
        watching = harness.container.listen(countedProvider, [](const AsyncValue<int> &) {});
        ASSERT_TRUE(waitUntil([&] { return builds == 1; }));
    }
    static std::shared_ptr<QPromise<void>> gate()
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        return promise;
    }
};

TEST_F(SettingsEditorTest, SecondSaveWhileBusyIsIgnoredAndSuccessInvalidatesAndSaysSo)
{
    auto editor = std::make_unique<ProbeEditor>(harness.context());
    auto first = gate();
    ASSERT_TRUE(editor->run(first, std::nullopt, "Saved."));
    EXPECT_TRUE(editor->busy());
    EXPECT_FALSE(editor->run(gate(), std::nullopt, "Again."));
    first->finish();
    ASSERT_TRUE(waitUntil([&] { return !editor->busy(); }));
    EXPECT_EQ(editor->successes, 1);
    EXPECT_EQ(harness.messages.snackText(), "Saved.");
    EXPECT_FALSE(editor->hasError());
    EXPECT_TRUE(waitUntil([&] { return builds == 2; }));
}

TEST_F(SettingsEditorTest, FailureIsHeldForTheBannerUntilTheNextSaveAndNothingIsInvalidated)
{
    auto editor = std::make_unique<ProbeEditor>(harness.context());
    auto failing = gate();
    editor->run(failing, QStringLiteral("The sheet refused."), "Saved.");
    failing->finish();
    ASSERT_TRUE(waitUntil([&] { return !editor->busy(); }));
    EXPECT_TRUE(editor->hasError());
    EXPECT_EQ(editor->error().message(), "The sheet refused.");
    EXPECT_EQ(editor->failures, 1);
    EXPECT_EQ(harness.messages.snackText(), "");
    processEventsFor(milliseconds(20));
    EXPECT_EQ(builds, 1);

    // The next save starts by clearing it.
    auto next = gate();
    editor->run(next, std::nullopt, "Saved.");
    EXPECT_FALSE(editor->hasError());
    next->finish();
    ASSERT_TRUE(waitUntil([&] { return !editor->busy(); }));
}

TEST_F(SettingsEditorTest, ClosedScreenStillInvalidatesButShowsNothing)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        const int before = builds;
        auto editor = std::make_unique<ProbeEditor>(harness.context());
        auto open = gate();
        editor->run(open, fails ? std::optional<QString>(QStringLiteral("gone")) : std::nullopt, "Saved.");
        editor.reset();
        open->finish();
        processEventsFor(milliseconds(20));
        EXPECT_EQ(harness.messages.snackText(), "");
        if (fails)
            EXPECT_EQ(builds, before);
        else
            EXPECT_TRUE(waitUntil([&] { return builds == before + 1; }));
    }
}

} // namespace
} // namespace pq::test
