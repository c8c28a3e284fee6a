// The real qtx4720-cli with --publish, against the simulated board's library and a mosquitto
// broker on 127.0.0.1: every result arrives as the jsonl output has it, a broker restarted in
// the middle of a run loses none, the retained status and the last will after SIGKILL, TLS, a
// password, an unreachable broker (exit 6) and the bad-input table (exit 2, the board untouched).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "FileText.h"
#include "LoggerProcess.h"
#include "MqttRig.h"
#include "PublishPayload.h"

using mqtttest::Broker;
using mqtttest::Subscriber;

namespace {

// Splits on newlines. A newline at the very end adds no empty last line and empty text gives an
// empty vector, while a last line still without its newline is counted, so sizes taken from a file
// being written may include a partial line.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The resting x of 1.0 lies above the 0.5 that the watch test passes as --x-high, so that watch
// has something to detect. Lowering x.base below that limit would take the detection away.
const char *const STILL_BOARD = "x.base 1.0\nx.drift 0\ny.base -0.5\ny.drift 0\nnoise.sigma 0.002\nnoise.outlier 0 0\n";

// The logger started with the simulated board's library and a quiet board, with no password
// from the environment unless a test gives one.
struct Logger : LoggerProcess {
    // The environment assignment built by the latest Start, naming the scenario file in that
    // test's scratch directory.
    std::string scenario;

    // Hides the base class's Start and calls it last, once the scenario file exists. The variables
    // are taken by value because the scenario is put in front of them, which leaves the caller's
    // list unchanged.
    void Start(const ScratchDir &dir, const std::vector<std::string> &args, std::vector<std::string> variables = {})
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before the process that reads it is started.
        std::ofstream(dir.File("still.scenario")) << STILL_BOARD;
        scenario = "QTX4720_SIM_SCENARIO=" + dir.File("still.scenario");
        variables.insert(variables.begin(), scenario);
        LoggerProcess::Start(dir, args, variables, {"QTX4720_MQTT_PASSWORD"});
    }

    // Starts the program and blocks until it ends. The result is Wait's: the exit status, or 1000
    // plus the signal number when a signal ended the process. One Logger may be run several times
    // in turn, so read its err file before the next run.
    int Run(const ScratchDir &dir, const std::vector<std::string> &args, const std::vector<std::string> &variables = {})
    {
        Start(dir, args, variables);
        return Wait();
    }
};

// A plain text search, not a JSON parser: it takes the first place where the quoted name is
// followed directly by a colon, allows no space after the colon and ends a quoted value at the
// next quote, escaped or not. Numbers come back as text. An absent field and an empty string both
// give an empty result.
std::string Field(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return {};
    // The 3 covers the name's two quotes and the colon. In {"seq":12,"run":"ab"} the name seq is
    // found at 1, so the value begins at 1 + 3 + 3 = 7 and runs up to the comma, giving 12.
    size_t begin = at + name.size() + 3;
    const bool quoted = json[begin] == '"';
    begin += quoted ? 1 : 0;
    return json.substr(begin, json.find_first_of(quoted ? "\"" : ",}", begin) - begin);
}

// Every published reading against the output file's lines: each seq once, its payload the
// line with run and seq added, none missing.
void ExpectEveryResult(const std::vector<mqtttest::Received> &messages, const std::string &prefix,
                       const std::vector<std::string> &lines, size_t results)
{
    // This also guards the indexing below. A failed ASSERT leaves just this helper, so the calling
    // test carries on with its own checks.
    ASSERT_EQ(lines.size(), results + 1) << "the results and the summary";
    std::string run;
    // Being a set, it counts a reading delivered twice as one. With seq held to 1..results, a
    // final size equal to results means that no number is missing.
    std::set<int64_t> seqs;
    for (const mqtttest::Received &m : messages) {
        if (m.topic != prefix + "/reading")
            continue;
        // A reading without a numeric seq makes stoll throw, which fails the test.
        const int64_t seq = std::stoll(Field(m.payload, "seq"));
        run = Field(m.payload, "run");
        ASSERT_GE(seq, 1);
        ASSERT_LE(static_cast<size_t>(seq), results);
        // seq counts from 1 and the lines from 0, so seq 1 is compared with lines[0]. With six
        // results, lines[6] is the summary, which the range check above keeps out of reach.
        EXPECT_EQ(m.payload, qtxpublish::WithRunFields(lines[seq - 1], run, seq));
        seqs.insert(seq);
    }
    EXPECT_EQ(seqs.size(), results) << "every result arrived";
    // run stays empty when no reading came, so this fails then too.
    EXPECT_EQ(run.size(), 32u) << run;
}

// Waits up to the given seconds for a status with this state. Tests wait for idle before they copy
// the messages, because it is the last one a finished run publishes and the readings and summary
// come ahead of it.
bool HasStatus(Subscriber &s, const std::string &prefix, const std::string &state, double seconds = 10)
{
    return s.WaitFor(prefix + "/status", [&](const std::string &p) { return Field(p, "state") == state; }, seconds);
}

TEST(PublishingLogger, EveryResultArrivesAsTheJsonlOutputHasItThenTheSummaryAndTheStatus)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    // Subscribed before the logger starts, so the list begins with the run's first status and its
    // positions can be checked below.
    Subscriber watcher(broker.Port(), "lab/rig3");
    ASSERT_TRUE(watcher.Subscribed());

    Logger logger;
    ASSERT_EQ(logger.Run(dir, {"--device", "/dev/hidraw3", "measure", "--y-mode", "se", "--count", "6", "--format",
                               "jsonl", "-o", dir.File("run.jsonl"), "--publish", broker.Url("lab/rig3")}),
              0)
        << ReadFileText(logger.err);
    ASSERT_TRUE(HasStatus(watcher, "lab/rig3", "idle"));
    const std::vector<std::string> lines = Lines(ReadFileText(dir.File("run.jsonl")));
    const std::vector<mqtttest::Received> got = watcher.Messages();
    ExpectEveryResult(got, "lab/rig3", lines, 6);

    // One measuring status, six readings, one summary and one idle status make nine, at positions
    // 0, 1 to 6, 7 and 8.
    ASSERT_EQ(got.size(), 9u);
    const std::string run = Field(got[1].payload, "run");
    EXPECT_EQ(got[0].topic, "lab/rig3/status");
    EXPECT_EQ(Field(got[0].payload, "state"), "measuring");
    EXPECT_EQ(Field(got[0].payload, "board"), "/dev/hidraw3");
    EXPECT_EQ(Field(got[0].payload, "run"), run);
    EXPECT_FALSE(Field(got[0].payload, "version").empty());
    for (size_t i = 1; i <= 6; ++i)
        EXPECT_EQ(Field(got[i].payload, "seq"), std::to_string(i)) << "in order";
    EXPECT_EQ(got[7].topic, "lab/rig3/summary");
    // The closing brace is cut off and the two extra fields are appended with a new one, so
    // {"a":1} would become {"a":1,"run":"...","readings":6}.
    EXPECT_EQ(got[7].payload, lines[6].substr(0, lines[6].size() - 1) + ",\"run\":\"" + run + "\",\"readings\":6}");
    EXPECT_EQ(got[8].topic, "lab/rig3/status");

    // The run's id is the run store's.
    Logger lister;
    // No -o is given here, so the list is read from the stdout file in the scratch directory.
    ASSERT_EQ(lister.Run(dir, {"runs", "list", "--format", "jsonl"}), 0) << ReadFileText(lister.err);
    const std::vector<std::string> runs = Lines(ReadFileText(dir.File("stdout")));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(Field(runs.front(), "uid"), run) << runs.front();

    // A watch publishes its detection, as its jsonl output has it, and says it is watching.
    Subscriber watchWatcher(broker.Port(), "lab/rig4", "qtx-test-watch");
    ASSERT_TRUE(watchWatcher.Subscribed());
    ASSERT_EQ(logger.Run(dir, {"watch", "--x-low", "-2", "--x-high", "0.5", "--format", "jsonl", "-o",
                               dir.File("watch.jsonl"), "--publish", broker.Url("lab/rig4")}),
              0)
        << ReadFileText(logger.err);
    ASSERT_TRUE(HasStatus(watchWatcher, "lab/rig4", "idle"));
    EXPECT_EQ(Field(watchWatcher.Messages().front().payload, "state"), "watching");
    // One detection and the summary: the file must have two lines.
    ExpectEveryResult(watchWatcher.Messages(), "lab/rig4", Lines(ReadFileText(dir.File("watch.jsonl"))), 1);
}

TEST(PublishingLogger, ABrokerStoppedAndStartedAgainInTheMiddleOfARunLosesNoReading)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber watcher(broker.Port(), "rig");
    ASSERT_TRUE(watcher.Subscribed());

    const std::string file = dir.File("run.jsonl");
    Logger logger;
    logger.Start(dir, {"measure", "--count", "60", "--format", "jsonl", "-o", file, "--publish", broker.Url("rig")});
    ASSERT_TRUE(watcher.WaitFor("rig/reading", [](const std::string &p) { return Field(p, "seq") == "10"; }));
    // The broker goes away only after reading 10 has been seen, so the run is known to be
    // publishing by then.
    broker.Stop();
    // The run goes on while the broker is away: ten more results in the file meanwhile.
    ASSERT_TRUE(mqtttest::WaitUntil([&] { return Lines(ReadFileText(file + ".part")).size() >= 22; }));
    // The logger was given its URL at the start, so the broker has to come back on the same port.
    // The watcher lives through the restart as well and must receive what follows.
    ASSERT_TRUE(broker.Start());
    EXPECT_EQ(logger.Wait(), 0) << ReadFileText(logger.err);
    ASSERT_TRUE(HasStatus(watcher, "rig", "idle"));
    ExpectEveryResult(watcher.Messages(), "rig", Lines(ReadFileText(file)), 60);
    const std::string err = ReadFileText(logger.err);
    // The outage is told on stderr after the broker's URL and prefix, although the run still ends
    // with 0.
    EXPECT_NE(err.find("publishing to mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/rig: "),
              std::string::npos)
        << err;
}

TEST(PublishingLogger, TheStatusIsRetainedAndTheLastWillSaysOfflineWhenTheLoggerIsKilled)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Logger logger;
    // The high count keeps the run going until it is killed below.
    logger.Start(dir, {"measure", "--count", "4095", "-o", dir.File("run.txt"), "--publish", broker.Url("rig")});
    Subscriber watcher(broker.Port(), "rig");
    ASSERT_TRUE(watcher.WaitFor("rig/reading", [](const std::string &) { return true; }));
    const std::string run = Field(watcher.Messages().back().payload, "run");

    // A dashboard that comes now finds the state retained.
    {
        Subscriber dashboard(broker.Port(), "rig", "qtx-test-dashboard");
        ASSERT_TRUE(dashboard.WaitFor("rig/status", [](const std::string &) { return true; }));
        const mqtttest::Received status = dashboard.Messages().front();
        // A broker sets the retain flag on a message it sends because of a new subscription, so
        // the flag shows that this status was stored and not just published at this moment.
        EXPECT_TRUE(status.retain);
        EXPECT_EQ(Field(status.payload, "state"), "measuring");
        EXPECT_EQ(Field(status.payload, "run"), run);
    }
    // SIGKILL cannot be caught, so the logger has no chance to publish anything itself and the
    // offline status has to come from the broker, as the last will.
    kill(logger.pid, SIGKILL);
    EXPECT_EQ(logger.Wait(), 1000 + SIGKILL);
    ASSERT_TRUE(HasStatus(watcher, "rig", "offline"));
    // A newcomer must find offline, which shows that the will was retained too and replaced the
    // stored measuring status. It still carries the id of the run that was cut off.
    Subscriber later(broker.Port(), "rig", "qtx-test-later");
    ASSERT_TRUE(later.WaitFor("rig/status", [](const std::string &) { return true; }));
    EXPECT_TRUE(later.Messages().front().retain);
    EXPECT_EQ(Field(later.Messages().front().payload, "state"), "offline");
    EXPECT_EQ(Field(later.Messages().front().payload, "run"), run);
}

// A logger cut off longer than its keep-alive (stopped here with SIGSTOP) gets the last will
// published; once it is back, its status says measuring again and no result is lost.
TEST(PublishingLogger, AfterTheLastWillTheStatusComesBackWithTheConnection)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber watcher(broker.Port(), "rig");
    ASSERT_TRUE(watcher.Subscribed());
    const std::string file = dir.File("run.jsonl");
    Logger logger;
    logger.Start(dir, {"measure", "--count", "4095", "--format", "jsonl", "-o", file, "--publish", broker.Url("rig")});
    ASSERT_TRUE(watcher.WaitFor("rig/reading", [](const std::string &p) { return Field(p, "seq") == "3"; }));
    // A stopped process keeps its connection open, so the broker notices nothing until the
    // keep-alive runs out. That is why the wait below is given 30 seconds instead of the usual 10.
    kill(logger.pid, SIGSTOP);
    ASSERT_TRUE(HasStatus(watcher, "rig", "offline", 30));
    kill(logger.pid, SIGCONT);
    // The list already holds the measuring status from the start of the run. Searching from this
    // index on leaves it out, so that a newly published one is needed.
    const size_t seen = watcher.Messages().size();
    ASSERT_TRUE(mqtttest::WaitUntil([&] {
        const std::vector<mqtttest::Received> got = watcher.Messages();
        for (size_t i = seen; i < got.size(); ++i)
            if (got[i].topic == "rig/status" && Field(got[i].payload, "state") == "measuring")
                return true;
        return false;
    }));
    ASSERT_TRUE(mqtttest::WaitUntil([&] { return Lines(ReadFileText(file + ".part")).size() >= 10; }));
    kill(logger.pid, SIGINT);
    // 130 is 128 plus SIGINT's number 2. An interrupted run still leaves its output under the
    // final name, with the summary as last line.
    EXPECT_EQ(logger.Wait(), 130) << ReadFileText(logger.err);
    ASSERT_TRUE(HasStatus(watcher, "rig", "idle"));
    const std::vector<std::string> lines = Lines(ReadFileText(file));
    // How many results there are depends on when the interrupt came, so the number is taken from
    // the file: its lines less the summary.
    ExpectEveryResult(watcher.Messages(), "rig", lines, lines.size() - 1);
}

TEST(PublishingLogger, TlsAndAPasswordFromTheEnvironmentOrAFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(mqtttest::MakeCertificates(dir));
    ASSERT_EQ(mqtttest::Shell("mosquitto_passwd -c -b " + dir.File("passwords") + " ann s3cret"), 0);
    // With anonymous clients turned away, a run that ends with 0 must have sent the right user and
    // password.
    Broker broker(dir, "cafile " + dir.File("ca.crt") + "\ncertfile " + dir.File("server.crt") + "\nkeyfile " +
                           dir.File("server.key") + "\nallow_anonymous false\npassword_file " + dir.File("passwords") +
                           "\n");
    ASSERT_TRUE(broker.Start());
    // The second line is there to show that the password ends at the first newline.
    std::ofstream(dir.File("password")) << "s3cret\nthe next line is not part of it\n";
    Logger logger;
    // Holds the user but no password; the runs below add one from the file or from the
    // environment.
    const std::vector<std::string> base = {"measure", "--count", "2", "--format", "jsonl", "-o", dir.File("run.jsonl"),
                                           "--mqtt-ca", dir.File("ca.crt"), "--publish", broker.Url("tls", true, "ann")};
    std::vector<std::string> withFile = base;
    withFile.insert(withFile.end(), {"--mqtt-password-file", dir.File("password")});
    EXPECT_EQ(logger.Run(dir, withFile), 0) << ReadFileText(logger.err);
    EXPECT_EQ(logger.Run(dir, base, {"QTX4720_MQTT_PASSWORD=s3cret"}), 0) << ReadFileText(logger.err);

    // A wrong password: the run and its file are complete, the broker's refusal is told, exit 6.
    std::vector<std::string> shortWait = base;
    shortWait.insert(shortWait.end(), {"--publish-timeout", "0.5"});
    EXPECT_EQ(logger.Run(dir, shortWait, {"QTX4720_MQTT_PASSWORD=guess"}), 6);
    const std::string err = ReadFileText(logger.err);
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    // The refusal must be reported without repeating the password that was tried.
    EXPECT_EQ(err.find("guess"), std::string::npos) << err;
    EXPECT_EQ(Lines(ReadFileText(dir.File("run.jsonl"))).size(), 3u);
}

TEST(PublishingLogger, AnUnreachableBrokerCostsNoResultAndEndsWithSixAndTheCount)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Broker nobody(dir); // never started: its port refuses
    Logger logger;
    EXPECT_EQ(logger.Run(dir, {"measure", "--count", "3", "--format", "jsonl", "-o", dir.File("run.jsonl"),
                               "--publish", nobody.Url("rig"), "--publish-timeout", "0.3"}),
              6);
    const std::string err = ReadFileText(logger.err);
    // The status, three readings, the summary and the idle status.
    EXPECT_NE(err.find(": 6 messages were not acknowledged"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot connect"), std::string::npos) << err;
    // Three readings and the summary, complete although nothing could be published.
    EXPECT_EQ(Lines(ReadFileText(dir.File("run.jsonl"))).size(), 4u);
}

TEST(PublishingLogger, BadPublishingOptionsEndWithTwoBeforeTheBoardIsTouched)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // A regular file that exists, so the rows using it are refused for their combination of
    // options and not for a missing file.
    std::ofstream(dir.File("ca.crt")) << "x";
    // Each row holds the options and a text that stderr must contain. MQTT limits a topic to 65535
    // bytes: a prefix of 65528 plus the 8 of "/reading" makes 65536, one too many. In the two rows
    // with a slash before the @, the text after the first colon stands where a port would, 12345
    // even being a valid one, yet it has to be treated as a password. /dev/zero never ends, so it
    // must be refused by its file type and not read to its end.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--publish", "127.0.0.1/rig"}, "not a URL"},
        {{"--publish", "http://127.0.0.1/rig"}, "unknown scheme \"http\""},
        {{"--publish", "mqtt://127.0.0.1:0/rig"}, "out of range"},
        {{"--publish", "mqtt://127.0.0.1:65536/rig"}, "out of range"},
        {{"--publish", "mqtt://127.0.0.1/lab/+/rig"}, "wildcard"},
        {{"--publish", "mqtt://127.0.0.1/lab/#"}, "wildcard"},
        {{"--publish", "mqtt://127.0.0.1"}, "topic prefix"},
        {{"--publish", "mqtt://ann:pw@127.0.0.1/rig"}, "QTX4720_MQTT_PASSWORD"},
        {{"--publish", "mqtt://127.0.0.1:S3cretPass/x@127.0.0.1:1883/lab"}, "a password in the URL is not accepted"},
        {{"--publish", "mqtt://127.0.0.1:12345/@127.0.0.1:1883/lab"}, "a password in the URL is not accepted"},
        {{"--publish", "mqtt://127.0.0.1/lab/\xff\xfe"}, "is not valid UTF-8"},
        {{"--publish", "mqtt://127.0.0.1/" + std::string(65528, 'p')},
         "the topic prefix \"" + std::string(80, 'p') + "...\" is too long for MQTT"},
        {{"--publish", "mqtts://127.0.0.1/rig", "--mqtt-ca", "/dev/zero"}, "not a regular file"},
        {{"--publish", "mqtt://ann@127.0.0.1/rig", "--mqtt-password-file", "/dev/zero"}, "not a regular file"},
        {{"--publish", "mqtts://127.0.0.1/rig", "--mqtt-ca", dir.File("missing.crt")}, "cannot read the CA file"},
        {{"--publish", "mqtt://127.0.0.1/rig", "--mqtt-ca", dir.File("ca.crt")}, "needs an mqtts:// URL"},
        {{"--publish", "mqtt://127.0.0.1/rig", "--mqtt-password-file", dir.File("missing")}, "password file"},
        {{"--mqtt-ca", dir.File("ca.crt")}, "--publish"},
        {{"--publish", "mqtt://127.0.0.1/rig", "--publish-timeout", "-1"}, "--publish-timeout"},
    };
    // The failure messages use options[1] as the row's label, so a new row needs at least two
    // options.
    for (const auto &[options, told] : cases) {
        std::vector<std::string> args = {"measure", "--count", "2"};
        args.insert(args.end(), options.begin(), options.end());
        Logger logger;
        EXPECT_EQ(logger.Run(dir, args, {"QTX4720_TRACE=" + dir.File("trace")}), 2) << options[1];
        const std::string err = ReadFileText(logger.err);
        EXPECT_NE(err.find(told), std::string::npos) << options[1] << ": " << err;
        // These texts come from the rows with a password in the URL; none may be echoed, whichever
        // row is run.
        for (const char *secret : {"pw@", "S3cretPass", "12345"})
            EXPECT_EQ(err.find(secret), std::string::npos) << err;
        // The row with the 65528-byte prefix would break this limit if its text were printed
        // whole.
        EXPECT_LT(err.size(), 1000u) << "a refused text is shown cut short";
        EXPECT_EQ(ReadFileText(dir.File("trace")), "") << options[1] << ": the board library was used";
    }
}

} // namespace
