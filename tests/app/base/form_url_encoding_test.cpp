/*
 * Pins how key and value pairs become a form body: UTF-8 bytes outside the unreserved set turn
 * into %XX, and a space into %20 rather than a plus sign.
 */
#include "base/form_url_encoding.h"

#include <gtest/gtest.h>

namespace pq {

TEST(FormUrlEncode, EncodesEveryByteButTheUnreservedOnesInKeysAndValues)
{
    const struct
    {
        QList<std::pair<QString, QString>> fields;
        QByteArray encoded;
    } cases[] = {
        {{}, ""},
        {{{"grant_type", "refresh_token"}, {"refresh_token", "1//x-y_z.~"}}, "grant_type=refresh_token&refresh_token=1%2F%2Fx-y_z.~"},
        {{{"scope", "openid email"}, {"q", "a+b=c&d"}}, "scope=openid%20email&q=a%2Bb%3Dc%26d"},
        {{{QStringLiteral("n\u00e4me"), QStringLiteral("\u20ac 5")}, {"", ""}}, "n%C3%A4me=%E2%82%AC%205&="},
    };
    // An empty key with an empty value still contributes its bare equals sign.
    for (const auto &c : cases)
        EXPECT_EQ(formUrlEncode(c.fields), c.encoded) << c.encoded.toStdString();
}

} // namespace pq
