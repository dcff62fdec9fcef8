#pragma once
// An API's 404 for a file to move or trash: it is already gone, so there is nothing left to do.
#include "base/error_info.h"
#include "base/exceptions.h"

#include <exception>

namespace pq {

inline bool isNotFoundError(const std::exception_ptr &error)
{
    const ApiException *api = ErrorInfo::from(error).as<ApiException>();
    return api && api->status() == 404;
}

} // namespace pq
