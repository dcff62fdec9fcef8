/*
 * Builds the Rubbish service over Drive and the environment's log, with KeepAlive holding the
 * Drive service behind the plain reference.
 */
#include "services/rubbish/rubbish_providers.h"

#include "services/keep_alive.h"

namespace pq {

std::shared_ptr<RubbishService> buildRubbishService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    DriveService &drive = kept->keep(ref.watch(driveServiceProvider));
    return kept->share(kept->make<RubbishService>(drive, *env->log));
}

} // namespace pq
