local s = string.rep("x", 1000, ",")
local t = {}
while true do t[#t + 1] = s .. #t end
