#pragma once
// Drive ids that come from outside the API's own answers (a deep link, a stored document) are
// accepted only in the form Drive gives them: letters, digits, '_' and '-'.
#include <QString>

namespace pq {

bool isValidDriveId(const QString &id);

} // namespace pq

namespace pq {

// The Drive web page of a file: "https://drive.google.com/file/d/" + id + "/view".
QString driveFileWebLink(const QString &fileId);

} // namespace pq
