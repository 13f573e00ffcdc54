#pragma once
// The region file of map images: its writer and a readable text form. Dumping a file the
// reader accepts and building the dump gives back the same bytes.
//
//   # comments and blank lines are ignored
//   rect "door" 0 0 9 9           # kind 0: inclusive bounds left top right bottom
//   ellipse "pond" 20 20 39 29    # kind 1
//   polygon "roof" 0,0 10,0 5,8   # kind 2: x,y points, filled by the winding rule
//   polygon:7 "hill" 1,1 4,1 2,3  # any kind byte above 1 is a polygon
//   rect "" 0 0 1 1 namecount=-4  # an empty name stored with a count of 0 or below
//   count -3                      # a file without regions whose count is 0 or below
//   tail 0a0b                     # bytes after the last region (hexadecimal)
//
// Names are quoted UTF-8 with \" \\ \n \r \t and \xNN for a code-page-932 byte that has no
// UTF-8 form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/regionshapes.h"

namespace qubo::authoring {

// The bytes of a region file.
std::vector<uint8_t> WriteRegionFile(const TRegionFile& file);

// The text form (UTF-8).
std::string RegionsToText(const TRegionFile& file);
// Parses the text form; QuboError "line N: ..." naming what is wrong.
TRegionFile RegionsFromText(std::string_view text);

}  // namespace qubo::authoring
