// The system record (section SYSTEM of the system table) and the storage sets ("ss") with
// their nodes ("snode") of the local archive, with the storage set cursor kept process-wide
// (one local request at a time). A node's password is stored sealed (node_seal.h). While the
// tests' seam answers from memory, the entries hand over to its rows.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arcdb.h"
#include "frame.h"
#include "memory_storage.h"
#include "memory_users.h"
#include "node_seal.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Keeps the system settings, the storage sets and their nodes as keyed sections of table files. A
// set has its section in "ss" under its decimal sid and is listed under STORAGE_SETS; a node has
// its section in "snode" under "sid|nid" and is listed, with the count NODE_NUM, in the section of
// its set. A query fills set_cursor with ids and SetAtCursor then reads one set a call, nodes
// included, so StorageSetQuery has to come before StorageSetQueryNext. The ArcDB_ entries at the
// end choose on each call between the memory rows and these functions.
constexpr const char* kSystem = "SYSTEM";
// Used both as section and as key: the id list sits in section STORAGE_SETS under the key
// STORAGE_SETS. The sections of the sets themselves are decimal numbers, so the names cannot meet.
constexpr const char* kSets = "STORAGE_SETS";
constexpr const char* kNodes = "STORAGE_NODES";
constexpr const char* kAgList = "APPLICATION_GROUPS";

// Guards set_cursor and set_pos. It is held just for the cursor access and released before a table
// is read.
std::mutex set_mutex;
std::vector<std::string> set_cursor;
// Index of the next id to hand out. It goes back to 0 whenever the cursor is cleared, which is why
// filling the cursor later need not set it.
size_t set_pos = 0;

std::string Decimal(int64_t v) { return std::to_string(v); }
// The 32-bit values the tables write as "%ld" and "%i".
std::string Signed32(uint32_t v) { return Decimal(static_cast<int32_t>(v)); }

// Is the set used by an application group: ARCCS_OKAY when not, ARCCS_EXISTS when one
// names it, ARCCS_FAILED for a group without SID.
ArcCS SetCheck(ArcSid sid) {
  const std::string ag = t::File("ag");
  const std::optional<std::string> list = t::Get(ag, kAgList, kAgList);
  // Without a list there are no application groups, so nothing can hold the set.
  if (!list) return ARCCS_OKAY;
  for (const std::string& g : t::Split(*list)) {
    const std::optional<std::string> s = t::Get(ag, g, "SID", 64);
    // A group without SID might use the set, so the answer is a failure and the deletes that ask
    // here stop.
    if (!s) return ARCCS_FAILED;
    if (t::Number(*s) == sid) return ARCCS_EXISTS;
  }
  return ARCCS_OKAY;
}

// Clears *node and fills it from the section "sid|nid". NAME is the one key that must exist; the
// other texts fall back to empty and the numbers to 0. After a failure *node may be partly filled,
// a password included, and SetGetInfo wipes it.
ArcCS NodeGetInfo(ArcSid sid, ArcNid nid, ArcStorageNode* node) {
  const std::string f = t::File("snode");
  const std::string sec = t::Section(sid, nid);
  *node = ArcStorageNode{};
  node->nid = nid;
  const std::optional<std::string> name = t::Get(f, sec, "NAME", 60);
  if (!name) return ARCCS_FAILED;
  t::CopyText(node->name, sizeof node->name, *name);
  t::CopyText(node->desc, sizeof node->desc, t::GetOr(f, sec, "DESCRIPTION", "", 121));
  t::CopyText(node->logon, sizeof node->logon, t::GetOr(f, sec, "LOGON", "", 129));
  // A missing or empty PASSWORD skips this block and leaves node->passwd empty, which is how
  // NodeAddUpdate stores a node without a password.
  if (const std::optional<std::string> stored =
          t::Get(f, sec, "PASSWORD", vek::sadb::seal::kSealedMax)) {
    // The section name goes into Open just as it went into Seal, so both places must build it the
    // same way from sid and nid.
    std::optional<std::string> passwd = vek::sadb::seal::Open(*stored, sec);
    // A value that does not open is refused, never taken as some other password.
    if (!passwd || passwd->size() >= sizeof node->passwd) return ARCCS_FAILED;
    t::CopyText(node->passwd, sizeof node->passwd, *passwd);
    // Wipes the clear text from the string's own buffer before it is released; explicit_bzero is
    // not optimised away as a plain memset could be. The copy in node->passwd stays for the
    // caller.
    explicit_bzero(passwd->data(), passwd->size());
  }
  t::CopyText(node->hostname, sizeof node->hostname, t::GetOr(f, sec, "SERVER", "", 255));
  node->status = static_cast<ArcNodeStatus>(t::GetNumber(f, sec, "STATUS", 0));
  node->sec_nid = 0;
  t::CopyText(node->upd_userid, sizeof node->upd_userid, t::GetOr(f, sec, "UPD_UID", "", 129));
  node->upd_date = t::GetNumber(f, sec, "UPD_DATE", 0);
  return ARCCS_OKAY;
}

// Fills *sset and, when the set has nodes, hands over a calloc'ed array in sset->nodes that its
// receiver has to release with free. A nodes pointer still held in *sset on entry is overwritten,
// not freed. On failure nodes stays null, while name, description and the other plain fields may
// already be filled.
ArcCS SetGetInfo(ArcSid sid, ArcStorageSet* sset) {
  const std::string f = t::File("ss");
  const std::string sec = Decimal(sid);
  *sset = ArcStorageSet{};
  sset->sid = sid;
  // Kept rather than returned at once: a set without NAME still gets its other fields filled
  // before the failure is reported.
  ArcCS rc = ARCCS_OKAY;
  if (const std::optional<std::string> name = t::Get(f, sec, "NAME", 61)) {
    t::CopyText(sset->name, sizeof sset->name, *name);
  } else {
    rc = ARCCS_FAILED;
  }
  t::CopyText(sset->desc, sizeof sset->desc, t::GetOr(f, sec, "DESCRIPTION", "", 121));
  sset->type = static_cast<ArcStorageLoadType>(t::GetNumber(f, sec, "LOAD_TYPE", 0));
  const int64_t node_num = t::GetNumber(f, sec, "NODE_NUM", 0);
  sset->upd_date = t::GetNumber(f, sec, "UPD_DATE", 0);
  t::CopyText(sset->upd_userid, sizeof sset->upd_userid, t::GetOr(f, sec, "UPD_UID", "", 129));
  // Only counts from 1 to 65535 lead to the nodes. With 0, or with 65536, the set comes back
  // without nodes and with the result of the NAME read.
  if (node_num <= 0 || node_num > 0xffff) return rc;
  const std::optional<std::string> list = t::Get(f, sec, kNodes);
  // A positive count with no list contradicts itself and is a failure, unlike a count of 0.
  if (!list) return ARCCS_FAILED;
  // Zeroed memory matters twice: slots the list does not reach stay blank nodes, and the clean-up
  // below can wipe every slot whether it was read or not.
  auto* nodes = static_cast<ArcStorageNode*>(
      std::calloc(static_cast<size_t>(node_num), sizeof(ArcStorageNode)));
  if (nodes == nullptr) return ARCCS_MEMORY;
  if (rc == ARCCS_OKAY) {
    const std::vector<std::string> ids = t::Split(*list);
    // Bounded by both the list and the count. With NODE_NUM 2 and the list "1,2,5" nodes 1 and 2
    // are read; with NODE_NUM 3 and "1,2" the third slot stays zero.
    for (size_t i = 0; i < ids.size() && i < static_cast<size_t>(node_num); ++i) {
      rc = NodeGetInfo(sid, static_cast<ArcNid>(t::Number(ids[i])), &nodes[i]);
      if (rc != ARCCS_OKAY) break;
    }
  }
  if (rc != ARCCS_OKAY) {
    // Nodes read before the failing one already hold opened passwords, so all slots are wiped
    // before the memory goes back.
    for (int64_t i = 0; i < node_num; ++i) explicit_bzero(nodes[i].passwd, sizeof nodes[i].passwd);
    std::free(nodes);
    return rc;
  }
  // Set only after every read succeeded, so the caller gets either the complete array or none.
  sset->nodes = nodes;
  sset->node_num = static_cast<ArcIndex>(node_num);
  return ARCCS_OKAY;
}

// Takes the next id under the lock and reads the set after releasing it. The position moves on
// before the read, so a set that fails to read is not tried again: the following call goes to the
// next id.
ArcCS SetAtCursor(ArcStorageSet* sset) {
  std::string id;
  {
    std::lock_guard lock(set_mutex);
    // Answers both for an empty cursor and for one that has been read to its end.
    if (set_pos >= set_cursor.size()) return ARCCS_NOT_EXIST;
    id = set_cursor[set_pos++];
  }
  return SetGetInfo(static_cast<ArcSid>(t::Number(id)), sset);
}

// Shared by add and update: walks the listed sets for clashes, appends the sid to the list for an
// add, then writes the fields of the set. The nodes held in *sset are not written here; they go
// through NodeAddUpdate.
ArcCS SetAddUpdate(bool add, ArcStorageSet* sset) {
  if (sset == nullptr) return ARCCS_FAILED;
  const std::string f = t::File("ss");
  const std::string sec = Decimal(sset->sid);
  std::vector<std::string> list = t::Split(t::GetOr(f, kSets, kSets, ""));
  {
    // An add or update ends a running query: the next StorageSetQueryNext answers ARCCS_NOT_EXIST
    // until a new query fills the cursor.
    std::lock_guard lock(set_mutex);
    set_cursor.clear();
    set_pos = 0;
  }
  if (list.empty() && !add) return ARCCS_FAILED;
  size_t others = 0;
  for (const std::string& id : list) {
    // Compared as numbers. The set's own entry is an error for an add and is passed over for an
    // update, so that its own name does not count as a clash.
    if (t::Number(id) == sset->sid) {
      if (add) return ARCCS_EXISTS;
      continue;
    }
    const std::optional<std::string> name = t::Get(f, id, "NAME", 61);
    // A set of the same name makes an add fail; an update goes on without counting it.
    if (name && strcasecmp(name->c_str(), sset->name) == 0) {
      if (add) return ARCCS_EXISTS;
      continue;
    }
    ++others;
  }
  if (others >= t::kCursorMax) return ARCCS_FAILED;
  if (add) {
    list.push_back(sec);
    const std::string text = t::Join(list);
    // Checked before the write, since a list cut on reading would lose sets. Nothing has been
    // written when this refuses.
    if (!t::Fits(kSets, text)) return ARCCS_FAILED;
    // The list is written and verified ahead of the set's section, so a table that takes no writes
    // stops the add here.
    if (const ArcCS rc = t::Check(f, kSets, kSets, text); rc != ARCCS_OKAY) return rc;
  }
  t::Put(f, sec, "DESCRIPTION", sset->desc);
  // The result is held back until UPD_UID and UPD_DATE are written too; a failed NAME then returns
  // before LOAD_TYPE.
  const ArcCS rc = t::Check(f, sec, "NAME", sset->name);
  t::Put(f, sec, "UPD_UID", sset->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(sset->upd_date));
  if (rc != ARCCS_OKAY) return rc;
  return t::Check(f, sec, "LOAD_TYPE", Decimal(sset->type));
}

// Seals the password, writes the node's section and, for an add, enters the nid in the list of its
// set. An update ends after the section, because list and count do not change.
ArcCS NodeAddUpdate(bool add, ArcSid sid, ArcStorageNode* node) {
  if (node == nullptr) return ARCCS_FAILED;
  const std::string f = t::File("snode");
  const std::string sec = t::Section(sid, node->nid);
  // A stored NAME marks an existing node, the same key NodeGetInfo insists on.
  if (add && t::Get(f, sec, "NAME", 60)) return ARCCS_FAILED;
  // The password is sealed before anything is written: without a key nothing is.
  std::string stored;
  if (node->passwd[0] != '\0') {
    std::optional<std::string> sealed = vek::sadb::seal::Seal(node->passwd, sec);
    if (!sealed) return ARCCS_FAILED;
    stored = std::move(*sealed);
  }
  // NAME goes first and through the verified write, so a failure ends the call before the
  // unchecked writes below.
  if (const ArcCS rc = t::Check(f, sec, "NAME", node->name); rc != ARCCS_OKAY) return rc;
  t::Put(f, sec, "DESCRIPTION", node->desc);
  t::Put(f, sec, "LOGON", std::string("\"") + node->logon + "\"");
  // An empty password writes an empty value, which on an update also replaces a sealed one stored
  // earlier.
  t::Put(f, sec, "PASSWORD", stored);
  t::Put(f, sec, "SERVER", node->hostname);
  t::Put(f, sec, "STATUS", Signed32(node->status));
  t::Put(f, sec, "SEC_NID", Decimal(node->sec_nid));
  t::Put(f, sec, "UPD_UID", node->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(node->upd_date));
  if (!add) return ARCCS_OKAY;
  const std::string sf = t::File("ss");
  const std::string ssec = Decimal(sid);
  std::vector<std::string> nodes = t::Split(t::GetOr(sf, ssec, kNodes, ""));
  nodes.push_back(Decimal(node->nid));
  const std::string text = t::Join(nodes);
  if (!t::Fits(kNodes, text)) return ARCCS_FAILED;
  if (const ArcCS rc = t::Check(sf, ssec, kNodes, text); rc != ARCCS_OKAY) return rc;
  // List and count have to move together, as SetGetInfo sizes its array by NODE_NUM and fills it
  // from the list. Adding nid 5 to "1,2" with NODE_NUM 2 gives "1,2,5" and 3; a missing count
  // starts from 0.
  return t::Check(sf, ssec, "NODE_NUM", Decimal(t::GetNumber(sf, ssec, "NODE_NUM", 0) + 1));
}

// Takes the nid out of the set's list and lowers NODE_NUM. Removing 2 from "1,2,5" with NODE_NUM 3
// leaves "1,5" and 2. A set without a list, or one that does not name the nid, is a failure.
ArcCS SetRemoveNode(ArcSid sid, ArcNid nid) {
  const std::string f = t::File("ss");
  const std::string sec = Decimal(sid);
  const std::optional<std::string> list = t::Get(f, sec, kNodes);
  if (!list) return ARCCS_FAILED;
  std::vector<std::string> nodes = t::Split(*list);
  const size_t before = nodes.size();
  std::erase_if(nodes,
                [nid](const std::string& s) { return static_cast<ArcNid>(t::Number(s)) == nid; });
  // An unchanged length means no entry matched, so neither list nor count is touched.
  if (nodes.size() == before) return ARCCS_FAILED;
  // Removing the last node writes an empty text, which Get reports like a missing key.
  if (const ArcCS rc = t::Check(f, sec, kNodes, t::Join(nodes)); rc != ARCCS_OKAY) return rc;
  const std::optional<std::string> num = t::Get(f, sec, "NODE_NUM", 64);
  if (!num) return ARCCS_FAILED;
  return t::Check(f, sec, "NODE_NUM", Decimal(t::Number(*num) - 1));
}

// The node's section goes first: if that fails, the set's list and count still name the node.
ArcCS NodeDeleteOne(ArcSid sid, ArcNid nid) {
  if (const ArcCS rc = t::DeleteSection(t::File("snode"), t::Section(sid, nid)); rc != ARCCS_OKAY) {
    return rc;
  }
  return SetRemoveNode(sid, nid);
}

}  // namespace

// Clears *system and reads six required numbers, then the update stamp, which may be missing. One
// missing number makes the result ARCCS_FAILED, but the rest are still read.
ArcCS SystemGetInfo(ArcSystem* system) {
  if (system == nullptr) return ARCCS_FAILED;
  const std::string f = t::File("system");
  *system = ArcSystem{};
  ArcCS rc = ARCCS_OKAY;
  // Notes a missing key in rc through the capture and gives 0 for it, so each field can be
  // assigned without a check of its own. A later key that is found does not reset rc.
  auto required = [&](const char* key) -> int64_t {
    const std::optional<std::string> v = t::Get(f, kSystem, key, 64);
    if (!v) {
      rc = ARCCS_FAILED;
      return 0;
    }
    return t::Number(*v);
  };
  system->passwd_exp = static_cast<int32_t>(required("PASSWD_EXP"));
  system->passwd_min_len = static_cast<uint16_t>(required("PASSWD_MIN_LEN"));
  system->time_out = required("TIME_OUT");
  system->syslog_mask = static_cast<ArcMsgLogMask>(required("SYSLOG_MASK"));
  system->exitlog_mask = static_cast<ArcMsgLogMask>(required("EXITLOG_MASK"));
  system->sys_mask = static_cast<ArcSystemMask>(required("SYS_MASK"));
  t::CopyText(system->upd_userid, sizeof system->upd_userid,
              t::GetOr(f, kSystem, "UPD_UID", "", 129));
  system->upd_date = t::GetNumber(f, kSystem, "UPD_DATE", 0);
  return rc;
}

// The writes are unchecked; success is judged by reading the record back and comparing the six
// numbers. The update stamp is written but not compared.
ArcCS SystemUpdate(ArcSystem* system) {
  if (system == nullptr) return ARCCS_FAILED;
  const std::string f = t::File("system");
  t::Put(f, kSystem, "PASSWD_EXP", Decimal(system->passwd_exp));
  t::Put(f, kSystem, "PASSWD_MIN_LEN", Decimal(system->passwd_min_len));
  t::Put(f, kSystem, "TIME_OUT", Decimal(system->time_out));
  // Masks go out as signed numbers: 0x80000000 is written as -2147483648, and the cast in
  // SystemGetInfo brings the same 32 bits back.
  t::Put(f, kSystem, "SYSLOG_MASK", Signed32(system->syslog_mask));
  t::Put(f, kSystem, "EXITLOG_MASK", Signed32(system->exitlog_mask));
  t::Put(f, kSystem, "SYS_MASK", Signed32(system->sys_mask));
  t::Put(f, kSystem, "UPD_UID", system->upd_userid);
  t::Put(f, kSystem, "UPD_DATE", Decimal(system->upd_date));
  ArcSystem back{};
  // A required key that is missing after the writes ends here with ARCCS_FAILED; the comparison
  // below runs only on a complete record.
  if (const ArcCS rc = SystemGetInfo(&back); rc != ARCCS_OKAY) return rc;
  const bool same = back.passwd_exp == system->passwd_exp &&
                    back.passwd_min_len == system->passwd_min_len &&
                    back.time_out == system->time_out && back.syslog_mask == system->syslog_mask &&
                    back.exitlog_mask == system->exitlog_mask && back.sys_mask == system->sys_mask;
  // Values that read back but differ from those given mean the table kept its old contents,
  // reported as ARCCS_READ_ONLY.
  return same ? ARCCS_OKAY : ARCCS_READ_ONLY;
}

// Collects the ids in a local list, installs it as the cursor and returns the first set. Only ids
// are kept, so each set is read from the table at the moment it is handed out.
ArcCS StorageSetQuery(ArcStorageSet* sset) {
  if (sset == nullptr) return ARCCS_FAILED;
  std::vector<std::string> cursor;
  {
    // Emptied before anything can fail, so that after a failed query the next call finds no rows
    // of an earlier one.
    std::lock_guard lock(set_mutex);
    set_cursor.clear();
    set_pos = 0;
  }
  const std::optional<std::string> list = t::Get(t::File("ss"), kSets, kSets);
  if (!list) return ARCCS_NOT_EXIST;
  for (const std::string& id : t::Split(*list)) {
    cursor.push_back(id);
    // The 2048th id makes the query fail with the cursor still empty; 2047 ids are the most it
    // lists.
    if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
  }
  {
    std::lock_guard lock(set_mutex);
    set_cursor = std::move(cursor);
  }
  return SetAtCursor(sset);
}

ArcCS StorageSetQueryNext(ArcStorageSet* sset) {
  if (sset == nullptr) return ARCCS_FAILED;
  return SetAtCursor(sset);
}

// Reads one set by way of a cursor with a single entry. This replaces any running query, and a
// StorageSetQueryNext after it answers ARCCS_NOT_EXIST.
ArcCS StorageSetGetInfo(ArcSid sid, ArcStorageSet* sset) {
  if (sset == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(set_mutex);
    set_cursor.clear();
    set_pos = 0;
  }
  // Asks only whether a set list exists. A sid without a section passes here and fails in
  // SetGetInfo for want of a NAME.
  if (!t::Get(t::File("ss"), kSets, kSets)) return ARCCS_NOT_EXIST;
  {
    std::lock_guard lock(set_mutex);
    set_cursor = {Decimal(sid)};
  }
  return SetAtCursor(sset);
}

ArcCS StorageSetAdd(ArcStorageSet* sset) { return SetAddUpdate(true, sset); }
ArcCS StorageSetUpdate(ArcStorageSet* sset) { return SetAddUpdate(false, sset); }

// Refuses while an application group names the set, then removes the list entry and after it the
// section. Node sections in "snode" are left alone; StorageNodeDelete with nid 0 removes them, and
// since it finds them through the set's section it has to run before this.
ArcCS StorageSetDelete(ArcSid sid) {
  if (const ArcCS rc = SetCheck(sid); rc != ARCCS_OKAY) return rc;
  const std::string f = t::File("ss");
  const std::optional<std::string> list = t::Get(f, kSets, kSets);
  if (!list) return ARCCS_FAILED;
  std::vector<std::string> sets = t::Split(*list);
  if (!t::RemoveNumber(sets, sid)) return ARCCS_NOT_EXIST;
  if (const ArcCS rc = t::Check(f, kSets, kSets, t::Join(sets)); rc != ARCCS_OKAY) return rc;
  return t::DeleteSection(f, Decimal(sid));
}

ArcCS StorageNodeAdd(ArcSid sid, ArcStorageNode* node) { return NodeAddUpdate(true, sid, node); }
ArcCS StorageNodeUpdate(ArcSid sid, ArcStorageNode* node) {
  return NodeAddUpdate(false, sid, node);
}

// A nid of 0 stands for all nodes of the set, and only that form asks SetCheck first. A set
// without nodes counts as done.
ArcCS StorageNodeDelete(ArcSid sid, ArcNid nid) {
  if (nid != 0) return NodeDeleteOne(sid, nid);
  if (const ArcCS rc = SetCheck(sid); rc != ARCCS_OKAY) return rc;
  const std::optional<std::string> list = t::Get(t::File("ss"), Decimal(sid), kNodes);
  if (!list) return ARCCS_OKAY;
  // Runs over a list split beforehand, while NodeDeleteOne rewrites the stored one: "1,2,5"
  // becomes "2,5", then "5", then empty. A failure stops the loop with the remaining nodes still
  // listed.
  for (const std::string& n : t::Split(*list)) {
    if (const ArcCS rc = NodeDeleteOne(sid, static_cast<ArcNid>(t::Number(n))); rc != ARCCS_OKAY) {
      return rc;
    }
  }
  return ARCCS_OKAY;
}

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;
using vek::sadb::AnsweringFromMemory;

// The seam is asked anew on every call, here and in the entries below. The local functions take no
// server; only the memory rows receive it.
ArcCS ArcDB_SystemGetInfo(ArcServer* server, ArcSystem* system) {
  if (AnsweringFromMemory()) return memory::SystemGetInfo(server, system);
  return local::SystemGetInfo(system);
}
ArcCS ArcDB_SystemUpdate(ArcServer* server, ArcSystem* system) {
  if (AnsweringFromMemory()) return memory::SystemUpdate(server, system);
  return local::SystemUpdate(system);
}
ArcCS ArcDB_StorageSetQuery(ArcServer* server, ArcStorageSet* sset) {
  if (AnsweringFromMemory()) return memory::StorageSetQuery(server, sset);
  return local::StorageSetQuery(sset);
}
ArcCS ArcDB_StorageSetQueryNext(ArcServer* server, ArcStorageSet* sset) {
  if (AnsweringFromMemory()) return memory::StorageSetQueryNext(server, sset);
  return local::StorageSetQueryNext(sset);
}
ArcCS ArcDB_StorageSetGetInfo(ArcServer* server, ArcSid sid, ArcStorageSet* sset) {
  if (AnsweringFromMemory()) return memory::StorageSetGetInfo(server, sid, sset);
  return local::StorageSetGetInfo(sid, sset);
}
ArcCS ArcDB_StorageSetAdd(ArcServer* server, ArcStorageSet* sset) {
  if (AnsweringFromMemory()) return memory::StorageSetAdd(server, sset);
  return local::StorageSetAdd(sset);
}
ArcCS ArcDB_StorageSetUpdate(ArcServer* server, ArcStorageSet* sset) {
  if (AnsweringFromMemory()) return memory::StorageSetUpdate(server, sset);
  return local::StorageSetUpdate(sset);
}
ArcCS ArcDB_StorageSetDelete(ArcServer* server, ArcSid sid) {
  if (AnsweringFromMemory()) return memory::StorageSetDelete(server, sid);
  return local::StorageSetDelete(sid);
}
ArcCS ArcDB_StorageNodeAdd(ArcServer* server, ArcSid sid, ArcStorageNode* snode) {
  if (AnsweringFromMemory()) return memory::StorageNodeAdd(server, sid, snode);
  return local::StorageNodeAdd(sid, snode);
}
ArcCS ArcDB_StorageNodeUpdate(ArcServer* server, ArcSid sid, ArcStorageNode* snode) {
  if (AnsweringFromMemory()) return memory::StorageNodeUpdate(server, sid, snode);
  return local::StorageNodeUpdate(sid, snode);
}
ArcCS ArcDB_StorageNodeDelete(ArcServer* server, ArcSid sid, ArcNid nid) {
  if (AnsweringFromMemory()) return memory::StorageNodeDelete(server, sid, nid);
  return local::StorageNodeDelete(sid, nid);
}
