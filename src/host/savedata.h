#pragma once
// Saved games and the status record: TQuboSaveData carries out the project's save and load
// requests over the save file (an archive of slot members, the status member and the
// scripts' "save:" files).
//
// Saving builds the whole file in memory, with the other members' stored bytes copied as
// they are, and replaces save.dat crash-safely; the slot's caption changes only once the new
// file is in place, and a failure is shown in an information box while the game goes on.
// Loading reads the record first into scratch objects (a scene without media or image files,
// an engine, variables, tables); only a record that reads whole is then read into the game,
// so a damaged slot leaves the running game as it was.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/savefile.h"
#include "script/project.h"
#include "script/savepath.h"

namespace qubo {
class RecordReader;
class RecordWriter;
class TCallMan;
class TDBManager;
class TParamCollection;
class TQuboBaseList;
class TStream;
struct TExprContext;
struct TGameVarsExtras;
}  // namespace qubo

namespace qubo::host {

// "GAMESAVEDATA" followed by the slot.
std::string SlotMemberName(int32_t slot);
// The slot of a member name: the digits after "GAMESAVEDATA" (exact case) as a decimal
// number; -1 when the rest is not all digits, empty, or beyond 2^31 - 1; -2 when the name
// does not begin with the prefix.
int32_t SlotOfMemberName(const std::string& name);

inline constexpr const char* kGameSaveMemberPrefix = "GAMESAVEDATA";
inline constexpr const char* kStatusMemberName = "STATUSSAVEDATA";
inline constexpr int32_t kSaveVersion = 144;
inline constexpr int32_t kStatusVersion = 103;
// A saved game below this version cannot be read.
inline constexpr int32_t kOldestSaveVersion = 107;

// "このセーブデータは使用できません" (code page 932)
extern const char* const kMsgSaveUnusable;
// "このセーブデータは使用できません\r\n終了してください"
extern const char* const kMsgSaveUnusableQuit;
// "セーブできませんでした"
extern const char* const kMsgSaveFailed;

// What start-up did with a save file that is not a readable archive.
struct TSetAsideSaveFile {
  enum class Outcome {
    Readable,  // missing, empty or a readable archive: nothing done
    Renamed,   // renamed to keptAs
    Kept,      // the rename failed: the file stays where it was, the game saves elsewhere
  };
  Outcome outcome = Outcome::Readable;
  std::string path;    // the save file (host path)
  std::string keptAs;  // Renamed: its new name (host path)
  std::string error;   // Kept: why the rename failed (UTF-8)
};

// What a saved game is made of and where the outcome is told.
struct TSaveDataParts {
  TQuboBaseList* scene = nullptr;
  TParamCollection* vars = nullptr;
  TDBManager* tables = nullptr;
  // The context the engine evaluates in (a scratch engine copies it with its own variables).
  TExprContext* context = nullptr;
  // The engine the project runs (null: none yet).
  std::function<TCallMan*()> engine;

  // The message histories: their record, and reading one. scratch: read into a throwaway
  // copy, leaving the game's histories as they are. Unset: the record is not part of the
  // game (nothing written or read).
  std::function<void(RecordWriter&)> saveHistory;
  std::function<void(RecordReader&, int32_t version, bool scratch)> loadHistory;
  // Saved games of versions 113 to 134 keep the default history format's six settings with
  // the variables: handed over after the variables of a load are read.
  std::function<void(const std::array<int32_t, 6>&)> setOldHistoryFormat;
  // The read state of messages (the status record); unset: no read list exists and the
  // status record is not written.
  std::function<void(RecordWriter&)> saveReadList;
  std::function<void(RecordReader&, int32_t statusVersion)> loadReadList;
  // After every object of a loaded game is read (message boxes restore their pages).
  std::function<void(TQuboBaseList& scene)> afterLoad;

  // Message boxes: (caption, text, warning icon). Unset: nothing is shown.
  std::function<void(const std::string& caption, const std::string& text, bool warning)> show;
  // A loaded game failed after the game's own objects were changed: the terminated and
  // abnormal-end flags are set.
  std::function<void()> abnormalEnd;
  // The file operations (null: the operating system's).
  platform::SaveFileOps* ops = nullptr;
};

class TQuboSaveData : public TProjectSaveData {
 public:
  explicit TQuboSaveData(TSaveDataParts parts) : parts_(std::move(parts)) {}
  ~TQuboSaveData() override;
  TQuboSaveData(const TQuboSaveData&) = delete;
  TQuboSaveData& operator=(const TQuboSaveData&) = delete;
  TSaveDataParts& Parts() { return parts_; }

  // TProjectSaveData
  void LoadStatus(TProject& project, TStream& stream, int32_t version) override;
  void SaveStatus(TProject& project) override;
  void LoadGame(TProject& project, int32_t slot) override;
  void SaveGame(TProject& project, int32_t slot, const std::string& caption, const std::string& afterLoadPage,
                int32_t afterLoadPosition) override;
  void BuildSaveList(TProject& project) override;
  // Sets a damaged save file aside (SetAsideDamagedSaveFile, in the project's save folder).
  void BeforeSaveFileOpened(TProject& project) override;

  // Start-up, once the project file is read and before the project opens the save file: a
  // save file that is not a readable archive (random bytes, an index cut short) is renamed
  // to save.dat.damaged, or save.dat.damaged.N when that name is taken, so that the game
  // starts with no saved games and a fresh status record; an information box says so. When
  // the rename fails the file is left as it is and the project saves into a fresh folder of
  // its own for this run (removed with this object), so nothing writes over the file.
  // saveDir is the save folder the user chose (empty: the user's data folder).
  TSetAsideSaveFile SetAsideDamagedSaveFile(TProject& project, const std::string& saveDir);

  // Rewrites the save file with the member name holding bytes (a script's "save:" file);
  // false, with the failure shown, when it could not be written.
  bool StoreEntry(TProject& project, const std::string& name, const std::vector<uint8_t>& bytes);

  // The saved-game record of the running game (fields 1 to 9).
  std::vector<uint8_t> GameRecord(const std::string& caption, const std::string& afterLoadPage,
                                  int32_t afterLoadPosition);
  // The status record; empty when a part it needs does not exist.
  std::vector<uint8_t> StatusRecord();
  // Reads a saved-game record into scratch objects only; throws what the reading raised.
  void CheckGameRecord(const std::vector<uint8_t>& record);

  // Failures of the last operation (UTF-8), for tests and the transcript.
  const std::string& LastError() const { return lastError_; }

 private:
  struct TTargets;
  // Both read the record from its start.
  void CheckRecordStream(TKoMemoryStream& record);
  void ReadGameRecord(TKoMemoryStream& record, TTargets& t);
  bool StatusWritable(TProject& project);
  bool WriteArchive(TProject& project, class TSaveArchive& archive);
  void Show(const std::string& caption, const std::string& text, bool warning);
  platform::SaveFileOps& Ops() { return parts_.ops ? *parts_.ops : platform::PosixSaveFileOps(); }

  TSaveDataParts parts_;
  std::string lastError_;
  std::string freshSaveDir_;  // the folder made for a run whose damaged save file stayed
};

// Renames the save file at path when it is not a readable archive (see
// TQuboSaveData::SetAsideDamagedSaveFile), never over an existing file. Kept when the rename
// failed.
TSetAsideSaveFile SetAsideSaveFileIfDamaged(const std::string& path, platform::SaveFileOps& ops);

// The engine after a load with an after-load page (step 8): the interrupted page goes onto a
// new call frame (with its command's running state), the after-load page becomes current at
// position when it is above 0, else at the restored program counter, with a fresh command.
// record is the engine's own record (TCallMan::Save); the result is the record to load.
std::vector<uint8_t> EngineRecordWithAfterLoadPage(const std::vector<uint8_t>& record, const std::string& page,
                                                   int32_t position);

}  // namespace qubo::host
