#pragma once

// The names that the library's headers mention without needing their definitions.

#include <qel/platform/objects/Core.h>

namespace QEL::Objects {

class ALocale;
class ALocaleStrategy;
template <class T>
class XPlaneSet;

} // namespace QEL::Objects

namespace QEL::Devices {

class ADrawContext;
class EffectInstance;
class FragmentGraph;
class GraphicScheme;
class IIntersectionList;
class IRenderGeom;
class IRenderItem;
struct SelectionContext;

} // namespace QEL::Devices

namespace QEL::Graphics {

// The library speaks the device library's vocabulary throughout.
using namespace Devices;

class ARenderNode;
class AttributeLODList;
class BaseGroupNode;
class Billboard;
class ChangePacket;
class IChangePacket;
class Occurrence;
class StyleFragment;
class StyleGraph;
class TraversalState;

/// Levels of detail run from 0, the coarsest, to this one, at which nodes without levels are realized.
inline constexpr int kFinestLOD = 15;
inline constexpr int kLODCount = kFinestLOD + 1;

} // namespace QEL::Graphics
