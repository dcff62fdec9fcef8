#pragma once
// The reactive state container: providers declared once as globals, their state held per
// container (the root for the run, child scopes with overrides for the demo).
//
// Declaring providers (dependencies are listed; using an unlisted one throws ProgrammingError):
//
//   // Plain: a synchronous value, built on first use.
//   inline const Provider<std::shared_ptr<DriveService>> driveServiceProvider{
//       "driveServiceProvider", {&authenticatedHttpClientProvider},
//       [](Ref &ref) { return std::make_shared<DriveService>(ref.watch(authenticatedHttpClientProvider)); }};
//
//   // Future: a coroutine build (Ref by value, no captures); awaiting another future provider.
//   QCoro::Task<int> buildRubbishCount(Ref ref)
//   {
//       auto workspace = co_await ref.awaitFuture(workspaceProvider); // DependencyError on failure
//       auto drive = ref.watch(driveServiceProvider);                 // watching after an await is fine
//       co_return co_await drive->countFilesInFolder(workspace->rubbishId);
//   }
//   inline const FutureProvider<int> rubbishFolderCountProvider{
//       "rubbishFolderCountProvider", {&workspaceProvider, &driveServiceProvider}, buildRubbishCount,
//       Lifetime::AutoDispose};
//
//   // Stream: loading until the first event; select rebuilds only when the uid changes.
//   inline const StreamProvider<std::optional<User>> authStateProvider{
//       "authStateProvider", {&googleAuthServiceProvider},
//       [](Ref &ref) { return ref.watch(googleAuthServiceProvider)->authStateChanges(); }};
//   auto uid = ref.select(authStateProvider, [](const AsyncValue<std::optional<User>> &s) { ... });
//
//   // Notifier: state owned by an object with operations; listeners hear only of changes.
//   class SplashFinishedController : public Notifier<bool> {
//   public:
//       bool build(Ref &) override { return false; }
//       bool markFinished() { setState(true); return true; }
//   };
//   inline const NotifierProvider<SplashFinishedController> splashFinishedProvider{"splashFinishedProvider", {}};
//   container.notifier(splashFinishedProvider)->markFinished();  // watch/read give the bool
//   (AsyncNotifier<T> / AsyncNotifierProvider<N>: a coroutine build plus operations.)
//
//   // Family: one element per argument.
//   inline const FutureProviderFamily<int, QString> folderCountProvider{
//       "folderCountProvider", {&driveServiceProvider},
//       [](Ref ref, QString folderId) -> QCoro::Task<int> { ... }};
//   ref.watch(folderCountProvider(folderId));
//
// Using them:
//   ProviderContainer root(providerRetry);                          // the app's root scope
//   auto sub = root.listen(workspaceProvider, [](const AsyncValue<Ws> &s) { ... });  // RAII
//   root.read(driveServiceProvider); root.invalidate(workspaceProvider);
//   ProviderContainer demo(root, {driveServiceProvider.overrideWithValue(inMemoryDrive),
//                                 workspaceProvider.overrideWithValue(AsyncValue<Ws>::data(demoWs))});
//   // demo owns the overridden providers and everything declared to depend on them;
//   // the rest is shared with root. Destroy demo before root.
//
// Screens: a view-model derives from ProviderViewModel (given the container, root or child)
// and calls listen(p, ...) in its constructor; the subscriptions end with the object.
// Services feed stream providers through an EventChannel<T> (publish/publishError; with
// replayLatest a new subscriber first gets the current value) or EventStream<T>::fromSignal.
//
// Timing: listeners run synchronously on every change; dependents are marked at once and
// rebuilt once per event-loop turn in dependency order; results of superseded builds are
// dropped; failures go through the container's retry rule (loading with the error while a
// retry is pending).
#include "platform/state/async_value.h"
#include "platform/state/event_stream.h"
#include "platform/state/provider_container.h"
#include "platform/state/provider_family.h"
#include "platform/state/provider_kinds.h"
#include "platform/state/provider_view_model.h"
