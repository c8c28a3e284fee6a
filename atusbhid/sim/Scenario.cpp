/*
 * Reads scenario text into a Scenario, starting from the demo board's values, and evaluates a
 * channel's signal at a given time. A line reader calls the handler from ScenarioReader::Lines for
 * the lines of the text; the handler cuts off the comment, splits the words and lets a LineParser
 * check them and store them in the reader's own Scenario. Problems travel back as a false result
 * with a message. Only after the reading has succeeded does Finish sort the plug events and move
 * the result out, so the caller's Scenario stays as it was on failure.
 */
#include "Scenario.h"

#include "LineFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace qtxsim {

double Signal::At(double time) const
{
    double value = base + drift * time;
    for (const Step &step : steps) {
        if (step.time <= time)
            value += step.delta;
    }
    return value;
}

// Fields not set here keep the defaults of their structs: plugged in, no faults, the default seed.
// Parsed scenarios start from this board too, so a change here shows in every scenario file that
// leaves the value out.
Scenario DemoScenario()
{
    Scenario demo;
    demo.x.base = 2.30;
    demo.x.drift = 0.0002;
    demo.y.base = -0.75;
    demo.y.drift = -0.0001;
    demo.noise.sigma = 1.0;
    demo.noise.outlierProbability = 0.01;
    demo.noise.outlierSize = 25.0;
    return demo;
}

namespace {

// from_chars ignores the process locale, which a GUI program may have changed.
bool ToDouble(const std::string &word, double &value)
{
    const char *first = word.data();
    const char *last = first + word.size();
    // from_chars takes a leading minus but not a plus, so the plus is skipped by hand.
    if (first != last && *first == '+')
        ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    // The whole word must be used up: "2.5pF" stops at the "p" and is refused, as is an empty
    // word.
    return ec == std::errc() && end == last;
}

bool ToUnsigned(const std::string &word, uint64_t &value)
{
    int base = 10;
    const char *first = word.data();
    const char *last = first + word.size();
    // from_chars does not know the 0x prefix, so it is removed here: "0x1F" gives 31. A bare "0x"
    // stays decimal, stops at the "x" and is refused.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        first += 2;
    }
    auto [end, ec] = std::from_chars(first, last, value, base);
    return ec == std::errc() && end == last;
}

class LineParser {
public:
    LineParser(Scenario &scenario, std::string &problem, std::string directory)
        : m_scenario(scenario), m_problem(problem), m_directory(std::move(directory))
    {
    }

    // Count must come first in each chain, because the value readers index the arguments without
    // checking how many there are. A repeated key overwrites its earlier value, except for steps
    // and plug events, which add up.
    bool Parse(const std::string &key, const std::vector<std::string> &args)
    {
        m_key = key;
        m_args = &args;
        if (key == "seed")
            return Count(1) && Unsigned(0, UINT64_MAX, m_scenario.seed);
        if (key == "x.base" || key == "y.base")
            return Count(1) && Number(0, -1e6, 1e6, ChannelOf(key).base);
        if (key == "x.drift" || key == "y.drift")
            return Count(1) && Number(0, -1e3, 1e3, ChannelOf(key).drift);
        if (key == "x.step" || key == "y.step") {
            // Filled locally, so a bad second value leaves no half-read step in the list.
            Step step;
            if (!Count(2) || !Number(0, 0.0, 1e9, step.time) || !Number(1, -1e6, 1e6, step.delta))
                return false;
            ChannelOf(key).steps.push_back(step);
            return true;
        }
        if (key == "noise.sigma")
            return Count(1) && Number(0, 0.0, 4096.0, m_scenario.noise.sigma);
        if (key == "noise.outlier")
            return Count(2) && Number(0, 0.0, 1.0, m_scenario.noise.outlierProbability) &&
                   Number(1, 0.0, 4096.0, m_scenario.noise.outlierSize);
        if (key == "plugged")
            return Count(1) && YesNo(0, m_scenario.pluggedAtStart);
        if (key == "plug" || key == "unplug") {
            PlugEvent event;
            event.plugged = key == "plug";
            if (!Count(1) || !Number(0, 0.0, 1e9, event.time))
                return false;
            m_scenario.plugEvents.push_back(event);
            return true;
        }
        if (key == "fault.fail_writes")
            return Count(1) && Int(0, m_scenario.faults.failWrites);
        if (key == "fault.fail_reads")
            return Count(1) && Int(0, m_scenario.faults.failReads);
        if (key == "fault.no_answer")
            return NoAnswer();
        if (key == "fault.disagree")
            return Disagree();
        if (key == "replay")
            return Count(1) && ReplayFile(args[0]);
        return Fail("unknown key \"" + key + "\"");
    }

private:
    // Looks at the first letter alone; callers pass only keys already matched as "x." or "y.".
    Signal &ChannelOf(const std::string &key) { return key[0] == 'x' ? m_scenario.x : m_scenario.y; }

    // Returns false so that a check can report and leave in one return statement.
    bool Fail(const std::string &problem)
    {
        m_problem = problem;
        return false;
    }

    bool Count(size_t wanted)
    {
        if (m_args->size() == wanted)
            return true;
        return Fail("\"" + m_key + "\" takes " + std::to_string(wanted) + (wanted == 1 ? " value" : " values") +
                    ", found " + std::to_string(m_args->size()));
    }

    bool Number(size_t index, double low, double high, double &value)
    {
        const std::string &word = (*m_args)[index];
        double parsed = 0.0;
        if (!ToDouble(word, parsed))
            return Fail("\"" + m_key + "\": \"" + word + "\" is not a number");
        if (!(parsed >= low && parsed <= high)) // also refuses nan
            return Fail("\"" + m_key + "\": " + word + " is out of range");
        value = parsed;
        return true;
    }

    bool Unsigned(size_t index, uint64_t high, uint64_t &value)
    {
        const std::string &word = (*m_args)[index];
        uint64_t parsed = 0;
        if (!ToUnsigned(word, parsed))
            return Fail("\"" + m_key + "\": \"" + word + "\" is not a whole number");
        if (parsed > high)
            return Fail("\"" + m_key + "\": " + word + " is out of range");
        value = parsed;
        return true;
    }

    // The limit of 1000000 fits an int, so the cast loses nothing. Negative numbers are refused,
    // which leaves the word "always" as the one way to DISAGREE_ALWAYS in a file.
    bool Int(size_t index, int &value)
    {
        uint64_t parsed = 0;
        if (!Unsigned(index, 1000000, parsed))
            return false;
        value = static_cast<int>(parsed);
        return true;
    }

    bool YesNo(size_t index, bool &value)
    {
        const std::string &word = (*m_args)[index];
        if (word != "yes" && word != "no")
            return Fail("\"" + m_key + "\": expected yes or no, found \"" + word + "\"");
        value = word == "yes";
        return true;
    }

    // Collects the codes first and stores them once all are valid. "all" leaves the list empty,
    // which stands for every command; it must be the only word, since next to others it is read as
    // a number and refused.
    bool NoAnswer()
    {
        Faults &faults = m_scenario.faults;
        if (m_args->empty())
            return Fail("\"" + m_key + "\" takes \"all\" or command codes");
        std::vector<uint16_t> codes;
        if (m_args->size() != 1 || (*m_args)[0] != "all") {
            for (size_t i = 0; i < m_args->size(); ++i) {
                uint64_t code = 0;
                if (!Unsigned(i, 0xFFFF, code))
                    return false;
                codes.push_back(static_cast<uint16_t>(code));
            }
        }
        faults.noAnswer = true;
        faults.noAnswerCodes = codes;
        return true;
    }

    bool Disagree()
    {
        Faults &faults = m_scenario.faults;
        if (m_args->empty() || m_args->size() > 2)
            return Fail("\"" + m_key + "\" takes a count or \"always\", then an optional size");
        int count = Faults::DISAGREE_ALWAYS;
        // For "always" the second test is skipped and count keeps DISAGREE_ALWAYS.
        if ((*m_args)[0] != "always" && !Int(0, count))
            return false;
        double size = Faults::DEFAULT_DISAGREE_SIZE;
        if (m_args->size() == 2 && !Number(1, Faults::MIN_DISAGREE_SIZE, Faults::MAX_DISAGREE_SIZE, size))
            return false;
        faults.disagree = count;
        faults.disagreeSize = size;
        return true;
    }

    bool ReplayFile(const std::string &name)
    {
        // Names are UTF-8 on every system (u8path: Windows would read them in its code page).
        std::filesystem::path path = std::filesystem::u8path(name);
        // The directory is empty for text parsed from memory and for a scenario path without a
        // folder; the name then counts from the working directory.
        if (path.is_relative() && !m_directory.empty())
            path = std::filesystem::u8path(m_directory) / path;
        std::vector<atusbhid::TraceCall> calls;
        std::string error;
        if (!atusbhid::LoadTraceFile(path.u8string(), calls, error))
            return Fail("\"replay\": " + error);
        m_scenario.replayPath = path.u8string();
        m_scenario.replay = std::move(calls);
        return true;
    }

    Scenario &m_scenario;
    std::string &m_problem;
    std::string m_directory;
    std::string m_key;
    // Borrowed from the caller of Parse, and valid only during that call.
    const std::vector<std::string> *m_args = nullptr;
};

// Reads a scenario over the demo board's values; `Finish` gives it once every line was read.
class ScenarioReader {
public:
    explicit ScenarioReader(std::string directory) : m_scenario(DemoScenario()), m_directory(std::move(directory)) {}

    // The handler holds `this`, so the reader must outlive it.
    atusbhid::LineHandler Lines()
    {
        return [this](const std::string &text, int, std::string &problem) {
            // Without a '#', find returns npos and substr keeps the whole line. "x.base 2.5 #
            // warm" becomes the key x.base with one value; a line left blank is accepted.
            const std::string line = text.substr(0, text.find('#'));
            std::istringstream words(line);
            std::string key;
            if (!(words >> key))
                return true;
            std::vector<std::string> args;
            for (std::string word; words >> word;)
                args.push_back(word);
            return LineParser(m_scenario, problem, m_directory).Parse(key, args);
        };
    }

    // Moves the scenario out, so call it once, after the last line. The board walks the plug
    // events in order and stops at the first future one, hence the sort.
    void Finish(Scenario &out)
    {
        std::stable_sort(m_scenario.plugEvents.begin(), m_scenario.plugEvents.end(),
                         [](const PlugEvent &a, const PlugEvent &b) { return a.time < b.time; });
        out = std::move(m_scenario);
    }

private:
    Scenario m_scenario;
    std::string m_directory;
};

} // namespace

bool ParseScenario(const std::string &text, Scenario &out, std::string &error)
{
    ScenarioReader reader{std::string()};
    if (!atusbhid::ReadTextLines(text, reader.Lines(), error))
        return false;
    reader.Finish(out);
    return true;
}

bool LoadScenarioFile(const std::string &path, Scenario &out, std::string &error)
{
    ScenarioReader reader(std::filesystem::u8path(path).parent_path().u8string());
    if (!atusbhid::ReadFileLines(path, reader.Lines(), error))
        return false;
    reader.Finish(out);
    return true;
}

} // namespace qtxsim
