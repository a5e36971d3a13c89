#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backend {

// The AI proxy's default writer: a deterministic, local stand-in for a
// language model. Replies are a pure function of the request, and
// placeholder tokens such as [PERSON_1] pass through unchanged.
class LocalWriter {
public:
    // Tidies white space, capitalises sentence starts and a standalone "i",
    // and ends the text with punctuation.
    static std::string polish(const std::string &text);
    // The reply for a mode: the polished intent for a quick rewrite; for the
    // ask modes the polished selection when there is one, else a short answer
    // built from the intent.
    static std::string reply(const std::string &mode, const std::string &intent,
                             const std::optional<std::string> &selection);
    // The reply cut into stream pieces of a few words; tokens are never cut.
    static std::vector<std::string> pieces(const std::string &reply);
    static std::string dropTokens(const std::string &text);
    static bool hasTokens(const std::string &text);
    static std::int64_t countWords(const std::string &text);
};

} // namespace backend
