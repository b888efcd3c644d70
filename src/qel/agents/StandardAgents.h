#pragma once

// The usual agent lists, cloned from the class factory's prototypes.

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Draw filter, realize box, frustum, LOD, imposter, swap, texture, draw.
ListOfAgents StdDrawAgents();

/// The same, with the transparency agent before the draw agent.
ListOfAgents StdOpaqueAgents();

} // namespace QEL::Graphics
