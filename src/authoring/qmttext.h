#pragma once
// The film text form: a readable text of a film file (.qmt) and its parser. Dumping a film and
// building the dump gives back the same bytes for every file the player reads.
//
//   film QuboCinema112         # the magic: QuboCinema112 (film) or QuboMotion111 (motion)
//   screen_width 640           # header fields by name, any order, omitted ones default
//   back_color -1
//   transition_flip 1          # for motions: positions relative to the control (offset flag)
//   loop_start 30
//   tracks 2                   # the stored track count (default: the number of track blocks)
//
//   track image                # a track: its kind (image caption box transition sound tile
//     length 60                #   particle fire) or the stored kind byte (0x80)
//     x1 100                   # its fields by name, any order; omitted fields default
//     angle1 90.5              # reals in decimal, or bits:0123456789abcdef (the double's bits)
//     source "logo.brx"        # strings quoted: UTF-8 with \" \\ \n \r \t and \xNN for a
//                              #   code-page-932 byte; empty(-3) an empty one stored as -3
//     reserved 00000000        # the four reserved bytes in hex
//
//   tail 0a0b0c                # bytes after the last track (from a kind the player stops at)
//
// Defaults: link -1, zooms 1, border colours -1, everything else 0. The field names are the
// ones of the walk in film/qmtformat.h; a dump lists every field of each track.

#include <cstdint>
#include <string>
#include <vector>

#include "film/qmtformat.h"

namespace qubo::authoring {

std::string QmtToText(const film::TQmtFile& file);
// QuboError "line N: …" for a text that is not a film.
film::TQmtFile ParseQmtText(const std::string& text);

}  // namespace qubo::authoring
