#pragma once
// Helpers shared by the image and box components (image.cpp, imageframes.cpp, box.cpp):
// property value makers, the clamped clocks of animations and afterimages, colour scaling
// of the additive range, the property cases both kinds answer alike and the placing of
// afterimage copies. Internal to those files.

#include <algorithm>
#include <cstdint>
#include <string>

#include "scene/baselist.h"
#include "scene/image.h"

namespace qubo::imagecommon {

inline TPropValue IntOut(int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  return p;
}
inline TPropValue BoolOut(bool v) {
  TPropValue p;
  p.type = PT_BOOL, p.b = v;
  return p;
}
inline TPropValue StrOut(const std::string& v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  return p;
}
inline TPropValue RealOut(Real v) {
  TPropValue p;
  p.type = PT_FLOAT, p.f = v;
  return p;
}

// a + b held to the 32-bit range.
inline int32_t AddClamped(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// A clock advanced by the object's elapsed time of this tick, held below INT32_MAX.
inline int32_t AdvanceClock(int32_t clock, const TQuboObject& object) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{clock} + FrameElapsedOf(object), INT32_MAX));
}

// Each 8-bit channel multiplied by s and divided by 256.
inline int32_t ScaleColor(int32_t c, uint32_t s) {
  const uint32_t u = static_cast<uint32_t>(c);
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) out |= ((((u >> (8 * i)) & 0xFF) * s) >> 8) << (8 * i);
  return static_cast<int32_t>(out);
}

// ---- Properties both boxes and images answer

// Alpha and the afterimage span and delay; false for other ids.
inline bool GetAfterimageProp(TPropId id, TPropValue& out, int32_t alpha, int32_t blurSpan, int32_t blurDelay) {
  switch (id) {
    case PR_ALPHA:
      out = IntOut(alpha);
      return true;
    case PR_BLURSPAN:
      out = IntOut(blurSpan);
      return true;
    case PR_BLURDELAY:
      out = IntOut(blurDelay);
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
      out = StrOut(f.source);
      return true;
    case PR_REPEAT:
      out = BoolOut(f.repeat);
      return true;
    case PR_ONPLAYEND:
      out = StrOut(f.onPlayEnd);
      return true;
    case PR_AUTOSCRAP:
      out = BoolOut(f.autoScrap);
      return true;
    case PR_ONIDLE:
      out = StrOut(f.onIdle);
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
  return copy.Scene() != nullptr ? copy.Scene()->ResolveControl(source) : nullptr;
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

}  // namespace qubo::imagecommon
