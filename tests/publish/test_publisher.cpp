// The publisher against a real mosquitto broker on 127.0.0.1: the URL and its companions, every
// reading in order with its run and seq, the retained status, a broker that is away at the start,
// the bounded queue, TLS with certificates made here, and a password. A broker restarted in the
// middle of a run is tested with the real program (test_mqtt_program.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "BrokerUrl.h"
#include "MqttRig.h"
#include "PublishPayload.h"
#include "Publisher.h"

using namespace qtxpublish;
using mqtttest::Broker;
using mqtttest::Subscriber;

namespace {

TEST(BrokerUrl, GoodUrls)
{
    struct Case {
        const char *url;
        bool tls;
        const char *user;
        const char *host;
        int port;
        const char *prefix;
    };
    const Case cases[] = {
        {"mqtt://localhost/lab/rig3", false, "", "localhost", 1883, "lab/rig3"},
        {"mqtts://localhost:8884/rig", true, "", "localhost", 8884, "rig"},
        {"mqtts://ann@127.0.0.1/lab/", true, "ann", "127.0.0.1", 8883, "lab"},
        {"mqtt://[::1]:1884/x", false, "", "::1", 1884, "x"},
        {"mqtt://localhost:65535/a b", false, "", "localhost", 65535, "a b"},
    };
    for (const Case &c : cases) {
        const BrokerUrlResult r = ParseBrokerUrl(c.url);
        ASSERT_TRUE(r.ok) << c.url << ": " << r.error;
        EXPECT_EQ(r.address.tls, c.tls) << c.url;
        EXPECT_EQ(r.address.user, c.user) << c.url;
        EXPECT_EQ(r.address.host, c.host) << c.url;
        EXPECT_EQ(r.address.port, c.port) << c.url;
        EXPECT_EQ(r.address.prefix, c.prefix) << c.url;
    }
    EXPECT_EQ(ParseBrokerUrl("mqtts://ann@[::1]/lab").address.Shown(), "mqtts://ann@[::1]:8883/lab");
}

TEST(BrokerUrl, BadUrlsAreToldWhy)
{
    const std::pair<const char *, const char *> cases[] = {
        {"localhost/lab", "not a URL"},
        {"://localhost/lab", "not a URL"},
        {"http://localhost/lab", "unknown scheme \"http\""},
        {"MQTT://localhost/lab", "unknown scheme"},
        {"mqtt://ann:secret@localhost/lab", "QTX4720_MQTT_PASSWORD"},
        {"mqtt://:secret@localhost/lab", "--mqtt-password-file"},
        {"mqtt://@localhost/lab", "empty user"},
        {"mqtt:///lab", "no host"},
        {"mqtt://localhost!/lab", "character a host name cannot have"},
        {"mqtt://[::1/lab", "IPv6"},
        {"mqtt://localhost:0/lab", "out of range"},
        {"mqtt://localhost:65536/lab", "out of range"},
        {"mqtt://localhost:99999999/lab", "1 to 65535"},
        {"mqtt://localhost:-1/lab", "1 to 65535"},
        {"mqtt://localhost:/lab", "1 to 65535"},
        {"mqtt://localhost:12x/lab", "1 to 65535"},
        {"mqtt://localhost", "topic prefix"},
        {"mqtt://localhost/", "topic prefix"},
        {"mqtt://localhost/lab/+/x", "wildcard"},
        {"mqtt://localhost/lab/#", "wildcard"},
        {"mqtt://localhost/$SYS/x", "starts with $"},
    };
    for (const auto &[url, told] : cases) {
        const BrokerUrlResult r = ParseBrokerUrl(url);
        EXPECT_FALSE(r.ok) << url;
        EXPECT_NE(r.error.find(told), std::string::npos) << url << ": " << r.error;
        EXPECT_EQ(r.error.find("secret"), std::string::npos) << "the password is never shown: " << r.error;
    }
}

// A password may hold a / or an @: any URL with an @ whose user part has a ':' is refused first,
// whatever else it holds, and nothing of it is shown. 127.0.0.1 stands as the user, so that a
// wrong parse never looks up a name.
TEST(BrokerUrl, AUrlWithAPasswordIsRefusedAndNeverShown)
{
    const char *const urls[] = {
        "mqtt://127.0.0.1:S3cretPass/x@127.0.0.1:1883/lab",
        "mqtt://127.0.0.1:12345/@127.0.0.1:1883/lab",
        "mqtt://127.0.0.1:S3cret@Pass@127.0.0.1/lab",
        "mqtts://127.0.0.1:S3cretPass@[::1]/lab",
        "127.0.0.1:S3cretPass@127.0.0.1/lab",
        "http://127.0.0.1:S3cretPass@127.0.0.1/lab",
        "mqtt:/127.0.0.1:S3cretPass@127.0.0.1/lab",
        "mqtt://127.0.0.1:S3cret\xff@127.0.0.1/lab/+",
        "mqtt://:S3cretPass@127.0.0.1/lab",
    };
    for (const char *url : urls) {
        const BrokerUrlResult r = ParseBrokerUrl(url);
        EXPECT_FALSE(r.ok) << url;
        EXPECT_NE(r.error.find("a password in the URL is not accepted"), std::string::npos) << url << ": " << r.error;
        for (const char *part : {"S3cret", "12345", "127.0.0.1", "lab"})
            EXPECT_EQ(r.error.find(part), std::string::npos) << url << ": " << r.error;
    }
    // An @ in the topic prefix, with no ':' before it, is the prefix's own.
    const BrokerUrlResult atInPrefix = ParseBrokerUrl("mqtt://127.0.0.1/lab@home");
    ASSERT_TRUE(atInPrefix.ok) << atInPrefix.error;
    EXPECT_EQ(atInPrefix.address.prefix, "lab@home");
    EXPECT_EQ(atInPrefix.address.user, "");
}

// The prefix becomes every topic: it must be UTF-8 that MQTT takes, and short enough for the
// longest topic under it. A refused prefix is shown cut to 80 characters, a stray byte as \xNN.
TEST(BrokerUrl, APrefixMqttCannotCarryIsRefused)
{
    const std::string longest(65535 - 8, 'a');
    EXPECT_TRUE(ParseBrokerUrl("mqtt://127.0.0.1/" + longest).ok);
    const std::string accented = "lab/\xc3\xa9tage/\xe2\x84\x83/\xf0\x9f\x94\xac";
    EXPECT_EQ(ParseBrokerUrl("mqtt://127.0.0.1/" + accented).address.prefix, accented);

    const std::string eighty(80, 'b');
    const struct {
        std::string prefix;
        std::string error;
    } cases[] = {
        {longest + "a", "the topic prefix \"" + std::string(80, 'a') + "...\" is too long for MQTT: 65528 bytes, at "
                                                                        "most 65527"},
        {"lab\xff", "the topic prefix \"lab\\xff\" is not valid UTF-8, or has a character an MQTT topic cannot have"},
        {"lab/\xc3", "\"lab/\\xc3\" is not valid UTF-8"},
        {"lab/\xc0\xaf", "\"lab/\\xc0\\xaf\" is not valid UTF-8"},         // an overlong '/'
        {"lab/\xed\xa0\x80", "\"lab/\\xed\\xa0\\x80\" is not valid UTF-8"}, // a surrogate
        {"lab/\xc2\x85", "\"lab/\\xc2\\x85\" is not valid UTF-8"},         // a C1 control
        {eighty + "\xff", "\"" + eighty + "...\" is not valid UTF-8"},
        {std::string(79, 'b') + "\xc3\xa9\xff", "\"" + std::string(79, 'b') + "\xc3\xa9...\" is not valid UTF-8"},
        {eighty + "/#", "\"" + eighty + "...\" has a wildcard"},
        {"$" + eighty, "\"$" + std::string(79, 'b') + "...\" starts with $"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix.substr(0, 100));
        const BrokerUrlResult r = ParseBrokerUrl("mqtt://127.0.0.1/" + c.prefix);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error.substr(0, 300);
    }
}

TEST(BrokerUrl, PasswordAndCaFileSources)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir.File("pw")) << "from-file\nnot part of it\n";
    std::ofstream(dir.File("pw-crlf")) << "with crlf\r\n\r\n";
    std::ofstream(dir.File("pw-bare")) << "no line end";
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::ofstream(dir.File("huge")) << std::string(1024 * 1024 + 1, 'p');
    std::ofstream(dir.File("ca.crt")) << "x";

    PublishSettingsResult r = BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", dir.File("pw"), "from-env");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.settings.hasPassword);
    EXPECT_EQ(r.settings.password, "from-file") << "the file wins: its first line, without its line end";
    for (const auto &[file, password] : {std::pair<const char *, const char *>{"pw-crlf", "with crlf"},
                                         {"pw-bare", "no line end"}}) {
        r = BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", dir.File(file), nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.settings.password, password);
    }

    r = BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", "", "from-env");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.settings.password, "from-env");

    r = BuildPublishSettings("mqtt://127.0.0.1/p", "", "", "from-env");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.settings.hasPassword) << "no user: the variable is for another broker";

    r = BuildPublishSettings("mqtts://127.0.0.1/p", dir.File("ca.crt"), "", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.settings.caFile, dir.File("ca.crt"));

    const std::pair<PublishSettingsResult, const char *> bad[] = {
        {BuildPublishSettings("mqtts://127.0.0.1/p", dir.File("missing.crt"), "", nullptr),
         "cannot read the CA file "},
        {BuildPublishSettings("mqtts://127.0.0.1/p", dir.File(""), "", nullptr), "cannot read the CA file"},
        {BuildPublishSettings("mqtt://127.0.0.1/p", dir.File("ca.crt"), "", nullptr), "--mqtt-ca needs an mqtts:// URL"},
        {BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", dir.File("missing"), nullptr), "cannot read the password file"},
        {BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", dir.File("fifo"), nullptr), "fifo: not a regular file"},
        {BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", "/dev/zero", nullptr), "/dev/zero: not a regular file"},
        {BuildPublishSettings("mqtt://ann@127.0.0.1/p", "", dir.File("huge"), nullptr), "huge: larger than 1 MiB"},
        {BuildPublishSettings("mqtts://127.0.0.1/p", "/dev/zero", "", nullptr), "/dev/zero: not a regular file"},
        {BuildPublishSettings("mqtt://127.0.0.1/p", "", dir.File("pw"), nullptr), "needs a user"},
        {BuildPublishSettings("ftp://127.0.0.1/p", "", "", nullptr), "unknown scheme"},
    };
    for (const auto &[result, told] : bad) {
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(told), std::string::npos) << result.error;
    }
    EXPECT_NE(BuildPublishSettings("mqtts://127.0.0.1/p", dir.File("missing.crt"), "", nullptr).error.find("missing.crt"),
              std::string::npos);
}

TEST(PublishPayload, RunFieldsAndStatus)
{
    EXPECT_EQ(WithRunFields("{\"x_pf\":1.000}\n", "r1", 7), "{\"x_pf\":1.000,\"run\":\"r1\",\"seq\":7}");
    EXPECT_EQ(WithRunFields("{\"summary\":{}}", "r\"1", 0), "{\"summary\":{},\"run\":\"r\\\"1\"}");
    EXPECT_EQ(StatusObject("idle", Identity{"r", "/dev/hidraw3", "1.0", "lab\n"}),
              "{\"state\":\"idle\",\"board\":\"/dev/hidraw3\",\"version\":\"1.0\",\"run\":\"r\",\"host\":\"lab\\n\"}");
}

PublishSettings Settings(const std::string &url, const std::string &caFile = {}, const char *password = nullptr)
{
    const PublishSettingsResult r = BuildPublishSettings(url, caFile, "", password);
    EXPECT_TRUE(r.ok) << r.error;
    return r.settings;
}

Identity TestIdentity(const std::string &run = "run-1") { return Identity{run, "sim", "1.0", "testhost"}; }

std::string Reading(int i) { return "{\"measure\":" + std::to_string(i) + ",\"x_pf\":1.000}\n"; }

TEST(Publisher, EveryReadingInOrderThenTheSummaryAndARetainedIdleStatus)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber watcher(broker.Port(), "lab/rig1");
    ASSERT_TRUE(watcher.Subscribed());

    Publisher publisher(Settings(broker.Url("lab/rig1")), TestIdentity());
    std::string why;
    ASSERT_TRUE(publisher.Start(why)) << why;
    publisher.PublishStatus(STATE_MEASURING);
    for (int i = 1; i <= 200; ++i)
        publisher.PublishReading(Reading(i));
    publisher.PublishSummary("{\"summary\":{\"x\":{}}}\n");
    publisher.PublishStatus(STATE_IDLE);
    EXPECT_EQ(publisher.Finish(DEFAULT_TIMEOUT_MS), 0u);
    EXPECT_EQ(publisher.TakeNotice(), "");

    ASSERT_TRUE(watcher.WaitFor("lab/rig1/status", [](const std::string &p) { return p.find("idle") != std::string::npos; }));
    const std::vector<mqtttest::Received> got = watcher.Messages();
    ASSERT_EQ(got.size(), 203u);
    EXPECT_EQ(got.front().topic, "lab/rig1/status");
    EXPECT_EQ(got.front().payload, StatusObject("measuring", TestIdentity()));
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(got[i].topic, "lab/rig1/reading");
        EXPECT_EQ(got[i].payload, WithRunFields(Reading(i), "run-1", i)) << "in order";
    }
    EXPECT_EQ(got[201].topic, "lab/rig1/summary");
    EXPECT_EQ(got[201].payload, "{\"summary\":{\"x\":{}},\"run\":\"run-1\",\"readings\":200}");

    // A dashboard that comes later finds the status retained; the clean end left no last will.
    Subscriber later(broker.Port(), "lab/rig1", "qtx-test-later");
    ASSERT_TRUE(later.WaitFor("lab/rig1/status", [](const std::string &) { return true; }));
    const mqtttest::Received status = later.Messages().front();
    EXPECT_TRUE(status.retain);
    EXPECT_EQ(status.payload, StatusObject("idle", TestIdentity()));
}

TEST(Publisher, ABrokerAwayAtTheStartGetsTheQueueWhenItComes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    Publisher publisher(Settings(broker.Url("late")), TestIdentity());
    std::string why;
    ASSERT_TRUE(publisher.Start(why)) << why;
    for (int i = 1; i <= 30; ++i)
        publisher.PublishReading(Reading(i));
    ASSERT_TRUE(mqtttest::WaitUntil([&] { return publisher.TakeNotice().find("cannot connect") != std::string::npos; }));

    ASSERT_TRUE(broker.Start());
    Subscriber watcher(broker.Port(), "late");
    ASSERT_TRUE(watcher.Subscribed());
    for (int i = 31; i <= 40; ++i)
        publisher.PublishReading(Reading(i));
    EXPECT_EQ(publisher.Finish(10000), 0u);
    // The first 30 left before the subscriber was there: it sees the rest in order.
    ASSERT_TRUE(watcher.WaitFor("late/reading", [](const std::string &p) { return p.find("\"seq\":40}") != std::string::npos; }));
    EXPECT_EQ(publisher.TakeNotice(), "") << "told once";
}

TEST(Publisher, WhatCannotBeSentIsCountedAndTheQueueIsBounded)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker nobody(dir); // never started: its port refuses
    Publisher publisher(Settings(nobody.Url("gone")), TestIdentity(), 5);
    std::string why;
    ASSERT_TRUE(publisher.Start(why)) << why;
    publisher.PublishStatus(STATE_MEASURING);
    for (int i = 1; i <= 8; ++i)
        publisher.PublishReading(Reading(i));
    EXPECT_EQ(publisher.ReadingsPublished(), 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(publisher.Finish(300), 9u);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 5.0) << "the wait at the end is bounded";
}

TEST(Publisher, TlsWithTheRightCaAndNotWithAnother)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(mqtttest::MakeCertificates(dir));
    Broker broker(dir, mqtttest::TlsListener(dir));
    ASSERT_TRUE(broker.Start());
    Subscriber watcher(broker.Port(), "tls", "qtx-test-tls", dir.File("ca.crt"));
    ASSERT_TRUE(watcher.Subscribed());

    Publisher good(Settings(broker.Url("tls", true), dir.File("ca.crt")), TestIdentity());
    std::string why;
    ASSERT_TRUE(good.Start(why)) << why;
    good.PublishReading(Reading(1));
    EXPECT_EQ(good.Finish(DEFAULT_TIMEOUT_MS), 0u);
    EXPECT_TRUE(watcher.WaitFor("tls/reading", [](const std::string &p) { return p.find("\"seq\":1}") != std::string::npos; }));

    // The peer is checked: a broker whose certificate another CA signed is not spoken to.
    Publisher wrongCa(Settings(broker.Url("tls", true), dir.File("other-ca.crt")), TestIdentity("run-2"));
    ASSERT_TRUE(wrongCa.Start(why)) << why;
    wrongCa.PublishReading(Reading(1));
    EXPECT_EQ(wrongCa.Finish(1500), 1u);
    EXPECT_NE(wrongCa.TakeNotice().find("mqtts://127.0.0.1:"), std::string::npos);

    // Nor is one whose certificate, from the right CA, names another host.
    ScratchDir otherDir;
    Broker wrongName(otherDir, mqtttest::TlsListener(dir, "wrong-name"));
    ASSERT_TRUE(wrongName.Start());
    Publisher toWrongName(Settings(wrongName.Url("tls", true), dir.File("ca.crt")), TestIdentity("run-3"));
    ASSERT_TRUE(toWrongName.Start(why)) << why;
    toWrongName.PublishReading(Reading(1));
    EXPECT_EQ(toWrongName.Finish(1500), 1u);
    for (const mqtttest::Received &m : watcher.Messages())
        EXPECT_EQ(m.payload.find("run-2"), std::string::npos) << m.payload;
}

TEST(Publisher, AUserAndPasswordTheBrokerChecks)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mqtttest::Shell("mosquitto_passwd -c -b " + dir.File("passwords") + " ann s3cret"), 0);
    Broker broker(dir, "allow_anonymous false\npassword_file " + dir.File("passwords") + "\n");
    ASSERT_TRUE(broker.Start());

    Publisher right(Settings(broker.Url("pw", false, "ann"), "", "s3cret"), TestIdentity());
    std::string why;
    ASSERT_TRUE(right.Start(why)) << why;
    right.PublishReading(Reading(1));
    EXPECT_EQ(right.Finish(DEFAULT_TIMEOUT_MS), 0u);

    Publisher wrong(Settings(broker.Url("pw", false, "ann"), "", "guess"), TestIdentity("run-2"));
    ASSERT_TRUE(wrong.Start(why)) << why;
    wrong.PublishReading(Reading(1));
    EXPECT_EQ(wrong.Finish(1000), 1u);
    const std::string notice = wrong.TakeNotice();
    EXPECT_NE(notice.find("refused"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("guess"), std::string::npos) << notice;
}

} // namespace
