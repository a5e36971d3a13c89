/*
 * Builds a local reply without a model and inspects text for bracketed placeholders. polish tidies
 * text in passes over white space, a lone "i", sentence starts and the final mark. reply chooses
 * what to polish from the mode and the selection. pieces cuts a reply into three-word chunks whose
 * concatenation gives the reply back. dropTokens and hasTokens share tokenLength, a linear scan
 * for tokens such as "[NAME_1]", and countWords counts runs of non-space characters.
 */
#include "LocalWriter.h"


namespace backend {

namespace {

// '\r' and '\n' are left out here because polish treats them as line ends.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

bool isAlnum(char c)
{
    // Bytes of 0x80 and above count, so text ending in a multi-byte UTF-8 character still gets a
    // final period.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (static_cast<unsigned char>(c) >= 0x80);
}

// Length of the placeholder token "[A-Z][A-Z0-9_]*_[0-9]+" in brackets that
// starts at `at`, or 0. A linear scan: request text never meets a
// backtracking matcher, whose recursion grows with the text.
std::size_t tokenLength(const std::string &text, std::size_t at)
{
    // Examples: "[NAME_12]" gives 9 and "[A_1]" gives 5. "[NAME]" (no digits), "[A_]" (nothing
    // after "_"), "[A1]" (no "_") and "[_1]" (no leading letter) all give 0.
    if (at + 1 >= text.size() || text[at] != '[' || text[at + 1] < 'A' || text[at + 1] > 'Z')
        return 0;
    std::size_t end = at + 2;
    while (end < text.size()
           && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= '0' && text[end] <= '9') || text[end] == '_'))
        ++end;
    if (end >= text.size() || text[end] != ']')
        return 0;
    // The name part must end in "_" and at least one digit.
    std::size_t digits = end;
    while (digits > at + 1 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
        --digits;
    if (digits == end || digits <= at + 2 || text[digits - 1] != '_')
        return 0;
    return end + 1 - at;
}

} // namespace

std::string LocalWriter::polish(const std::string &input)
{
    // Lines: tabs and runs of spaces become one space, ends trimmed; at most
    // one blank line between paragraphs.
    std::string text;
    {
        std::string line;
        int blank = 0;
        // Trailing spaces are trimmed, and leading spaces never enter `line`. Blank lines before
        // the first text produce nothing, and any run between lines collapses to one: "a\n\n\n b"
        // becomes "a\n\nb".
        auto flushLine = [&] {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            if (line.empty()) {
                ++blank;
            } else {
                if (!text.empty())
                    text += blank > 0 ? "\n\n" : "\n";
                text += line;
                blank = 0;
            }
            line.clear();
        };
        for (std::size_t i = 0; i < input.size(); ++i) {
            const char c = input[i];
            // CRLF counts as one break, and a lone CR also ends a line.
            if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n')
                    ++i;
                flushLine();
            } else if (isSpace(c)) {
                if (!line.empty() && line.back() != ' ')
                    line += ' ';
            } else {
                line += c;
            }
        }
        flushLine();
    }

    // A standalone lower-case "i" (also in "i'm", "i'll").
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'i')
            continue;
        // The ends of the text count as spaces. "i.e." is left alone because the '.' must be
        // followed by a space, a newline or the end.
        const char before = i == 0 ? ' ' : text[i - 1];
        const char after = i + 1 < text.size() ? text[i + 1] : ' ';
        const bool startOk = before == ' ' || before == '\n' || before == '(' || before == '"';
        const bool endOk = after == ' ' || after == '\n' || after == '\'' || after == ',' || after == '!'
            || after == '?' || after == ';' || after == ':' || after == ')' || after == '"'
            || (after == '.' && (i + 2 >= text.size() || text[i + 2] == ' ' || text[i + 2] == '\n'))
            || (static_cast<unsigned char>(after) == 0xE2 && text.compare(i + 1, 3, "\xE2\x80\x99") == 0);
        if (startOk && endOk)
            text[i] = 'I';
    }

    // Sentence starts: the first letter of the text, of a line, and after
    // ".", "!" or "?" followed by white space.
    bool capitalise = true;
    // The flag survives spaces and an opening quote or bracket, so "\"hello" becomes "\"Hello".
    // Any other character clears it without change, so "3.5" is untouched, while "ok. then"
    // becomes "Ok. Then".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            capitalise = true;
        } else if (c == ' ') {
            continue;
        } else if (capitalise) {
            if (c >= 'a' && c <= 'z')
                text[i] = static_cast<char>(c - 'a' + 'A');
            if (c != '"' && c != '(' && c != '\'')
                capitalise = false;
        }
        if ((c == '.' || c == '!' || c == '?') && (i + 1 >= text.size() || text[i + 1] == ' '))
            capitalise = true;
    }

    // End punctuation.
    if (!text.empty()) {
        // For example, "done," and "done" both end as "done.", while "done!" stays as it is.
        const char last = text.back();
        if (last == ',' || last == ';')
            text.back() = '.';
        else if (isAlnum(last) || last == ')' || last == ']' || last == '"' || last == '\'')
            text += '.';
    }
    return text;
}

std::string LocalWriter::reply(const std::string &mode, const std::string &intent,
                               const std::optional<std::string> &selection)
{
    // Outside quick_rewrite, a selection is echoed back polished. A selection that polishes to
    // nothing, such as one that is only spaces, falls through to the fixed lead-in.
    if (mode == "quick_rewrite")
        return polish(intent);
    if (selection && !polish(*selection).empty())
        return polish(*selection);
    return "Here is a reply to your request: " + polish(intent);
}

std::vector<std::string> LocalWriter::pieces(const std::string &reply)
{
    constexpr int kWordsPerPiece = 3;
    std::vector<std::string> out;
    std::string current;
    int words = 0;
    std::size_t i = 0;
    // Leading white space stays with the word after it, so "a b c d" gives "a b c" and " d", and
    // joining the pieces restores the reply.
    while (i < reply.size()) {
        // Leading white space, then one word.
        std::size_t start = i;
        while (i < reply.size() && (reply[i] == ' ' || reply[i] == '\n'))
            ++i;
        while (i < reply.size() && reply[i] != ' ' && reply[i] != '\n')
            ++i;
        current += reply.substr(start, i - start);
        if (++words == kWordsPerPiece) {
            out.push_back(current);
            current.clear();
            words = 0;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

std::string LocalWriter::dropTokens(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The token is removed without touching the spaces around it: "Hi [NAME_1]!" becomes "Hi
        // !".
        if (const auto length = tokenLength(text, i)) {
            i += length;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

bool LocalWriter::hasTokens(const std::string &text)
{
    // Only positions holding '[' are tried, since tokenLength needs one at `at`.
    for (std::size_t i = text.find('['); i != std::string::npos; i = text.find('[', i + 1))
        if (tokenLength(text, i))
            return true;
    return false;
}

std::int64_t LocalWriter::countWords(const std::string &text)
{
    std::int64_t words = 0;
    bool inWord = false;
    // Counts maximal runs of non-space characters: "  a  b " gives 2, and empty text gives 0.
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace backend
