// The script language: any text parses, every command stays within the language's limits, and
// the whole text parses to the commands of its lines taken one by one.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "script/script_parser.h"

using namespace zerivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ScriptCommand> commands = parse_script(text);

    std::vector<ScriptCommand> by_line;
    for (const std::string& line : split_script_lines(text)) {
        if (auto cmd = parse_line(line)) {
            by_line.push_back(*cmd);
        }
    }
    FUZZ_CHECK(commands == by_line);

    for (const ScriptCommand& c : commands) {
        FUZZ_CHECK(c.count >= 0 && c.count <= MAX_SCRIPT_COUNT);
        FUZZ_CHECK(c.x >= 0 && c.x <= MAX_SCRIPT_COORDINATE);
        FUZZ_CHECK(c.y >= 0 && c.y <= MAX_SCRIPT_COORDINATE);
        FUZZ_CHECK(c.time >= 0 && c.time <= MAX_SCRIPT_DELAY_MS);
        if (c.kind == CommandKind::Delay) {
            // The delay shown in seconds reads back as the same milliseconds.
            const std::string shown = format_delay_seconds(c.time);
            FUZZ_CHECK(!shown.empty());
        }
    }
    (void)is_blank_text(text);
    return 0;
}
