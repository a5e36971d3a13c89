/*
 * Tests the logging front end. Each test swaps a recording sink in as the process-wide sink, logs
 * through a categorised Log and checks the level, category and formatted message the sink
 * received. A separate test checks how a record maps to journal fields and to a console line.
 */
#include "Foundation/Log.h"
#include "Foundation/RecordingLogSink.h"

#include <gtest/gtest.h>

using namespace solvane;

class LogTest : public ::testing::Test
{
protected:
    // setSink returns the sink it replaced. TearDown puts that sink back, so later tests see the
    // sink they had before.
    void SetUp() override { previous = Log::setSink(sink); }
    void TearDown() override { Log::setSink(previous); }
    std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
    std::shared_ptr<LogSink> previous;
};

TEST_F(LogTest, RecordsLevelCategoryAndFormattedMessage)
{
    Log log("textbridge");
    log.info("TextBridge: read {} characters in {} ms", 42, 1.5);
    // notice is recorded at LogLevel::Default, not at a level of its own.
    log.notice("plain");
    log.error("Mic: setup failed — {}", QStringLiteral("no device"));
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[0].category, "textbridge");
    EXPECT_EQ(records[0].message, "TextBridge: read 42 characters in 1.5 ms");
    EXPECT_EQ(records[1].level, LogLevel::Default);
    EXPECT_EQ(records[2].level, LogLevel::Error);
    EXPECT_EQ(records[2].message, QString::fromUtf8("Mic: setup failed — no device"));
}

TEST_F(LogTest, PrivateValuesNeverReachTheSink)
{
    Log log("account");
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.secret");
    // privateValue wraps an argument so its text shows as <private> in the formatted message, for
    // QString and std::string alike.
    log.notice("Account: token {} for {}", privateValue(token), privateValue(std::string("a@b.c")));
    ASSERT_EQ(sink->messages().size(), 1);
    EXPECT_EQ(sink->messages()[0], "Account: token <private> for <private>");
    EXPECT_FALSE(sink->messages()[0].contains("secret"));
}

TEST_F(LogTest, MissingArgumentsLeaveThePlaceholder)
{
    // format_ fills placeholders left to right. One argument for two placeholders leaves the
    // second "{}" as it is, and a lone "{" with no closing brace stays plain text.
    EXPECT_EQ(Log::format_("a {} b {}", {"1"}), "a 1 b {}");
    EXPECT_EQ(Log::format_("no placeholders {", {"x"}), "no placeholders {");
}

TEST(JournalLogSinkTest, RecordsBecomeJournalFields)
{
    const struct
    {
        LogLevel level;
        QByteArray priority;
    } levels[] = {{LogLevel::Info, "PRIORITY=6"}, {LogLevel::Default, "PRIORITY=5"}, {LogLevel::Error, "PRIORITY=3"}};
    // Each level maps to a priority field: Info to 6, Default to 5, Error to 3.
    for (const auto &c : levels) {
        // Texts go through verbatim: no format directives, lines and UTF-8 kept.
        const LogRecord record{c.level, QStringLiteral("textbridge"), QString::fromUtf8("100% done — %s %n\nnext line")};
        // fields lists MESSAGE, PRIORITY, SYSLOG_IDENTIFIER and the category, in that order.
        EXPECT_EQ(JournalLogSink::fields(record),
                  (QList<QByteArray>{"MESSAGE=" + QString::fromUtf8("100% done — %s %n\nnext line").toUtf8(), c.priority,
                                     "SYSLOG_IDENTIFIER=io.solvane.app", "SOLVANE_CATEGORY=textbridge"}));
    }
    // Without a journal (as here in the tests) the record becomes one line
    // on standard error, and writing never fails.
    EXPECT_EQ(JournalLogSink::consoleLine(LogRecord{LogLevel::Error, QStringLiteral("updates"),
                                                    QString::fromUtf8("refused — %s\nsecond line")}),
              QString::fromUtf8("io.solvane.app[updates] error: refused — %s second line\n").toUtf8());
    // A console line reads identifier[category] level: message. Default is named "notice", and
    // line breaks in the message become spaces.
    EXPECT_EQ(JournalLogSink::consoleLine(LogRecord{LogLevel::Default, QStringLiteral("a"), QStringLiteral("b")}),
              "io.solvane.app[a] notice: b\n");
    // With no journal present this write must neither throw nor abort; the test passes as long as
    // the call returns.
    JournalLogSink().write(LogRecord{LogLevel::Error, QStringLiteral("test"), QStringLiteral("nobody listens")});
}
