#include "authoring/qmtwriter.h"

#include "authoring/qmttext.h"

namespace qubo::authoring {

film::TQmtFile MakeQmt(std::vector<film::TQmtTrack> tracks, const char* magic) {
  film::TQmtFile f;
  f.magic = magic;
  f.trackCount = static_cast<int32_t>(tracks.size());
  f.tracks = std::move(tracks);
  return f;
}

film::TQmtTrack MakeQmtTrack(int kind, int32_t start, int32_t length) {
  film::TQmtTrack t;
  t.kindByte = static_cast<uint8_t>(kind);
  t.start = start;
  t.length = length;
  return t;
}

std::vector<uint8_t> QmtBytes(const film::TQmtFile& file) { return film::WriteQmt(file); }

std::vector<uint8_t> QmtBytesFromText(const std::string& text) { return QmtBytes(ParseQmtText(text)); }

}  // namespace qubo::authoring
