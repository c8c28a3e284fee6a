/*
 * Turns calls of the board library into text lines and back, and appends such lines to a file. A
 * table gives each known function its kind of arguments and whether it has a result; formatting
 * takes digit widths from it, while parsing also checks the line against it. Formatting checks
 * nothing, so a call with wrong arguments is written but refused when read back. Whole traces go
 * through the shared line reader into a local list that replaces the caller's only on success.
 */
#include "Trace.h"

#include "LineFile.h"
#include "Os.h"

#include <charconv>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace atusbhid {

namespace {

// Set during the library's static initialisation and used as zero for MonotonicMs. The steady
// clock keeps times in order when the system time is changed.
const std::chrono::steady_clock::time_point LOAD_TIME = std::chrono::steady_clock::now();

// The kind decides how many values a line must carry and how many digits each is padded to.
enum class Args { None, Ids, Report, ReadReport, Bytes, Value };

struct Shape {
    const char *function;
    Args args;
    bool hasResult;
};

// Every entry point of the board library, with what its line carries.
const Shape SHAPES[] = {
    {"findHidDevice", Args::Ids, true},
    {"closeDevice", Args::None, false},
    {"writeData", Args::Report, true},
    {"readData", Args::ReadReport, true},
    {"getInputReportLength", Args::None, true},
    {"getOutputReportLength", Args::None, true},
    {"getFeatureReportLength", Args::None, true},
    {"setFeature", Args::Bytes, true},
    {"hidRegisterDeviceNotification", Args::None, true},
    {"hidUnregisterDeviceNotification", Args::None, false},
    {"isMyDeviceNotification", Args::Value, true},
};

constexpr size_t REPORT_BYTES = 8;
// Longer than any report a HID device may declare.
constexpr size_t MAX_FEATURE_BYTES = 65536;
constexpr TraceValue MAX_ID = 0xFFFFFFFFul;

// Null for an unknown name: parsing refuses such a line, formatting falls back to the two digits
// of report bytes.
const Shape *ShapeOf(const std::string &function)
{
    for (const Shape &shape : SHAPES)
        if (function == shape.function)
            return &shape;
    return nullptr;
}

// Minimum widths only; a larger value is written in full.
int DigitsOf(Args args)
{
    switch (args) {
    case Args::Ids:
        return 4;
    case Args::Value:
        return 1;
    default:
        return 2;
    }
}

void AppendHex(std::string &text, TraceValue value, int digits)
{
    // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room and its
    // error code can be ignored.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    (void)ec;
    const int length = static_cast<int>(end - buffer);
    // With four digits 0x3eb gives length 3 and one zero in front, "03eb"; with two digits 0x123
    // stays "123".
    if (length < digits)
        text.append(static_cast<size_t>(digits - length), '0');
    text.append(buffer, end);
}

// from_chars ignores the process locale, which a GUI program may have changed.
bool ToDouble(const std::string &word, double &value)
{
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "12x" stops at the x and is refused.
    return ec == std::errc() && end == word.data() + word.size();
}

bool ToLong(const std::string &word, long &value, int base)
{
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}

bool ToHex(const std::string &word, TraceValue &value)
{
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    // Sixteen digits fill 64 bits, so longer words are refused even when the extra digits are
    // zeros. A "0x" prefix fails too, as reading stops at the x.
    return !word.empty() && word.size() <= 16 && ec == std::errc() && end == word.data() + word.size();
}

bool Fail(std::string &problem, const std::string &what)
{
    problem = what;
    return false;
}

bool CheckArgs(const Shape &shape, const TraceCall &call, std::string &problem)
{
    const size_t count = call.args.size();
    const std::string name = "\"" + call.function + "\"";
    size_t wanted = 0;
    switch (shape.args) {
    case Args::None:
        break;
    case Args::Ids:
        wanted = 2;
        break;
    case Args::Value:
        wanted = 1;
        break;
    case Args::Report:
        wanted = REPORT_BYTES;
        break;
    case Args::ReadReport:
        // The report is shown exactly when one was stored.
        wanted = call.result != 0 ? REPORT_BYTES : 0;
        break;
    case Args::Bytes:
        if (count > MAX_FEATURE_BYTES)
            return Fail(problem, name + " has more than " + std::to_string(MAX_FEATURE_BYTES) + " bytes");
        // Feature data may have any length up to the limit, so the count check below passes.
        wanted = count;
        break;
    }
    if (count != wanted)
        return Fail(problem, name + " with result " + std::to_string(call.result) + " takes " +
                                 std::to_string(wanted) + " values, found " + std::to_string(count));
    // findHidDevice takes unsigned int: a wider identifier was never passed and cannot be replayed.
    if (shape.args == Args::Ids) {
        // Arguments are 64 bits wide, so a value too large for the function's own parameter can be
        // read and must be caught here.
        for (TraceValue id : call.args)
            if (id > MAX_ID) {
                std::string hex;
                AppendHex(hex, id, 1);
                return Fail(problem, name + ": identifier " + hex + " is above ffffffff");
            }
    }
    if (shape.args == Args::Report || shape.args == Args::ReadReport || shape.args == Args::Bytes) {
        for (TraceValue byte : call.args)
            if (byte > 0xFF)
                return Fail(problem, name + ": " + std::to_string(byte) + " is not a byte");
    }
    return true;
}

} // namespace

std::vector<TraceValue> ReportArgs(const unsigned char *bytes, size_t count)
{
    return std::vector<TraceValue>(bytes, bytes + count);
}

// For example, 12.5 ms, findHidDevice, 0x3eb and 0x2013 with result 1 give "12.500 findHidDevice
// 03eb 2013 -> 1".
std::string FormatTraceLine(const TraceCall &call)
{
    const Shape *shape = ShapeOf(call.function);
    const int digits = DigitsOf(shape ? shape->args : Args::Report);
    // Room for any finite double in fixed notation: the reader takes times up to the largest.
    char stamp[DBL_MAX_10_EXP + 32];
    auto [end, ec] = std::to_chars(stamp, stamp + sizeof stamp, call.ms, std::chars_format::fixed, 3);
    if (ec != std::errc())
        end = stamp;
    std::string line(stamp, end);
    line += ' ';
    line += call.function;
    for (TraceValue arg : call.args) {
        line += ' ';
        AppendHex(line, arg, digits);
    }
    line += " -> ";
    line += call.hasResult ? std::to_string(call.result) : std::string("-");
    return line;
}

bool ParseTraceLine(const std::string &text, TraceCall &call, bool &isCall, std::string &problem)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // Words are never empty, so the first character exists. Splitting at white space also drops a
    // carriage return and lets a comment be indented.
    isCall = !words.empty() && words[0][0] != '#';
    if (!isCall)
        return true;

    // Filled apart from `call`, which stays unchanged when any check fails.
    TraceCall parsed;
    // The conversion accepts "inf" and "nan", so finiteness needs its own test.
    if (!ToDouble(words[0], parsed.ms) || !std::isfinite(parsed.ms) || parsed.ms < 0)
        return Fail(problem, "\"" + words[0] + "\" is not a time in milliseconds");
    if (words.size() < 2)
        return Fail(problem, "no function after the time");
    parsed.function = words[1];
    const Shape *shape = ShapeOf(parsed.function);
    if (!shape)
        return Fail(problem, "unknown function \"" + parsed.function + "\"");
    size_t index = 2;
    for (; index < words.size() && words[index] != "->"; ++index) {
        TraceValue value = 0;
        if (!ToHex(words[index], value))
            return Fail(problem, "\"" + parsed.function + "\": \"" + words[index] + "\" is not a hex value");
        parsed.args.push_back(value);
    }
    // Exactly the arrow and one word must remain. In "1.000 closeDevice -> -" the arrow is at
    // index 2 of 4 words, and 2 + 2 = 4. Without an arrow the index equals the size and fails too,
    // which keeps the access below in range.
    if (index + 2 != words.size())
        return Fail(problem, "\"" + parsed.function + "\": expected \"-> result\" at the end");
    const std::string &result = words[index + 1];
    parsed.hasResult = shape->hasResult;
    if (!shape->hasResult) {
        if (result != "-")
            return Fail(problem, "\"" + parsed.function + "\" has no result; expected \"-\", found \"" + result + "\"");
    } else if (!ToLong(result, parsed.result, 10)) {
        return Fail(problem, "\"" + parsed.function + "\": result \"" + result + "\" is not a number");
    }
    // Comes after the result is read, because the number of values readData must show depends on
    // it.
    if (!CheckArgs(*shape, parsed, problem))
        return false;
    call = parsed;
    return true;
}

namespace {

// Collects the calls of a trace, numbered by their lines.
LineHandler CallCollector(std::vector<TraceCall> &calls)
{
    // Holds the list by reference, so the list must outlive the handler.
    return [&calls](const std::string &text, int number, std::string &problem) {
        TraceCall call;
        bool isCall = false;
        if (!ParseTraceLine(text, call, isCall, problem))
            return false;
        if (isCall) {
            call.line = number;
            calls.push_back(std::move(call));
        }
        return true;
    };
}

// `calls` changes only when every line was read.
bool ReadCalls(bool (*read)(const std::string &, const LineHandler &, std::string &), const std::string &source,
               std::vector<TraceCall> &calls, std::string &error)
{
    // The reader is passed in, so text and files share this step.
    std::vector<TraceCall> parsed;
    if (!read(source, CallCollector(parsed), error))
        return false;
    calls = std::move(parsed);
    return true;
}

} // namespace

bool ParseTrace(const std::string &text, std::vector<TraceCall> &calls, std::string &error)
{
    return ReadCalls(ReadTextLines, text, calls, error);
}

bool LoadTraceFile(const std::string &path, std::vector<TraceCall> &calls, std::string &error)
{
    return ReadCalls(ReadFileLines, path, calls, error);
}

double MonotonicMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - LOAD_TIME).count();
}

TraceWriter::~TraceWriter() { Close(); }

bool TraceWriter::Open(const std::string &path)
{
    // Ends an earlier trace first, so one writer can be opened again and no stream is leaked.
    Close();
    // Binary: the same bytes on every system, under any name the user gave.
    m_file = qtx::os::OpenStream(path, "wb");
    return m_file != nullptr;
}

void TraceWriter::Close()
{
    if (m_file)
        std::fclose(m_file);
    // Clearing the pointer makes a second Close, such as the destructor's, do nothing.
    m_file = nullptr;
}

void TraceWriter::Record(double ms, const char *function, std::vector<TraceValue> args, long result,
                         bool hasResult)
{
    // Returns before the call is built, which keeps recording cheap while no trace is open.
    if (!m_file)
        return;
    TraceCall call;
    call.ms = ms;
    call.function = function;
    call.args = std::move(args);
    call.result = result;
    call.hasResult = hasResult;
    Write(call);
}

void TraceWriter::Write(const TraceCall &call)
{
    if (!m_file)
        return;
    // The line end is added here, as FormatTraceLine leaves it out.
    const std::string line = FormatTraceLine(call) + '\n';
    std::fputs(line.c_str(), m_file);
    std::fflush(m_file);
}

std::string TracePathFromEnvironment(const std::vector<const char *> &aliases)
{
    // The common variable goes first, so it wins over the aliases, which are tried in the order
    // given.
    std::vector<const char *> variables = {TRACE_VARIABLE};
    variables.insert(variables.end(), aliases.begin(), aliases.end());
    for (const char *variable : variables) {
        const char *path = std::getenv(variable);
        // An empty value does not switch tracing off; the search goes on to the next variable.
        if (path && *path)
            return path;
    }
    return std::string();
}

void ReportUnwritableTrace(const char *who, const std::string &path)
{
    std::fprintf(stderr, "%s: %s: cannot be written; no trace\n", who, path.c_str());
    std::fflush(stderr);
}

} // namespace atusbhid
