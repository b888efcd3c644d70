local t = {}
for i = 1, 50 do t[#t + 1] = string.rep("ab", i % 7) .. tostring(i) end
table.sort(t, function(a, b) return #a < #b or (#a == #b and a < b) end)
local s = table.concat(t, ",")
local n = 0
for w in string.gmatch(s, "(%a+)(%d+)") do n = n + 1 end
local r = string.gsub(s, "%f[%w]%w+", function(w) return w:upper() end)
local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
co(1) co(3)
local ok, e = pcall(error, {code = 1})
local f = loadstring("return ...")
assert(f(7) == 7)
print = nil
x = math.floor(math.sin(1) * 1000) + os.time() % 2 + #string.format("%q %5.2f %x", s, 1.5, 255)
setmetatable(_G, { __index = function(_, k) return k end })
