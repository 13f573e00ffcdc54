#pragma once
// The commands that drive message boxes, menus, sound and movie components and the message
// history: TextIns, TextClr, CallHist, ClrHist, ClrRead, FormatHist, MovieStop, MediaPlay and
// MenuClose. They reach those components through the small interfaces below, which the
// component classes implement (found by name in the scene), and the history through the link
// in the scene's services (Services().historyLink). Without a link or a matching component
// they only advance.

#include <cstdint>
#include <string>

#include "scene/object.h"
#include "script/commands.h"

namespace qubo {

class TMessageBoxLink {
 public:
  virtual ~TMessageBoxLink() = default;
  // The record mark: on, the box records the message of page/index in the history and the
  // read state.
  virtual void SetRecordMark(bool on, const std::string& page, int32_t index) = 0;
  virtual void ClearHistoryDisplay() = 0;
  // The text comes from this command of this page through the message cache.
  virtual void SetMessageSource(const std::string& page, int32_t index) = 0;
  virtual void LayoutText() = 0;
  virtual int32_t TextPageCount() const = 0;
  virtual void ShowTextPage(int32_t page) = 0;
  // TextClr: the record mark off and the text empty.
  virtual void ClearMessage() = 0;
  // CallHist's display option.
  virtual void SetDisplayOption(bool on) = 0;
};

class TMediaLink {
 public:
  virtual ~TMediaLink() = default;
  virtual std::string SourceName() const = 0;
  // 0 or 1: playing; other values: stopped or fading.
  virtual int32_t PlayState() const = 0;
  // Fades out over ms and deletes itself at the end.
  virtual void FadeOut(int32_t ms) = 0;
  virtual void StopPlayback() = 0;
  // Plays again from the beginning (with a fade-in when its fade time is positive).
  virtual void Restart() = 0;
};

class TMenuLink {
 public:
  virtual ~TMenuLink() = default;
  virtual void CloseMenu() = 0;
};

// A property motion: moves one property of a named component to a value over a time.
class TPropMotionLink {
 public:
  virtual ~TPropMotionLink() = default;
  virtual void SetMotionTarget(const std::string& name) = 0;
  virtual void SetMotionProp(int32_t id) = 0;
  virtual void SetMotionValue(Real value) = 0;
  virtual void SetMotionDuration(int32_t ms) = 0;
  virtual void SetMotionCurve(int32_t curve) = 0;
  virtual void SetMotionPaused(bool on) = 0;
};

class THistoryLink {
 public:
  virtual ~THistoryLink() = default;
  virtual void ClearHistories() = 0;
  virtual void ClearReadState() = 0;
  // Entries of the history of that format; -1 when there is no such format.
  virtual int32_t FormatEntries(const std::string& format) = 0;
  // Shows entries [first, first + count) of that history in the box.
  virtual void ShowEntries(const std::string& format, TQuboObject& box, int32_t first, int32_t count) = 0;
  // Gets or creates the format; with a template copies its font height, border, shadow,
  // width, height and line spacing, without one resets the format to its defaults.
  virtual void SetFormat(const std::string& format, TQuboObject* templ) = 0;
};

// The clamp of CallHist: first below 0 becomes 0; a window reaching past the entries ends at
// the last one (computed in 64 bits). Answers the count to show (may be <= 0: nothing).
int32_t HistoryWindow(int32_t entries, int32_t& first, int32_t count);

class TComTextIns : public TCommand {
 public:
  using TCommand::TCommand;
  bool BlocksEvents() const override { return blocksEvents_; }
  bool Yields(TCallMan&) override { return wait_; }
  void Prepare(TCallMan& engine) override;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
  void SaveState(TStream& stream) override;
  void LoadState(TStream& stream) override;

 private:
  TObjectHandle target_;
  std::string loadedName_;  // a loaded target, found by name when next executed
  bool wait_ = false;
  bool blocksEvents_ = false;
  TCallMan* engine_ = nullptr;  // for the target's name when saved
};

class TComMovieStop : public TCommand {
 public:
  using TCommand::TCommand;
  bool BlocksEvents() const override { return blocksEvents_; }
  bool Yields(TCallMan&) override { return waiting_; }
  void Prepare(TCallMan& engine) override;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
  void SaveState(TStream& stream) override;
  void LoadState(TStream& stream) override;

 private:
  TObjectHandle target_;
  std::string loadedName_;
  bool waiting_ = false;
  bool blocksEvents_ = false;
  TCallMan* engine_ = nullptr;
};

class TComTextClr : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComCallHist : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComClrHist : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComClrRead : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComFormatHist : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComMediaPlay : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComMenuClose : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;

 private:
  TObjectHandle last_;  // the menu last closed
};

// Makes a property-motion component (of the scene's factory) and sets it up.
class TComPropMotion : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

// The command of one of these codes; null for other codes.
std::unique_ptr<TCommand> MakeLinkedCommand(TComList* list, uint8_t code);

}  // namespace qubo
