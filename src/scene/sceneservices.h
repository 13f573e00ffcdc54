#pragma once
// What a scene's components take from the host: the game-file source of the image cache
// with its decoder settings, and the factory of films shown by image components. Each scene
// holds its own (TQuboBaseList::Services); an inner scene starts with a copy of its owner's.
//
// DefaultSceneServices answers what a scene falls back on where its own member is unset;
// only the older process-wide setters (SetBrixFileSource, SetImageFilmFactory) write it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/brxformat.h"

namespace qubo {

class TQuboBaseList;
class TQuboControl;
class TQuboObject;
class TImageFilm;
class TMediaManagers;
class TQuboHistoryFormatManager;
class TQuboReadList;
struct TExprContext;

// The bytes of a game file; false when the game does not have it.
using TBrixFileSource = std::function<bool(const std::string& file, std::vector<uint8_t>& bytes)>;
struct TBrixReadSettings {
  int32_t identificationCode = 0;
  brx::TBrixLimits limits;
};
// A film for a control showing file (null: the control shows nothing).
using TImageFilmFactory = std::function<std::unique_ptr<TImageFilm>(TQuboControl& control, const std::string& file)>;
// A new registered object of the scene of a kind (masked with 0x7F); null for kinds without
// a class.
using TKindFactory = std::function<TQuboObject*(TQuboBaseList& scene, uint8_t kind)>;

struct TSceneServices {
  // The classes of the component kinds, which the scene makes when it creates an object of a
  // kind or reads one from a record (unset: only cabinets).
  TKindFactory kinds;
  TBrixFileSource fileSource;
  TBrixReadSettings readSettings;
  TImageFilmFactory filmFactory;
  // The media managers sound and movie components play through (null: they stay silent).
  TMediaManagers* media = nullptr;
  // The message histories and the read state of the game; shared with inner scenes. Null
  // until the owner of the game installs them: message boxes then record nothing.
  std::shared_ptr<TQuboHistoryFormatManager> histories;
  std::shared_ptr<TQuboReadList> readList;
  // The game's expression context (its variable table and functions): what the variables of
  // message texts show. Null: the process-wide GlobalExprContext().
  TExprContext* exprContext = nullptr;
};

TSceneServices& DefaultSceneServices();
// The default elapsed time of a tick (ms) for scenes that were never given one; 16 until set.
int32_t DefaultFrameElapsed();
void SetDefaultFrameElapsed(int32_t ms);

}  // namespace qubo
