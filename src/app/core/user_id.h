#pragma once
// A user id (the backend's uid) goes into file names and document paths, so only the form
// the backend gives is accepted: 1 to 128 ASCII letters and digits.
#include <QString>

namespace pq {
bool isValidUserId(const QString &uid);
} // namespace pq
