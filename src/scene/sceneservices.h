#pragma once
// What a scene's components take from the owner of the game. Each scene holds its own
// (TQuboBaseList::Services); an inner scene starts with a copy of its owner's. A component
// reaches them through Scene()->Services(); nothing in the scene layer keeps a process-wide
// copy, so a scene without a member set simply goes without that service.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/brxformat.h"

namespace qubo {

namespace platform {
class RunTranscript;
class Input;
}

class TQuboBaseList;
class TQuboControl;
class TQuboObject;
class TImageFilm;
class TMediaBackend;
class TMediaManagers;
class TFontPixelManager;
class THistoryLink;
class TQuboHistoryFormatManager;
class TQuboReadList;
class TScriptHost;
class TVrFileManager;
class TWdImageSource;
struct TExprContext;
class TMesPageSource;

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

// The time credited to a tick (ms) of a scene that was never given one and has no owner.
inline constexpr int32_t kDefaultFrameElapsed = 16;

// Pointers are not owned; the owner of the game keeps what they point to alive while the
// scene uses it, or clears the member first.
struct TSceneServices {
  // The classes of the component kinds, which the scene makes when it creates an object of a
  // kind or reads one from a record (unset: only cabinets).
  TKindFactory kinds;
  // The game files image components decode (unset: none exists; they show placeholders).
  TBrixFileSource fileSource;
  // The decoder settings of those files (identification code, limits).
  TBrixReadSettings readSettings;
  // The films of image components (unset: film sources show nothing).
  TImageFilmFactory filmFactory;
  // The media managers sound and movie components play through (null: they stay silent).
  TMediaManagers* media = nullptr;
  // Where sound and movie components get their items (null: from media, with files).
  TMediaBackend* mediaBackend = nullptr;
  // The game's file system: which media sources exist (null: none does).
  TVrFileManager* files = nullptr;
  // The game clock (TickCount, ms) timers, movies and fades go by (null: always 0).
  TScriptHost* clock = nullptr;
  // The message histories of the game, shared with inner scenes (null: nothing recorded).
  std::shared_ptr<TQuboHistoryFormatManager> histories;
  // The read state of the game's messages, shared with inner scenes (null: none kept).
  std::shared_ptr<TQuboReadList> readList;
  // What ClrHist, ClrRead, CallHist and FormatHist reach (null: those commands only advance).
  THistoryLink* historyLink = nullptr;
  // The game's expression context: what the variables of message texts show, and the table
  // menus write @SelStr and @SelIndex in (null: a choice is written nowhere).
  TExprContext* exprContext = nullptr;
  // The glyphs captions, button captions, list boxes and message boxes draw with (null:
  // text measures 0 and draws nothing). Boxes and list boxes take it when they are made.
  TFontPixelManager* glyphs = nullptr;
  // The images message texts show inline (null: none); message boxes take it when made.
  TWdImageSource* textImages = nullptr;
  // The run's transcript: messages shown and menu choices made (null: not written).
  platform::RunTranscript* transcript = nullptr;
  // Where message boxes read the text of TextIns commands (null: every message is missing).
  TMesPageSource* mesPages = nullptr;
  // The platform's input: the text input, input method and clipboard of edit and memo
  // fields (null: none; keys then type directly and the clipboard is the scene's own).
  platform::Input* input = nullptr;
};

}  // namespace qubo
