/*
 * Converts the Setup page's fields to and from TOML text. Reading parses the text into a table,
 * then SetupReader walks it through maps from key name to handler, and the handlers write into one
 * SetupFileData that starts with the defaults. A wrong value does not stop the walk: the reader
 * keeps the error on the earliest line, and a failed result carries no loaded fields. Writing
 * builds the text by hand and picks a bare number or a quoted string for each capacitance,
 * matching what the reader can restore.
 */
#include "SetupFile.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <vector>

#include <toml++/toml.h>

#include "SmallFile.h"
#include "TextFormat.h"

namespace qtx {

// Compares texts, not numbers, so "0.9" and "0.90" count as different setups. A field added to the
// struct must be added here too, or setups differing only in it compare equal.
bool SetupFileData::operator==(const SetupFileData &other) const
{
    return modeTextX == other.modeTextX && channelYActive == other.channelYActive && modeTextY == other.modeTextY &&
           autoCalibration == other.autoCalibration && calibConstXText == other.calibConstXText &&
           calibConstYText == other.calibConstYText && autoDetermination == other.autoDetermination &&
           posCapX == other.posCapX && negCapX == other.negCapX && posCapY == other.posCapY && negCapY == other.negCapY;
}

namespace {

const char *const SINGLE_ENDED_KEY = "single-ended";
const char *const DIFFERENTIAL_KEY = "differential";

int LineOf(const toml::source_region &region) { return static_cast<int>(region.begin.line); }

// A plain decimal number in TOML's own syntax. Such a text is written as a number, anything else
// (a comma, a sign TOML refuses, letters) as a string, so every text comes back unchanged.
bool IsTomlDecimal(const std::string &text)
{
    // Only a minus is skipped, so "+5" has no digits at this point and is refused.
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    const size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const size_t integerDigits = i - integerStart;
    // TOML forbids leading zeros: "05" has two digits starting with 0 and fails, while "0.5" has a
    // single one and passes.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0'))
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    // Steps over the point before counting; "1." then leaves i at fractionStart and fails the last
    // test.
    const size_t fractionStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i > fractionStart && i == text.size();
}

// A text written bare reads back as the same number: TOML's integers have 64 bits (a large
// capacitance read as a real number has no point in its shortest text).
bool ReadsBackAsTomlNumber(const std::string &text)
{
    if (!IsTomlDecimal(text))
        return false;
    // A real number is restored from its literal in the file, so digits beyond a double's
    // precision do not matter here.
    if (text.find('.') != std::string::npos)
        return true;
    // Past 9223372036854775807 from_chars reports an out-of-range error, and RowLines then quotes
    // the digits instead of writing them bare.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Accepts a lower-case 0x with at least one digit after it. An underscore, which TOML allows,
// fails the digit test, so 0x08_00 is not kept as written.
bool IsTomlHex(const std::string &text)
{
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0)
        return false;
    for (size_t i = 2; i < text.size(); ++i) {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0)
            return false;
    }
    return true;
}

// The result has at least one element, and line n of the text is at index n - 1. A text ending in
// a newline gets a last empty line; a carriage return stays part of its line.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Byte offset of a 1-based column counted in code points, as the parser counts them.
size_t ByteOffset(const std::string &line, size_t column)
{
    // Each round passes one lead byte and its continuation bytes (10xxxxxx). In "é = 5" the digit
    // is at column 5, and four rounds give byte offset 5 because the first character takes two
    // bytes. A column past the end stops at the line's size.
    size_t offset = 0;
    for (size_t codePoint = 1; codePoint < column && offset < line.size(); ++codePoint) {
        ++offset;
        while (offset < line.size() && (static_cast<unsigned char>(line[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

// Walks the parsed table and keeps the error of the earliest line: the table's own order is by
// key name, not by position in the file.
class SetupReader {
public:
    // The text must be the one that was parsed, because the nodes' line and column positions are
    // looked up in these lines.
    SetupReader(const std::string &sourceName, const std::string &text)
        : m_sourceName(sourceName), m_lines(SplitLines(text))
    {
    }

    // A number as it was written, so "0.900" and "0x0800" come back as the user typed them.
    std::string Literal(const toml::node &node) const
    {
        const toml::source_region &region = node.source();
        if (region.begin.line != region.end.line || region.begin.line == 0 || region.begin.line > m_lines.size())
            return "";
        const std::string &line = m_lines[region.begin.line - 1];
        // The region is taken as half-open: for "positive_pf = 0.900" columns 15 to 20 cut out the
        // five characters of the number.
        const size_t begin = ByteOffset(line, region.begin.column);
        const size_t end = ByteOffset(line, region.end.column);
        return end > begin ? line.substr(begin, end - begin) : "";
    }

    // m_line 0 doubles as "no error yet", so only lines from 1 up register as a failure. With two
    // errors on one line the first reported stays, as the comparison is strict.
    void Fail(int line, const std::string &what)
    {
        if (m_line == 0 || line < m_line) {
            m_line = line;
            m_error = m_sourceName + ":" + std::to_string(line) + ": " + what;
        }
    }

    // value_exact does no conversion, so 1 or "true" in quotes is an error rather than a flag. The
    // target keeps its value on failure.
    void Flag(const toml::key &key, const toml::node &node, bool &target)
    {
        if (const auto value = node.value_exact<bool>())
            target = *value;
        else
            Fail(LineOf(node.source()), std::string(key.str()) + " must be true or false");
    }

    // The match is case-sensitive, and the target receives the page's entry text, not the file's
    // word. A value that is not a string leaves the optional empty and ends in the same error as
    // an unknown word.
    void Mode(const toml::key &key, const toml::node &node, std::string &target)
    {
        const auto value = node.value_exact<std::string>();
        if (value && *value == SINGLE_ENDED_KEY)
            target = SINGLE_ENDED_MODE_TEXT;
        else if (value && *value == DIFFERENTIAL_KEY)
            target = DIFFERENTIAL_MODE_TEXT;
        else
            Fail(LineOf(node.source()), std::string(key.str()) + " must be \"single-ended\" or \"differential\"");
    }

    // The calibration field reads decimal or 0x... text; a TOML integer (0x0800 or 2048) is
    // taken as its register text.
    void Calibration(const toml::key &key, const toml::node &node, std::string &target)
    {
        // A string is passed on unchecked. Among integers 0x0800 passes the hex test and stays as
        // written, while 2048 and 0x08_00 both come out as "2048".
        if (const auto text = node.value_exact<std::string>())
            target = *text;
        else if (const auto number = node.value_exact<int64_t>())
            target = LiteralOr(node, IsTomlHex, FormatText("%lld", static_cast<long long>(*number)));
        else
            Fail(LineOf(node.source()), std::string(key.str()) + " must be a text such as \"0x0800\" or an integer");
    }

    void Capacitance(const toml::key &key, const toml::node &node, std::string &target)
    {
        // The exact type decides the branch, so an integer is not taken for a real. The integer
        // 0x10 fails the decimal test and becomes "16", while 0.900 keeps its zeros through its
        // literal.
        if (const auto text = node.value_exact<std::string>()) {
            target = *text;
        } else if (const auto number = node.value_exact<int64_t>()) {
            target = LiteralOr(node, IsTomlDecimal, FormatText("%lld", static_cast<long long>(*number)));
        } else if (const auto real = node.value_exact<double>()) {
            // Otherwise the shortest text that reads back as the same number, never an exponent.
            char buffer[512];
            // Fixed notation spells out all the zeros, but even the largest and smallest doubles
            // need fewer than 350 characters, so the buffer suffices.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, *real, std::chars_format::fixed);
            target = LiteralOr(node, IsTomlDecimal,
                               end.ec == std::errc() ? std::string(buffer, end.ptr) : FormatText("%f", *real));
        } else {
            Fail(LineOf(node.source()), std::string(key.str()) + " must be a number of pF or a text");
        }
    }

    // The literal when the page reads it as TOML does (no underscores, exponents, 0o or 0b).
    std::string LiteralOr(const toml::node &node, bool (*pageReadsIt)(const std::string &), std::string other) const
    {
        // The test differs by field: calibration keeps hex literals and capacitance keeps decimal
        // ones, so the caller passes the one that fits.
        const std::string literal = Literal(node);
        return pageReadsIt(literal) ? literal : other;
    }

    using KeyReader = std::function<void(const toml::key &, const toml::node &)>;

    // Runs the matching handler for each key present; an absent key calls nothing, which is how
    // its default survives. An unknown key is recorded and the walk goes on, since a later visit
    // may find an error further up in the file.
    void Table(const toml::key &name, const toml::node &node, const std::map<std::string, KeyReader> &keys)
    {
        const toml::table *table = node.as_table();
        // A plain value such as channel_x = 5 ends up here.
        if (table == nullptr) {
            Fail(LineOf(node.source()), std::string(name.str()) + " must be a table, [" + std::string(name.str()) + "]");
            return;
        }
        for (const auto &[key, value] : *table) {
            const auto reader = keys.find(std::string(key.str()));
            if (reader == keys.end())
                Fail(LineOf(key.source()),
                     "unknown key \"" + std::string(key.str()) + "\" in [" + std::string(name.str()) + "]");
            else
                reader->second(key, value);
        }
    }

    bool Failed() const { return m_line != 0; }
    int Line() const { return m_line; }
    const std::string &Error() const { return m_error; }

private:
    std::string m_sourceName;
    std::vector<std::string> m_lines;
    int m_line = 0;
    std::string m_error;
};

// The handlers hold references to the reader and to the caller's two rows, not copies, so all
// three must outlive the returned map.
std::map<std::string, SetupReader::KeyReader> RowKeys(SetupReader &reader, AdjustRowText &positive,
                                                      AdjustRowText &negative)
{
    return {
        {"positive_active", [&](const toml::key &k, const toml::node &n) { reader.Flag(k, n, positive.active); }},
        {"positive_pf", [&](const toml::key &k, const toml::node &n) { reader.Capacitance(k, n, positive.text); }},
        {"negative_active", [&](const toml::key &k, const toml::node &n) { reader.Flag(k, n, negative.active); }},
        {"negative_pf", [&](const toml::key &k, const toml::node &n) { reader.Capacitance(k, n, negative.text); }},
    };
}

// A TOML string with what TOML requires escaped.
std::string Quoted(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character; as unsigned it is copied unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else if (byte < 0x20 || byte == 0x7F)
            quoted += FormatText("\\u%04X", byte);
        else
            quoted += c;
    }
    return quoted + "\"";
}

// Callers must skip an empty mode text first, or a channel with no mode chosen would be saved as
// differential.
std::string ModeKey(const std::string &modeText)
{
    return modeText == SINGLE_ENDED_MODE_TEXT ? SINGLE_ENDED_KEY : DIFFERENTIAL_KEY;
}

// An inactive row still writes its text, so unticking a row does not lose the entry. "0.9" is
// written bare and "0,9" in quotes; an empty text writes no _pf line, and loading leaves the field
// at its default.
std::string RowLines(const AdjustRowText &positive, const AdjustRowText &negative)
{
    std::string lines;
    const auto row = [&lines](const char *name, const AdjustRowText &value) {
        lines += std::string(name) + "_active = " + (value.active ? "true" : "false") + "\n";
        if (!value.text.empty())
            lines += std::string(name) + "_pf = " + (ReadsBackAsTomlNumber(value.text) ? value.text : Quoted(value.text)) + "\n";
    };
    row("positive", positive);
    row("negative", negative);
    return lines;
}

// ok stays false and data holds the defaults, so nothing half-read reaches the caller.
SetupFileResult Failure(const std::string &error, int line)
{
    SetupFileResult result;
    result.error = error;
    result.line = line;
    return result;
}

} // namespace

SetupFileResult ParseSetupText(const std::string &text, const std::string &sourceName)
{
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error &error) {
        // A syntax error ends the reading here with the parser's own line, before any key is
        // checked.
        const int line = LineOf(error.source());
        return Failure(sourceName + ":" + std::to_string(line) + ": " + std::string(error.description()), line);
    }

    // The handlers below refer to data and reader, so both are declared before the maps and stay
    // in scope until the walk is over.
    SetupFileData data;
    SetupReader reader(sourceName, text);
    std::map<std::string, SetupReader::KeyReader> channelX = RowKeys(reader, data.posCapX, data.negCapX);
    channelX["mode"] = [&](const toml::key &k, const toml::node &n) { reader.Mode(k, n, data.modeTextX); };
    channelX["calibration"] = [&](const toml::key &k, const toml::node &n) {
        reader.Calibration(k, n, data.calibConstXText);
    };
    // Only this map gets an "active" key; the same key under [channel_x] is reported as unknown.
    std::map<std::string, SetupReader::KeyReader> channelY = RowKeys(reader, data.posCapY, data.negCapY);
    channelY["active"] = [&](const toml::key &k, const toml::node &n) { reader.Flag(k, n, data.channelYActive); };
    channelY["mode"] = [&](const toml::key &k, const toml::node &n) { reader.Mode(k, n, data.modeTextY); };
    channelY["calibration"] = [&](const toml::key &k, const toml::node &n) {
        reader.Calibration(k, n, data.calibConstYText);
    };

    for (const auto &[key, node] : root) {
        if (key == "auto_calibration")
            reader.Flag(key, node, data.autoCalibration);
        else if (key == "auto_determination")
            reader.Flag(key, node, data.autoDetermination);
        else if (key == "channel_x")
            reader.Table(key, node, channelX);
        else if (key == "channel_y")
            reader.Table(key, node, channelY);
        else
            reader.Fail(LineOf(key.source()), "unknown key \"" + std::string(key.str()) + "\"");
    }
    // Tested only after the whole walk: if [channel_y] stands above [channel_x] and both hold
    // errors, the one in X is found first and the one in Y then replaces it.
    if (reader.Failed())
        return Failure(reader.Error(), reader.Line());
    SetupFileResult result;
    result.ok = true;
    result.data = data;
    return result;
}

SetupFileResult ReadSetupFile(const std::string &path)
{
    const SmallFileResult file = ReadSmallFile(path);
    // No line is to blame for an unreadable file, hence the 0.
    if (!file.ok)
        return Failure("Cannot read " + path + ": " + file.reason, 0);
    return ParseSetupText(file.text, path);
}

std::string SetupFileText(const SetupFileData &data)
{
    std::string text = "# QTX4720 setup\n";
    // The two top-level keys must come before the first table header, because TOML counts later
    // keys as part of the open table.
    text += std::string("auto_calibration = ") + (data.autoCalibration ? "true" : "false") + "\n";
    text += std::string("auto_determination = ") + (data.autoDetermination ? "true" : "false") + "\n";
    text += "\n[channel_x]\n";
    if (!data.modeTextX.empty())
        text += "mode = " + Quoted(ModeKey(data.modeTextX)) + "\n";
    // Always quoted, so the reader takes its string branch and returns the text unchanged, whether
    // decimal, hex or not a number.
    text += "calibration = " + Quoted(data.calibConstXText) + "\n";
    text += RowLines(data.posCapX, data.negCapX);
    text += "\n[channel_y]\n";
    text += std::string("active = ") + (data.channelYActive ? "true" : "false") + "\n";
    if (!data.modeTextY.empty())
        text += "mode = " + Quoted(ModeKey(data.modeTextY)) + "\n";
    text += "calibration = " + Quoted(data.calibConstYText) + "\n";
    text += RowLines(data.posCapY, data.negCapY);
    return text;
}

FileResult WriteSetupFile(const std::string &path, const SetupFileData &data)
{
    return WriteFileAtomically(path, {SetupFileText(data)});
}

} // namespace qtx
