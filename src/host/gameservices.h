#pragma once
// The game's single instances, owned in one place: the host makes them in four steps (the game
// data, the script, the project, the window) and hands each piece the part it needs through
// its constructor or its services (the scene's TSceneServices, the engine's TEngineHost, the
// functions' TScriptHost). Nothing here is process-wide: a test builds its own pieces the same
// way.
//
// The members stand in the order they are made; the host's shutdown takes them down in the
// reverse order of the steps (what is left goes with the object, in reverse member order).

#include <memory>

#include "components/historylink.h"
#include "components/kinds.h"
#include "data/dbfuncs.h"
#include "data/dbs.h"
#include "data/mescache.h"
#include "data/meshistory.h"
#include "host/savedata.h"
#include "media/mediaman.h"
#include "platform/fluidmidi.h"
#include "render/screenmanager.h"
#include "scene/baselist.h"
#include "scene/propreader.h"
#include "scene/readlist.h"
#include "script/callman.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/project.h"
#include "script/sysfuncman.h"
#include "storage/vrfiles.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo::host {

struct TGameServices {
  // ---- The game data
  TVrFileManager files;

  // ---- The script: the scene the commands act on, the tables, histories and read state, the
  // variable table with the system variables, the built-in functions and the expression
  // context they all evaluate in.
  TComponentScene scene{nullptr, 640, 480};
  TDBManager tables;
  // Shared with the scene's services (and so with inner scenes).
  std::shared_ptr<TQuboHistoryFormatManager> histories = std::make_shared<TQuboHistoryFormatManager>();
  std::shared_ptr<TQuboReadList> readList = std::make_shared<TQuboReadList>();
  std::unique_ptr<TParamCollection> vars;
  TExprContext context;
  std::unique_ptr<TDBFunctions> tableFunctions;
  std::unique_ptr<TSysFuncMan> functions;
  std::unique_ptr<TScenePropertyReader> propertyReader;
  // The history and read-state commands reach the scene's histories through this link.
  std::unique_ptr<TSceneHistoryLink> historyLink;

  // ---- The project (or, for a start page, an engine of the host's own)
  std::unique_ptr<TQuboSaveData> saves;
  std::unique_ptr<TProject> project;
  std::unique_ptr<TCallMan> ownEngine;
  // The running engine: the project's or ownEngine; null before and after.
  TCallMan* engine = nullptr;
  // Message boxes and histories read their texts' pages through the running engine.
  std::unique_ptr<TEngineMesPageSource> mesPages;
  std::unique_ptr<TPixelFontManager> pixelFonts;

  // ---- The window: the screen, the sound and the glyphs
  std::unique_ptr<TFontPixelManager> glyphs;
  std::unique_ptr<TScreenManager> screen;
  // The synthesizer is declared before the managers, so that they go first.
  std::unique_ptr<platform::FluidMidiOut> synth;
  std::unique_ptr<TMediaManagers> media;
};

}  // namespace qubo::host
