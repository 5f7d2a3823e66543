/*
 * Reads a text script into lines and carries them out one by one on the calling thread, looking
 * first among the added commands and then among the built-in ones. A line is decoded to UTF-8,
 * trimmed, logged with "> " and split at its first blank into a name and an optional argument.
 * Handler tests run on detached threads that share the log and their StaTest with the interpreter,
 * so both stay alive when a test overruns. The static helpers parse arguments and preview steps
 * without touching the object's state, and RunPreviewSteps plays such steps against a target,
 * pumping it so that changes can settle.
 */
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

namespace Ostrel::Peekora::WinUI::Utilities {

using Core::ArgumentException;
using Core::ArgumentNullException;

namespace {

constexpr std::string_view Blanks = " \t\r\n\v\f";

using Ostrel::Diagnostics::Text::Trim;

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through intact. Command names, step names and map keys all go through here, which is what
// makes them case-insensitive.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Runs of blanks count as one separator and blanks at either end give no empty parts: " 3  4 "
// yields "3" and "4".
std::vector<std::string> SplitBlanks(std::string_view text)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < text.size()) {
        auto start = text.find_first_not_of(Blanks, at);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(Blanks, start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return parts;
}

// Picks the sequence length from the size of the code point; 0xE9 takes two bytes, 0xC3 0xA9.
// Surrogate values are not filtered here, so DecodeScript replaces them before calling.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-8 unless a UTF-16 byte-order mark says otherwise.
std::string DecodeScript(const std::string& bytes)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool little = byte(0) == 0xFF;
        std::string out;
        // Starts behind the two mark bytes and takes whole units, so an odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
            // A high surrogate counts only together with a low one right after it: 0xD83D 0xDE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of two bytes skips the low
            // half, which would otherwise be decoded again.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                uint32_t low = little ? (byte(i + 2) | (byte(i + 3) << 8)) : ((byte(i + 2) << 8) | byte(i + 3));
                if (low >= 0xDC00 && low < 0xE000) {
                    AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // A surrogate without its partner becomes the replacement character U+FFFD, since
            // UTF-8 has no valid form for it.
            AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
        return out;
    }
    return bytes;
}

// CR, LF and CRLF each end one line; the CRLF pair is consumed together so that it doesn't produce
// an empty line in between. A last line without a terminator is kept, and a terminator at the very
// end adds no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

void DefaultCulture(const std::string& name)
{
    // Checks the shape of the name, not whether such a culture exists: "en-US" passes, while
    // "english" and an empty name throw. From the culture command that exception ends the batch.
    static const std::regex culture("[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*");
    if (!std::regex_match(name, culture))
        throw std::invalid_argument("Culture is not supported. (Parameter 'name') " + name +
                                    " is an invalid culture identifier.");
    SetProcessCulture(name);
}

// The handler test a thread belongs to, so its lines can be marked once it overran.
struct StaTest {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // Atomic because the test thread reads it in WriteLine without taking the lock, while the
    // waiting thread sets it.
    std::atomic<bool> late = false;
};
// Null on threads that RunOnStaThread did not start, so the interpreter's own lines are not marked
// as late.
thread_local StaTest* currentTest = nullptr;

void WriteLine(BatchLog& log, std::string_view text)
{
    if (currentTest && currentTest->late)
        log.Write("  late: " + std::string(text));
    else
        log.Write(text);
}

} // namespace

// The path is stored only after the file could be created, so a failure leaves the former log in
// use. A test thread left over from an earlier run shares this object and from here on writes to
// the new file.
void BatchLog::Reset(std::filesystem::path path)
{
    std::lock_guard guard(lock_);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("Cannot create the log '" + path.string() + "'.");
    path_ = std::move(path);
}

// Entries are dropped until Reset has set a path. The file is opened and closed again for each
// entry, so a finished entry does not wait in a stream buffer for the next one. Binary mode keeps
// the written CRLF as it is.
void BatchLog::Write(std::string_view text)
{
    std::lock_guard guard(lock_);
    if (!path_)
        return;
    std::ofstream file(*path_, std::ios::binary | std::ios::app);
    file << text << "\r\n";
}

BatchScript::BatchScript(IBatchWindow* window) : CultureSetter(DefaultCulture), window_(window) {}

// Adding a name again, in whatever case, replaces the earlier command. RunAsync looks here before
// the built-in commands, so an added "wait" takes the place of the built-in one.
void BatchScript::Add(std::string_view name, Command command)
{
    if (Trim(name).empty())
        throw ArgumentException("The value cannot be an empty string or composed entirely of whitespace.", "name");
    if (!command)
        throw ArgumentNullException("command");
    commands_[Lower(name)] = std::move(command);
}

// Knows the added commands alone; a built-in name gives false unless a command was added under it.
bool BatchScript::HasCommand(std::string_view name) const { return commands_.contains(Lower(name)); }

void BatchScript::Log(std::string_view text) { WriteLine(*log_, text); }

void BatchScript::RunAsync(const std::optional<std::filesystem::path>& filePath)
{
    if (!filePath)
        throw ArgumentNullException("filePath");
    // Stands outside the try block: without a log there is nowhere to report to, so this failure
    // goes to the caller.
    log_->Reset(filePath->string() + ".log");
    exited_ = false;
    try {
        std::ifstream file(*filePath, std::ios::binary);
        if (!file)
            throw std::runtime_error("Could not find file '" + filePath->string() + "'.");
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const auto& raw : SplitLines(DecodeScript(bytes))) {
            auto line = Trim(raw);
            // Empty lines and "#" lines are skipped before logging and leave no trace in the log.
            if (line.empty() || line[0] == '#')
                continue;
            Log("> " + line);
            auto blank = line.find_first_of(Blanks);
            // Without a blank the position is npos and the whole line is the name. The argument is
            // everything behind the first blank, inner blanks included: "click Save As" gives
            // "click" and "Save As".
            std::string name = line.substr(0, blank);
            std::optional<std::string> argument;
            if (blank != std::string::npos)
                argument = Trim(std::string_view(line).substr(blank));
            // The lower-cased key serves both lookups, while the unknown-command message shows the
            // name as it was written.
            auto key = Lower(name);
            if (auto custom = commands_.find(key); custom != commands_.end())
                custom->second(argument);
            else if (!RunBuiltIn(key, argument))
                Log("  unknown command '" + name + "'");
            // Checked after the command has run, so the lines behind an "exit" are neither logged
            // nor carried out.
            if (exited_)
                break;
        }
    } catch (const std::exception& e) {
        Log(std::string("batch failed: ") + e.what());
        Core::Diagnostics::TraceError(std::string("Batch failed: ") + e.what());
    }
}

// Expects a lower-cased name. The result says whether the name is known, not whether anything
// happened: "capture" without an argument still returns true.
bool BatchScript::RunBuiltIn(const std::string& name, const std::optional<std::string>& argument)
{
    if (name == "wait")
        Wait(argument);
    else if (name == "size")
        Size(argument);
    else if (name == "text")
        Text(argument);
    else if (name == "click")
        Click(argument);
    else if (name == "value")
        Value(argument);
    else if (name == "reveal")
        Reveal(argument);
    else if (name == "capture") {
        if (argument && window_)
            window_->Capture(*argument);
    } else if (name == "culture") {
        if (argument && CultureSetter)
            CultureSetter(*argument);
    } else if (name == "exit") {
        // The exit hook runs before the window closes. The run ends even when there is neither a
        // hook nor a window.
        if (ExitAction)
            ExitAction();
        if (window_)
            window_->Close();
        exited_ = true;
    } else if (name == "initialize") {
        // Sets the flag both ways: "initialize item" turns it on, while another argument or none
        // turns it off.
        InitializeWithItem = argument && Lower(*argument) == "item";
    } else if (name == "thumbnail" || name == "properties" || name == "wic" || name == "wicencode" ||
               name == "preview") {
        RunHandlerTest(name, argument);
    } else {
        return false;
    }
    return true;
}

// A missing or unreadable number means 1000 ms, and 0 returns without calling the window. A value
// below -1 throws, which ends the batch in RunAsync.
void BatchScript::Wait(const std::optional<std::string>& argument)
{
    int ms = 1000;
    if (argument)
        if (auto value = ParseInteger(*argument))
            ms = *value;
    // -1 would be an endless delay: a script that says it means the default.
    if (ms == -1)
        ms = 1000;
    if (ms < -1)
        throw Core::ArgumentOutOfRangeException("millisecondsDelay",
                                                "The value needs to be either -1 (signifying an infinite timeout), "
                                                "0, or a positive integer.");
    if (ms > 0 && window_)
        window_->Delay(ms);
}

void BatchScript::Size(const std::optional<std::string>& argument)
{
    // SplitNumbers gives an empty list when one part is unreadable, so this count check also
    // covers bad input. "size 1280 720" places the window at (0, 0) with that size; a wrong count
    // is ignored without a log line.
    auto numbers = SplitNumbers(argument);
    if (numbers.size() != 2 || !window_)
        return;
    window_->MoveAndResize(0, 0, SaturateToInt(numbers[0]), SaturateToInt(numbers[1]));
}

Ui::Element* BatchScript::Find(std::string_view name)
{
    return window_ ? VisualTreeUtilities::FindNamed(window_, name) : nullptr;
}

// The first word names the box and the rest is the text, so "text Title two words" sets "two
// words". A line without any text does nothing, which means a box can't be emptied this way.
void BatchScript::Text(const std::optional<std::string>& argument)
{
    if (!argument)
        return;
    auto blank = argument->find_first_of(Blanks);
    if (blank == std::string::npos)
        return;
    auto name = Trim(std::string_view(*argument).substr(0, blank));
    auto text = Trim(std::string_view(*argument).substr(blank));
    if (name.empty() || text.empty())
        return;
    if (auto* box = dynamic_cast<Ui::TextBox*>(Find(name)))
        box->SetText(text);
    else
        Log("  nothing named '" + name + "' takes text");
}

void BatchScript::Click(const std::optional<std::string>& argument)
{
    auto name = argument.value_or("");
    auto* element = name.empty() ? nullptr : Find(name);
    // The order of the cases matters: an expander is toggled and scrolled into view rather than
    // invoked.
    if (auto* expander = dynamic_cast<Ui::Expander*>(element)) {
        expander->SetIsExpanded(!expander->IsExpanded());
        // Comes after the toggle, so the request is made with the new expanded state already set.
        expander->BringIntoView();
    } else if (element && typeid(*element) == typeid(Ui::ToggleButton)) {
        element->Invoke();
    } else if (auto* button = dynamic_cast<Ui::Button*>(element)) {
        button->Invoke();
    } else {
        Log("  no button named '" + name + "'");
    }
}

// Takes exactly a name and a number, and otherwise returns silently. The type of the control
// decides what the number means: a value for ranges and number boxes, an index for a combo box,
// and on for anything but 0 on a toggle.
void BatchScript::Value(const std::optional<std::string>& argument)
{
    auto parts = SplitBlanks(argument.value_or(""));
    if (parts.size() != 2)
        return;
    auto number = ParseReal(parts[1]);
    if (!number)
        return;
    auto* element = Find(parts[0]);
    bool on = *number != 0;
    if (auto* range = dynamic_cast<Ui::RangeBase*>(element))
        range->SetValue(*number);
    else if (element && typeid(*element) == typeid(Ui::NumberBox))
        static_cast<Ui::NumberBox*>(element)->SetValue(*number);
    else if (auto* selector = dynamic_cast<Ui::ComboBox*>(element))
        selector->SetSelectedIndex(SaturateToInt(*number));
    else if (element && typeid(*element) == typeid(Ui::ToggleButton))
        static_cast<Ui::ToggleButton*>(element)->SetIsChecked(on);
    else if (element && typeid(*element) == typeid(Ui::ToggleSwitch))
        static_cast<Ui::ToggleSwitch*>(element)->SetIsOn(on);
    else
        Log("  nothing named '" + parts[0] + "' takes a value");
}

void BatchScript::Reveal(const std::optional<std::string>& argument)
{
    auto name = argument.value_or("");
    if (auto* element = name.empty() ? nullptr : Find(name))
        element->BringIntoView();
    else
        Log("  nothing named '" + name + "' to reveal");
}

// Blocks the caller until the action ends or the time is up; a negative timeout counts as 0.
// Exceptions stay on the test thread and become log lines, because one that left the thread
// function would terminate the process.
void BatchScript::RunOnStaThread(std::function<void()> action, int timeoutMs)
{
    if (!action)
        throw ArgumentNullException("action");
    // The thread holds its own references to the test state and the log and doesn't capture this
    // object, so both outlast the call after an overrun. What the action itself captures must live
    // just as long.
    auto test = std::make_shared<StaTest>();
    auto log = log_;
    std::thread([test, log, action = std::move(action)] {
        currentTest = test.get();
        try {
            // Declared inside the try block, so the apartment is left before a failure is logged
            // and before the test counts as done.
            StaApartment apartment;
            action();
        } catch (const std::exception& e) {
            WriteLine(*log, std::string("handler test failed: ") + e.what());
        } catch (...) {
            WriteLine(*log, "handler test failed: unknown exception");
        }
        currentTest = nullptr;
        // Setting done under the lock keeps the waiting side from missing the signal between its
        // check and its sleep.
        std::lock_guard guard(test->lock);
        test->done = true;
        test->ended.notify_all();
    }).detach();
    std::unique_lock wait(test->lock);
    // The predicate handles a test that finished before the wait began as well as spurious
    // wake-ups.
    if (!test->ended.wait_for(wait, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return test->done; })) {
        test->late = true;
        ++overruns_;
        // Released before logging, so that a test ending just now isn't held up at its last step
        // by the file write.
        wait.unlock();
        Log("  handler test still running after " + std::to_string(timeoutMs) + " ms");
    }
}

void BatchScript::RunHandlerTest(const std::string& name, const std::optional<std::string>& argument)
{
    // The handler tests need the shell handlers and WIC; without a factory a test does nothing.
    RunPlatformHandlerTest(*this, name, argument);
}

// Splits at "|" and keeps empty parts so that positions stay meaningful: "a||b" gives "a", "" and
// "b". An empty text gives one empty part, a missing one gives none.
std::vector<std::string> BatchScript::SplitArguments(const std::optional<std::string>& text)
{
    std::vector<std::string> parts;
    if (!text)
        return parts;
    size_t start = 0;
    while (true) {
        auto bar = text->find('|', start);
        parts.push_back(Trim(std::string_view(*text).substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

std::vector<double> BatchScript::SplitNumbers(const std::optional<std::string>& text)
{
    std::vector<double> numbers;
    if (!text)
        return numbers;
    for (const auto& part : SplitBlanks(*text)) {
        auto number = ParseReal(part);
        // One unreadable part discards the whole list, so that callers can't mistake the remaining
        // numbers for a complete set.
        if (!number)
            return {};
        numbers.push_back(*number);
    }
    return numbers;
}

// Builds a cleaned copy for from_chars, which ignores the locale but accepts neither a leading "+"
// nor separators. "+1,200.5" is read as 1200.5. The whole text must be used up, and a number out
// of range gives no result.
std::optional<double> BatchScript::ParseReal(std::string_view text)
{
    auto trimmed = Trim(text);
    std::string digits;
    size_t at = 0;
    if (!trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-')) {
        if (trimmed[0] == '-')
            digits += '-';
        at = 1;
    }
    // Thousands separators stand only in the integral part.
    bool integral = true;
    for (; at < trimmed.size(); ++at) {
        char c = trimmed[at];
        // A comma is dropped only after a digit of the integral part. Elsewhere it stays in the
        // copy and makes from_chars stop early, so "1.5,0" is refused.
        if (c == ',' && integral && !digits.empty() && digits.back() >= '0' && digits.back() <= '9')
            continue;
        if (c == '.' || c == 'e' || c == 'E')
            integral = false;
        digits += c;
    }
    // from_chars would accept "nan" and "inf"; the letters n and i rule them out beforehand.
    if (digits.empty() || digits == "-" || digits.find_first_of("nNiI") != std::string::npos)
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Takes a whole decimal number within the range of int: "12.5" and "12ms" fail because characters
// are left over.
std::optional<int> BatchScript::ParseInteger(std::string_view text)
{
    auto trimmed = Trim(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+')
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Converting a double outside the range of int is undefined behaviour, so the limits are checked
// before the cast. NaN becomes 0 because it would pass both comparisons as false; other values are
// cut toward zero.
int BatchScript::SaturateToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Splits at the first "=" so that the value may contain more of them: "Capture = a=b.png" gives
// "capture" and "a=b.png". A step without "=" has no value, which differs from the empty value of
// "wait=".
std::pair<std::string, std::optional<std::string>> BatchScript::SplitStep(std::string_view step)
{
    auto equals = step.find('=');
    if (equals == std::string_view::npos)
        return {Lower(Trim(step)), std::nullopt};
    return {Lower(Trim(step.substr(0, equals))), Trim(step.substr(equals + 1))};
}

// Needs exactly one comma. The parts are trimmed by ParseInteger, so "10, 20" gives (10, 20),
// while "10" and "1,2,3" give nothing.
std::optional<std::pair<int, int>> BatchScript::SplitPoint(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto comma = text->find(',');
    if (comma == std::string::npos || text->find(',', comma + 1) != std::string::npos)
        return std::nullopt;
    auto x = ParseInteger(std::string_view(*text).substr(0, comma));
    auto y = ParseInteger(std::string_view(*text).substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return std::pair{*x, *y};
}

// Packs y into the high and x into the low 16 bits: (3, 2) gives 0x00020003. Going through
// uint16_t keeps the sign bits of a negative x from spilling into y.
uint32_t BatchScript::MakePoint(int x, int y) noexcept
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
}

std::vector<std::string> BatchScript::SplitSteps(const std::optional<std::string>& steps)
{
    std::vector<std::string> result;
    if (!steps)
        return result;
    size_t start = 0;
    // The start may equal the size after a trailing ";", where substr still yields an empty part.
    // Empty steps are dropped here, unlike in SplitArguments: "a; ;b;" gives "a" and "b".
    while (start <= steps->size()) {
        auto semi = steps->find(';', start);
        auto step = Trim(std::string_view(*steps).substr(start, semi == std::string::npos ? semi : semi - start));
        if (!step.empty())
            result.push_back(std::move(step));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return result;
}

// Adds up what RunPreviewSteps may spend: 1500 ms per step for a settle, the time of each readable
// positive wait, and the limit of each ready loop. "wait=500;ready" gives 23000 + 1500 + 500 +
// 1500 + 10200 = 36700. The sum is kept in 64 bits and capped, so long waits can't overflow the
// int.
int BatchScript::PreviewTimeout(const std::vector<std::string>& steps)
{
    int64_t timeout = 23000;
    for (const auto& step : steps) {
        timeout += 1500;
        auto [name, value] = SplitStep(step);
        if (name == "wait" && value)
            if (auto ms = ParseInteger(*value); ms && *ms > 0)
                timeout += *ms;
        if (name == "ready")
            timeout += 10200;
    }
    return static_cast<int>(std::min<int64_t>(timeout, std::numeric_limits<int>::max()));
}

std::vector<std::pair<int, int>> BatchScript::DragPoints(int x, int y, int dx, int dy)
{
    std::vector<std::pair<int, int>> points{{x, y}};
    // Multiplying before dividing keeps small distances alive: a dx of 5 gives offsets 0, 1, 1, 2
    // and so on up to 5, where dividing first would give 0 throughout. The tenth move already
    // reaches the end, so the release repeats that point.
    for (int i = 1; i <= 10; ++i)
        points.emplace_back(x + dx * i / 10, y + dy * i / 10);
    points.emplace_back(x + dx, y + dy);
    return points;
}

// A pending flag marks changes the target has not yet been pumped for, so that settling happens
// just once per change. In "load=a;capture=b;capture=c" the load settles first, the first capture
// settles again, and the second follows at once.
void BatchScript::RunPreviewSteps(IPreviewStepTarget& target, const std::vector<std::string>& steps)
{
    bool pending = false;
    bool settledOnce = false;
    auto settled = [&] { return settledOnce && !pending; };
    auto settle = [&] {
        target.Pump(1500);
        settledOnce = true;
    };
    for (const auto& step : steps) {
        auto [name, value] = SplitStep(step);
        if (name == "wait") {
            int ms = 1000;
            if (value)
                if (auto parsed = ParseInteger(*value))
                    ms = *parsed;
            target.Pump(ms);
        } else if (name == "ready") {
            auto start = target.TickCount();
            while (true) {
                auto ready = target.IsReady();
                // Ends at once when there is no ready hook, and otherwise when the hook answers
                // true or the time is used up. The log line is written in all these cases. Pumping
                // in short slices lets the target work between the checks.
                if (!ready || *ready || target.TickCount() - start > 10199)
                    break;
                target.Pump(15);
            }
            Log("  ready after " + std::to_string(target.TickCount() - start) + " ms");
        } else if (name == "capture") {
            if (!value)
                continue;
            // Tests pending alone, so a capture before any change is taken without a settle, even
            // as the very first step.
            if (pending) {
                settle();
                pending = false;
            }
            target.Capture(*value);
        } else if (name == "load") {
            if (!value)
                continue;
            // A load straight after another change waits for that one first. Pending is set again
            // afterwards, because the new file has yet to settle.
            if (!settled())
                settle();
            target.Load(*value);
            pending = true;
        } else if (name == "scroll") {
            if (!value)
                continue;
            // Unlike a capture, this also settles when nothing has been settled so far.
            if (!settled()) {
                settle();
                pending = false;
            }
            target.WriteScroll(*value);
        } else {
            if (!settled())
                settle();
            // The pane gets the split step first; if it declines, the preview hook gets the step's
            // full text with its case kept. Pending is set even for an unknown step, so the next
            // step that needs a settled target pumps again.
            if (!target.RunPaneStep(name, value) && !target.PreviewStep(step))
                Log("  unknown preview step '" + step + "'");
            pending = true;
        }
    }
    // Leaves the target settled after a last change, and pumps once even for an empty list of
    // steps.
    if (!settled())
        settle();
}

std::string BatchScript::TruncateValue(std::string text)
{
    if (text.size() <= 80)
        return text;
    // Cut at a character boundary: 80 characters, not 80 bytes of UTF-8.
    size_t characters = 0, at = 0;
    // Counts the bytes that start a character and then skips the continuation bytes of the 80th. A
    // text of 100 two-byte characters is cut after 160 bytes, while 50 of them, though 100 bytes
    // long, come back whole and without dots.
    for (; at < text.size() && characters < 80; ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            ++characters;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    if (at >= text.size())
        return text;
    return text.substr(0, at) + "...";
}

// Compares as unsigned because the table's codes lie above the range of int32_t: -2147467259 gives
// "E_FAIL (0x80004005)". A code without an entry gives just its eight hex digits, so 0 becomes
// "0x00000000".
std::string BatchScript::HResultText(int32_t hr)
{
    static const std::pair<uint32_t, const char*> names[] = {
        {0x80004001, "E_NOTIMPL"},
        {0x80004002, "E_NOINTERFACE"},
        {0x80004003, "E_POINTER"},
        {0x80004004, "E_ABORT"},
        {0x80004005, "E_FAIL"},
        {0x8000FFFF, "E_UNEXPECTED"},
        {0x80070005, "E_ACCESSDENIED"},
        {0x80070006, "E_HANDLE"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80070057, "E_INVALIDARG"},
        {0x88982F40, "WINCODEC_ERR_PROPERTYNOTFOUND"},
        {0x88982F41, "WINCODEC_ERR_PROPERTYNOTSUPPORTED"},
        {0x88982F44, "WINCODEC_ERR_COMPONENTNOTFOUND"},
        {0x88982F50, "WINCODEC_ERR_COMPONENTINITIALIZEFAILURE"},
        {0x88982F60, "WINCODEC_ERR_BADIMAGE"},
        {0x88982F61, "WINCODEC_ERR_BADHEADER"},
        {0x88982F81, "WINCODEC_ERR_UNSUPPORTEDOPERATION"},
        {0x88982F90, "WINCODEC_ERR_CODECNOTHUMBNAIL"},
        {0x88982F8B, "WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT"},
        {0x88982F07, "WINCODEC_ERR_WRONGSTATE"},
        {0x88982F04, "WINCODEC_ERR_NOTINITIALIZED"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(hr));
    for (const auto& [code, name] : names)
        if (code == static_cast<uint32_t>(hr))
            return std::string(name) + " (0x" + hex + ")";
    return std::string("0x") + hex;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
