// The pattern functions of scripts' `string` against those of the Lua library itself: `find`, `match`, `gmatch` and
// `gsub` with the same pattern, subject and arguments must answer alike, errors included.
//
// The same chunk runs in a script interpreter and in a plain Lua state of the installed library, and ends by raising
// its answers as a text of hexadecimal digits, which the interpreter reports. The interpreter runs first, with a small
// instruction limit: a pattern that takes it longer is not run in the plain state, whose matching nothing stops.
#include "../FuzzSupport.h"

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/lua/LuaInterpreter.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace QEL;

namespace {

/// Keeps the last error report.
class LastReport : public IReportHandler {
public:
    void Report(EReportKind kind, std::wstring_view message, std::wstring_view) override {
        if (kind == EReportKind::Error) text = ToUTF8(message);
    }
    std::string text;
};

/// Every byte escaped, so that any text survives the chunk's parser unchanged.
std::string Literal(std::string_view bytes) {
    std::string literal = "\"";
    for (const unsigned char byte : bytes)
        literal += "\\" + std::to_string(unsigned(byte));
    return literal + '"';
}

/// A chunk that calls one pattern function and raises what it answered, as `R` and hexadecimal digits.
constexpr std::string_view kPrologue = R"(
local function hex(s)
  local t = {}
  for i = 1, #s do t[i] = string.format('%02x', string.byte(s, i)) end
  return table.concat(t)
end
local function ser(...)
  local t = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    local k = type(v)
    if k == 'string' then t[i] = 's' .. hex(v)
    elseif k == 'number' then t[i] = 'n' .. string.format('%.17g', v)
    else t[i] = k .. tostring(v) end
  end
  return '(' .. table.concat(t, ',') .. ')'
end
-- A replacement that answers a text, false, nil, a number or a table (which is refused) by the capture's length.
local function replace(a, ...)
  if type(a) == 'number' then return a * 2 end
  local n = #a % 5
  if n == 0 then return false elseif n == 1 then return a .. '!' elseif n == 2 then return nil
  elseif n == 3 then return #a elseif #a > 8 then return {} end
  return string.upper(a)
end
local table_replacement = setmetatable({ a = 'A', [''] = 'empty' }, { __index = function(_, k) return replace(k) end })
local function gmatched(s, p)
  local it = string.gmatch(s, p)
  local out = {}
  for n = 1, 64 do
    local ok, r = pcall(function() return ser(it()) end)
    if not ok then out[n] = 'E' .. hex(tostring(r)) break end
    if r == '()' then break end
    out[n] = r
  end
  return table.concat(out, ';')
end
)";

std::string ChunkOf(std::string_view input) {
    const unsigned op = std::uint8_t(input[0]) % 8;
    // The second byte as a signed number: a start, or the most replacements.
    const int byte = std::uint8_t(input[1]);
    const int number = byte < 128 ? byte : byte - 256;
    std::size_t length = std::min<std::size_t>(std::uint8_t(input[2]), input.size() - 3);
    const std::string_view pattern = input.substr(3, length);
    std::string_view rest = input.substr(3 + length);
    std::string_view replacement;
    if (op == 4 && !rest.empty()) {
        length = std::min<std::size_t>(std::uint8_t(rest[0]), rest.size() - 1);
        replacement = rest.substr(1, length);
        rest = rest.substr(1 + length);
    }
    std::string chunk(kPrologue);
    chunk += "local S, P, R, N = " + Literal(rest) + ", " + Literal(pattern) + ", " + Literal(replacement) + ", " +
             std::to_string(number) + "\nlocal answer\n";
    switch (op) {
    case 0: chunk += "answer = ser(pcall(string.find, S, P, N))"; break;
    case 1: chunk += "answer = ser(pcall(string.find, S, P, N, true))"; break;
    case 2: chunk += "answer = ser(pcall(string.match, S, P, N))"; break;
    case 3: chunk += "answer = gmatched(S, P)"; break;
    case 4: chunk += "answer = ser(pcall(string.gsub, S, P, R))"; break;
    case 5: chunk += "answer = ser(pcall(string.gsub, S, P, table_replacement))"; break;
    case 6: chunk += "answer = ser(pcall(string.gsub, S, P, replace))"; break;
    default: chunk += "answer = ser(pcall(string.gsub, S, P, '<%0>', N))"; break;
    }
    return chunk + "\nerror('R' .. hex(answer), 0)\n";
}

/// The interpreter's answer; empty when it stopped the chunk.
std::string OurAnswer(const std::string& chunk, LastReport& reports) {
    const auto interpreter = Make<Graphics::LuaInterpreter>();
    interpreter->InstructionLimit(200'000);
    interpreter->MemoryLimit(std::size_t(64) << 20);
    if (!interpreter->InitializeLua()) std::abort();
    reports.text.clear();
    if (interpreter->Load(chunk, "patterns"_id)) {
        std::fprintf(stderr, "The chunk ran to its end in the interpreter.\n");
        std::abort();
    }
    constexpr std::string_view kPrefix = "Lua Error: R";
    if (!reports.text.starts_with(kPrefix)) return {};
    return reports.text.substr(kPrefix.size());
}

std::string StockAnswer(const std::string& chunk) {
    lua_State* const lua = luaL_newstate();
    luaL_openlibs(lua);
    std::string answer;
    if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), "patterns") != 0 || lua_pcall(lua, 0, 0, 0) == 0) {
        std::fprintf(stderr, "The chunk did not raise its answer in the plain state.\n");
        std::abort();
    }
    const char* const message = lua_tostring(lua, -1);
    if (message && message[0] == 'R') answer = message + 1;
    lua_close(lua);
    return answer;
}

std::string Decoded(const std::string& digits) {
    std::string text;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        text += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    static LastReport reports;
    static const bool listening = [] {
        ObjModel::SetReportHandler(&reports);
        return true;
    }();
    (void)listening;
    if (size < 3 || size > 1024) return 0;

    const std::string chunk = ChunkOf(Fuzzing::BytesOf(data, size));
    const std::string ours = OurAnswer(chunk, reports);
    if (ours.empty()) return 0;
    const std::string stock = StockAnswer(chunk);
    if (ours != stock) {
        std::fprintf(stderr, "The answers differ.\nours:  %s\nstock: %s\n", Decoded(ours).c_str(),
                     Decoded(stock).c_str());
        std::abort();
    }
    return 0;
}
