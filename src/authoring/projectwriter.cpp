/*
 * Serializes project files and install sets, either into a given stream or into a fresh memory
 * stream whose bytes are returned. A project file writes its version as a 32-bit number, then lets
 * its own Sync walk write the fields through a record sync built for that version. An install set
 * writes an optional version head, a fixed run of fields, and then further fields gated by version
 * thresholds.
 */
#include "authoring/projectwriter.h"

#include <cstdio>

#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo::authoring {

void WriteProjectFile(const TProjectFile& p, TStream& out) {
  RecordWriter w(out);
  w.I32(p.version);
  // The version just written is also given to the sync, so the field walk that follows can depend
  // on it.
  TRecordSync s(w, p.version);
  // Writing reads the fields only.
  const_cast<TProjectFile&>(p).Sync(s);
}

std::vector<uint8_t> ProjectFileBytes(const TProjectFile& project) {
  TKoMemoryStream s;
  WriteProjectFile(project, s);
  return s.Bytes();
}

namespace {

void WriteStringList(RecordWriter& w, const std::vector<std::string>& list) {
  w.I32(static_cast<int32_t>(list.size()));
  for (const std::string& s : list) w.String(s);
}

}  // namespace

void WriteInstallSet(const TQuboInstallSet& s, TStream& out) {
  RecordWriter w(out);
  const int32_t v = s.version;
  // Version 0 writes no head. Versions 1 to 999 write "is" and three zero-padded digits, for
  // example 7 gives "is007": exactly the 5 bytes copied below, without the terminating zero.
  if (v < 0 || v > 999) throw QuboError("install record version must be 0-999");
  if (v > 0) {
    char head[16];
    std::snprintf(head, sizeof head, "is%03d", static_cast<int>(v));
    w.Bytes(head, 5);
  }
  // From kInstallWideNumbersSince on, group and list numbers take 64 bits each; before that they
  // are narrowed to 32 bits.
  const bool wide = v >= kInstallWideNumbersSince;
  auto number = [&](int64_t x) {
    if (wide) {
      w.I64(x);
    } else {
      w.I32(static_cast<int32_t>(x));
    }
  };
  w.I32(s.discIndex);
  w.String(s.projectName);
  w.String(s.text1);
  w.String(s.text2);
  w.String(s.text3);
  w.U8(s.byte1);
  w.String(s.text4);
  w.U8(s.byte2);
  // Only the number of groups is stored here; their contents follow after text7, with no length
  // per group.
  w.I32(static_cast<int32_t>(s.groups.size()));
  w.String(s.text5);
  w.I32(s.number1);
  w.U8(s.byte3);
  w.U8(s.byte4);
  w.String(s.text6);
  w.String(s.text7);
  for (const auto& g : s.groups) {
    for (int64_t x : g) number(x);
  }
  for (int64_t x : s.numbers) number(x);
  w.U8(s.byte5);
  // Each later field is present only when the version reaches its threshold, so a reader must test
  // the same thresholds in the same order.
  if (v >= kInstallByte6Since) w.U8(s.byte6);
  if (v >= kInstallList1Since) WriteStringList(w, s.list1);
  if (v >= kInstallFullSince) w.U8(s.fullInstall);
  if (v >= kInstallByte7Since) w.U8(s.byte7);
  if (v >= kInstallByte8Since) w.U8(s.byte8);
  if (v >= kInstallList2Since) WriteStringList(w, s.list2);
  if (v >= kInstallText8Since) w.String(s.text8);
  if (v >= kInstallText9Since) {
    w.String(s.text9);
    w.String(s.text10);
  }
}

std::vector<uint8_t> InstallSetBytes(const TQuboInstallSet& install) {
  TKoMemoryStream s;
  WriteInstallSet(install, s);
  return s.Bytes();
}

}  // namespace qubo::authoring
