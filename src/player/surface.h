// Player surfaces: where a libmpv player draws. The desktop shell places one GL area per player
// under the transparent page; the headless shell has no surfaces (players run with vo=null).
#pragma once

namespace player {

class SurfaceHost {
 public:
  virtual ~SurfaceHost() = default;
  // True when players cannot draw anywhere (vo=null, ao=null).
  virtual bool headless() const = 0;
};

}  // namespace player
