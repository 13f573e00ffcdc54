#pragma once
// The film player wired to the component classes: the objects film tracks make (image
// sprites, captions, boxes, sounds) and the films of image, box and button sources, which
// InstallComponentKinds makes the scene's film factory.

#include <memory>
#include <string>

#include "scene/baselist.h"
#include "scene/imagefilm.h"

namespace qubo {

// A new registered object of the scene for a film track kind (film::TTrackKind); null for
// kinds whose class is not available here (tiles, particles, fires).
TQuboObject* MakeFilmObject(TQuboBaseList& scene, int kind);
// A motion bound to control playing file (an empty film when it cannot be read).
std::unique_ptr<TImageFilm> MakeComponentFilm(TQuboControl& control, const std::string& file);

}  // namespace qubo
