local names = {"Inputs", "Outputs", "EffectiveInput", "EffectiveOutput", "SetTarget", "SetDepthStencil", "Clear", "ClearRegion", "CreateParameter", "FindParameter", "AcquireTarget", "SetViewport", "SetCamera", "RestoreOverrideEffect", "AcquireObject", "SetRenderer", "GetRenderer", "FindGlobal", "Device", "Render", "SetScissorRect", "EvaluateParameter", "CopyDepthStencil", "SetDrawMethod", "SetEffect"}
for _, name in ipairs(names) do
  local f = Fragment[name]
  if f then pcall(f) pcall(f, "x", 1, 2) pcall(f, {1, 2, 3, 4}, nil, true) end
end
for k, v in pairs(_G) do if type(v) == "table" and k ~= "_G" then for n, f in pairs(v) do if type(f) == "function" then pcall(f, 0, "", {}) end end end end
