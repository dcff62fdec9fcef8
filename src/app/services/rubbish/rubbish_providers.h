/*
 * Ties the builder to its provider and lists the environment and Drive as dependencies, because
 * the builder watches both of them.
 */
#pragma once
// The Rubbish folder's provider.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/google/google_providers.h"
#include "services/rubbish/rubbish_service.h"

namespace pq {

std::shared_ptr<RubbishService> buildRubbishService(Ref &ref);
inline const Provider<std::shared_ptr<RubbishService>> rubbishServiceProvider{
    "rubbishServiceProvider", {&appEnvironmentProvider, &driveServiceProvider}, buildRubbishService};

} // namespace pq
