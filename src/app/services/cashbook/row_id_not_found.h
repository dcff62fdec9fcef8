#pragma once
// The ledger's delete found no row with the row id in the tab: it may have been deleted before
// (by an earlier attempt whose later step failed, or on another device).
#include "base/exceptions.h"

namespace pq {

class RowIdNotFoundError : public StateError
{
public:
    using StateError::StateError;
};

} // namespace pq
