#pragma once
// TTransform: how a picture-like control (images, captions) is placed on its base: zoom on
// both axes, angle, flips and smoothing; the properties that read and write these fields and
// the stored forms they take inside the records of their owners.
//
// The value holds the fields only. Setting a property goes through the owner's setters
// (SetProp), because what a change invalidates, measures or lays out again is the owner's.

#include <cstdint>

#include "scene/proptable.h"
#include "script/numbertext.h"

namespace qubo {

class RecordReader;
class RecordWriter;
class TRecordSync;

struct TTransform {
  Real zoomX = 1, zoomY = 1;
  Real angle = 0;  // radians
  bool flipH = false, flipV = false;
  bool antialias = false;

  bool operator==(const TTransform&) const = default;

  // The zoom x 256 as a whole number, rounded and held to 32 bits (NaN: 0).
  int32_t ZoomX() const;
  int32_t ZoomY() const;
  // The angle is not a whole number of turns (a NaN or infinite angle is not).
  bool Rotated() const;

  // The value of a transform property: PR_ZOOMX, PR_ZOOMY, PR_FLOATZOOMX, PR_FLOATZOOMY,
  // PR_ANGLE, PR_FLOATANGLE, PR_FLIPH, PR_FLIPV, PR_ANTIALIAS; false for any other id.
  bool GetProp(TPropId id, TPropValue& out) const;
  // Converts the value of a transform property and hands it to the owner's setter
  // (SetZoomXReal, SetZoomYReal, SetAngle in radians, SetFlipH, SetFlipV, SetAntialias);
  // false for any other id.
  template <class Owner>
  static bool SetProp(Owner& owner, TPropId id, const TPropValue& v);

  // In an image record, among the image's own fields: zoom x, angle, antialias (version 143
  // on; before, the zoom is an i32 in 1/256 and the angle an i32 in 1/255 turn), flip h,
  // flip v, the image's capture-mask flag, zoom y (an i32 in 1/256 from version 104 to 142,
  // absent before: the same as zoom x). Walked in the direction of s.
  void SyncImageRecord(TRecordSync& s, bool& captureMask);

  // In a caption record: zoom x, zoom y, angle, flip h, flip v, antialias (no versioned
  // fields). Walked in the direction of s.
  void SyncCaptionRecord(TRecordSync& s);
};

template <class Owner>
bool TTransform::SetProp(Owner& owner, TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_ZOOMX:
      owner.SetZoomXReal(ZoomToReal(v.i));
      return true;
    case PR_ZOOMY:
      owner.SetZoomYReal(ZoomToReal(v.i));
      return true;
    case PR_FLOATZOOMX:
      owner.SetZoomXReal(v.f);
      return true;
    case PR_FLOATZOOMY:
      owner.SetZoomYReal(v.f);
      return true;
    case PR_ANGLE:
      owner.SetAngle(AngleToReal(v.i));
      return true;
    case PR_FLOATANGLE:
      owner.SetAngle(v.f);
      return true;
    case PR_FLIPH:
      owner.SetFlipH(v.b);
      return true;
    case PR_FLIPV:
      owner.SetFlipV(v.b);
      return true;
    case PR_ANTIALIAS:
      owner.SetAntialias(v.b);
      return true;
    default:
      return false;
  }
}

}  // namespace qubo
