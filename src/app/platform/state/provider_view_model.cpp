/*
 * Keeps a screen's provider subscriptions in one list; clearing it, on request or at destruction,
 * ends them.
 */
#include "platform/state/provider_view_model.h"

namespace pq {

ProviderViewModel::ProviderViewModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), _container(&container)
{
}

ProviderViewModel::~ProviderViewModel()
{
    closeSubscriptions();
}

void ProviderViewModel::closeSubscriptions()
{
    _subscriptions.clear();
}

} // namespace pq
