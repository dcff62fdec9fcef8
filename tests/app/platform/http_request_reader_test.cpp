/*
 * Tests an HTTP request parser that is fed bytes as they arrive. append() adds bytes, and next()
 * then fills in one request, asks for more, or refuses the input as malformed or too large. Bytes
 * after a finished request stay in the parser, so one append() can serve several calls of next().
 * The tests cover slow arrival, several requests in one go, and refusals under small limits.
 */
#include "platform/http_request_reader.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

using Result = HttpRequestParser::Result;

TEST(HttpRequestParser, TakesRequestsWhole)
{
    // The target is kept as sent, with "%20" not decoded. In the chunked case the sizes 3 and 2
    // give "abc" and "de", while the extension and the trailer stay out of the body.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QByteArray target;
        QByteArray body;
    } cases[] = {
        {"no body", "GET /a/b?x=1&y=%20 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", "/a/b?x=1&y=%20", ""},
        {"body by length", "POST /answer HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "/answer", "hello"},
        {"same length twice", "POST /p HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok", "/p", "ok"},
        {"chunked with an extension and a trailer",
         "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n", "/up",
         "abcde"},
        {"empty lines before the request", "\r\n\r\nGET / HTTP/1.0\r\n\r\n", "/", ""},
    };
    for (const auto &c : cases) {
        HttpRequestParser parser;
        // Byte by byte: every prefix is only ever "more needed".
        for (qsizetype i = 0; i + 1 < c.bytes.size(); ++i) {
            parser.append(c.bytes.mid(i, 1));
            HttpServerRequest early;
            ASSERT_EQ(parser.next(early), Result::NeedMore) << c.name << " at byte " << i;
        }
        // The loop stops one byte short, so this last byte alone must complete the request.
        parser.append(c.bytes.right(1));
        HttpServerRequest request;
        ASSERT_EQ(parser.next(request), Result::Complete) << c.name;
        EXPECT_EQ(request.target, c.target) << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
        // No byte may be left over, or it would be taken for the start of the next request.
        EXPECT_FALSE(parser.hasPartialRequest()) << c.name;
    }
}

TEST(HttpRequestParser, PipelinedRequestsComeOutInOrderWithTheirHeaders)
{
    HttpRequestParser parser;
    parser.append("POST /first?q=1 HTTP/1.1\r\nHost: h\r\nX-Name:  spaced value \r\nContent-Length: 3\r\n\r\none"
                  "GET /second HTTP/1.1\r\nHost: h\r\n\r\nGET /th");
    HttpServerRequest first;
    ASSERT_EQ(parser.next(first), Result::Complete);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path(), "/first");
    EXPECT_EQ(first.query(), "q=1");
    // The lookup ignores case, and the spaces around the value are gone while the one inside it
    // stays.
    EXPECT_EQ(first.header("x-NAME"), "spaced value");
    // Names are stored in lower case and in the order sent, so index 1 is the header after Host.
    EXPECT_EQ(first.headers.value(1).first, "x-name");
    EXPECT_EQ(first.body, "one");
    HttpServerRequest second;
    // The length of 3 ends the first body right after "one", so the second request begins at its
    // "GET".
    ASSERT_EQ(parser.next(second), Result::Complete);
    EXPECT_EQ(second.target, "/second");
    EXPECT_TRUE(second.body.isEmpty());
    HttpServerRequest third;
    EXPECT_EQ(parser.next(third), Result::NeedMore);
    // "GET /th" is kept as an unfinished request, which sets it apart from an idle connection.
    EXPECT_TRUE(parser.hasPartialRequest());
}

TEST(HttpRequestParser, RefusesWhatItCannotReadSafely)
{
    const QByteArray bigHeader = "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(300, 'a') + "\r\n\r\n";
    // Many of these inputs could be read in two ways: with two Host headers or two different
    // lengths, another reader might choose the other one. An identical repeated length is harmless
    // and is accepted in the first test.
    const struct
    {
        const char *name;
        QByteArray bytes;
        Result expected;
    } cases[] = {
        {"two Host headers", "GET / HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:1\r\n\r\n", Result::Malformed},
        {"a second Host behind a bare line feed", "GET / HTTP/1.1\r\nHost: a\nHost: b\r\n\r\n", Result::Malformed},
        {"request line of two words", "GET /\r\n\r\n", Result::Malformed},
        {"another protocol", "GET / SPDY/3\r\n\r\n", Result::Malformed},
        {"space inside the target", "GET /a b HTTP/1.1\r\n\r\n", Result::Malformed},
        {"header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Result::Malformed},
        {"space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", Result::Malformed},
        {"folded header line", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", Result::Malformed},
        {"length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", Result::Malformed},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Result::Malformed},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         Result::Malformed},
        {"chunk size that is no number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Result::Malformed},
        {"chunk longer than its size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
         Result::Malformed},
        {"headers beyond the limit", bigHeader, Result::TooLarge},
        {"headers beyond the limit, unfinished", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(300, 'a'), Result::TooLarge},
        {"declared body beyond the limit", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", Result::TooLarge},
        {"chunked body beyond the limit",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" + QByteArray(50, 'a') + "\r\n33\r\n",
         Result::TooLarge},
    };
    for (const auto &c : cases) {
        // The limits are 256 bytes of headers and 100 of body. Chunk sizes are hexadecimal, so 32
        // and 33 mean 50 and 51 bytes, together 101. The refusal comes at the second size line,
        // before its data, just as a declared length of 101 is refused with no body sent.
        HttpRequestParser parser(HttpRequestLimits{256, 100});
        parser.append(c.bytes);
        HttpServerRequest request;
        EXPECT_EQ(parser.next(request), c.expected) << c.name;
    }
}

} // namespace
} // namespace pq
