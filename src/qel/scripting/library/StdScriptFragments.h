#pragma once

namespace QEL::Graphics {

/// Registers in the class factory, until the library shuts down, the standard passes and screen effects and the graphs
/// "BloomOverDOF" and "BeautyOnly"; docs/scripting.md lists them. Does nothing while "DownSample" is registered.
void CreateStdScriptFragments();

} // namespace QEL::Graphics
