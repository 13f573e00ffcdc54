#pragma once
// Helpers shared by the picture-like components (images, boxes, buttons, captions, list
// boxes and their transform): property value makers, rounding and wrapping of geometry, the
// clamped clocks of animations and afterimages, the property cases images and boxes answer
// alike and the placing of afterimage copies. Internal to the scene's component files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "components/image.h"
#include "scene/baselist.h"

namespace qubo::imagecommon {

// Nearest integer held to 32 bits (NaN: 0); for geometry, which never throws.
inline int32_t SafeRound(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0L) return INT32_MAX;
  if (v <= -2147483648.0L) return INT32_MIN;
  return static_cast<int32_t>(std::llround(v));
}

// The low 32 bits, as the drawing code's coordinates wrap.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// a + b held to the 32-bit range.
inline int32_t AddClamped(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// A clock advanced by the object's elapsed time of this tick, held below INT32_MAX.
inline int32_t AdvanceClock(int32_t clock, const TQuboObject& object) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{clock} + FrameElapsedOf(object), INT32_MAX));
}

// ---- Properties both boxes and images answer

// Alpha and the afterimage span and delay; false for other ids.
inline bool GetAfterimageProp(TPropId id, TPropValue& out, int32_t alpha, int32_t blurSpan, int32_t blurDelay) {
  switch (id) {
    case PR_ALPHA:
      out = IntValue(alpha);
      return true;
    case PR_BLURSPAN:
      out = IntValue(blurSpan);
      return true;
    case PR_BLURDELAY:
      out = IntValue(blurDelay);
      return true;
    default:
      return false;
  }
}
template <class T>
bool SetAfterimageProp(T& object, TPropId id, const TPropValue& v, int32_t& blurDelay) {
  switch (id) {
    case PR_ALPHA:
      object.SetAlpha(v.i);
      return true;
    case PR_BLURSPAN:
      object.SetBlurSpan(v.i);
      return true;
    case PR_BLURDELAY:
      blurDelay = v.i;
      return true;
    default:
      return false;
  }
}

// The source and its playback: repeat, end handler, scrap at the end, idle handler.
struct TPlaybackFields {
  std::string& source;
  bool& repeat;
  std::string& onPlayEnd;
  bool& autoScrap;
  std::string& onIdle;
};
inline bool GetPlaybackProp(TPropId id, TPropValue& out, const TPlaybackFields& f) {
  switch (id) {
    case PR_SOURCE:
      out = StrValue(f.source);
      return true;
    case PR_REPEAT:
      out = BoolValue(f.repeat);
      return true;
    case PR_ONPLAYEND:
      out = StrValue(f.onPlayEnd);
      return true;
    case PR_AUTOSCRAP:
      out = BoolValue(f.autoScrap);
      return true;
    case PR_ONIDLE:
      out = StrValue(f.onIdle);
      return true;
    default:
      return false;
  }
}
template <class T>
bool SetPlaybackProp(T& object, TPropId id, const TPropValue& v, const TPlaybackFields& f) {
  switch (id) {
    case PR_SOURCE:
      object.SetSource(v.s);
      return true;
    case PR_REPEAT:
      object.SetRepeat(v.b);
      return true;
    case PR_ONPLAYEND:
      f.onPlayEnd = v.s;
      return true;
    case PR_AUTOSCRAP:
      f.autoScrap = v.b;
      return true;
    case PR_ONIDLE:
      f.onIdle = v.s;
      return true;
    default:
      return false;
  }
}

// ---- Afterimage copies

// The control an afterimage copy was made from (null once it is gone).
inline const TQuboControl* ResolveSource(const TQuboObject& copy, const TObjectHandle& source) {
  return copy.Scene() != nullptr ? copy.Scene()->Registry().ResolveControl(source) : nullptr;
}

// A copy named after its source, under the same parent, just behind it.
inline void PlaceBehind(TQuboControl& copy, const TQuboControl& source) {
  if (copy.Scene() != nullptr) copy.SetName(FirstFreeName(*copy.Scene(), source.Name()));
  copy.SetParent(source.GetParent());
  copy.SetPriority(static_cast<int32_t>(static_cast<uint32_t>(source.Priority()) - 1u));
}

// A copy that ignores the mouse, over its source's rectangle.
inline void PlaceOver(TQuboControl& copy, const TQuboControl& source) {
  copy.SetMouseMask(IM_ALL);
  copy.SetBounds(source.Left(), source.Top(), source.Width(), source.Height());
  copy.Invalidate();
}

// The box a surface of sw x sh covers when drawn at (x, y) about its pivot (px, py), scaled by
// (sx, sy) and turned by angle (radians), grown by grow pixels on every side; coordinates
// wrap to 32 bits as the drawing code's do, and a NaN or huge extent is held to the range.
inline TRect RotatedDrawBounds(int32_t x, int32_t y, int32_t px, int32_t py, long double sx, long double sy,
                               int32_t sw, int32_t sh, long double angle, int32_t grow) {
  auto trunc = [](long double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0L) return INT32_MAX;
    if (v <= -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(v);
  };
  auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
  const long double xs[2] = {-px * sx, sw * sx - px * sx - 1}, ys[2] = {-py * sy, sh * sy - py * sy - 1};
  const long double c = std::cos(angle), n = std::sin(angle);
  long double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (long double cx : xs)
    for (long double cy : ys) {
      const long double rx = cx * c - cy * n, ry = cx * n + cy * c;
      minX = std::min(minX, rx), maxX = std::max(maxX, rx);
      minY = std::min(minY, ry), maxY = std::max(maxY, ry);
    }
  return TRect{wrap(int64_t{x} + trunc(minX) - grow), wrap(int64_t{y} + trunc(minY) - grow),
               wrap(int64_t{x} + trunc(maxX + 1) + grow), wrap(int64_t{y} + trunc(maxY + 1) + grow)};
}

// Invalidates what a turned control draws: its drawn box within its parent's bounds and its
// clip, up the parents and on its base.
inline void InvalidateDrawn(TQuboControl& control, const TRect& drawn) {
  if (!control.GetVisible()) return;
  TQuboBase* base = control.GetBase();
  if (base == nullptr) return;
  TRect r = drawn;
  if (control.GetParent() != nullptr && !control.GetParent()->IsBase())
    r = IntersectRect(r, control.GetParent()->GetBounds());
  const TRect clip = control.GetClipRect();
  if (!clip.IsEmpty()) r = IntersectRect(r, clip);
  if (r.IsEmpty()) return;
  control.InvalidateUp(r);
  base->InvalidateRect(r);
}

}  // namespace qubo::imagecommon
