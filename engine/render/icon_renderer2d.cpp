#include "engine/render/icon_renderer2d.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/plane_math.h"
#include "engine/world.h"

namespace engine {

IconFrame IconRenderer2D::frame() const {
    const Transform& t = transform();
    Vec3 scale = t.lossyScale();
    // A square icon takes the larger of the two scales.
    float factor = std::max(std::abs(scale.x), std::abs(scale.y));
    return {Xy(t.position()) + offset, size * factor, ZAngle(t.rotation()), flipX != (scale.x < 0),
            tint};
}

void IconRenderer2D::Draw(DrawContext& draw) const {
    world().Service<IconRegistry>().Draw(icon, draw, frame());
}

}  // namespace engine
