#include "Masking/NLMasker.h"
#include "Platform/NaturalLanguage/FakeLanguageRecognizer.h"
#include "Platform/NaturalLanguage/FakeNameTagger.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {

const QString kCard = QStringLiteral("4111 1111 1111 1111");         // Luhn-valid
const QString kBadCard = QStringLiteral("4111 1111 1111 1112");      // Luhn fails
const QString kOpenAIKey = QStringLiteral("sk-abcdefghijklmnopqrstuvwx");

struct Fixture
{
    std::shared_ptr<FakeNameTagger::Record> record = std::make_shared<FakeNameTagger::Record>();
    std::vector<std::pair<NameTag, QString>> names{{NameTag::personalName, "Ada Lovelace"},
                                                   {NameTag::personalName, "Grace"},
                                                   {NameTag::organizationName, "Acme Corp"},
                                                   {NameTag::placeName, "Paris"}};
    std::optional<QString> language;

    NLMasker masker()
    {
        auto rec = record;
        auto known = names;
        return NLMasker([rec, known] { return std::make_unique<FakeNameTagger>(known, rec); },
                        std::make_shared<FakeLanguageRecognizer>(language));
    }
};

} // namespace

TEST(NLMaskerTest, NothingToDoCreatesNoTagger)
{
    Fixture f;
    const NLMasker masker = f.masker();
    EXPECT_EQ(masker.mask("", MaskingPolicy::strict()), MaskResult::passthrough(""));
    EXPECT_EQ(masker.mask("Ada Lovelace, ada@example.com", MaskingPolicy::off()),
              MaskResult::passthrough("Ada Lovelace, ada@example.com"));
    // Only regex categories active: no tagger either.
    const MaskingPolicy regexOnly({MaskCategory::email}, {});
    EXPECT_EQ(masker.mask("Ada Lovelace", regexOnly), MaskResult::passthrough("Ada Lovelace"));
    EXPECT_EQ(f.record->created, 0);
}

TEST(NLMaskerTest, TokenizesEmailAndWholePhoneNumber)
{
    Fixture f;
    const MaskResult result =
        f.masker().mask("Write to ada@example.com or call +1 (415) 555-0132 today.", MaskingPolicy::balanced());
    EXPECT_EQ(result.maskedText, "Write to [EMAIL_1] or call [PHONE_1] today.");
    EXPECT_EQ(result.tokenMap.original("[EMAIL_1]"), "ada@example.com");
    EXPECT_EQ(result.tokenMap.original("[PHONE_1]"), "+1 (415) 555-0132");
    EXPECT_EQ(result.tokenMap.count(), 2);
    EXPECT_EQ(result.droppedCount, 0);
}

TEST(NLMaskerTest, RegexDetectorsUnderBalancedPolicy)
{
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
        int dropped;
    };
    const QString redacted = NLMasker::dropPlaceholder();
    const std::vector<Case> cases{
        {"card in groups", "Card " + kCard + ".", "Card " + redacted + ".", 1},
        {"card twice", kCard + ", " + kCard, redacted + ", " + redacted, 2},
        {"luhn failure is neither card nor phone", "Card " + kBadCard + ".", "Card " + kBadCard + ".", 0},
        {"thirteen zeros", "id 0000000000000.", "id " + redacted + ".", 1},
        {"separator before a letter is masked too", kCard + " x", redacted + "x", 1},
        {"twenty digits in a row", "n 41111111111111111111 n", "n 41111111111111111111 n", 0},
        {"iso date is a phone", "on 2024-05-17 ok", "on [PHONE_1] ok", 0},
        {"seven digits", "dial 555-0132", "dial [PHONE_1]", 0},
        {"six dotted digits", "v 1.2.3.4.5.6", "v 1.2.3.4.5.6", 0},
        {"one-letter top-level domain", "a@b.c", "a@b.c", 0},
        {"secret beats email", "key=" + kOpenAIKey + "@example.com", "key=" + redacted + "@example.com", 1},
        {"bearer is case-sensitive", "BEARER abcdefghijklmnopqrstu", "BEARER abcdefghijklmnopqrstu", 0},
        {"bearer credential", "Authorization: Bearer abcdefghijklmnopqrstu", "Authorization: " + redacted, 1},
        {"aws key from a longer run", "AKIAABCDEFGHIJKLMNOPQR", redacted + "QR", 1},
        {"jwt", "t=eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSM", "t=" + redacted, 1},
        {"stripe key", "sk_live_abcdefghij0", redacted, 1},
        {"github token", "ghp_" + QString(30, u'a'), redacted, 1},
        {"slack token", "xoxb-1234567890", redacted, 1},
        {"google key", "AIza" + QString(35, u'B'), redacted, 1},
        {"github fine-grained token", "use github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz now",
         "use " + redacted + " now", 1},
    };
    Fixture f;
    const NLMasker masker = f.masker();
    for (const Case &c : cases) {
        const MaskResult result = masker.mask(c.input, MaskingPolicy::balanced());
        EXPECT_EQ(result.maskedText, c.expected) << c.name;
        EXPECT_EQ(result.droppedCount, c.dropped) << c.name;
    }
}

TEST(NLMaskerTest, PhoneNumbersInARowAreSplitIntoNumbers)
{
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {"one per line", "Call:\n+1 415 555 0132\n+1 415 555 0199\n415-555-0123\nthanks",
         "Call:\n[PHONE_1]\n[PHONE_2]\n[PHONE_3]\nthanks"},
        {"one per line with blank lines and carriage returns", "555-0132\r\n\r\n555-0199\r\n555-0123",
         "[PHONE_1]\r\n\r\n[PHONE_2]\r\n[PHONE_3]"},
        {"separated by single spaces", "555-0132 555-0199 555-0123", "[PHONE_1] [PHONE_2] [PHONE_3]"},
        {"international numbers written with spaces", "+1 415 555 0132 +44 20 7946 0958",
         "[PHONE_1] [PHONE_2]"},
        {"a list too long for one number is never left in clear", "415 555 0132 415 555 0199",
         "[PHONE_1] [PHONE_2]"},
        {"a short tail goes with the number before it", "555-0132 555-0199 13", "[PHONE_1] [PHONE_2]"},
        {"a line that is no number stays", "555-0132\n1 2\n555-0199 555-0123 555-0144",
         "[PHONE_1]\n1 2\n[PHONE_2] [PHONE_3] [PHONE_4]"},
        {"an unbroken run over the limit stays", "41111111111111111111 55", "41111111111111111111 55"},
        {"groups that do not all make numbers stay", "4111 1111 1111 1112", "4111 1111 1111 1112"},
    };
    Fixture f;
    const NLMasker masker = f.masker();
    for (const Case &c : cases) {
        const MaskResult result = masker.mask(c.input, MaskingPolicy::balanced());
        EXPECT_EQ(result.maskedText, c.expected) << c.name;
    }
    const MaskResult spaced = masker.mask("555-0132 555-0199 555-0123", MaskingPolicy::balanced());
    EXPECT_EQ(spaced.tokenMap.original("[PHONE_1]"), "555-0132");
    EXPECT_EQ(spaced.tokenMap.original("[PHONE_2]"), "555-0199");
}

TEST(NLMaskerTest, PrivateKeysAndAssignedCredentialsAreSecrets)
{
    const QString redacted = NLMasker::dropPlaceholder();
    const QString pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n4155550132\n-----END RSA PRIVATE KEY-----";
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {"private key block", "key:\n" + pem + "\nthanks", "key:\n" + redacted + "\nthanks"},
        {"openssh key cut off before its end", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n4155550132",
         redacted},
        {"public key is no secret", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----",
         "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----"},
        {"password with a colon", "password: hunter2", "password: " + redacted},
        {"capitalised, at the start of a sentence", "Password: hunter2 works", "Password: " + redacted + " works"},
        {"environment variable", "export DB_PASSWORD=s3cr3t!", "export DB_PASSWORD=" + redacted},
        {"passwd and pwd", "passwd=abc pwd = xyz", "passwd=" + redacted + " pwd = " + redacted},
        {"secret", "client_secret: 0a1b2c", "client_secret: " + redacted},
        {"quoted JSON value with a space", R"({"api_key": "abc 123", "n": 1})",
         R"({"api_key": ")" + redacted + R"(", "n": 1})"},
        {"api key spellings", "API-KEY=a1 apikey: b2", "API-KEY=" + redacted + " apikey: " + redacted},
        {"token", "GITHUB_TOKEN='t0k'", "GITHUB_TOKEN='" + redacted + "'"},
        {"arrow assignment", "token => zz", "token => " + redacted},
        {"assigned bearer credential", "token: Bearer abcdefghijklmnopqrstu", "token: " + redacted},
        {"words that only look alike stay", "passwords: 3 tries; the secretary: Ann; tokens=2",
         "passwords: 3 tries; the secretary: Ann; tokens=2"},
        {"a key word with nothing assigned stays", "password:\n", "password:\n"},
    };
    Fixture f;
    f.names = {};
    const NLMasker masker = f.masker();
    for (const Case &c : cases)
        EXPECT_EQ(masker.mask(c.input, MaskingPolicy::balanced()).maskedText, c.expected) << c.name;

    const MaskResult kept = masker.mask("password: hunter2", MaskingPolicy::balanced().preservingSecrets());
    EXPECT_EQ(kept.maskedText, "password: [SECRET_1]");
    EXPECT_EQ(kept.tokenMap.original("[SECRET_1]"), "hunter2");

    EXPECT_EQ(NLMasker::criticalValues("password: \"hunter 2\"\n" + pem), (QStringList{"hunter 2", pem}));
}

TEST(NLMaskerTest, PasswordsAndPinsWrittenAsWordsAreSecrets)
{
    const QString x = NLMasker::dropPlaceholder();
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {"password is", "the password is Hunter2-secret-99", "the password is " + x},
        {"with a noun before it", "the wifi password is Tr0ub4dor&3.", "the wifi password is " + x + "."},
        {"PIN is, four digits", "my PIN is 4711, ok", "my PIN is " + x + ", ok"},
        {"bank PIN was", "Bank PIN was 0042", "Bank PIN was " + x},
        {"PIN code with a colon", "PIN code: 9921", "PIN code: " + x},
        {"passcode with a colon", "passcode: 839201", "passcode: " + x},
        {"passphrase is, long plain letters", "my passphrase is correcthorsebattery", "my passphrase is " + x},
        {"passphrase quoted with spaces", "passphrase is \"horse battery staple\"", "passphrase is \"" + x + "\""},
        {"pw and a value", "pw Hunter2!", "pw " + x},
        {"pwd is", "PWD is s3cret", "PWD is " + x},
        {"pin=", "pin=2580", "pin=" + x},
        {"mixed case, short", "the password is hUnTer", "the password is " + x},
        // Words that are plainly not a value stay.
        {"is wrong", "the password is wrong", "the password is wrong"},
        {"is expired", "Your password is expired.", "Your password is expired."},
        {"is below", "The password is below", "The password is below"},
        {"is set", "the PIN is set", "the PIN is set"},
        {"was changed", "my password was changed yesterday", "my password was changed yesterday"},
        {"short plain word", "the password is hunter", "the password is hunter"},
        {"under four characters", "my PIN is 12", "my PIN is 12"},
        {"a noun after the key word", "open the password manager; Password Manager", "open the password manager; Password Manager"},
        {"a verb", "pin the tab, pin it", "pin the tab, pin it"},
        {"longer words", "passwords Hunter2 and pines 4711 and spin 1234", "passwords Hunter2 and pines 4711 and spin 1234"},
        {"key word at the end", "what is the password", "what is the password"},
    };
    Fixture f;
    f.names = {};
    const NLMasker masker = f.masker();
    for (const Case &c : cases)
        EXPECT_EQ(masker.mask(c.input, MaskingPolicy::balanced()).maskedText, c.expected) << c.name;

    const MaskResult kept = masker.mask("my PIN is 4711 and the wifi password is Hunter2!",
                                        MaskingPolicy::balanced().preservingSecrets());
    EXPECT_EQ(kept.maskedText, "my PIN is [SECRET_1] and the wifi password is [SECRET_2]");
    EXPECT_EQ(kept.tokenMap.original("[SECRET_2]"), "Hunter2!");
    EXPECT_EQ(NLMasker::criticalValues("pw Hunter2! and token=abc then PIN: 4711"),
              (QStringList{"Hunter2!", "abc", "4711"}));
}

TEST(NLMaskerTest, PreservingSecretsTurnsDropsIntoTokens)
{
    Fixture f;
    const MaskResult result =
        f.masker().mask("key=" + kOpenAIKey + "@example.com", MaskingPolicy::balanced().preservingSecrets());
    EXPECT_EQ(result.maskedText, "key=[SECRET_1]@example.com");
    EXPECT_EQ(result.tokenMap.original("[SECRET_1]"), kOpenAIKey);
    EXPECT_EQ(result.tokenMap.count(), 1);
    EXPECT_EQ(result.droppedCount, 0);
}

TEST(NLMaskerTest, NumbersTokensPerCategoryInOrderOfFirstAppearance)
{
    Fixture f;
    const NLMasker masker = f.masker();

    MaskResult result = masker.mask("Grace met Grace; Grace wrote to a@x.io and b@x.io. Ada Lovelace too.",
                                    MaskingPolicy::balanced());
    EXPECT_EQ(result.maskedText,
              "[PERSON_1] met [PERSON_1]; [PERSON_1] wrote to [EMAIL_1] and [EMAIL_2]. [PERSON_2] too.");
    EXPECT_EQ(result.tokenMap.count(), 4);

    // A token already typed in the text is never handed out.
    result = masker.mask("Ask [PERSON_1] about Grace", MaskingPolicy::balanced());
    EXPECT_EQ(result.maskedText, "Ask [PERSON_1] about [PERSON_2]");
    EXPECT_FALSE(result.tokenMap.contains("[PERSON_1]"));
}

TEST(NLMaskerTest, SameValueInCanonicallyEquivalentFormsSharesAToken)
{
    Fixture f;
    f.names = {{NameTag::personalName, QString::fromUtf8("Zo\u00eb")}, {NameTag::personalName, QString::fromUtf8("Zoe\u0308")}};
    const MaskResult result = f.masker().mask(QString::fromUtf8("Zo\u00eb and Zoe\u0308"), MaskingPolicy::balanced());
    EXPECT_EQ(result.maskedText, "[PERSON_1] and [PERSON_1]");
}

TEST(NLMaskerTest, PlacesOnlyUnderStrictAndLanguageGoesToTagger)
{
    Fixture f;
    f.language = "fr";
    const NLMasker masker = f.masker();
    EXPECT_EQ(masker.mask("Flights to Paris", MaskingPolicy::balanced()).maskedText, "Flights to Paris");
    EXPECT_EQ(masker.mask("Flights to Paris", MaskingPolicy::strict()).maskedText, "Flights to [PLACE_1]");
    EXPECT_EQ(f.record->languages, (QStringList{"fr", "fr"}));
}

TEST(NLMaskerTest, HigherPrecedenceWinsOverlaps)
{
    Fixture f;
    f.names = {{NameTag::personalName, "ada"}, {NameTag::organizationName, "Acme Corp"}, {NameTag::personalName, "Acme"}};
    const MaskResult result = f.masker().mask("ada@acme.io of Acme Corp", MaskingPolicy::balanced());
    // The address beats the name inside it; the person beats the longer organisation.
    EXPECT_EQ(result.maskedText, "[EMAIL_1] of [PERSON_1] Corp");
}

// With the real tagger: names typed in lower case leave masked, in lower-case
// notes and inside capitalised sentences, while ordinary words stay.
TEST(NLMaskerTest, NamesTypedInLowerCaseAreMasked)
{
    const NLMasker masker([] { return std::make_unique<GazetteerNameTagger>(); },
                          std::make_shared<FakeLanguageRecognizer>(std::nullopt));
    const std::vector<std::pair<QString, QString>> cases{
        {"john smith", "[PERSON_1]"},
        {"maria garcia", "[PERSON_1]"},
        {"acme corp", "[ORG_1]"},
        {"call john smith about the invoice from acme corp", "call [PERSON_1] about the invoice from [ORG_1]"},
        {"Lunch with john smith and maria garcia at noon.", "Lunch with [PERSON_1] and [PERSON_2] at noon."},
        {"ask dr. emily chen and mrs jones", "ask dr. [PERSON_1] and mrs [PERSON_2]"},
        {"Dr. okafor will call.", "Dr. [PERSON_1] will call."},
        {"Send it to globex widgets inc by friday.", "Send it to [ORG_1] by friday."},
        // Ordinary lower-case words, some of them names as well.
        {"we will smith the blade, mark down the price and plant a rose bush", ""},
        {"roger that, the grace period ends when the time limited offer does", ""},
        {"The bill passed. Mark down the carol singers and the heather moor.", ""},
    };
    for (const auto &[text, expected] : cases) {
        const MaskResult result = masker.mask(text, MaskingPolicy::balanced());
        EXPECT_EQ(result.maskedText, expected.isEmpty() ? text : expected) << text.toStdString();
    }
}

TEST(NLMaskerTest, MatchesThatSplitACharacterAreSkipped)
{
    Fixture f;
    // The last digit carries a combining mark: the match would end inside it.
    const QString text = QStringLiteral("call 555-0132\u0301 now");
    EXPECT_EQ(f.masker().mask(text, MaskingPolicy::balanced()).maskedText, text);
}

TEST(NLMaskerTest, CriticalValues)
{
    const QString text = "a " + kOpenAIKey + " b " + kOpenAIKey + " c " + kCard + " x " + kBadCard;
    EXPECT_EQ(NLMasker::criticalValues(text), (QStringList{kOpenAIKey, kCard}));
    EXPECT_EQ(NLMasker::criticalValues(kCard + " x"), (QStringList{kCard}));
    EXPECT_TRUE(NLMasker::criticalValues("ada@example.com, +1 415 555 0132").isEmpty());
    EXPECT_TRUE(NLMasker::criticalValues("").isEmpty());
}

TEST(NLMaskerTest, LuhnCheck)
{
    EXPECT_TRUE(NLMasker::luhnValid(u"4111111111111111"));
    EXPECT_TRUE(NLMasker::luhnValid(u"0000000000000"));
    EXPECT_FALSE(NLMasker::luhnValid(u"4111111111111112"));
    EXPECT_FALSE(NLMasker::luhnValid(u""));
    EXPECT_FALSE(NLMasker::luhnValid(u"41111x1111111111"));
}
