#pragma once
// The one encoder of key=value lists, for application/x-www-form-urlencoded bodies and URL
// queries alike: pairs joined by '&', every byte of each key's and value's UTF-8 form
// percent-encoded except A-Z a-z 0-9 - . _ ~ (so "+" stays a plus and " " is "%20").
#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace pq {

QByteArray formUrlEncode(const QList<std::pair<QString, QString>> &fields);

} // namespace pq
