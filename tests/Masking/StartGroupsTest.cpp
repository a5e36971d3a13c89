// Looking for secrets and e-mail addresses only where they can begin must find
// exactly what a search over the whole text finds.

#include "Masking/NLMasker.h"
#include "Platform/Regex/IcuRegularExpression.h"

#include <gtest/gtest.h>

#include <random>

using namespace solvane;

namespace {

// Random texts built from fragments that make matches begin, end, overlap and
// almost match.
QString randomText(std::mt19937 &random)
{
    static const QStringList fragments{
        "sk-", "sk_", "rk_", "live_", "test_", "ghp_", "gho_", "ghx_", "AKIA", "xoxb-", "xoxz-", "AIza", "eyJ",
        "Bearer ", "Bearer\n", "bearer ", "@", "@@", ".", "..", "-", "_", "%", "+", " ", "\n", "=", "/", ":",
        "a", "b", "Z", "q9", "com", "io", "x", "ABCDEFGHIJ", "0123456789", "abcdefghij", "KLMNOPQRST",
        "ann", "ann.lee", "example", "@ex.co", ".com", "@a-b.io", "x.y@z", "é", "ß", "\u00A0", "[", "]", "1234567890abcdefghij",
        "password", "PassWord", "passwd", "PWD", "pwd", "Secret", "secret", "api_key", "API-KEY", "apikey", "token",
        "Token", "paſsword", "\"", "'", "\t", "=>", "-----BEGIN ", "-----BEGIN RSA PRIVATE KEY-----",
        "-----END RSA PRIVATE KEY-----", "PRIVATE KEY-----", "-----", "github_pat_", "github_pat_0123456789abcdefghijkl"};
    std::uniform_int_distribution<int> count(1, 40);
    std::uniform_int_distribution<qsizetype> pick(0, fragments.size() - 1);
    QString text;
    for (int i = count(random); i > 0; --i)
        text += fragments[pick(random)];
    return text;
}

std::string describe(const std::vector<RegexMatch> &matches)
{
    std::string out;
    for (const RegexMatch &m : matches)
        out += "[" + std::to_string(m.start) + "," + std::to_string(m.end()) + ") ";
    return out;
}

} // namespace

TEST(StartGroupsTest, GroupedSearchFindsWhatTheFullSearchFinds)
{
    const IcuRegularExpression email(NLMasker::emailPattern());
    const IcuRegularExpression secret(NLMasker::secretPattern());
    ASSERT_TRUE(email.isValid() && secret.isValid());

    std::vector<QString> texts{
        "mail ann@example.com and bob@test.io",
        "x@ab.cd9@ef.gh",
        "a@b.c@d.ef",
        "@example.com",
        "ann@@example.com",
        "key=sk-abcdefghijklmnopqrstuvwx and sk_live_0123456789 ghp_" + QString(30, 'a'),
        "AKIAABCDEFGHIJKLMNOPQRS AIza" + QString(40, 'b') + " Bearer  abcdefghijklmnop.qrs",
        "eyJabcdefghijk.abcdefghijk.abcdefg",
        "sk-sk-sk-abcdefghijklmnopqrstuvwxyz",
        "DB_PASSWORD=hunter2 {\"api_key\": \"a b\"} Token: x pwd=>'y' secretary: Ann",
        "-----BEGIN EC PRIVATE KEY-----\nMHc\n-----END EC PRIVATE KEY-----\n-----BEGIN PRIVATE KEY-----\nabc",
        "github_pat_11ABCDEFG0123456789_abcdefghijklmnop",
    };
    std::mt19937 random(4);
    for (int i = 0; i < 3000; ++i)
        texts.push_back(randomText(random));

    size_t emails = 0;
    size_t secrets = 0;
    for (const QString &text : texts) {
        const auto emailFull = email.matches(text);
        emails += emailFull.size();
        const auto emailGrouped = email.matchesInGroups(text, NLMasker::emailStartGroups(text));
        ASSERT_EQ(emailGrouped, emailFull) << text.toStdString() << "\n grouped " << describe(emailGrouped)
                                           << "\n full " << describe(emailFull);
        const auto secretFull = secret.matches(text);
        secrets += secretFull.size();
        const auto secretGrouped = secret.matchesInGroups(text, NLMasker::secretStartGroups(text));
        ASSERT_EQ(secretGrouped, secretFull) << text.toStdString() << "\n grouped " << describe(secretGrouped)
                                             << "\n full " << describe(secretFull);
    }
    // The texts must exercise both patterns, not only their absence.
    EXPECT_GT(emails, 300u);
    EXPECT_GT(secrets, 300u);
}
