#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <memory>

/// A small host: three solids in a window, a camera that follows the mouse, and a highlight on what was picked.
/// It knows nothing of the window system but the two handles that it draws into.
class Viewer {
public:
    /// Null when there is nothing to draw with. The toolkit is started.
    static std::unique_ptr<Viewer> Create(void* display, unsigned long window, const QEL::vec2i& size);
    virtual ~Viewer() = default;

    virtual void Resize(const QEL::vec2i& size) = 0;
    virtual void Draw() = 0;

    // Positions are pixels from the top left corner.

    virtual void Orbit(const QEL::vec2f& from, const QEL::vec2f& to) = 0;
    virtual void Pan(const QEL::vec2f& from, const QEL::vec2f& to) = 0;
    /// Above 1, farther away.
    virtual void Zoom(float factor) = 0;
    virtual void Pick(const QEL::vec2f& position) = 0;
};
