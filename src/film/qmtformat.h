#pragma once
// The film file (.qmt): its stored form field by field (TQmtFile, TQmtTrack) and the one walk
// over it (WalkQmtHeader, WalkQmtTrack) that reads, writes, dumps and parses it, so that every
// direction names the fields in the same order.
//
// A file is a 13-byte magic ("QuboCinema112" or "QuboMotion111"; the version is the three
// digits), a header, a track count and the tracks, each a kind byte and the record of that
// kind. Reading stops at a kind above 7 (its record has no known length): the tracks before it
// stay and the bytes from the kind byte on are kept as the file's tail. A file cut short or
// with a count past its end is refused with the offset where reading failed.

#include <cstdint>
#include <string>
#include <vector>

namespace qubo::film {

enum TTrackKind : uint8_t {
  kTrackImage = 0,
  kTrackCaption = 1,
  kTrackBox = 2,
  kTrackWipe = 3,
  kTrackSound = 4,
  kTrackTile = 5,
  kTrackParticle = 6,
  kTrackFire = 7,
};
inline constexpr int kTrackKindCount = 8;
// "image", "caption", … for a kind 0..7; null otherwise.
const char* TrackKindName(int kind);
// The kind of a name; -1 when none has it.
int TrackKindOfName(const std::string& name);

inline constexpr char kCinemaMagic[] = "QuboCinema112";
inline constexpr char kMotionMagic[] = "QuboMotion111";
inline constexpr int kMagicSize = 13;

// A stored string: its bytes, and for an empty one the count it was stored with (0 or less).
struct TQmtText {
  std::string bytes;
  int32_t emptyCount = 0;
  bool operator==(const TQmtText&) const = default;
};

// The clip of a track: start and end position and size, easings of x and y.
struct TQmtClip {
  int32_t x0 = 0, y0 = 0, w0 = 0, h0 = 0, x1 = 0, y1 = 0, w1 = 0, h1 = 0;
  uint8_t easeX = 0, easeY = 0;
  bool operator==(const TQmtClip&) const = default;
};

// One track as stored. Every kind's fields share this one struct; a kind's walk visits its own.
struct TQmtTrack {
  uint8_t kindByte = 0;  // as stored; the kind is its low seven bits
  // Common part.
  int32_t link = -1, length = 0;
  uint8_t reserved[4] = {0, 0, 0, 0};
  int32_t start = 0, cycle = 0, priority = 0;
  uint8_t flipH = 0, flipV = 0, otherBase = 0;
  // Positions and sizes (image kinds, boxes, fires, particles).
  int32_t pivotX = 0, pivotY = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint8_t easeX = 0, easeY = 0;
  int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  double angle0 = 0, angle1 = 0;  // degrees
  double zoomX0 = 1, zoomX1 = 1, zoomY0 = 1, zoomY1 = 1;
  uint8_t easeZoomX = 0, easeZoomY = 0, easeAngle = 0;
  int32_t alpha0 = 0, alpha1 = 0;
  TQmtClip clip;
  int32_t blurSpan0 = 0, blurDelay0 = 0, blurSpan1 = 0, blurDelay1 = 0;
  TQmtText source;  // image, tile, particle, transition and sound tracks
  // Tile.
  int32_t scrollX0 = 0, scrollY0 = 0, scrollX1 = 0, scrollY1 = 0;
  uint8_t easeScrollX = 0, easeScrollY = 0;
  int32_t distX = 0, distY = 0;
  TQmtClip tileClip;  // replaces clip when the track is used
  // Caption.
  TQmtText text, fontName;
  uint8_t antialias = 0, fontStyle = 0, halign = 0;
  int32_t fontHeight = 0, lineSpace = 0, fontColor = 0;
  // Box.
  int32_t color0 = 0, color1 = 0, border0 = 0, border1 = 0, borderColor0 = -1, borderColor1 = -1;
  // Fire.
  int32_t power = 0;
  // Particle.
  uint8_t motion = 0, easeEmitX = 0, easeEmitY = 0, repeat = 0;
  int32_t warmup = 0;
  int32_t ranges[12] = {};  // interval centre 0/1, spread 0/1, emission x0 y0 x1 y1, range x0 y0 x1 y1
  double params0[3] = {0, 0, 0}, params1[3] = {0, 0, 0};
  // Transition.
  uint8_t wipeKind = 0, reverse = 0, option = 0;
  int32_t param0 = 0, param1 = 0;
  // Sound.
  int32_t volume0 = 0, volume1 = 0, balance0 = 0, balance1 = 0;
  uint8_t easeVolume = 0, easeBalance = 0;

  int Kind() const { return kindByte & 0x7F; }
};

struct TQmtFile {
  std::string magic = kCinemaMagic;  // 13 bytes
  int32_t screenWidth = 0, screenHeight = 0, backColor = -1;
  uint8_t transitionFlip = 0;
  int32_t offsetX = 0, offsetY = 0, loopStart = 0;
  int32_t trackCount = 0;  // as stored
  std::vector<TQmtTrack> tracks;
  std::vector<uint8_t> tail;  // bytes after the last track read

  // 112 or 111 for the two magics; 0 for any other.
  int Version() const;
};

// What reading made of the bytes.
struct TQmtReadResult {
  enum Status { Loaded, WrongMagic, Damaged } status = Loaded;
  int64_t offset = 0;  // where reading failed (Damaged)
  std::string what;    // why (Damaged, WrongMagic)
  bool Ok() const { return status == Loaded; }
};

// Reads a whole film. Anything but Loaded leaves file with no tracks.
TQmtReadResult ReadQmt(const uint8_t* data, size_t size, TQmtFile& file);
// The bytes of a film: the same as were read for every file ReadQmt loads.
std::vector<uint8_t> WriteQmt(const TQmtFile& file);

// The walk. A visitor V has I32(name, int32_t&), U8(name, uint8_t&), F64(name, double&),
// Str(name, TQmtText&) and Raw4(name, uint8_t(&)[4]); the names are the text form's.
template <class V>
void WalkQmtHeader(V& v, TQmtFile& f) {
  v.I32("screen_width", f.screenWidth);
  v.I32("screen_height", f.screenHeight);
  v.I32("back_color", f.backColor);
  v.U8("transition_flip", f.transitionFlip);
  v.I32("offset_x", f.offsetX);
  v.I32("offset_y", f.offsetY);
  v.I32("loop_start", f.loopStart);
}

template <class V>
void WalkQmtClip(V& v, TQmtClip& c, const char* prefix) {
  const std::string p = prefix;
  v.I32((p + "x0").c_str(), c.x0);
  v.I32((p + "y0").c_str(), c.y0);
  v.I32((p + "w0").c_str(), c.w0);
  v.I32((p + "h0").c_str(), c.h0);
  v.I32((p + "x1").c_str(), c.x1);
  v.I32((p + "y1").c_str(), c.y1);
  v.I32((p + "w1").c_str(), c.w1);
  v.I32((p + "h1").c_str(), c.h1);
  v.U8((p + "ease_x").c_str(), c.easeX);
  v.U8((p + "ease_y").c_str(), c.easeY);
}

template <class V>
void WalkQmtBlur(V& v, TQmtTrack& t) {
  v.I32("blur_span0", t.blurSpan0);
  v.I32("blur_delay0", t.blurDelay0);
  v.I32("blur_span1", t.blurSpan1);
  v.I32("blur_delay1", t.blurDelay1);
}

template <class V>
void WalkQmtPosition(V& v, TQmtTrack& t) {
  v.I32("x0", t.x0);
  v.I32("y0", t.y0);
  v.I32("x1", t.x1);
  v.I32("y1", t.y1);
  v.U8("ease_x", t.easeX);
  v.U8("ease_y", t.easeY);
}

template <class V>
void WalkQmtSize(V& v, TQmtTrack& t) {
  v.I32("w0", t.w0);
  v.I32("h0", t.h0);
  v.I32("w1", t.w1);
  v.I32("h1", t.h1);
}

// The image-kind part shared by image, caption and tile tracks.
template <class V>
void WalkQmtImagePart(V& v, TQmtTrack& t) {
  v.I32("pivot_x", t.pivotX);
  v.I32("pivot_y", t.pivotY);
  WalkQmtPosition(v, t);
  v.F64("angle0", t.angle0);
  v.F64("angle1", t.angle1);
  v.F64("zoom_x0", t.zoomX0);
  v.F64("zoom_x1", t.zoomX1);
  v.U8("ease_zoom_x", t.easeZoomX);
  v.I32("alpha0", t.alpha0);
  v.I32("alpha1", t.alpha1);
  v.U8("ease_angle", t.easeAngle);
  WalkQmtClip(v, t.clip, "clip_");
  v.F64("zoom_y0", t.zoomY0);
  v.F64("zoom_y1", t.zoomY1);
  v.U8("ease_zoom_y", t.easeZoomY);
  WalkQmtBlur(v, t);
}

// One track record after its kind byte (kind 0..7), for a film of the version.
template <class V>
void WalkQmtTrack(V& v, TQmtTrack& t, int version) {
  v.I32("link", t.link);
  v.I32("length", t.length);
  v.Raw4("reserved", t.reserved);
  v.I32("start", t.start);
  v.I32("cycle", t.cycle);
  v.I32("priority", t.priority);
  v.U8("flip_h", t.flipH);
  v.U8("flip_v", t.flipV);
  v.U8("other_base", t.otherBase);
  switch (t.Kind()) {
    case kTrackImage:
      WalkQmtImagePart(v, t);
      v.Str("source", t.source);
      break;
    case kTrackTile:
      WalkQmtImagePart(v, t);
      v.Str("source", t.source);
      WalkQmtSize(v, t);
      v.I32("scroll_x0", t.scrollX0);
      v.I32("scroll_y0", t.scrollY0);
      v.I32("scroll_x1", t.scrollX1);
      v.I32("scroll_y1", t.scrollY1);
      v.U8("ease_scroll_x", t.easeScrollX);
      v.U8("ease_scroll_y", t.easeScrollY);
      v.I32("distance_x", t.distX);
      v.I32("distance_y", t.distY);
      WalkQmtClip(v, t.tileClip, "tile_clip_");
      break;
    case kTrackCaption:
      WalkQmtImagePart(v, t);
      v.Str("text", t.text);
      v.U8("antialias", t.antialias);
      v.Str("font_name", t.fontName);
      v.I32("font_height", t.fontHeight);
      v.I32("line_space", t.lineSpace);
      v.U8("font_style", t.fontStyle);
      v.I32("font_color", t.fontColor);
      v.U8("halign", t.halign);
      break;
    case kTrackBox:
      WalkQmtPosition(v, t);
      v.I32("alpha0", t.alpha0);
      v.I32("alpha1", t.alpha1);
      WalkQmtSize(v, t);
      v.I32("color0", t.color0);
      v.I32("color1", t.color1);
      v.I32("border0", t.border0);
      v.I32("border1", t.border1);
      v.I32("border_color0", t.borderColor0);
      v.I32("border_color1", t.borderColor1);
      WalkQmtClip(v, t.clip, "clip_");
      WalkQmtBlur(v, t);
      break;
    case kTrackFire:
      WalkQmtPosition(v, t);
      WalkQmtSize(v, t);
      WalkQmtClip(v, t.clip, "clip_");
      v.F64("zoom_x0", t.zoomX0);
      v.F64("zoom_y0", t.zoomY0);
      v.F64("zoom_x1", t.zoomX1);
      v.F64("zoom_y1", t.zoomY1);
      v.U8("ease_zoom_x", t.easeZoomX);
      v.U8("ease_zoom_y", t.easeZoomY);
      v.I32("power", t.power);
      break;
    case kTrackParticle: {
      static const char* const kRanges[12] = {
          "interval0", "interval1", "spread0", "spread1", "emit_x0", "emit_y0",
          "emit_x1",   "emit_y1",   "range_x0", "range_y0", "range_x1", "range_y1"};
      v.Str("source", t.source);
      v.U8("motion", t.motion);
      v.I32("warmup", t.warmup);
      for (int i = 0; i < 12; ++i) v.I32(kRanges[i], t.ranges[i]);
      v.U8("ease_emit_x", t.easeEmitX);
      v.U8("ease_emit_y", t.easeEmitY);
      v.F64("param1_0", t.params0[0]);
      v.F64("param2_0", t.params0[1]);
      v.F64("param3_0", t.params0[2]);
      v.F64("param1_1", t.params1[0]);
      v.F64("param2_1", t.params1[1]);
      v.F64("param3_1", t.params1[2]);
      WalkQmtPosition(v, t);
      WalkQmtSize(v, t);
      WalkQmtClip(v, t.clip, "clip_");
      v.I32("alpha0", t.alpha0);
      v.I32("alpha1", t.alpha1);
      if (version >= 112) v.U8("repeat", t.repeat);
      break;
    }
    case kTrackWipe:
      v.U8("wipe", t.wipeKind);
      v.Str("source", t.source);
      v.I32("param0", t.param0);
      v.I32("param1", t.param1);
      v.U8("reverse", t.reverse);
      v.U8("option", t.option);
      break;
    case kTrackSound:
      v.Str("source", t.source);
      v.I32("volume0", t.volume0);
      v.I32("volume1", t.volume1);
      v.I32("balance0", t.balance0);
      v.I32("balance1", t.balance1);
      v.U8("ease_volume", t.easeVolume);
      v.U8("ease_balance", t.easeBalance);
      break;
    default:
      break;
  }
}

}  // namespace qubo::film
