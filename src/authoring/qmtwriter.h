#pragma once
// Writing films (.qmt): a film built in code (tests, tools) or from its text form
// (qmttext.h). The bytes are those the player's reader reads back field for field.

#include <cstdint>
#include <string>
#include <vector>

#include "film/qmtformat.h"

namespace qubo::authoring {

// A film of the magic with the tracks given; the stored count is their number.
film::TQmtFile MakeQmt(std::vector<film::TQmtTrack> tracks, const char* magic = film::kCinemaMagic);
// A track of a kind with the defaults of the text form.
film::TQmtTrack MakeQmtTrack(int kind, int32_t start, int32_t length);
std::vector<uint8_t> QmtBytes(const film::TQmtFile& file);
// The bytes of a film text (ParseQmtText, then QmtBytes).
std::vector<uint8_t> QmtBytesFromText(const std::string& text);

}  // namespace qubo::authoring
