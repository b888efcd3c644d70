#pragma once

// What nearly every header of the libraries needs: names, identity, counted references and flags.

#include <qel/platform/objects/lifetime/Prototype.h>
#include <qel/platform/objects/strings/UString.h>
#include <qel/platform/objects/support/Flags.h>

#include <cstddef>
#include <cstdint>

namespace QEL {

// The object library is the vocabulary of every namespace above it.
using namespace Objects;

} // namespace QEL
