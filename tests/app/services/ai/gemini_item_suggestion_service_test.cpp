/*
 * Tests the service that asks a model for the items on a receipt, from the prompt through the
 * reply to the log. The prompt and the parser are checked on their own as plain functions. The
 * fixture then runs the whole service over a scripted caller, whose reply a test sets before each
 * call, and reads the diagnostic log to tell apart outcomes that all return an empty list. The
 * last test replaces the script with the real functions client against a fake backend, to cover
 * the request and its errors on the way.
 */
#include "services/ai/gemini_item_suggestion_service.h"

#include "app/services/ocr/scripted_engines.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "services/backend/callable_functions_client.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

using nlohmann::json;

// Also stands word for word inside fullPrompt, so the two must be changed together.
const QString receipt = "BUNNINGS\nDULUX WS 4L 89.00\n2 x HOSE CLIP 3.50";

// The prompt with both optional parts, as the receipt assistant's contract gives it.
const QString fullPrompt = QString::fromUtf8(R"(You are finding every distinct product actually described in the receipt text below — never a product this business has merely sold before, only one this specific receipt's own text supports.

Receipt text:
"""
BUNNINGS
DULUX WS 4L 89.00
2 x HOSE CLIP 3.50
"""


Already identified on this same receipt — do not repeat any of these, only list anything else still unaccounted for: Paint, Hose clips.

Step 1 — find real products, from the text only. For each distinct product the text actually names or clearly describes, work out a short, GENERIC label for what kind of thing it is — never a specific brand name, model, or package size. For example:
"Dulux Weathershield 4L" -> "Paint"
"Pedigree Adult 15kg" -> "Dog food"
"15mm x 3m Copper Pipe" -> "Copper pipe"
"Coca-Cola 1.25L" -> "Drinks"
"Woolworths Multigrain Bread" -> "Food"
"* DIESEL No.3 ... 61.02 L @ $1.879/L" -> "Diesel"
If the text doesn't clearly say which specific kind something is (e.g. a fuel line with no readable fuel type, or "ITEM" with no description), do not guess a specific subtype — either skip that line, or use the broadest generic term the text actually supports (e.g. "Fuel", not a guess between Petrol/Diesel/Unleaded).

Step 2 — only now, check history. This business's existing item labels: Paint, Garden supplies
For each real product you found in Step 1, check whether it's the same kind of thing as one of those existing labels — if so, reuse that exact label instead of writing a new one that means the same thing. Only reuse an existing label for a genuinely matching product from Step 1; never reuse one just because it's familiar, and never use Step 2 to add a product Step 1 didn't actually find.

Step 3 — reply. One item per line, nothing else — no numbering, no bullet points, no explanation. Each line must be exactly:
GENERIC LABEL | EXACT ORIGINAL TEXT
Where EXACT ORIGINAL TEXT is copied verbatim, character-for-character, from the receipt text above — the specific line (or the relevant part of it) that this product came from, exactly as it appears there. Never reword, clean up, or translate it — if you can't copy it exactly, leave it blank (just end the line with "|" and nothing after). If Step 1 found nothing (or everything it found is already accounted for above), reply with exactly: NONE
)");

// Must match its passage in fullPrompt exactly, including the blank line after it, because the
// prompt without listed items is made by cutting this text out.
const QString alreadyLine = "Already identified on this same receipt — do not repeat any of these, only list anything "
                            "else still unaccounted for: Paint, Hose clips.\n\n";

// The caller reads answer, reply and useReply when it is called, so one test can change them
// between calls and script several replies. The log and the service refer to members above them,
// which fixes the order of declaration.
struct SuggestionFixture : ::testing::Test
{
    QTemporaryDir logDir;
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(logDir.path()); }, clock};
    QString answer;
    json reply;
    // Chooses between a normal reply, with answer wrapped as its "text", and the raw JSON in
    // reply, which lets a test send malformed shapes.
    bool useReply = false;
    test::ScriptedFunctionCaller caller{[this](const QString &, const json &) -> json {
        if (useReply)
            return reply;
        return {{"text", answer.toStdString()}};
    }};
    GeminiItemSuggestionService service{caller, log};

    QList<ItemSuggestion> suggest(QStringList listed, QString text = receipt)
    {
        // The saved labels are always just "Paint"; a test that rebuilds the expected prompt has
        // to pass the same list.
        QStringList labels{"Paint"};
        return test::waitFor(service.suggestItems(std::move(listed), std::move(labels), std::move(text)));
    }
    // Returns the messages alone: the first 25 characters of a line stand before the message and
    // are cut, so the expected text does not depend on them.
    QStringList logLines()
    {
        QStringList out;
        for (const QString &line : test::waitFor(log.readAll()).split('\n', Qt::SkipEmptyParts))
            out.append(line.mid(25));
        return out;
    }
};

} // namespace

TEST(ItemSuggestionPrompt, FourCombinationsByteForByte)
{
    const QStringList listed{"Paint", "Hose clips"};
    const QStringList labels{"Paint", "Garden supplies"};
    // The other three prompts are derived from the full one, so the long text exists once and a
    // difference can lie only in the optional parts.
    QString noListed = fullPrompt;
    noListed.remove(alreadyLine);
    QString noLabels = fullPrompt;
    // Without saved labels the line stays and says so, whereas the line about listed items
    // disappears altogether.
    noLabels.replace("existing item labels: Paint, Garden supplies\n", "existing item labels: (none saved yet)\n");
    QString neither = noListed;
    neither.replace("existing item labels: Paint, Garden supplies\n", "existing item labels: (none saved yet)\n");
    // remove() and replace() leave a string unchanged when nothing matches; these checks stop the
    // test if an edit to the prompt has made the derived texts equal to the full one.
    ASSERT_NE(noListed, fullPrompt);
    ASSERT_NE(noLabels, fullPrompt);

    EXPECT_EQ(buildItemSuggestionPrompt(listed, labels, receipt).toUtf8(), fullPrompt.toUtf8());
    EXPECT_EQ(buildItemSuggestionPrompt({}, labels, receipt).toUtf8(), noListed.toUtf8());
    EXPECT_EQ(buildItemSuggestionPrompt(listed, {}, receipt).toUtf8(), noLabels.toUtf8());
    EXPECT_EQ(buildItemSuggestionPrompt({}, {}, receipt).toUtf8(), neither.toUtf8());
}

TEST(ItemSuggestionReply, ParsingTable)
{
    struct Case
    {
        const char *name;
        QString answer;
        QStringList listed;
        QList<ItemSuggestion> expected;
    };
    // The list marker goes first, then the text splits at the first bar, then the label is
    // checked. So "1. NONE | x" loses "1. " and is skipped as NONE, and "15mm pipe" loses its
    // digits and becomes "mm pipe", while the source text after the bar keeps its own. "Tape | 3M
    // | 24mm" leaves "3M | 24mm" as the source.
    const QList<Case> cases = {
        {"hyphen list marker", "- Paint | DULUX WS 4L", {}, {{"Paint", "DULUX WS 4L"}}},
        {"numbered, empty source", "3) Dog food |", {}, {{"Dog food", ""}}},
        {"digits at the start of a label go with the marker", "15mm pipe | 15MM CU PIPE", {}, {{"mm pipe", "15MM CU PIPE"}}},
        {"already listed, any case", "Paint | A\npaint | B", {"Paint"}, {}},
        {"repeated label keeps the first", "Drinks | A\ndrinks | B", {}, {{"Drinks", "A"}}},
        {"no bar: whole line, no source", "* Garden hose", {}, {{"Garden hose", ""}}},
        {"NONE lines and empty labels are skipped", "NONE\n | lonely source\n1. NONE | x\n\nFuel | DIESEL 61.02 L", {},
         {{"Fuel", "DIESEL 61.02 L"}}},
        {"only the first bar splits", "Tape | 3M | 24mm", {}, {{"Tape", "3M | 24mm"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GeminiItemSuggestionService::parseAnswer(c.answer, c.listed), c.expected) << c.name;
}

TEST_F(SuggestionFixture, BlankReceiptTextMakesNoCall)
{
    EXPECT_TRUE(suggest({}, " \n\t ").isEmpty());
    // Blank text returns before the request and the logging, so neither leaves a trace.
    EXPECT_TRUE(caller.calls.isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(SuggestionFixture, FoundSuggestionsAreLogged)
{
    answer = "  1. Paint | DULUX WS 4L 89.00\n2. Hose clips |\n";
    EXPECT_EQ(suggest({}), QList<ItemSuggestion>({{"Paint", "DULUX WS 4L 89.00"}, {"Hose clips", ""}}));
    ASSERT_EQ(caller.calls.size(), 1);
    EXPECT_EQ(caller.calls[0].name, "suggestItems");
    // The whole payload is compared, so the request may hold nothing but the prompt.
    EXPECT_EQ(caller.calls[0].data,
              json({{"prompt", buildItemSuggestionPrompt({}, {"Paint"}, receipt).toStdString()}}));
    // Both items share one log line, and an empty source is spelled out instead of shown as empty
    // quotes.
    EXPECT_EQ(logLines(), QStringList({"Gemini item suggestion: found 2 — \"Paint\" <- \"DULUX WS 4L 89.00\"; "
                                       "\"Hose clips\" (no source text quoted)"}));
}

TEST_F(SuggestionFixture, NothingNewQuotesTheAnswerCutAt300Characters)
{
    // The prefix "Paint | " has 8 characters, and 8 + 492 = 500. The log keeps the first 300, that
    // is the prefix and 292 of the x, and then adds an ellipsis.
    answer = "Paint | " + QString(492, QChar('x')); // 500 characters
    // The listed name is in lower case and still filters out "Paint".
    EXPECT_TRUE(suggest({"paint"}).isEmpty());
    answer = "Paint | short";
    EXPECT_TRUE(suggest({"Paint"}).isEmpty());
    EXPECT_EQ(logLines(),
              QStringList({"Gemini item suggestion: reply had nothing new after filtering already-listed items — Paint | "
                               + QString(292, QChar('x')) + "…",
                           "Gemini item suggestion: reply had nothing new after filtering already-listed items — "
                           "Paint | short"}));
}

TEST_F(SuggestionFixture, EmptyNoneAndFailedRepliesYieldNothing)
{
    // The spaces and the line break around NONE are trimmed before the comparison.
    answer = "  NONE \n";
    EXPECT_TRUE(suggest({}).isEmpty());
    answer = "   ";
    EXPECT_TRUE(suggest({}).isEmpty());
    // From here on the replies are raw JSON: an array, an object without "text", and a "text" that
    // is a number.
    useReply = true;
    reply = json::array({"not a map"});
    EXPECT_TRUE(suggest({}).isEmpty());
    reply = json::object();
    EXPECT_TRUE(suggest({}).isEmpty());
    reply = {{"text", 42}};
    EXPECT_TRUE(suggest({}).isEmpty());
    // The list comes back empty each time, so only the log shows the difference. The blank answer,
    // the array and the empty object count as no usable text, while the number makes the call
    // itself fail and is logged as a failed request.
    EXPECT_EQ(logLines(), QStringList({"Gemini item suggestion: model replied NONE",
                                       "Gemini item suggestion: no usable text in response",
                                       "Gemini item suggestion: no usable text in response",
                                       "Gemini item suggestion: no usable text in response",
                                       "Gemini item suggestion: request failed — suggestItems: \"text\" is not a string"}));
}

namespace {
// Takes the token by value: the coroutine keeps its own copy, where a reference could outlive the
// caller's string.
QCoro::Task<std::optional<QString>> tokenOf(QString token)
{
    co_return token;
}
} // namespace

TEST(ItemSuggestionBackend, AsksTheBackendFunctionAndLogsItsFailure)
{
    QTemporaryDir logDir;
    test::ManualClock clock;
    FileDiagnosticLog log{[&] { return std::optional<QString>(logDir.path()); }, clock};
    fake::FakeCloud cloud;
    cloud.setClock(clock);
    // Zero means that the fake server did not start, and nothing after this could work.
    ASSERT_NE(cloud.start(), 0);
    const auto session = cloud.backend().createSession({"sub-bob", "bob@example.com", "Bob"});
    QNetworkAccessManager network;
    // The token is copied into the lambda, so the client does not depend on the session object.
    CallableFunctionsClient client(cloud.config().functionsBase, [t = session.idToken] { return tokenOf(t); }, network, clock);
    ClientFunctionCaller functions(client);
    GeminiItemSuggestionService service(functions, log);

    cloud.backend().setFunction("suggestItems", [](const fake::CallableCall &call) {
        EXPECT_TRUE(call.data.contains("prompt"));
        return fake::CallableOutcome::ok({{"text", "Paint | DULUX WS 4L 89.00"}});
    });
    QStringList none, labels;
    QString text = receipt;
    EXPECT_EQ(test::waitFor(service.suggestItems(none, labels, text)),
              QList<ItemSuggestion>({{"Paint", "DULUX WS 4L 89.00"}}));

    // Registering the same name again replaces the handler, so the next call fails on the server
    // side.
    cloud.backend().setFunction("suggestItems", [](const fake::CallableCall &) {
        return fake::CallableOutcome::fail("RESOURCE_EXHAUSTED", "model busy");
    });
    // The backend error does not reach the caller as an exception; it turns into an empty list and
    // a log line.
    EXPECT_TRUE(test::waitFor(service.suggestItems(none, labels, text)).isEmpty());
    const QString all = test::waitFor(log.readAll());
    // Looks for the message within the log, since the line begins with other text and the
    // successful call has left its own entry before it.
    EXPECT_TRUE(all.contains("  Gemini item suggestion: request failed — [RESOURCE_EXHAUSTED] model busy\n"))
        << all.toStdString();
}

} // namespace pq
