#pragma once

#include <support/DeviceTest.h>

#include <qel/platform/devices/device/resources/ShaderProgram.h>

#include <memory>
#include <string>

// A picture of 64 x 64 cells, each drawn by a small draw of its own whose values of a draw place it and give its
// number, for the device's runs of draws.

namespace QEL::Testing {

/// How the vertex stage reads the values of a draw, as a host's own sources may declare them: in a run from a block of
/// `blockLength` vectors, `stride` for each draw at its place in the run, otherwise from the plain array.
std::string PerDrawDeclarations(const std::string& blockLength = "QEL_DRAW_RUNS * 2", int stride = 2);
/// As generated sources declare them: in a run from `vectors` inputs where the device defines their place, otherwise
/// as PerDrawDeclarations.
std::string PerDrawInputDeclarations(int vectors = 2);

/// Fills one cell of a picture of 64 x 64 with its number: the cell and the number lie among the values of a draw, and
/// a value of the program's own is added to the number. `head` comes first, then `declarations` of the values of a
/// draw, which may declare `padding` vectors after the two read.
std::shared_ptr<const Devices::ShaderProgram> CellProgram(const std::string& head, const std::string& declarations,
                                                          std::uint32_t padding = 0);

/// Draws every cell with `program`, outside frames and in one, and compares the picture. The value of the program's
/// own changes once on the way. Among the small draws, which go to the driver in runs where it can, come indexed ones
/// of either width, a few of three instances and larger ones of forty. With `drawsPerWait`, it waits until the driver
/// has drawn each that many, so that nothing the driver does for them overlaps the recording of the next.
void ExpectCells(TestDevice& device, const std::shared_ptr<const Devices::ShaderProgram>& program,
                 int drawsPerWait = 0);

} // namespace QEL::Testing
