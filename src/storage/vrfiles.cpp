/*
 * Resolves game files named in code page 932 by searching a base folder, then each registered
 * archive collection in order, then the CD-ROM roots. A TVrFileCollection loads an archive index
 * from a plain file, from a program's trailer, from a ".ext" companion or from a resource. It
 * keeps a lower-cased name map beside its hash chains and serves members either from their
 * in-memory data or from windows onto the stored bytes. TVrFileManager copies a member into a
 * private temporary folder for callers that need a host path, counts uses per name, and queues
 * released copies on a process-wide deletion list guarded by a mutex. AskForDisk drops the
 * collections under CD roots and re-adds the archive of each root whose install record matches the
 * requested disc.
 */
#include "storage/vrfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/cdroots.h"
#include "storage/folderresolve.h"
#include "storage/rangestreams.h"
#include "storage/zlibs.h"
#include "support/errors.h"
#include "support/sjis.h"

namespace qubo {

const char* const kResourceMissing = "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
const char* const kCannotMakeWorkFile = "\x8d\xec\x8b\xc6\x97\x70\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8d\xec\x82\xea\x82\xdc\x82\xb9\x82\xf1";

std::string MissingFileMessage(std::string_view name) {
  // ":ファイルがありません"
  return std::string(name) + ":\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
}

namespace {

// CopyChunks allocates a buffer of this size, so a copy reads and writes at most 1 MiB at a time.
constexpr int64_t kCopyChunk = 1 << 20;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows links; a missing path or a folder gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty rather than becoming "/", the filesystem root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ParentFolder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // A bare name such as "data.vr" has an empty parent, which gives "./".
  return WithSlash(parent.empty() ? "." : parent);
}

// Index of the last single-byte '\' of a code-page-932 name (npos when none).
size_t LastBackslash(std::string_view name) {
  size_t last = std::string_view::npos;
  // Stepping by whole characters with sjis::Next means a trail byte equal to '\' inside a
  // double-byte character is never counted, because CharLen is 2 at that character's lead byte.
  for (size_t i = 0; i < name.size(); i = sjis::Next(name, i)) {
    if (sjis::CharLen(name, i) == 1 && name[i] == '\\') last = i;
  }
  return last;
}

std::string_view DirectoryPart(std::string_view name) {
  const size_t at = LastBackslash(name);
  // For example "cg\ev001.brx" gives "cg"; a name without a separator is in the root folder, the
  // empty view.
  return at == std::string_view::npos ? std::string_view() : name.substr(0, at);
}

std::string_view FilePart(std::string_view name) {
  const size_t at = LastBackslash(name);
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

// A game folder without its trailing backslash (a trail byte 0x5C is not one).
std::string_view TrimFolder(std::string_view folder) {
  // Repeated trailing separators are all removed, so "cg\\" becomes "cg"; the loop stops once the
  // last real separator is not the final byte.
  while (!folder.empty()) {
    const size_t at = LastBackslash(folder);
    if (at == std::string_view::npos || at + 1 != folder.size()) break;
    folder.remove_suffix(1);
  }
  return folder;
}

void CopyChunks(TStream& source, TStream& dest) {
  std::vector<uint8_t> buffer(static_cast<size_t>(kCopyChunk));
  for (;;) {
    const int64_t got = source.Read(buffer.data(), kCopyChunk);
    // Stops on the first read that returns 0 or a negative count.
    if (got <= 0) break;
    dest.WriteBuffer(buffer.data(), got);
  }
}

std::unique_ptr<TStream> MemoryRange(std::vector<uint8_t> bytes) {
  // Size 0 with start 0 makes the window span the whole memory stream, which the window owns.
  return std::make_unique<TRangeStream>(std::make_unique<TKoMemoryStream>(std::move(bytes)), 0, 0);
}

// Adds names to list unless their file-name part is there already (ignoring case).
class FolderListing {
 public:
  // Seeding with the names already in list suppresses duplicates across several calls; the key is
  // the lower-cased file part only, so "a\X.BMP" blocks a later "b\x.bmp".
  explicit FolderListing(std::vector<std::string>& list) : list_(list) {
    for (const auto& n : list) seen_.insert(sjis::AsciiLower(FilePart(n)));
  }
  void Add(const std::string& name) {
    // insert().second is true only for a key not seen before, so the first name listed wins.
    if (seen_.insert(sjis::AsciiLower(FilePart(name))).second) list_.push_back(name);
  }

 private:
  std::vector<std::string>& list_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

// ---- TVrFile ----

ArchiveEntry TVrFile::Entry() const {
  ArchiveEntry e;
  e.name = Name();
  e.offset = offset;
  e.size = size;
  e.type = type;
  e.time = time;
  e.checksum = checksum;
  e.plainChecksum = plainChecksum;
  return e;
}

void TVrFile::SetName(const std::string& name) {
  THashCollectionItem::SetName(name);
  // A new name changes the key of byName_, so the index is marked stale; the cast gives null for
  // an item held by another kind of collection.
  if (auto* c = dynamic_cast<TVrFileCollection*>(Collection())) c->MarkStale();
}

// ---- TVrFileCollection ----

TVrFile* TVrFileCollection::FindFile(std::string_view name) const {
  // Staleness is detected through the count: it is -1 after MarkStale, and it differs after items
  // are added without AddNamedFile. The rebuild walks every member once.
  if (indexedCount_ != Count()) {
    byName_.clear();
    byName_.reserve(static_cast<size_t>(Count()));
    // Later members overwrite earlier ones: the newest of equal names wins, as in the chains.
    for (int i = 0; i < Count(); ++i) byName_[sjis::AsciiLower(File(i)->Name())] = File(i);
    indexedCount_ = Count();
  }
  const auto it = byName_.find(sjis::AsciiLower(name));
  return it == byName_.end() ? nullptr : it->second;
}

TVrFile* TVrFileCollection::AddNamedFile(const std::string& name) {
  // The map is updated in place only if it was current before the add; otherwise it stays stale
  // and FindFile rebuilds it. Assignment replaces an older entry of the same name, so the newest
  // still wins, as in a rebuild.
  const bool current = indexedCount_ == Count();
  auto* f = static_cast<TVrFile*>(AddNamed(name));
  if (current) {
    byName_[sjis::AsciiLower(name)] = f;
    indexedCount_ = Count();
  }
  return f;
}

TVrFileCollection::~TVrFileCollection() = default;

void TVrFileCollection::Reset() {
  Clear();
  MarkStale();
  archive_.reset();
  folder_.clear();
  fileName_.clear();
  resourceModule_.clear();
  resourceName_.clear();
  resourceType_.clear();
  resources_ = nullptr;
  version_ = kArchiveVersion;
}

void TVrFileCollection::OpenFile(const std::string& path, bool allowMissing) {
  Reset();
  fileName_ = path;
  const bool exists = IsRegularFile(path);
  // An existing file, or allowMissing, gives the file's parent folder; otherwise the path itself
  // is taken as the folder, so "/games/foo" becomes "/games/foo/" with no archive.
  folder_ = exists || allowMissing ? ParentFolder(path) : WithSlash(path);
  if (!exists) return;
  archive_ = std::make_unique<TKoBigFileStream>(path, TKoBigFileStream::Mode::OpenRead);
  const int64_t size = archive_->GetSize();
  // archive_ stays open but the collection has no members.
  if (size == 0) return;  // an empty file is an empty archive

  const std::optional<int64_t> trailer = ReadExecutableTrailer(*archive_);
  if (HasExecutableExtension(path)) {
    // A program name without a valid trailer has no fallback.
    if (!trailer) throw FormatError(kArchiveDamaged);
    archive_->SetPosition(*trailer);
    // The index is read from the trailer's offset, and member data must lie before the trailer, so
    // dataSize is size - kTrailerSize.
    LoadIndex(*archive_, *trailer, size - kTrailerSize);
    return;
  }

  // A separate index beside the file: the same name with the extension ".ext".
  const std::filesystem::path p(path);
  const std::string extName = p.stem().string() + ".ext";
  if (auto ext = FolderResolver::Instance().Resolve(folder_, HostNameToCp932(extName))) {
    TKoMemoryStream index;
    index.LoadFromFile(*ext);
    // The companion is loaded into memory and parsed from offset 0; offsets are checked against
    // the whole archive file's size.
    LoadIndex(index, 0, size);
    return;
  }

  uint8_t head[2] = {};
  archive_->SetPosition(0);
  // A file starting with 'v','f' is read as a plain archive even if its last bytes happen to form
  // a trailer.
  const bool signed_ = archive_->Read(head, 2) == 2 && head[0] == 'v' && head[1] == 'f';
  if (!signed_ && trailer) {
    // A program of this platform with an appended archive (any name). Should the trailer be
    // a coincidence of the last bytes of a plain archive, read that instead.
    try {
      archive_->SetPosition(*trailer);
      LoadIndex(*archive_, *trailer, size - kTrailerSize);
      return;
    } catch (const FormatError&) {
    }
  }
  // Reached for a signed archive, for a file without a trailer, and after a trailer index fails
  // with FormatError; other exceptions from that attempt propagate.
  archive_->SetPosition(0);
  LoadIndex(*archive_, 0, size);
}

void TVrFileCollection::OpenResource(ResourceSource* source, const std::string& module, const std::string& name,
                                     const std::string& type) {
  Reset();
  folder_ = ParentFolder(module);
  try {
    // The StreamError raised while opening the resource and an empty resource both surface as the
    // same QuboError.
    archive_ = std::make_unique<TKoBigResourceStream>(source, name, type);
  } catch (const StreamError&) {
    throw QuboError(kResourceMissing);
  }
  if (archive_->GetSize() == 0) {
    archive_.reset();
    throw QuboError(kResourceMissing);
  }
  // These are set only after the resource opened, so a failure leaves IsResource() false, since
  // Reset cleared them.
  resourceModule_ = module;
  resources_ = source;
  resourceName_ = name;
  resourceType_ = type;
  archive_->SetPosition(0);
  LoadIndex(*archive_, 0, archive_->GetSize());
}

void TVrFileCollection::LoadIndex(TStream& index, int64_t base, int64_t dataSize) {
  // If ReadArchiveIndex throws, the collection stays empty and version_ keeps its previous value.
  Clear();
  ArchiveIndex idx = ReadArchiveIndex(index, base, dataSize);
  version_ = idx.version;
  for (auto& e : idx.entries) {
    // After Clear the name map is stale, so these adds leave it alone and the first FindFile
    // rebuilds it once; duplicate names in the index are all added, and FindFile returns the later
    // one.
    auto* f = AddNamedFile(e.name);
    f->offset = e.offset;
    f->size = e.size;
    f->type = e.type;
    f->time = e.time;
    f->checksum = e.checksum;
    f->plainChecksum = e.plainChecksum;
    f->stored = true;
  }
}

void TVrFileCollection::ReadMember(TKoMemoryStream& dest, std::string_view name) {
  const TVrFile* f = FindFile(name);
  // An unknown name and a member with no source of bytes give the same message.
  if (!f || !ReadFile(*f, dest)) throw QuboError(MissingFileMessage(name));
}

bool TVrFileCollection::ReadFile(const TVrFile& file, TKoMemoryStream& dest) {
  // In-memory data takes precedence even over a member that is also stored in the archive.
  if (file.data) {
    dest.Assign(file.data->Bytes());
    return true;
  }
  if (!file.stored || !archive_) return false;
  ReadMemberData(*archive_, file.Entry(), dest);
  return true;
}

std::unique_ptr<TStream> TVrFileCollection::OpenStoredWindow(const TVrFile& file, bool ownHandle) {
  const bool scrambled = IsScrambledType(file.type);
  // A resource collection opens a fresh resource window per call; a file collection either opens
  // its own handle on fileName_ or shares archive_, whose reads then go through the one shared
  // stream.
  if (IsResource()) {
    if (scrambled)
      return std::make_unique<TResourceScrambleRangeStream>(resources_, resourceType_, file.size, file.offset,
                                                            resourceName_);
    return std::make_unique<TResourceRangeStream>(resources_, resourceType_, file.size, file.offset, resourceName_);
  }
  if (ownHandle) {
    if (scrambled) return std::make_unique<TFileScrambleRangeStream>(fileName_, file.size, file.offset);
    return std::make_unique<TFileRangeStream>(fileName_, file.size, file.offset);
  }
  if (scrambled) return std::make_unique<TScrambleRangeStream>(*archive_, file.size, file.offset);
  return std::make_unique<TRangeStream>(*archive_, file.size, file.offset);
}

bool TVrFileCollection::CopyFileTo(const TVrFile& file, TStream& dest) {
  if (file.data) {
    dest.WriteBuffer(file.data->Memory(), file.data->GetSize());
    return true;
  }
  if (!file.stored || !archive_) return false;
  // Types above kStoreCompressedScrambled are unknown and treated as damage.
  if (file.type > kStoreCompressedScrambled) throw FormatError(kArchiveDamaged);
  // An empty member writes nothing; this also avoids a window of size 0, which would cover the
  // rest of the archive.
  if (file.size <= 0) return true;
  // The shared archive handle is enough here, since the window is used only within this call.
  auto window = OpenStoredWindow(file, false);
  if (IsCompressedType(file.type)) {
    DecompressTo(*window, dest, InflateBound(file.size));
  } else {
    CopyChunks(*window, dest);
  }
  return true;
}

std::unique_ptr<TStream> TVrFileCollection::OpenMemberRange(std::string_view name) {
  const TVrFile* f = FindFile(name);
  if (!f) return nullptr;
  // A member held in memory is served as a window over a memory stream holding its bytes.
  if (f->data) return MemoryRange(f->data->Bytes());
  if (!f->stored || !archive_) return nullptr;
  if (f->size <= 0 || IsCompressedType(f->type) || f->type > kStoreCompressedScrambled) {
    // A window of size 0 would mean "to the end of the archive", and compressed bytes are
    // not the content: hand out the decoded content instead.
    TKoMemoryStream plain;
    ReadFile(*f, plain);
    return MemoryRange(std::move(plain.Bytes()));
  }
  // Stored and scrambled members are read in place on a handle of their own, so the caller's
  // stream does not move the collection's shared archive position.
  return OpenStoredWindow(*f, true);
}

TVrFile* TVrFileCollection::AddMember(const std::string& name) {
  // An existing member is returned as is, keeping its data and stored flag.
  if (TVrFile* f = FindFile(name)) return f;
  return AddNamedFile(name);
}

TVrFile* TVrFileCollection::AddMemoryMember(const std::string& name) {
  TVrFile* f = FindFile(name);
  if (!f) f = AddNamedFile(name);
  // Any earlier data is replaced; because data takes precedence, the stored bytes are hidden from
  // then on.
  f->data = std::make_unique<TKoMemoryStream>();
  return f;
}

void TVrFileCollection::DeleteMember(std::string_view name) {
  const TVrFile* f = FindFile(name);
  if (!f) return;
  // Delete marks the name map stale.
  Delete(f->CachedIndex());
}

void TVrFileCollection::ListFolder(std::string_view folder, std::vector<std::string>& list) const {
  // Trimming makes "cg\" match members whose directory part is "cg"; an empty folder matches names
  // without a separator.
  folder = TrimFolder(folder);
  FolderListing listing(list);
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = File(i)->Name();
    if (sjis::EqualsNoCase(DirectoryPart(name), folder)) listing.Add(name);
  }
}

// ---- temporary files ----

namespace {

// Guards the list returned by TempList, a function-local static shared by every manager.
std::mutex g_tempLock;
std::vector<std::string>& TempList() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

void AddTemporaryFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_tempLock);
  TempList().push_back(path);
}

void DeleteTemporaryFiles() {
  std::vector<std::string> list;
  {
    std::lock_guard<std::mutex> guard(g_tempLock);
    // The list is emptied under the lock and the files are unlinked outside it; paths added
    // meanwhile wait for the next call, and unlink failures are ignored.
    list.swap(TempList());
  }
  for (const auto& path : list) ::unlink(path.c_str());
}

size_t PendingTemporaryFiles() {
  std::lock_guard<std::mutex> guard(g_tempLock);
  return TempList().size();
}

std::string TemporaryExtension(std::string_view name) {
  // Only the last component counts, after both '\' and '/'. For example "bgm\op.Ogg" gives ".Ogg"
  // and "a.tar.gz" gives ".gz", while "name." or a nine-character extension gives "".
  std::string_view last = FilePart(name);
  const size_t slash = last.find_last_of('/');
  if (slash != std::string_view::npos) last = last.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  if (dot == std::string_view::npos) return std::string();
  const std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return std::string();
  for (char c : ext) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return std::string();
  }
  return "." + std::string(ext);
}

// ---- TVrFileManager ----

TVrFileManager::TVrFileManager(std::vector<std::string> cdRoots, std::string tempParent)
    : cdRoots_(std::move(cdRoots)), tempParent_(std::move(tempParent)) {
  // Each root gets a trailing '/', which the prefix test in AskForDisk relies on.
  for (auto& r : cdRoots_) r = WithSlash(r);
}

TVrFileManager::TVrFileManager() : TVrFileManager(SystemCdRoots()) {}

TVrFileManager::~TVrFileManager() {
  // Copies still in use are queued first and the collections are destroyed next;
  // DeleteTemporaryFiles then unlinks, and rmdir succeeds only if the folder has become empty.
  for (const auto& l : locks_) AddTemporaryFile(l.path);
  locks_.clear();
  collections_.clear();
  DeleteTemporaryFiles();
  if (!tempFolder_.empty()) ::rmdir(tempFolder_.c_str());
}

void TVrFileManager::SetBaseFolder(const std::string& folder) {
  baseFolder_ = WithSlash(folder);
  // A null argument tells the listener that the base folder changed rather than that a collection
  // was added.
  if (onAdded) onAdded(nullptr);
}

int TVrFileManager::AddCollection(std::unique_ptr<TVrFileCollection> collection) {
  collections_.push_back(std::move(collection));
  if (onAdded) onAdded(collections_.back().get());
  return Count() - 1;
}

int TVrFileManager::AddArchiveFile(const std::string& path) {
  auto c = std::make_unique<TVrFileCollection>();
  c->OpenFile(path);
  return AddCollection(std::move(c));
}

int TVrFileManager::AddResourceArchive(ResourceSource* source, const std::string& module, const std::string& name,
                                       const std::string& type) {
  auto c = std::make_unique<TVrFileCollection>();
  c->OpenResource(source, module, name, type);
  return AddCollection(std::move(c));
}

void TVrFileManager::RemoveArchive(int index) {
  if (index < 0 || index >= Count()) return;
  // The listener runs while the collection is still alive, before it is erased.
  if (onRemoving) onRemoving(collections_[static_cast<size_t>(index)].get());
  collections_.erase(collections_.begin() + index);
}

void TVrFileManager::Clear() {
  while (Count() > 0) RemoveArchive(Count() - 1);
}

TVrFileCollection* TVrFileManager::Collection(int i) const {
  return i >= 0 && i < Count() ? collections_[static_cast<size_t>(i)].get() : nullptr;
}

TVrFile* TVrFileManager::FindMember(std::string_view name, TVrFileCollection** owner) {
  // The first collection holding the name wins; within that collection, the newest member of the
  // name wins.
  for (const auto& c : collections_) {
    if (TVrFile* f = c->FindFile(name)) {
      if (owner) *owner = c.get();
      return f;
    }
  }
  return nullptr;
}

bool TVrFileManager::Exists(std::string_view name) {
  if (name.empty()) return false;
  if (FindMember(name)) return true;
  auto& resolver = FolderResolver::Instance();
  if (resolver.Resolve(baseFolder_, name)) return true;
  for (const auto& root : cdRoots_) {
    if (resolver.Resolve(root, name)) return true;
  }
  return false;
}

void TVrFileManager::Read(TKoMemoryStream& dest, std::string_view name) {
  auto& resolver = FolderResolver::Instance();
  // An empty name skips the whole search and raises the missing-file error.
  if (!name.empty()) {
    if (auto path = resolver.Resolve(baseFolder_, name)) {
      dest.LoadFromFile(*path);
      return;
    }
    for (const auto& c : collections_) {
      const TVrFile* f = c->FindFile(name);
      // A member that has no source of bytes does not end the search; later collections and the
      // roots are tried.
      if (f && c->ReadFile(*f, dest)) return;
    }
    for (const auto& root : cdRoots_) {
      if (auto path = resolver.Resolve(root, name)) {
        dest.LoadFromFile(*path);
        return;
      }
    }
  }
  throw QuboError(MissingFileMessage(name));
}

std::unique_ptr<TStream> TVrFileManager::OpenRange(std::string_view name) {
  auto& resolver = FolderResolver::Instance();
  if (!name.empty()) {
    // Size 0 makes the window cover the whole file.
    if (auto path = resolver.Resolve(baseFolder_, name)) return std::make_unique<TFileRangeStream>(*path, 0, 0);
    for (const auto& c : collections_) {
      if (auto range = c->OpenMemberRange(name)) return range;
    }
    for (const auto& root : cdRoots_) {
      if (auto path = resolver.Resolve(root, name)) return std::make_unique<TFileRangeStream>(*path, 0, 0);
    }
  }
  throw QuboError(MissingFileMessage(name));
}

const std::string& TVrFileManager::TempFolder() {
  // The folder is created once per manager and then reused.
  if (!tempFolder_.empty()) return tempFolder_;
  std::string parent = tempParent_;
  if (parent.empty()) {
    const char* env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to "/tmp".
    parent = env && *env ? env : "/tmp";
  }
  std::string pattern = WithSlash(parent) + "quboplay-XXXXXX";
  // mkdtemp makes the folder readable by this user only.
  if (!::mkdtemp(pattern.data())) throw QuboError(kCannotMakeWorkFile);
  tempFolder_ = WithSlash(pattern);
  return tempFolder_;
}

std::string TVrFileManager::MakeTemporaryCopy(const TVrFile& file, TVrFileCollection& owner, std::string_view name) {
  int32_t id = 0;
  while (std::any_of(locks_.begin(), locks_.end(), [&](const Lock& l) { return l.id == id; })) ++id;
  char hex[16];
  // Eight upper-case hex digits, so id 2 gives "00000002" and a path ending in "~qb00000002.ogg";
  // the 16-byte buffer holds them with the terminator.
  std::snprintf(hex, sizeof hex, "%.8X", static_cast<unsigned>(id));
  const std::string path = TempFolder() + "~qb" + hex + TemporaryExtension(name);
  // An existing file of that name gets owner read and write permission before it is created again.
  if (IsRegularFile(path)) ::chmod(path.c_str(), 0600);
  bool copied = false;
  try {
    std::unique_ptr<TFileStream> out;
    try {
      out = std::make_unique<TFileStream>(path, TFileStream::Mode::Create);
    } catch (const StreamError&) {
      // Only a StreamError from opening becomes this message; any exception still removes the
      // partial file below.
      throw QuboError(kCannotMakeWorkFile);
    }
    copied = owner.CopyFileTo(file, *out);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  if (!copied) {
    ::unlink(path.c_str());
    // An empty result lets RealPath try the next collection.
    return std::string();
  }
  // Only a complete copy is registered.
  locks_.push_back({id, std::string(name), 1, path});
  // uses starts at 1 for the caller that caused the copy.
  return path;
}

std::string TVrFileManager::RealPath(std::string_view name) {
  auto& resolver = FolderResolver::Instance();
  // The base folder's file is returned directly and takes no lock.
  if (auto path = resolver.Resolve(baseFolder_, name)) return *path;
  for (auto& l : locks_) {
    if (sjis::EqualsNoCase(l.name, name)) {
      // Every hit shares the existing copy and adds a use, so each RealPath of a member needs a
      // matching ReleasePath.
      ++l.uses;
      return l.path;
    }
  }
  for (const auto& c : collections_) {
    const TVrFile* f = c->FindFile(name);
    if (!f) continue;
    std::string path = MakeTemporaryCopy(*f, *c, name);
    if (!path.empty()) return path;
  }
  for (const auto& root : cdRoots_) {
    if (auto path = resolver.Resolve(root, name)) return *path;
  }
  std::vector<std::string> parts;
  // If no source holds the name, the name itself is returned in host form, unless SplitGameName
  // rejects it, in which case the result is empty.
  return SplitGameName(name, parts) ? Cp932ToHostName(name) : std::string();
}

void TVrFileManager::FreeLock(size_t i) {
  // The copy is only queued here; it is unlinked at the next DeleteTemporaryFiles.
  AddTemporaryFile(locks_[i].path);
  locks_.erase(locks_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TVrFileManager::ReleasePath(std::string_view name) {
  for (size_t i = 0; i < locks_.size(); ++i) {
    if (!sjis::EqualsNoCase(locks_[i].name, name)) continue;
    // Only the first lock with a matching name is affected.
    if (--locks_[i].uses <= 0) FreeLock(i);
    return;
  }
}

void TVrFileManager::ListFolder(std::string_view folder, std::vector<std::string>& list) {
  folder = TrimFolder(folder);
  // Collections append first, each with its own duplicate check; the listing built afterwards is
  // seeded with those names, so files found on disk never repeat a member's file-name part.
  for (const auto& c : collections_) c->ListFolder(folder, list);
  FolderListing listing(list);
  auto addFrom = [&](const std::string& root) {
    if (root.empty()) return;
    for (const auto& file : FolderResolver::Instance().ListFiles(root, folder)) {
      // Disk names are joined with a backslash, so folder "cg" and file "ev001.brx" give
      // "cg\ev001.brx".
      listing.Add(folder.empty() ? file : std::string(folder) + "\\" + file);
    }
  };
  addFrom(baseFolder_);
  for (const auto& root : cdRoots_) addFrom(root);
}

bool TVrFileManager::AskForDisk(int d, DiskPrompt& prompt, const DiskRequest& request) {
  auto startsWithNoCase = [](const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && sjis::EqualsNoCase(s.substr(0, prefix.size()), prefix);
  };
  // Walking backwards keeps the indices still to visit valid after RemoveArchive; a collection is
  // dropped when its folder starts with any CD root, with case ignored.
  for (int i = Count() - 1; i >= 0; --i) {
    const std::string& folder = collections_[static_cast<size_t>(i)]->Folder();
    if (std::any_of(cdRoots_.begin(), cdRoots_.end(), [&](const std::string& r) { return startsWithNoCase(folder, r); })) {
      RemoveArchive(i);
    }
  }
  // The message comes from the project: only its first "%d" is filled in, nothing else in it
  // is taken as a format.
  std::string message = request.diskMessage;
  // FindChar skips double-byte characters. Only the first "%d" is replaced, so "Disc %d" with d =
  // 2 becomes "Disc 2"; any other '%' is left as text.
  for (size_t at = sjis::FindChar(message, '%'); at != std::string::npos; at = sjis::FindChar(message, '%', at + 1)) {
    if (at + 1 < message.size() && message[at + 1] == 'd') {
      message.replace(at, 2, std::to_string(d));
      break;
    }
  }
  auto& resolver = FolderResolver::Instance();
  for (;;) {
    // A declined prompt leads to the quit question; if quitting is also declined, the loop asks
    // for the disc again.
    if (prompt.Ask(request.title, message)) {
      bool added = false;
      for (const auto& root : cdRoots_) {
        const auto game = resolver.Resolve(root, "game.dat");
        const auto install = resolver.Resolve(root, "install.dat");
        if (!game || !install) continue;
        const auto id = prompt.ReadInstall(*install);
        // discIndex counts from zero, so disc 2 needs a discIndex of 1, and the install record's
        // project name must equal the title.
        if (!id || id->projectName != request.title || id->discIndex != d - 1) continue;
        // The archive of every matching root is added, not only the first one.
        AddArchiveFile(*game);
        added = true;
      }
      // If no root matched, the disc is asked for again.
      if (added) return true;
    } else if (prompt.Ask(request.title, request.quitMessage)) {
      prompt.Quit();
      return false;
    }
  }
}

}  // namespace qubo
