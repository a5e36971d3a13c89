#include "Popup/PasswordLike.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(PasswordLikeTest, OneWordWithDigitsSignsOrInnerCapitalsLooksLikeAPasswordUnlessTheWordListHasIt)
{
    const struct
    {
        const char *request;
        bool password;
    } cases[] = {
        // What people ask with one word.
        {"shorter", false},
        {"Shorter", false},
        {"formal", false},
        {"summarize", false},
        {"  summarize  ", false},
        {"Zusammenfassen", false},
        {"kürzer", false},
        {"ku\u0308rzer", false}, // the accent as a mark of its own
        {"要約", false},
        {"", false},
        // More than one word is a request, whatever is in it.
        {"make it formal", false},
        {"summarize this in 2 lines", false},
        {"local-fail:429 tidy", false},
        // Passwords and PINs.
        {"hunter2", true},
        {"123456", true},
        {"Tr0ub4dor&3", true},
        {"correct-horse", true},
        {"p@ssword", true},
        {"sHorter", true},
        {"iPhone", true},
        {"CorrectHorse", true},
        {"Passwort!", true},
        {"пароль1", true},
        // All capitals: capitals beyond the first letter, as one typed with
        // Caps Lock is.
        {"SHORTER", true},
        {"HUNTERTWO", true},
        {"ÄPFEL", true},
        {"A", false},
        // One word of the system's word list, with a sign after it or a
        // capital at its start, or listed in capitals: an ask.
        {"why?", false},
        {"Summarize!", false},
        {"shorter.", false},
        {"don't", false},
        {"don’t", false},
        {"OK", false},
        {"FYI", false},
        {"really?!", false},
        {"students'", false},
        // Not in the list, or not as written there: still a password.
        {"e-mail", true},
        {"HUNTER", true},
        {"hunter2!", true},
        {"hunt3r?", true},
        {"Sum!marize", true},
        {"shorter....", true},
        {"?", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikePassword(QString::fromUtf8(c.request)), c.password) << c.request;
}
