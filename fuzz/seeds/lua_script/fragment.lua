fuzzLua = {}
function fuzzLua.Initialize()
  Fragment.SetTarget(0, "@final")
end
function fuzzLua.Run()
  local t = Fragment.AcquireTarget("scratch", 1, 1, "R8G8B8A8")
  Fragment.SetEffect("fuzzGlow.fx")
  Fragment.Clear(1, 1, 1, 1)
  Fragment.Draw("Buffer")
end
fuzzLua.Run()
