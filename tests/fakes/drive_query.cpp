/*
 * Turns a Drive search query into a predicate that can be run on file records. The text is cut
 * into tokens, and a recursive-descent parser reads them once from left to right, combining small
 * lambdas as it goes. The methods call one another from the loosest binding to the tightest: or,
 * and, not, then brackets or a single term. Parent ids met on the way are collected beside the
 * predicate. Malformed or unsupported queries end in a DriveQueryError.
 */
#include "drive_query.h"

#include <vector>

namespace pq::fake {

namespace {

struct Token
{
    enum class Kind { String, Word, Op, LBrace, RBrace, LParen, RParen, End };
    Kind kind = Kind::End;
    QString text;
};

// Splits the text into tokens and closes the list with an End token. The parser relies on that
// last token: it can look at the current one without a bounds check, because none of its methods
// steps past End.
std::vector<Token> tokenise(const QString &q)
{
    std::vector<Token> out;
    int i = 0;
    while (i < q.size()) {
        const QChar c = q[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'\'') {
            QString value;
            ++i;
            bool closed = false;
            while (i < q.size()) {
                const QChar d = q[i];
                if (d == u'\\') {
                    // Only the two escapes the language defines; anything else is a broken literal.
                    if (i + 1 >= q.size() || (q[i + 1] != u'\'' && q[i + 1] != u'\\'))
                        throw DriveQueryError("Invalid escape in a string literal");
                    // Adds the escaped character without its backslash, so 'it\'s' yields the text
                    // it's. The jump by two keeps the escaped quote from ending the literal.
                    value += q[i + 1];
                    i += 2;
                    continue;
                }
                if (d == u'\'') {
                    closed = true;
                    ++i;
                    break;
                }
                value += d;
                ++i;
            }
            if (!closed)
                throw DriveQueryError("Unterminated string literal");
            // A string token keeps its kind, so a quoted 'and' is not mistaken for the keyword.
            out.push_back({Token::Kind::String, value});
            continue;
        }
        if (c == u'{' || c == u'}' || c == u'(' || c == u')') {
            const auto kind = c == u'{' ? Token::Kind::LBrace
                              : c == u'}' ? Token::Kind::RBrace
                              : c == u'(' ? Token::Kind::LParen
                                          : Token::Kind::RParen;
            out.push_back({kind, QString(c)});
            ++i;
            continue;
        }
        if (c == u'=' || c == u'!' || c == u'<' || c == u'>') {
            QString op(c);
            // Takes a following "=" along, so "<=" is one operator and not two.
            if (i + 1 < q.size() && q[i + 1] == u'=') {
                op += u'=';
                ++i;
            }
            ++i;
            // "!" has a meaning only as part of "!="; negation is written with the word "not".
            if (op == u"!")
                throw DriveQueryError("Invalid operator");
            out.push_back({Token::Kind::Op, op});
            continue;
        }
        // Keywords, field names, true and false all come out as Word, and the parser tells them
        // apart by position. A date without quotes fails at its first hyphen, which no token can
        // begin with.
        if (c.isLetterOrNumber() || c == u'_') {
            const int start = i;
            while (i < q.size() && (q[i].isLetterOrNumber() || q[i] == u'_'))
                ++i;
            out.push_back({Token::Kind::Word, q.mid(start, i - start)});
            continue;
        }
        throw DriveQueryError("Unexpected character in query");
    }
    out.push_back({Token::Kind::End, {}});
    return out;
}

// Tries the form with milliseconds first and then the one without; text that is neither gives
// nothing, which the caller turns into an error.
std::optional<QDateTime> parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

class Parser
{
public:
    Parser(std::vector<Token> tokens, std::function<QString(const QString &)> resolveId)
        : _tokens(std::move(tokens)), _resolveId(std::move(resolveId))
    {
    }

    DriveQuery::Predicate parseAll()
    {
        auto p = orExpr();
        // Without this check a valid beginning followed by something else, as in "trashed = false
        // name", would pass and the rest would be ignored.
        if (peek().kind != Token::Kind::End)
            throw DriveQueryError("Unexpected text after the query");
        return p;
    }

private:
    const Token &peek() const { return _tokens[_pos]; }
    Token take() { return _tokens[_pos++]; }
    // Compares with case, so keywords and field names have to be written exactly as the parser
    // spells them.
    bool isWord(const char *word) const
    {
        return peek().kind == Token::Kind::Word && peek().text == QLatin1String(word);
    }
    void expectWord(const char *word)
    {
        if (!isWord(word))
            throw DriveQueryError(std::string("Expected '") + word + "'");
        ++_pos;
    }
    QString expectString()
    {
        if (peek().kind != Token::Kind::String)
            throw DriveQueryError("Expected a quoted string");
        return take().text;
    }
    void expect(Token::Kind kind, const char *what)
    {
        if (peek().kind != kind)
            throw DriveQueryError(std::string("Expected ") + what);
        ++_pos;
    }

    // The lowest level. Each side is a whole and-chain, so "a or b and c" means a or (b and c).
    DriveQuery::Predicate orExpr()
    {
        auto left = andExpr();
        while (isWord("or")) {
            ++_pos;
            auto right = andExpr();
            // Captures copies of both sides, the old left included, before left is replaced. The
            // finished predicate therefore holds all it needs and can outlive the parser.
            left = [left, right](const DriveQueryFile &f) { return left(f) || right(f); };
        }
        return left;
    }

    DriveQuery::Predicate andExpr()
    {
        auto left = unary();
        while (isWord("and")) {
            ++_pos;
            auto right = unary();
            left = [left, right](const DriveQueryFile &f) { return left(f) && right(f); };
        }
        return left;
    }

    DriveQuery::Predicate unary()
    {
        if (isWord("not")) {
            ++_pos;
            // Calls itself, so "not not a" works. It takes one term or bracket, so "not a and b"
            // means (not a) and b.
            auto inner = unary();
            return [inner](const DriveQueryFile &f) { return !inner(f); };
        }
        if (peek().kind == Token::Kind::LParen) {
            ++_pos;
            // Brackets start again at the lowest level, which is how an "or" can be placed inside
            // an "and".
            auto inner = orExpr();
            expect(Token::Kind::RParen, "')'");
            return inner;
        }
        return term();
    }

    // Reads one condition. A leading string can only be the "'id' in parents" form; otherwise a
    // field name comes first and decides which operators and values may follow.
    DriveQuery::Predicate term()
    {
        if (peek().kind == Token::Kind::String) {
            QString id = take().text;
            expectWord("in");
            if (!isWord("parents"))
                throw DriveQueryError("Only 'in parents' collections are supported");
            ++_pos;
            // Ids are translated while parsing, so an alias given in the query is replaced by what
            // resolveId returns, both in the predicate and in the collected list. Without a
            // resolver the id is used as written.
            if (_resolveId)
                id = _resolveId(id);
            parentIds.append(id);
            return [id](const DriveQueryFile &f) { return f.parents.contains(id); };
        }
        if (peek().kind != Token::Kind::Word)
            throw DriveQueryError("Expected a query term");
        const QString field = take().text;

        if (field == u"appProperties" || field == u"properties") {
            // Expects the full form appProperties has { key='k' and value='v' }. The "and" in the
            // braces is consumed here and so does not reach andExpr.
            expectWord("has");
            expect(Token::Kind::LBrace, "'{'");
            expectWord("key");
            if (peek().kind != Token::Kind::Op || peek().text != u"=")
                throw DriveQueryError("Expected '=' after key");
            ++_pos;
            const QString key = expectString();
            expectWord("and");
            expectWord("value");
            if (peek().kind != Token::Kind::Op || peek().text != u"=")
                throw DriveQueryError("Expected '=' after value");
            ++_pos;
            const QString value = expectString();
            expect(Token::Kind::RBrace, "'}'");
            const bool app = field == u"appProperties";
            return [app, key, value](const DriveQueryFile &f) {
                const auto *map = app ? f.appProperties : f.properties;
                // A file without such a map does not match, and neither does one that lacks the
                // key, so putting "not" in front matches both.
                if (!map)
                    return false;
                const auto it = map->find(key);
                return it != map->end() && it->second == value;
            };
        }

        // Comes before the operator check because "contains" is a Word token and would be refused
        // there.
        if (isWord("contains")) {
            ++_pos;
            const QString needle = expectString();
            if (field == u"name")
                // The service matches name prefixes of words; a substring test is close enough here.
                return [needle](const DriveQueryFile &f) { return f.name.contains(needle, Qt::CaseInsensitive); };
            if (field == u"mimeType")
                return [needle](const DriveQueryFile &f) { return f.mimeType.contains(needle); };
            throw DriveQueryError("Unsupported 'contains' field");
        }

        if (peek().kind != Token::Kind::Op)
            throw DriveQueryError("Expected an operator");
        const QString op = take().text;

        if (field == u"name" || field == u"mimeType") {
            if (op != u"=" && op != u"!=")
                throw DriveQueryError("Invalid operator for a text field");
            const QString value = expectString();
            const bool isName = field == u"name";
            const bool equal = op == u"=";
            return [isName, value, equal](const DriveQueryFile &f) {
                // Comparing the result with equal serves both operators: for "!=" equal is false,
                // so a differing text gives false == false, a match.
                return ((isName ? f.name : f.mimeType) == value) == equal;
            };
        }
        if (field == u"trashed" || field == u"starred") {
            if (op != u"=" && op != u"!=")
                throw DriveQueryError("Invalid operator for a boolean field");
            bool value = false;
            if (isWord("true"))
                value = true;
            else if (!isWord("false"))
                throw DriveQueryError("Expected true or false");
            // Steps over true or false, which isWord looked at without consuming.
            ++_pos;
            const bool trashed = field == u"trashed";
            const bool equal = op == u"=";
            return [trashed, value, equal](const DriveQueryFile &f) {
                return ((trashed ? f.trashed : f.starred) == value) == equal;
            };
        }
        if (field == u"modifiedTime" || field == u"createdTime") {
            // Parsed once here, so a bad date fails while the query is read and not when files are
            // tested.
            const auto value = parseTime(expectString());
            if (!value)
                throw DriveQueryError("Invalid date-time literal");
            const bool modified = field == u"modifiedTime";
            return [modified, op, t = *value](const DriveQueryFile &f) {
                const auto &own = modified ? f.modifiedTime : f.createdTime;
                // A file without this time matches no comparison, not even "!=".
                if (!own)
                    return false;
                if (op == u"=")
                    return *own == t;
                if (op == u"!=")
                    return *own != t;
                if (op == u"<")
                    return *own < t;
                if (op == u"<=")
                    return *own <= t;
                if (op == u">")
                    return *own > t;
                return *own >= t;
            };
        }
        throw DriveQueryError("Unsupported query field");
    }

    std::vector<Token> _tokens;
    std::function<QString(const QString &)> _resolveId;
    size_t _pos = 0;

public:
    QStringList parentIds;
};

} // namespace

DriveQuery DriveQuery::parse(const QString &text, std::function<QString(const QString &)> resolveId)
{
    DriveQuery query;
    // Blank text returns the default query. The parser would refuse it, as it finds End where a
    // term has to be.
    if (text.trimmed().isEmpty())
        return query;
    Parser parser(tokenise(text), std::move(resolveId));
    query._predicate = parser.parseAll();
    // Copied after parseAll, since the list fills up during parsing.
    query._parentIds = parser.parentIds;
    return query;
}

} // namespace pq::fake
