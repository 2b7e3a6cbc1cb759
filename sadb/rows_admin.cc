// User and group changes, the (empty) permission entries of users, printers with their
// permission entries and print options, the system record, the id counters, and storage
// sets with their nodes, as rows in memory with the query positions kept process-wide.
// Every call is recorded for the tests' seam.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "arcdb.h"
#include "arcos.h"
#include "memory_admin.h"
#include "memory_storage.h"
#include "memory_users.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

// Guards everything below.
std::mutex admin_mutex;
// The data the entry points read and change. next_id is one counter shared by printer, CD, storage
// set and storage node ids, so an id drawn for one kind is skipped by the others.
testing::AdminRows rows;
// One line per call in call order: the entry name, then its key after a space when there is one,
// such as "ArcDB_PrinterDelete 7".
std::vector<std::string> calls;
// Takes the records of both adds and updates in call order; only the matching lines in calls tell
// which was which.
std::vector<ArcUser> written_users;
// Stays empty until a system update arrives, so a test can tell no write from a write of zeros. A
// later update replaces the earlier one.
std::optional<ArcSystem> written_system;
// Results set by a test, by entry name alone. The key plays no part, so one setting covers each
// call of that entry until the rows are set again.
std::map<std::string, ArcCS> forced;

// The load id state of one application group. The id is the counter followed by the suffix, so a
// new group starts at "1FAA".
struct LoadCounter {
  // The number the next call hands out, not the last one given. It may stand at 1000000 between
  // calls; the next call then wraps it to 1.
  int32_t counter = 1;
  std::string suffix = "FAA";
};
// Entries appear on a group's first request through operator[], which is why the defaults of
// LoadCounter are the starting values.
std::map<ArcAgid, LoadCounter> load_ids;

// The running queries: the matches and the next to hand out.
std::vector<ArcPrinter> prt_matches;
// Means something only together with prt_matches: the index of the next printer to hand out, equal
// to the size once the query is used up.
size_t prt_next = 0;
std::vector<ArcId> prtid_matches;
size_t prtid_next = 0;
std::vector<testing::OptionsRow> opt_matches;
size_t opt_next = 0;
// Indexes rows.sets directly, with no copied match list as the printer queries have. A set added
// while the query runs is therefore still handed out.
size_t sset_next = 0;

// Records the call; returns the forced result of the entry, or `rc`.
ArcCS Call(const char* entry, const std::string& key, ArcCS rc) {
  // The call is noted before the forced result is looked up, so a call made to fail still shows in
  // the list. An empty key adds no trailing space.
  calls.push_back(key.empty() ? std::string(entry) : std::string(entry) + " " + key);
  auto it = forced.find(entry);
  // Only the return code is replaced. Callers do their work before they get here, so with
  // "ArcDB_UserAdd" forced to fail, the user is still in written_users.
  return it != forced.end() ? it->second : rc;
}

// The ids of a security-id text: "= 5" or "IN (5, 80001)"; null: none.
std::set<ArcId> IdsOf(const char* ids) {
  // A set drops repeated ids, so "IN (5, 5)" yields just 5. A null text and a text without digits
  // both give an empty set; callers test for null themselves to tell "no restriction" from
  // "nothing matches".
  std::set<ArcId> out;
  if (ids == nullptr) return out;
  for (const char* p = ids; *p != '\0';) {
    // The cast matters: isdigit is undefined for negative values, which a plain char above 127 can
    // be.
    if (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
      char* end = nullptr;
      out.insert(static_cast<ArcId>(std::strtol(p, &end, 10)));
      // strtol stops at the first character after the digits, so the scan resumes there and
      // "80001" is read as one id, not five.
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Replaces the caller's options with a copy of the row. opts must be initialised beforehand, with
// buf either null or from malloc, because the old buffer is freed here.
void FillOptions(const testing::OptionsRow& row, ArcPrinterOptions* opts) {
  // Has to come before the reset below, which would otherwise lose the only pointer to the old
  // buffer.
  std::free(opts->buf);
  *opts = ArcPrinterOptions{};
  opts->id = row.id;
  // The structure was just zeroed and the last byte is never written, so a name that is too long
  // is cut and still terminated.
  std::strncpy(opts->name, row.name.c_str(), sizeof opts->name - 1);
  // The caller owns this copy. It is null when memory runs out, and the two query methods turn
  // that into ARCCS_MEMORY.
  opts->buf = strdup(row.buf.c_str());
}

// Copies the set and gives the caller its own node array, so later changes to the rows don't reach
// it. An array sset held before is overwritten, not freed.
ArcCS FillSet(const testing::StorageSetRow& row, ArcStorageSet* sset) {
  *sset = row.set;
  // The copied pointer is dropped first: the nodes of a row live in its vector, and that is the
  // only source used here.
  sset->nodes = nullptr;
  sset->node_num = static_cast<ArcIndex>(row.nodes.size());
  // A set without nodes is a success with a null array and a count of 0, so calloc is never asked
  // for zero elements.
  if (row.nodes.empty()) return ARCCS_OKAY;
  sset->nodes = static_cast<ArcStorageNode*>(std::calloc(row.nodes.size(), sizeof(ArcStorageNode)));
  if (sset->nodes == nullptr) {
    // Keeps count and array in agreement after a failed allocation, so a caller that loops over
    // node_num touches nothing.
    sset->node_num = 0;
    return ARCCS_MEMORY;
  }
  for (size_t i = 0; i < row.nodes.size(); ++i) sset->nodes[i] = row.nodes[i];
  return ARCCS_OKAY;
}

// Returns a pointer into rows.sets, or null. It holds only under admin_mutex and until a set is
// added or erased, since either can move the elements.
testing::StorageSetRow* FindSet(ArcSid sid) {
  for (testing::StorageSetRow& r : rows.sets) {
    if (r.set.sid == sid) return &r;
  }
  return nullptr;
}

// Advances a three-letter suffix whose first letter is the lowest digit, each letter
// counting from F to Z; false when it is exhausted.
bool NextSuffix(std::string& s) {
  // Works like an odometer: "FAA" becomes "GAA", and "ZAA" rolls its first letter back to F and
  // carries, giving "FBA". Only "ZZZ" carries out of the last letter, and by then the text reads
  // "FFF".
  for (char& c : s) {
    if (c < 'Z') {
      ++c;
      return true;
    }
    c = 'F';
  }
  return false;
}

}  // namespace

namespace testing {

// Starts a test afresh: rows are replaced, and records, forced results and load counters are
// dropped. Forced results must therefore be set after this call, not before.
void SetAdminRows(AdminRows r) {
  std::lock_guard lock(admin_mutex);
  rows = std::move(r);
  calls.clear();
  written_users.clear();
  written_system.reset();
  forced.clear();
  load_ids.clear();
  // The printer and option positions need no reset here. With an empty match list any position is
  // past the end, and the next query sets its own back to 0.
  prt_matches.clear();
  prtid_matches.clear();
  opt_matches.clear();
  // This one must be reset, because the set query reads the new rows directly and would otherwise
  // go on from the old position.
  sset_next = 0;
}

// Takes no lock itself: SetAdminRows does, and the mutex is not recursive.
void ClearAdmin() { SetAdminRows(AdminRows{}); }

// Returns a copy made under the lock, so a test can walk it while other threads go on recording.
std::vector<std::string> AdminCalls() {
  std::lock_guard lock(admin_mutex);
  return calls;
}

std::vector<ArcUser> WrittenUsers() {
  std::lock_guard lock(admin_mutex);
  return written_users;
}

std::optional<ArcSystem> WrittenSystem() {
  std::lock_guard lock(admin_mutex);
  return written_system;
}

// Takes the bare entry name, such as "ArcDB_PrinterAdd". Setting it again replaces the earlier
// code.
void SetAdminResult(const std::string& entry, ArcCS rc) {
  std::lock_guard lock(admin_mutex);
  forced[entry] = rc;
}

// Lets code outside these entry points add a line to the same ordered list. The text goes in as
// given, without a look at forced results. The caller must not hold admin_mutex.
void NoteAdminCall(const std::string& what) {
  std::lock_guard lock(admin_mutex);
  calls.push_back(what);
}

}  // namespace testing
}  // namespace vek::sadb

using vek::sadb::admin_mutex;
using vek::sadb::Call;
using Lock = std::lock_guard<std::mutex>;

// ---- Users and groups -------------------------------------------------------------------

ArcCS vek::sadb::memory::UserAdd(ArcServer*, ArcUser* user) {
  Lock lock(admin_mutex);
  // A null user is still recorded, as the bare entry name, and nothing is added to written_users.
  if (user == nullptr) return Call("ArcDB_UserAdd", "", ARCCS_FAILED);
  vek::sadb::written_users.push_back(*user);
  return Call("ArcDB_UserAdd", user->userid, ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserUpdate(ArcServer*, ArcUser* user) {
  Lock lock(admin_mutex);
  if (user == nullptr) return Call("ArcDB_UserUpdate", "", ARCCS_FAILED);
  // The record is not matched against earlier ones: an update of a user never added succeeds and
  // appends another entry.
  vek::sadb::written_users.push_back(*user);
  return Call("ArcDB_UserUpdate", user->userid, ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserDelete(ArcServer*, ArcUser* user) {
  Lock lock(admin_mutex);
  // No user rows are kept here, so the delete only leaves its line and succeeds, even for null.
  return Call("ArcDB_UserDelete", user != nullptr ? user->userid : "", ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserAddToGroup(ArcServer*, ArcUser* user, ArcGroup* group) {
  Lock lock(admin_mutex);
  if (user == nullptr || group == nullptr) return Call("ArcDB_UserAddToGroup", "", ARCCS_FAILED);
  // The key is user id, then group name. The explicit std::string makes the joins string
  // concatenation rather than pointer arithmetic.
  return Call("ArcDB_UserAddToGroup", std::string(user->userid) + " " + group->name, ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserDeleteFromGroup(ArcServer*, ArcUser* user, ArcGroup* group) {
  Lock lock(admin_mutex);
  if (user == nullptr || group == nullptr) {
    return Call("ArcDB_UserDeleteFromGroup", "", ARCCS_FAILED);
  }
  return Call("ArcDB_UserDeleteFromGroup", std::string(user->userid) + " " + group->name,
              ARCCS_OKAY);
}

ArcCS vek::sadb::memory::GroupAdd(ArcServer*, ArcGroup* group) {
  Lock lock(admin_mutex);
  return Call("ArcDB_GroupAdd", group != nullptr ? group->name : "", ARCCS_OKAY);
}

ArcCS vek::sadb::memory::GroupUpdate(ArcServer*, ArcGroup* group) {
  Lock lock(admin_mutex);
  return Call("ArcDB_GroupUpdate", group != nullptr ? group->name : "", ARCCS_OKAY);
}

ArcCS vek::sadb::memory::GroupDelete(ArcServer*, ArcGroup* group) {
  Lock lock(admin_mutex);
  return Call("ArcDB_GroupDelete", group != nullptr ? group->name : "", ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserGroupIdAdd(ArcServer*, ArcUsrGrpId* ugid) {
  Lock lock(admin_mutex);
  // The key lists id, owner and permissions in that order, so a test can check the permissions
  // given and not just that an entry was added.
  return Call("ArcDB_UserGroupIdAdd",
              ugid != nullptr ? std::to_string(ugid->id) + " " + std::to_string(ugid->owner_id) +
                                    " " + std::to_string(ugid->perms)
                              : "",
              ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserGroupIdUpdate(ArcServer*, ArcUsrGrpId*) {
  Lock lock(admin_mutex);
  return Call("ArcDB_UserGroupIdUpdate", "", ARCCS_OKAY);
}

ArcCS vek::sadb::memory::UserGroupIdDelete(ArcServer*, ArcUsrGrpId* ugid) {
  Lock lock(admin_mutex);
  return Call(
      "ArcDB_UserGroupIdDelete",
      ugid != nullptr ? std::to_string(ugid->id) + " " + std::to_string(ugid->owner_id) : "",
      ARCCS_OKAY);
}

// No permission entries are kept, so the answer is "none" for any id and the output is left
// untouched. An entry added by UserGroupIdAdd doesn't show up here.
ArcCS vek::sadb::memory::UserGroupIdQuery(ArcServer*, ArcId id, const char*, ArcUsrGrpId*) {
  Lock lock(admin_mutex);
  return Call("ArcDB_UserGroupIdQuery", std::to_string(id), ARCCS_NOT_EXIST);
}

ArcCS vek::sadb::memory::UserGroupIdQueryNext(ArcServer*, ArcUsrGrpId*) {
  Lock lock(admin_mutex);
  return Call("ArcDB_UserGroupIdQueryNext", "", ARCCS_NOT_EXIST);
}

// ---- Printers ---------------------------------------------------------------------------

namespace vek::sadb::memory {
// Hands out the current value and then advances: with next_id at 10 the printer gets 10 and the
// next id of whichever kind is 11. A null pid uses up no number.
ArcCS GetNextPid(ArcServer*, ArcPid* pid) {
  Lock lock(admin_mutex);
  if (pid == nullptr) return Call("ArcDB_GetNextPid", "", ARCCS_FAILED);
  *pid = vek::sadb::rows.next_id++;
  return Call("ArcDB_GetNextPid", std::to_string(*pid), ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
// Stores nothing and fails unless a test forces another result. Even a forced success leaves
// rows.printers as it was.
ArcCS PrinterAdd(ArcServer*, ArcPrinter* prt) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterAdd", prt != nullptr ? prt->name : "", ARCCS_FAILED);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterUpdate(ArcServer*, ArcPrinter* prt) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterUpdate", prt != nullptr ? prt->name : "", ARCCS_FAILED);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterDelete(ArcServer*, ArcPid pid) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterDelete", std::to_string(pid), ARCCS_NOT_EXIST);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
// Copies the printers into the match list, so the running query is not affected by later changes
// to the rows. The list and position are renewed even when the call then reports no match.
ArcCS PrinterQuery(ArcServer*, ArcPrinter* prt) {
  Lock lock(admin_mutex);
  auto& m = vek::sadb::prt_matches;
  m.clear();
  vek::sadb::prt_next = 0;
  for (const auto& r : vek::sadb::rows.printers) m.push_back(r.prt);
  // With printers_stored off, the first query says "not exist" although matches may have been
  // collected; PrinterQueryNext says "failed" in the same state.
  if (!vek::sadb::rows.printers_stored || prt == nullptr || m.empty()) {
    return Call("ArcDB_PrinterQuery", "", ARCCS_NOT_EXIST);
  }
  *prt = m[vek::sadb::prt_next++];
  return Call("ArcDB_PrinterQuery", "", ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterQueryNext(ArcServer*, ArcPrinter* prt) {
  Lock lock(admin_mutex);
  if (!vek::sadb::rows.printers_stored || prt == nullptr) {
    return Call("ArcDB_PrinterQueryNext", "", ARCCS_FAILED);
  }
  // The position stays at the end, so further calls keep answering "not exist" until a new query
  // starts.
  if (vek::sadb::prt_next >= vek::sadb::prt_matches.size()) {
    return Call("ArcDB_PrinterQueryNext", "", ARCCS_NOT_EXIST);
  }
  *prt = vek::sadb::prt_matches[vek::sadb::prt_next++];
  return Call("ArcDB_PrinterQueryNext", "", ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterIdAdd(ArcServer*, ArcPrinter*, ArcId id) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterIdAdd", std::to_string(id), ARCCS_FAILED);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterIdDelete(ArcServer*, ArcPrinter* prt, ArcId id) {
  Lock lock(admin_mutex);
  // A null printer is recorded as pid 0, which keeps the key in its two-part form.
  return Call("ArcDB_PrinterIdDelete",
              std::to_string(prt != nullptr ? prt->pid : 0) + " " + std::to_string(id),
              ARCCS_NOT_EXIST);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
// Collects the permission ids of one printer. A null ids text takes all of them; otherwise only
// listed ids pass, so ids {5, 9} with "= 5" yields 5. The order is that of the row, not of the
// text.
ArcCS PrinterIdQuery(ArcServer*, ArcPrinter* prt, const char* ids, ArcId* id) {
  Lock lock(admin_mutex);
  auto& m = vek::sadb::prtid_matches;
  m.clear();
  vek::sadb::prtid_next = 0;
  const std::set<ArcId> want = vek::sadb::IdsOf(ids);
  for (const auto& r : vek::sadb::rows.printers) {
    // A null printer matches no row, so the query ends in "not exist" rather than in a failure.
    if (prt == nullptr || r.prt.pid != prt->pid) continue;
    for (ArcId i : r.ids) {
      if (ids == nullptr || want.count(i) != 0) m.push_back(i);
    }
  }
  const std::string key = std::to_string(prt != nullptr ? prt->pid : 0);
  if (!vek::sadb::rows.printers_stored || id == nullptr || m.empty()) {
    return Call("ArcDB_PrinterIdQuery", key, ARCCS_NOT_EXIST);
  }
  *id = m[vek::sadb::prtid_next++];
  return Call("ArcDB_PrinterIdQuery", key, ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
// Takes no printer: it continues the latest PrinterIdQuery, and one started for another printer in
// between replaces the list.
ArcCS PrinterIdQueryNext(ArcServer*, ArcId* id) {
  Lock lock(admin_mutex);
  if (!vek::sadb::rows.printers_stored || id == nullptr) {
    return Call("ArcDB_PrinterIdQueryNext", "", ARCCS_FAILED);
  }
  if (vek::sadb::prtid_next >= vek::sadb::prtid_matches.size()) {
    return Call("ArcDB_PrinterIdQueryNext", "", ARCCS_NOT_EXIST);
  }
  *id = vek::sadb::prtid_matches[vek::sadb::prtid_next++];
  return Call("ArcDB_PrinterIdQueryNext", "", ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

ArcCS vek::sadb::memory::UserDeletePrinter(ArcServer*, ArcPid pid) {
  Lock lock(admin_mutex);
  return Call("ArcDB_UserDeletePrinter", std::to_string(pid), ARCCS_FAILED);
}

namespace vek::sadb::memory {
ArcCS ApplDeletePrinter(ArcServer*, ArcPid pid) {
  Lock lock(admin_mutex);
  return Call("ArcDB_ApplDeletePrinter", std::to_string(pid), ARCCS_NOT_EXIST);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterOptionsAdd(ArcServer*, ArcPrinterOptions* opts) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterOptionsAdd", opts != nullptr ? opts->name : "", ARCCS_FAILED);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterOptionsUpdate(ArcServer*, ArcPrinterOptions* opts) {
  Lock lock(admin_mutex);
  return Call("ArcDB_PrinterOptionsUpdate", opts != nullptr ? opts->name : "", ARCCS_FAILED);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterOptionsDelete(ArcServer*, ArcId id, ArcPrinterOptions* opts) {
  Lock lock(admin_mutex);
  // The id is in the key in any case, the options name only when options are given.
  return Call("ArcDB_PrinterOptionsDelete",
              std::to_string(id) + (opts != nullptr ? std::string(" ") + opts->name : ""),
              ARCCS_NOT_EXIST);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterOptionsQuery(ArcServer*, const char* ids, ArcPrinterOptions* opts) {
  Lock lock(admin_mutex);
  auto& m = vek::sadb::opt_matches;
  m.clear();
  vek::sadb::opt_next = 0;
  const std::set<ArcId> want = vek::sadb::IdsOf(ids);
  for (const auto& r : vek::sadb::rows.options) {
    // Rows with id 0 belong to everyone and pass whatever the list says: "= 5" picks the rows of 0
    // and 5, in stored order.
    if (ids == nullptr || r.id == 0 || want.count(r.id) != 0) m.push_back(r);
  }
  if (!vek::sadb::rows.printers_stored || opts == nullptr || m.empty()) {
    return Call("ArcDB_PrinterOptionsQuery", "", ARCCS_NOT_EXIST);
  }
  vek::sadb::FillOptions(m[vek::sadb::opt_next++], opts);
  // The buffer is checked after the fill. When the copy failed, the position has already moved on,
  // so the next call gives the following row.
  return Call("ArcDB_PrinterOptionsQuery", "", opts->buf != nullptr ? ARCCS_OKAY : ARCCS_MEMORY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS PrinterOptionsQueryNext(ArcServer*, ArcPrinterOptions* opts) {
  Lock lock(admin_mutex);
  if (!vek::sadb::rows.printers_stored || opts == nullptr) {
    return Call("ArcDB_PrinterOptionsQueryNext", "", ARCCS_FAILED);
  }
  if (vek::sadb::opt_next >= vek::sadb::opt_matches.size()) {
    return Call("ArcDB_PrinterOptionsQueryNext", "", ARCCS_NOT_EXIST);
  }
  // Frees the buffer of the previous row when the caller reuses the same structure, so a value
  // still needed must be copied before this call.
  vek::sadb::FillOptions(vek::sadb::opt_matches[vek::sadb::opt_next++], opts);
  return Call("ArcDB_PrinterOptionsQueryNext", "",
              opts->buf != nullptr ? ARCCS_OKAY : ARCCS_MEMORY);
}
}  // namespace vek::sadb::memory

// ---- System record and counters -----------------------------------------------------------

ArcCS vek::sadb::memory::SystemUpdate(ArcServer*, ArcSystem* system) {
  Lock lock(admin_mutex);
  if (system == nullptr) return Call("ArcDB_SystemUpdate", "", ARCCS_FAILED);
  vek::sadb::written_system = *system;
  return Call("ArcDB_SystemUpdate", "", ARCCS_OKAY);
}

namespace vek::sadb::memory {
ArcCS GetNextCDId(ArcServer*, ArcCDid* cdid) {
  Lock lock(admin_mutex);
  if (cdid == nullptr) return Call("ArcDB_GetNextCDId", "", ARCCS_FAILED);
  *cdid = vek::sadb::rows.next_id++;
  return Call("ArcDB_GetNextCDId", std::to_string(*cdid), ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
// Builds the next load id of a group. lid_str needs room for 10 bytes: six digits, three letters
// and the terminator.
ArcCS GetNextAgLoadId(ArcServer*, ArcAgid agid, char* lid_str) {
  Lock lock(admin_mutex);
  if (lid_str == nullptr) return Call("ArcDB_GetNextAgLoadId", "", ARCCS_FAILED);
  vek::sadb::LoadCounter& c = vek::sadb::load_ids[agid];
  // The wrap is made on the call after the last number: "999999FAA" is handed out, and the next
  // request gives "1GAA".
  if (c.counter > 999999) {
    c.counter = 1;
    if (!vek::sadb::NextSuffix(c.suffix)) {
      return Call("ArcDB_GetNextAgLoadId", std::to_string(agid), ARCCS_FAILED);
    }
  }
  // At most six digits and three letters.
  const std::string lid = std::to_string(c.counter) + c.suffix.substr(0, 3);
  // The extra byte copies the terminator along with the text.
  std::memcpy(lid_str, lid.c_str(), lid.size() + 1);
  ++c.counter;
  return Call("ArcDB_GetNextAgLoadId", std::to_string(agid), ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS GetNextSid(ArcServer*, ArcSid* sid) {
  Lock lock(admin_mutex);
  if (sid == nullptr) return Call("ArcDB_GetNextSid", "", ARCCS_FAILED);
  *sid = vek::sadb::rows.next_id++;
  return Call("ArcDB_GetNextSid", std::to_string(*sid), ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

namespace vek::sadb::memory {
ArcCS GetNextNid(ArcServer*, ArcNid* nid) {
  Lock lock(admin_mutex);
  if (nid == nullptr) return Call("ArcDB_GetNextNid", "", ARCCS_FAILED);
  *nid = static_cast<ArcNid>(vek::sadb::rows.next_id++);
  return Call("ArcDB_GetNextNid", std::to_string(*nid), ARCCS_OKAY);
}
}  // namespace vek::sadb::memory

// ---- Storage sets and nodes ---------------------------------------------------------------

ArcCS vek::sadb::memory::StorageSetQuery(ArcServer*, ArcStorageSet* sset) {
  Lock lock(admin_mutex);
  // Done before the checks, so even a refused call restarts the query.
  vek::sadb::sset_next = 0;
  if (sset == nullptr) return Call("ArcDB_StorageSetQuery", "", ARCCS_FAILED);
  if (vek::sadb::rows.sets.empty()) return Call("ArcDB_StorageSetQuery", "", ARCCS_NOT_EXIST);
  // The position moves past the set before the copy's result is known, so after ARCCS_MEMORY the
  // next call gives the following set.
  return Call("ArcDB_StorageSetQuery", "",
              vek::sadb::FillSet(vek::sadb::rows.sets[vek::sadb::sset_next++], sset));
}

ArcCS vek::sadb::memory::StorageSetQueryNext(ArcServer*, ArcStorageSet* sset) {
  Lock lock(admin_mutex);
  if (sset == nullptr) return Call("ArcDB_StorageSetQueryNext", "", ARCCS_FAILED);
  if (vek::sadb::sset_next >= vek::sadb::rows.sets.size()) {
    return Call("ArcDB_StorageSetQueryNext", "", ARCCS_NOT_EXIST);
  }
  return Call("ArcDB_StorageSetQueryNext", "",
              vek::sadb::FillSet(vek::sadb::rows.sets[vek::sadb::sset_next++], sset));
}

ArcCS vek::sadb::memory::StorageSetGetInfo(ArcServer*, ArcSid sid, ArcStorageSet* sset) {
  Lock lock(admin_mutex);
  const std::string key = std::to_string(sid);
  const vek::sadb::testing::StorageSetRow* row = vek::sadb::FindSet(sid);
  if (sset == nullptr) return Call("ArcDB_StorageSetGetInfo", key, ARCCS_FAILED);
  if (row == nullptr) return Call("ArcDB_StorageSetGetInfo", key, ARCCS_NOT_EXIST);
  return Call("ArcDB_StorageSetGetInfo", key, vek::sadb::FillSet(*row, sset));
}

ArcCS vek::sadb::memory::StorageSetAdd(ArcServer*, ArcStorageSet* sset) {
  Lock lock(admin_mutex);
  if (sset == nullptr) return Call("ArcDB_StorageSetAdd", "", ARCCS_FAILED);
  // Only the sid has to be unique; two sets may share a name.
  if (vek::sadb::FindSet(sset->sid) != nullptr) {
    return Call("ArcDB_StorageSetAdd", sset->name, ARCCS_EXISTS);
  }
  vek::sadb::testing::StorageSetRow row{*sset, {}};
  // The array belongs to the caller, so the row must not keep its pointer. Nodes passed in with
  // the set are not stored; they arrive one at a time through StorageNodeAdd.
  row.set.nodes = nullptr;
  row.set.node_num = 0;
  vek::sadb::rows.sets.push_back(row);
  return Call("ArcDB_StorageSetAdd", sset->name, ARCCS_OKAY);
}

ArcCS vek::sadb::memory::StorageSetUpdate(ArcServer*, ArcStorageSet* sset) {
  Lock lock(admin_mutex);
  if (sset == nullptr) return Call("ArcDB_StorageSetUpdate", "", ARCCS_FAILED);
  vek::sadb::testing::StorageSetRow* row = vek::sadb::FindSet(sset->sid);
  if (row == nullptr) return Call("ArcDB_StorageSetUpdate", sset->name, ARCCS_NOT_EXIST);
  // The sid is the search key and stays as it is, as do the nodes. Name and description are copied
  // as whole arrays, terminator included.
  std::memcpy(row->set.name, sset->name, sizeof row->set.name);
  std::memcpy(row->set.desc, sset->desc, sizeof row->set.desc);
  row->set.type = sset->type;
  return Call("ArcDB_StorageSetUpdate", sset->name, ARCCS_OKAY);
}

ArcCS vek::sadb::memory::StorageSetDelete(ArcServer*, ArcSid sid) {
  Lock lock(admin_mutex);
  auto& sets = vek::sadb::rows.sets;
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    if (it->set.sid == sid) {
      sets.erase(it);
      return Call("ArcDB_StorageSetDelete", std::to_string(sid), ARCCS_OKAY);
    }
  }
  return Call("ArcDB_StorageSetDelete", std::to_string(sid), ARCCS_NOT_EXIST);
}

ArcCS vek::sadb::memory::StorageNodeAdd(ArcServer*, ArcSid sid, ArcStorageNode* snode) {
  Lock lock(admin_mutex);
  vek::sadb::testing::StorageSetRow* row = vek::sadb::FindSet(sid);
  if (snode == nullptr || row == nullptr) {
    return Call("ArcDB_StorageNodeAdd", std::to_string(sid), ARCCS_FAILED);
  }
  row->nodes.push_back(*snode);
  // The server pointer is the caller's and may not outlive the call, so the stored node drops it.
  row->nodes.back().srvr = nullptr;
  return Call("ArcDB_StorageNodeAdd", std::to_string(sid) + " " + std::to_string(snode->nid),
              ARCCS_OKAY);
}

ArcCS vek::sadb::memory::StorageNodeUpdate(ArcServer*, ArcSid sid, ArcStorageNode* snode) {
  Lock lock(admin_mutex);
  vek::sadb::testing::StorageSetRow* row = vek::sadb::FindSet(sid);
  // Built before the null check, so a failed call is recorded in the same two-part form, with 0
  // for a missing node.
  const std::string key =
      std::to_string(sid) + " " + std::to_string(snode != nullptr ? snode->nid : 0);
  if (snode == nullptr || row == nullptr) return Call("ArcDB_StorageNodeUpdate", key, ARCCS_FAILED);
  for (ArcStorageNode& n : row->nodes) {
    if (n.nid == snode->nid) {
      // Replaces the whole node, not single fields; its place in the set's order stays.
      n = *snode;
      n.srvr = nullptr;
      return Call("ArcDB_StorageNodeUpdate", key, ARCCS_OKAY);
    }
  }
  return Call("ArcDB_StorageNodeUpdate", key, ARCCS_FAILED);
}

ArcCS vek::sadb::memory::StorageNodeDelete(ArcServer*, ArcSid sid, ArcNid nid) {
  Lock lock(admin_mutex);
  const std::string key = std::to_string(sid) + " " + std::to_string(nid);
  vek::sadb::testing::StorageSetRow* row = vek::sadb::FindSet(sid);
  if (row == nullptr) return Call("ArcDB_StorageNodeDelete", key, ARCCS_NOT_EXIST);
  const size_t before = row->nodes.size();
  // A nid of 0 means the whole set: nodes 3 and 4 both go for 0, only node 3 for 3.
  std::erase_if(row->nodes, [nid](const ArcStorageNode& n) { return nid == 0 || n.nid == nid; });
  // Success means at least one node went, so clearing a set that is already empty answers "not
  // exist".
  return Call("ArcDB_StorageNodeDelete", key,
              row->nodes.size() < before ? ARCCS_OKAY : ARCCS_NOT_EXIST);
}
