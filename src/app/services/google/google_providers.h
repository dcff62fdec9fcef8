#pragma once
// Google's providers: the sign-in, the Drive and Sheets transport and services, the picker,
// and the sign-in state the rest of the app follows.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/google/drive_picker_service.h"
#include "services/google/drive_service.h"
#include "services/google/google_auth_service.h"
#include "services/google/read_snapshot.h"
#include "services/google/sheets_service.h"

#include <optional>

namespace pq {

class AuthenticatedHttpClient;

// Restores the saved session when first built; the first sign-in state event follows.
std::shared_ptr<GoogleAuthService> buildGoogleAuthService(Ref &ref);
inline const Provider<std::shared_ptr<GoogleAuthService>> googleAuthServiceProvider{
    "googleAuthServiceProvider", {&appEnvironmentProvider, &backendAuthClientProvider}, buildGoogleAuthService};

namespace detail {
std::shared_ptr<AuthenticatedHttpClient> buildAuthenticatedHttpClient(Ref &ref);
// The Drive and Sheets transport; closed when the provider is disposed.
inline const Provider<std::shared_ptr<AuthenticatedHttpClient>> authenticatedHttpClientProvider{
    "_authenticatedHttpClientProvider", {&appEnvironmentProvider, &googleAuthServiceProvider},
    buildAuthenticatedHttpClient};
} // namespace detail

// What one operation has read of Drive and Sheets, shared by both services: an operation (a
// save) opens it so that it reads tab and app properties once.
std::shared_ptr<ReadSnapshot> buildReadSnapshot(Ref &ref);
inline const Provider<std::shared_ptr<ReadSnapshot>> readSnapshotProvider{"readSnapshotProvider",
                                                                          {&appEnvironmentProvider}, buildReadSnapshot};

std::shared_ptr<DriveService> buildDriveService(Ref &ref);
inline const Provider<std::shared_ptr<DriveService>> driveServiceProvider{
    "driveServiceProvider", {&appEnvironmentProvider, &detail::authenticatedHttpClientProvider, &readSnapshotProvider},
    buildDriveService};

std::shared_ptr<SheetsService> buildSheetsService(Ref &ref);
inline const Provider<std::shared_ptr<SheetsService>> sheetsServiceProvider{
    "sheetsServiceProvider", {&appEnvironmentProvider, &detail::authenticatedHttpClientProvider, &readSnapshotProvider},
    buildSheetsService};

std::shared_ptr<DrivePickerService> buildDrivePickerService(Ref &ref);
inline const Provider<std::shared_ptr<DrivePickerService>> drivePickerServiceProvider{
    "drivePickerServiceProvider", {&appEnvironmentProvider}, buildDrivePickerService};

using AuthState = std::optional<BackendUser>;

// The backend user, or nothing when signed out.
EventStream<AuthState> buildAuthState(Ref &ref);
inline const StreamProvider<AuthState> authStateProvider{"authStateProvider", {&googleAuthServiceProvider},
                                                         buildAuthState};

// The uid of the signed-in user as the uid selection sees it: nothing while the state is first
// loading, when signed out, or after a failure without a previous user.
std::optional<QString> selectUid(const AsyncValue<AuthState> &state);

} // namespace pq
