#pragma once
// Drive ids that come from outside the API's own answers (a deep link, a stored document) are
// accepted only in the form Drive gives them: letters, digits, '_' and '-'.
#include <QString>

namespace pq {

bool isValidDriveId(const QString &id);

} // namespace pq
