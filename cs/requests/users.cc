// User requests: add, update (with password changes), delete and list users; the
// permission entries of users and groups over users; the free user and group ids.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_internal.h"
#include "arccs.h"
#include "arccsrd.h"
#include "arccsx.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcxport_client.h"
#include "logon_internal.h"
#include "server_flags.h"

namespace vek::requests {
namespace {

// Works each request in one of two ways: against the database when the server record is local,
// otherwise packed into ArcXPortClientArgs and sent through ArcXPORT_ClientRequest. The entry
// points that reach a server check their pointers first, then bracket the work with ArcCS_Startup
// and ArcCS_Shutdown, which also receives the result. Local database work runs between ArcDB_Init
// and ArcDB_Term; Term is given the outcome of the steps and returns the final code. Rights come
// from the session's administrator bits, from being the session user, or from a permission entry.
// Success messages are written only after Term has returned okay.
constexpr size_t kPasswdMax = 8;  // without the SECURITY exit or SRVR_FLAGS_IGNORE_PASSWD_MAX

// Either flag lifts the limit, and they sit in different words: the exit in flags1, the ignore
// switch in flags2.
bool PasswdMaxApplies(const ArcServer* srvr) {
  return (srvr->con_info.flags1 & SRVR_FLAGS_SECURITY_EXIT) == 0 &&
         (srvr->con_info.flags2 & SRVR_FLAGS_IGNORE_PASSWD_MAX) == 0;
}

// Without a system record the mask is 0, so both case bits read as clear and user ids and
// passwords are folded to upper case.
ArcSystemMask SysMask(const ArcServer* srvr) {
  return srvr->system != nullptr ? srvr->system->sys_mask : 0;
}

// Without a system record the minimum is 0, which a password of any length meets.
uint16_t MinLen(const ArcServer* srvr) {
  return srvr->system != nullptr ? srvr->system->passwd_min_len : 0;
}

// Bit 0x1 keeps user ids as typed; without it they are folded in place. The id must arrive
// terminated, and at most 128 characters are written back, so the last byte of the array is left
// alone.
void FoldUserId(const ArcServer* srvr, char (&userid)[129]) {
  if ((SysMask(srvr) & 0x1) != 0) return;
  std::string s = userid;
  Upper(s);
  std::strncpy(userid, s.c_str(), sizeof userid - 1);
}

// Bit 0x2 is the password's counterpart of the user id bit. The fold works on the Secret copy, not
// on the user record.
void FoldPasswd(const ArcServer* srvr, Secret& p) {
  if ((SysMask(srvr) & 0x2) == 0) Upper(p.s);
}

// The detail code is optional: a caller that passes null learns of a refusal from the return code
// alone.
void SetRC(ArcPasswdRC* passwd_rc, ArcPasswdRC v) {
  if (passwd_rc != nullptr) *passwd_rc = v;
}

bool SecurityExit(const ArcServer* srvr) {
  return (srvr->con_info.flags1 & SRVR_FLAGS_SECURITY_EXIT) != 0;
}

// Tells the SECURITY exit of a user change. Its "okay, the archive validates" answer is an
// okay here: the archive has applied its own password rules already.
ArcCS TellSecurityExit(ArcServer* srvr, const char* cur_userid, const char* cur_passwd,
                       const char* new_userid, const char* new_passwd,
                       ArcCSXitSecurityAction action) {
  const ArcCS rc = ArcCSX_Security(srvr, srvr->msg_info.userid, cur_userid, cur_passwd, new_userid,
                                   new_passwd, action);
  return rc == ARCCS_NOT_AVAILABLE ? ARCCS_OKAY : rc;
}

// The administrator bits the session user could not grant keep the `stored` values.
ArcUsrAdmin KeepUngrantable(ArcUsrAdmin session, ArcUsrAdmin wanted, ArcUsrAdmin stored) {
  // A session without 0x4 can change nothing on a stored user that has it: the stored bits come
  // back whole. On other users 0x4 is only taken out of the request. With session 0x8, stored 0x4
  // and wanted 0x10 the result is 0x4.
  if ((session & 0x4) == 0) {
    if ((stored & 0x4) != 0) return stored;
    wanted &= static_cast<ArcUsrAdmin>(~0x4);
  }
  // One bit out of `needs` is enough. With none of them the bit is copied from `stored`, so it is
  // neither granted nor revoked.
  auto keep = [&](ArcUsrAdmin bit, ArcUsrAdmin needs) {
    if ((session & needs) == 0) {
      wanted = static_cast<ArcUsrAdmin>((wanted & ~bit) | (stored & bit));
    }
  };
  // Session 0x10, wanted 0x30, stored 0x8: 0x10 stays as wanted, 0x20 is dropped because it is not
  // stored, and 0x8 is put back, which gives 0x18.
  keep(0x10, 0x14);
  keep(0x20, 0x24);
  keep(0x8, 0xC);
  return wanted;
}

// The first id not in use counting from `first`.
ArcId FirstGap(std::vector<ArcId> ids, ArcId first) {
  // Sorting lets a single pass find the gap; the vector came by value, so the caller's order does
  // not matter here.
  std::sort(ids.begin(), ids.end());
  ArcId want = first;
  for (ArcId id : ids) {
    // Passes over ids below `first` and repeats of one already counted. From 1 with ids 0, 1, 2,
    // 2, 4 the candidate moves to 3, the second 2 is skipped and 4 ends the search. An empty list
    // gives `first` itself.
    if (id < want) continue;
    if (id > want) break;
    ++want;
  }
  return want;
}

// Scans all users or all groups and picks the lowest free id. Nothing is reserved: the id is
// merely unused at the time of the scan.
ArcCS LocalGetId(ArcServer* srvr, bool user, ArcId* id) {
  std::vector<ArcId> ids;
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (user) {
    ArcUser u{};
    for (rc = ArcDB_UserQuery(srvr, nullptr, nullptr, 0, &u); rc == ARCCS_OKAY;
         rc = ArcDB_UserQueryNext(srvr, &u)) {
      ids.push_back(u.uid);
    }
    // The one record was reused for each row, so the password field of the last row may still be
    // in it.
    explicit_bzero(u.passwd, sizeof u.passwd);
  } else {
    ArcGroup g{};
    for (rc = ArcDB_GroupQuery(srvr, nullptr, nullptr, 0, &g); rc == ARCCS_OKAY;
         rc = ArcDB_GroupQueryNext(srvr, &g)) {
      ids.push_back(g.gid);
    }
  }
  // Running out of rows is how the scan ends, also when there were none. After another failure *id
  // is left untouched.
  if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  // Users count from 1 and groups from 80001, so with no groups at all the answer is 80001.
  if (rc == ARCCS_OKAY) *id = FirstGap(std::move(ids), user ? 1 : 80001);
  return ArcDB_Term(srvr, rc);
}

// `user` picks the kind of id, true for users and false for groups, and travels as 1 or 0 in the
// remote request.
ArcCS GetId(ArcServer* srvr, bool user, ArcId* id) {
  if (srvr == nullptr || id == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = LocalGetId(srvr, user, id);
  } else {
    ArcXPortClientArgs args;
    args.parms.UserGroupGetId.get_user_id = user ? 1 : 0;
    args.id = id;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_GROUP_GET_ID, args);
  }
  return ArcCS_Shutdown(srvr, rc);
}

// Needs one of the session bits 0x4, 0x8 or 0x40. The caller's record is changed in place: the id
// may be folded, administrator bits are removed and the update stamp is set.
ArcCS LocalUserAdd(ArcServer* srvr, ArcUser* user, ArcPasswdRC* passwd_rc) {
  const ArcUsrAdmin session = SessionAdmin(srvr);
  if ((session & 0x4C) == 0) return ARCCS_PERMISSIONS;
  // With `keep` the id is not folded, the length rules are skipped and the password field is
  // stored exactly as given, without hashing.
  const bool keep = KeepPasswd(srvr);
  // Copied out first, because the field is later overwritten with the hash while the SECURITY exit
  // still needs the plain text.
  Secret plain(user->passwd);
  if (!keep) {
    FoldUserId(srvr, user->userid);
    FoldPasswd(srvr, plain);
    // The two limits report differently: too short gives ARCCS_PERMISSIONS with a detail code, too
    // long gives ARCCS_FAILED with a server message. Where the maximum applies, 8 characters pass
    // and 9 do not.
    if (plain.s.size() < MinLen(srvr)) {
      SetRC(passwd_rc, ARC_PASSWD_MIN_LEN);
      return ARCCS_PERMISSIONS;
    }
    if (PasswdMaxApplies(srvr) && plain.s.size() > kPasswdMax) {
      SetServerMessage(srvr, kPasswdTooLong);
      return ARCCS_FAILED;
    }
  }
  // A new user must change the password at the first logon.
  user->last_pw_chng = 0;
  // Bits the session cannot grant are dropped silently; a new user has no stored bits to fall back
  // on. A session holding just 0x40 may add users, but a request for 0x3C ends as 0.
  ArcUsrAdmin a = user->admin;
  if ((session & 0x4) == 0) a &= static_cast<ArcUsrAdmin>(~0x4);
  if ((session & 0x14) == 0) a &= static_cast<ArcUsrAdmin>(~0x10);
  if ((session & 0x24) == 0) a &= static_cast<ArcUsrAdmin>(~0x20);
  if ((session & 0xC) == 0) a &= static_cast<ArcUsrAdmin>(~0xC);
  user->admin = a;
  Stamp(srvr, user->upd_userid, &user->upd_date);
  ArcCS rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    ArcCS work = ARCCS_OKAY;
    if (!keep) {
      // Hashed in code page 819 as the logon checks it, whatever the server's page.
      char hash[sizeof user->passwd] = {};
      work = ArcCSP_crypt(srvr, plain.s.c_str(), hash);
      // Copied only once hashing has succeeded, so a failure does not put a partial hash into the
      // record.
      if (work == ARCCS_OKAY) std::memcpy(user->passwd, hash, sizeof user->passwd);
      explicit_bzero(hash, sizeof hash);
    }
    if (work == ARCCS_OKAY) work = ArcDB_UserAdd(srvr, user);
    if (work == ARCCS_OKAY) {
      // Gives the session user an entry over the new user with both low bits. Later updates and
      // deletes test 0x2 and listing accepts either bit, so someone without wider rights can still
      // manage a user they added.
      ArcUsrGrpId e{user->uid, srvr->sec_id->uid, 3};
      work = ArcDB_UserGroupIdAdd(srvr, &e);
    }
    // Inside the unit of work: a user the exit refuses is not added.
    if (work == ARCCS_OKAY && SecurityExit(srvr)) {
      work = TellSecurityExit(srvr, user->userid, plain.s.c_str(), nullptr, nullptr,
                              ARCCSXIT_SECURITY_USER_ADD);
      if (work != ARCCS_OKAY) SetRC(passwd_rc, ARC_PASSWD_USEREXIT);
    }
    rc = ArcDB_Term(srvr, work);
  }
  // Success and failure of the database work both pass here, so the hash does not travel back to
  // the caller.
  if (!keep) explicit_bzero(user->passwd, sizeof user->passwd);
  if (rc == ARCCS_OKAY) {
    ArcCS_Msg(srvr, 17, 'S', user->userid, 'I', user->uid, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  return rc;
}

// The update of one server.
ArcCS UpdateOne(ArcServer* srvr, ArcUser* user, const char* passwd, ArcPasswdRC* passwd_rc) {
  // `passwd` is the new password, or null to leave it unchanged, while user->passwd carries the
  // old one. The local path checks lengths, reads the stored row, verifies the old password where
  // needed, and merges stored values into the record before writing it.
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.UserUpdate.user = user;
    std::strncpy(args.parms.UserUpdate.passwd, passwd != nullptr ? passwd : "",
                 sizeof args.parms.UserUpdate.passwd - 1);
    // Tells a null password from an empty one, since both leave the same empty string in the
    // buffer above.
    args.parms.UserUpdate.new_pass = passwd != nullptr ? 1 : 0;
    args.passwd_rc = passwd_rc;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_UPDATE, args);
    // The request held its own copy of the new password; the record behind the user pointer is not
    // touched by this.
    explicit_bzero(&args.parms, sizeof args.parms);
    return ArcCS_Shutdown(srvr, rc);
  }

  const bool keep = KeepPasswd(srvr);
  const bool has_new = passwd != nullptr;
  Secret old_pw(user->passwd);
  Secret new_pw(passwd);
  // The record's field will later take a hash or the stored value, so the old plain text is moved
  // out at once and does not remain after an early refusal.
  explicit_bzero(user->passwd, sizeof user->passwd);
  if (!keep) {
    FoldUserId(srvr, user->userid);
    FoldPasswd(srvr, old_pw);
    FoldPasswd(srvr, new_pw);
    // Only a new password has to meet the minimum; the maximum covers the old one as well.
    if (has_new && new_pw.s.size() < MinLen(srvr)) {
      SetRC(passwd_rc, ARC_PASSWD_MIN_LEN);
      rc = ARCCS_PERMISSIONS;
    } else if (PasswdMaxApplies(srvr) &&
               (old_pw.s.size() > kPasswdMax || new_pw.s.size() > kPasswdMax)) {
      SetServerMessage(srvr, kPasswdTooLong);
      rc = ARCCS_FAILED;
    }
  }
  const ArcUsrAdmin session = SessionAdmin(srvr);
  const bool self = IsSessionUser(srvr, user->uid);
  ArcUser stored{};
  bool refused = false;
  if (rc == ARCCS_OKAY && srvr->sec_id == nullptr) rc = ARCCS_PERMISSIONS;
  if (rc == ARCCS_OKAY) rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    ArcCS work = ARCCS_OKAY;
    // The session user may update their own record. Anybody else's needs 0x4 or 0x8, or a
    // permission entry with 0x2 over that user.
    if (!self && (session & 0xC) == 0 && (GetUserGroupId(srvr, user->uid) & 0x2) == 0) {
      work = ARCCS_PERMISSIONS;
    }
    if (work == ARCCS_OKAY) {
      // The row is found by uid alone, so a different userid in the record is a rename and not
      // another user.
      work = ArcDB_UserQuery(srvr, std::to_string(user->uid).c_str(), nullptr, 0, &stored);
    }
    char hash[sizeof user->passwd] = {};
    if (work == ARCCS_OKAY && has_new) {
      // The old password is asked for when users change their own, or when a session without 0x4
      // sets that of a user who has it. A session with 0x8 resetting a user with no administrator
      // bits needs none. With the SECURITY exit active the comparison is skipped and the exit is
      // handed the old password further down.
      const bool verify =
          !SecurityExit(srvr) && (self || ((session & 0x4) == 0 && (stored.admin & 0x4) != 0));
      if (verify) {
        ArcCS check = ARCCS_OKAY;
        // An empty stored password is decided here and not by CheckHash: only an empty old
        // password matches it.
        if (stored.passwd[0] == '\0') {
          check = old_pw.s.empty() ? ARCCS_OKAY : ARCCS_PERMISSIONS;
        } else if (keep) {
          check = old_pw.s == stored.passwd ? ARCCS_OKAY : ARCCS_PERMISSIONS;
        } else {
          // Through code page 819, as at logon.
          check = CheckHash(srvr, old_pw.s.c_str(), stored.passwd);
        }
        if (check != ARCCS_OKAY) {
          work = check;
          // Only a mismatch counts as a refusal and gets message 21; other failures of the check
          // are returned without it.
          refused = check == ARCCS_PERMISSIONS;
        }
      }
      if (work == ARCCS_OKAY) {
        if (keep) {
          // The buffer starts zeroed and one byte is held back, so a longer password is cut but
          // still terminated.
          std::strncpy(hash, new_pw.s.c_str(), sizeof hash - 1);
        } else {
          work = ArcCSP_crypt(srvr, new_pw.s.c_str(), hash);
        }
      }
    }
    if (work == ARCCS_OKAY) {
      user->admin = KeepUngrantable(session, user->admin, stored.admin);
      // Users without 0x4 or 0x8 cannot change their own id, administrator bits or time-out. The
      // request is not refused: the stored values simply replace what was sent.
      if (self && (session & 0xC) == 0) {
        std::memcpy(user->userid, stored.userid, sizeof user->userid);
        user->admin = stored.admin;
        user->time_out = stored.time_out;
      }
      if (has_new) {
        std::memcpy(user->passwd, hash, sizeof hash);
        // Set by somebody else, the password must be changed at the next logon.
        user->last_pw_chng = self ? ArcDate_GetCurrent('Z') : 0;
      } else {
        // The field was wiped at the start and the record is written with it, so the stored
        // password and its date must be put back or the update would carry an empty password.
        std::memcpy(user->passwd, stored.passwd, sizeof user->passwd);
        user->last_pw_chng = stored.last_pw_chng;
      }
      Stamp(srvr, user->upd_userid, &user->upd_date);
      work = ArcDB_UserUpdate(srvr, user);
    }
    // The exit hears of new passwords and renames only. It runs after the write but before Term,
    // so its refusal becomes the outcome Term is given.
    if (work == ARCCS_OKAY && SecurityExit(srvr) &&
        (has_new || std::strcmp(stored.userid, user->userid) != 0)) {
      work = TellSecurityExit(srvr, stored.userid, old_pw.s.c_str(), user->userid,
                              has_new ? new_pw.s.c_str() : nullptr, ARCCSXIT_SECURITY_USER_UPDATE);
      if (work != ARCCS_OKAY) SetRC(passwd_rc, ARC_PASSWD_USEREXIT);
    }
    explicit_bzero(hash, sizeof hash);
    explicit_bzero(stored.passwd, sizeof stored.passwd);
    rc = ArcDB_Term(srvr, work);
  }
  if (!keep) explicit_bzero(user->passwd, sizeof user->passwd);
  // Message 20 records a password change, 19 another update, and 21 an old password that did not
  // match.
  if (rc == ARCCS_OKAY) {
    ArcCS_Msg(srvr, has_new ? 20 : 19, 'S', user->userid, 'I', user->uid, 'S', "vekcs", 'I',
              __LINE__, 'V');
  } else if (refused) {
    ArcCS_Msg(srvr, 21, 'S', user->userid, 'I', user->uid, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  return ArcCS_Shutdown(srvr, rc);
}

// Clears away what refers to the user before the user row itself, then asks the exit; each step
// runs only if the previous ones succeeded.
ArcCS LocalUserDelete(ArcServer* srvr, ArcUser* user) {
  FoldUserId(srvr, user->userid);
  const ArcUsrAdmin session = SessionAdmin(srvr);
  // Tested before ArcDB_Init, so this return owes no ArcDB_Term.
  if (srvr->sec_id == nullptr) return ARCCS_PERMISSIONS;
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  // The rights and the delete go by the stored user: on the serving side the record comes
  // from the client, which may claim any administrator bits or user id for the uid.
  ArcUser stored{};
  ArcCS work = ArcDB_UserQuery(srvr, std::to_string(user->uid).c_str(), nullptr, 0, &stored);
  explicit_bzero(stored.passwd, sizeof stored.passwd);
  if (work == ARCCS_OKAY) {
    // Decides whether the session may delete without a permission entry: 0x4 covers every other
    // user, 0x8 only those holding neither 0x4 nor 0x10. Deleting oneself is never free, so with
    // session 0x8 both the own record and a user with 0x10 need an entry with 0x2.
    const bool other = !IsSessionUser(srvr, stored.uid);
    const bool free_pass =
        other && ((session & 0x4) != 0 || ((session & 0x8) != 0 && (stored.admin & 0x14) == 0));
    if (!free_pass && (GetUserGroupId(srvr, stored.uid) & 0x2) == 0) work = ARCCS_PERMISSIONS;
  }
  if (work == ARCCS_OKAY) work = IdDelete(srvr, stored.uid);
  if (work == ARCCS_OKAY) work = EntriesDelete(srvr, stored.uid, true);
  if (work == ARCCS_OKAY) work = ArcDB_UserDelete(srvr, &stored);
  if (work == ARCCS_OKAY && SecurityExit(srvr)) {
    work = TellSecurityExit(srvr, stored.userid, nullptr, nullptr, nullptr,
                            ARCCSXIT_SECURITY_USER_DELETE);
  }
  if (work == ARCCS_OKAY) work = ArcCS_RDRefConst_UserDeleteOrGroupDelete(srvr, stored.uid);
  rc = ArcDB_Term(srvr, work);
  if (rc == ARCCS_OKAY) {
    ArcCS_Msg(srvr, 18, 'S', stored.userid, 'I', stored.uid, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  return rc;
}

// Passes each visible user to `func` in a heap record of its own. A null `usr_in` reaches the
// query as null, so it stays distinct from an empty name.
ArcCS LocalUserQuery(ArcServer* srvr, const char* usr_in, const char* grp, ArcAgid agid, ArcFid fid,
                     ArcUserQueryFunc func) {
  std::string usr = usr_in != nullptr ? usr_in : "";
  if ((SysMask(srvr) & 0x1) == 0) Upper(usr);
  const bool keep = KeepPasswd(srvr);
  const bool admin = HasAdmin(srvr, 0xC);
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  auto* rec = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
  ArcCS work = rec == nullptr
                   ? ARCCS_MEMORY
                   : ArcDB_UserQuery(srvr, usr_in != nullptr ? usr.c_str() : nullptr, grp, 0, rec);
  while (work == ARCCS_OKAY) {
    // Cleared before the callback can see the record, unless passwords are kept.
    if (!keep) explicit_bzero(rec->passwd, sizeof rec->passwd);
    bool visible = admin || IsSessionUser(srvr, rec->uid);
    if (visible) {
      // The session user is shown with both low bits over themselves, whatever entries exist; for
      // others the bits of the entry are added below.
      if (IsSessionUser(srvr, rec->uid)) rec->id_perms |= 3;
    } else {
      const ArcUsrGrpIdPerms perms = GetUserGroupId(srvr, rec->uid);
      if ((perms & 0x3) != 0) {
        rec->id_perms |= perms;
        visible = true;
      }
    }
    if (visible && fid != 0) {
      ArcIdFolder info{};
      // A folder or application group id narrows the list to users with information there. A
      // failed lookup hides the row and does not end the query.
      visible = ArcDB_FolderIdGetInfo(srvr, fid, nullptr, rec->uid, &info) == ARCCS_OKAY;
      ArcXDR_Free(ArcXDR_ArcIdFolder, &info);
    }
    if (visible && agid != 0) {
      ArcIdApplGroup info{};
      visible = ArcDB_ApplGroupIdGetInfo(srvr, agid, nullptr, rec->uid, 0, &info) == ARCCS_OKAY;
      ArcXDR_Free(ArcXDR_ArcIdApplGroup, &info);
    }
    if (visible) {
      // A return of 0 means the callback has taken over the record; otherwise it is freed here.
      // Either way it cannot be reused, so the next row needs a new one.
      if (func(srvr->pri_cb, rec) != 0) ArcCS_UserFree(rec);
      rec = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
      if (rec == nullptr) {
        work = ARCCS_MEMORY;
        break;
      }
    } else {
      // A hidden row was not handed out, so its record is emptied and used again for the next row.
      explicit_bzero(rec->passwd, sizeof rec->passwd);
      *rec = ArcUser{};
    }
    work = ArcDB_UserQueryNext(srvr, rec);
  }
  // The record still in hand was prepared for a row that did not arrive, and `func` never received
  // it.
  ArcCS_UserFree(rec);
  if (work == ARCCS_NOT_EXIST) work = ARCCS_OKAY;
  return ArcDB_Term(srvr, work);
}

// The audit rows of the permission entries: with an owner user `user_row`, with an owner
// group `user_row` + 3.
void EntryAudit(ArcServer* srvr, int32_t user_row, ArcUser* user, ArcUser* owner_user,
                ArcGroup* owner_group, ArcUsrGrpIdPerms perms) {
  // An entry with a side missing is not audited. If both owners are given the user wins, matching
  // the choice made when the entry is built.
  if (user == nullptr || (owner_user == nullptr && owner_group == nullptr)) return;
  const bool by_user = owner_user != nullptr;
  ArcCS_Msg(srvr, by_user ? user_row : user_row + 3, 'S', user->userid, 'I', user->uid, 'S',
            by_user ? owner_user->userid : owner_group->name, 'I',
            by_user ? owner_user->uid : owner_group->gid, 'I', static_cast<int32_t>(perms), 'S',
            "vekcs", 'I', __LINE__, 'V');
}

// Common path of add, update and delete; `func` selects the database call, the audit row and the
// remote request code.
ArcCS UserGroupIdChange(ArcServer* srvr, ArcXPortFunc func, ArcUser* user, ArcUser* owner_user,
                        ArcGroup* owner_group, ArcUsrGrpIdPerms perms) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    // The three codes share one member.
    args.parms.UserGroupIdAdd = {user, owner_user, owner_group, perms};
    rc = ArcXPORT_ClientRequest(srvr, func, args);
    return ArcCS_Shutdown(srvr, rc);
  }
  // User and group owners share the second field, and a side that was not given becomes id 0.
  ArcUsrGrpId e{
      user != nullptr ? user->uid : 0,
      owner_user != nullptr ? owner_user->uid : (owner_group != nullptr ? owner_group->gid : 0),
      perms};
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    ArcCS work = func == XPORT_USER_GROUP_ID_ADD      ? ArcDB_UserGroupIdAdd(srvr, &e)
                 : func == XPORT_USER_GROUP_ID_UPDATE ? ArcDB_UserGroupIdUpdate(srvr, &e)
                                                      : ArcDB_UserGroupIdDelete(srvr, &e);
    rc = ArcDB_Term(srvr, work);
  }
  if (rc == ARCCS_OKAY) {
    // With an owner user the rows are 183 for add, 184 for delete and 185 for update; EntryAudit
    // turns them into 186, 187 and 188 for an owner group.
    const int32_t row = func == XPORT_USER_GROUP_ID_ADD      ? 183
                        : func == XPORT_USER_GROUP_ID_DELETE ? 184
                                                             : 185;
    EntryAudit(srvr, row, user, owner_user, owner_group, perms);
  }
  return ArcCS_Shutdown(srvr, rc);
}

}  // namespace

// Everything that names `id`: folder permission entries and field settings, group and
// application permission entries, named queries, notes, print options, printer permission
// entries. Finding nothing counts as success.
ArcCS IdDelete(ArcServer* srvr, ArcId id) {
  // Opens no unit of work of its own: LocalUserDelete calls it between ArcDB_Init and ArcDB_Term,
  // so a failure here reaches Term together with the other steps.
  ArcCS rc = ARCCS_OKAY;
  // In order; the first failure ends the removal.
  auto step = [&rc](auto&& remove) {
    if (rc != ARCCS_OKAY) return;
    rc = remove();
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  };
  ArcPrinter any_printer{};
  // In these steps just `id` is filled in; the other keys are passed as 0, null or a blank
  // printer.
  step([&] { return ArcDB_FolderIdDelete(srvr, 0, id); });
  step([&] { return ArcDB_FolderIdFldsDelete(srvr, 0, id); });
  step([&] { return ArcDB_ApplGroupIdDelete(srvr, 0, id); });
  step([&] { return ArcDB_ApplIdDelete(srvr, 0, 0, id); });
  step([&] { return ArcDB_NamedQueryDelete(srvr, id, 0, nullptr); });
  step(
      [&] { return ArcDB_AnnDelete(srvr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, id, 0); });
  step([&] { return ArcDB_PrinterOptionsDelete(srvr, id, nullptr); });
  step([&] { return ArcDB_PrinterIdDelete(srvr, &any_printer, id); });
  return rc;
}

// The permission entries about `id` and those it owns.
ArcCS EntriesDelete(ArcServer* srvr, ArcId id, bool about) {
  // `about` set to false leaves the entries over `id` alone and removes only those it owns. For id
  // 42 the two deletes use {42, 0, 0} and then {0, 42, 0}; having no entries on either side is
  // fine.
  ArcCS rc = ARCCS_OKAY;
  if (about) {
    ArcUsrGrpId e{id, 0, 0};
    rc = ArcDB_UserGroupIdDelete(srvr, &e);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  }
  if (rc == ARCCS_OKAY) {
    ArcUsrGrpId e{0, id, 0};
    rc = ArcDB_UserGroupIdDelete(srvr, &e);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  }
  return rc;
}

}  // namespace vek::requests

using vek::requests::IsLocal;

ArcCS ArcCS_UserAdd(ArcServer* srvr, ArcUser* user, ArcPasswdRC* passwd_rc) {
  if (srvr == nullptr || user == nullptr) return ARCCS_LOGIC_ERROR;
  // Reset before anything can fail, so a value left from an earlier call is not taken for this
  // one's.
  if (passwd_rc != nullptr) *passwd_rc = ARC_PASSWD_OKAY;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = vek::requests::LocalUserAdd(srvr, user, passwd_rc);
  } else {
    ArcXPortClientArgs args;
    args.parms.UserAdd.user = user;
    args.passwd_rc = passwd_rc;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_ADD, args);
  }
  return ArcCS_Shutdown(srvr, rc);
}

// A new password goes to the migration servers first and to the main server last. The first
// failure returns at once, so the main server is not updated unless all of them accepted. Without
// a new password the migration servers are not contacted.
ArcCS ArcCS_UserUpdate(ArcServer* srvr, ArcUser* user, const char* passwd, ArcPasswdRC* passwd_rc) {
  if (srvr == nullptr || user == nullptr) return ARCCS_LOGIC_ERROR;
  if (passwd_rc != nullptr) *passwd_rc = ARC_PASSWD_OKAY;
  if (passwd != nullptr) {
    // The migration servers hold the session user's record of their own; the old password
    // goes with it.
    for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
      ArcUser copy = m->srvr.user;
      // UpdateOne clears the old password in the record it is given. Working on copies keeps
      // user->passwd intact for each migration server and for the main one, which is why that one
      // must come last.
      std::memcpy(copy.passwd, user->passwd, sizeof copy.passwd);
      const ArcCS rc = vek::requests::UpdateOne(&m->srvr, &copy, passwd, passwd_rc);
      explicit_bzero(copy.passwd, sizeof copy.passwd);
      if (rc != ARCCS_OKAY) return rc;
    }
  }
  return vek::requests::UpdateOne(srvr, user, passwd, passwd_rc);
}

ArcCS ArcCS_UserDelete(ArcServer* srvr, ArcUser* user) {
  if (srvr == nullptr || user == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = vek::requests::LocalUserDelete(srvr, user);
  } else {
    ArcXPortClientArgs args;
    args.parms.UserDelete.user = user;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_DELETE, args);
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_UserQuery(ArcServer* srvr, const char* usr, const char* grp, ArcAgid agid, ArcFid fid,
                      ArcUserQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = vek::requests::LocalUserQuery(srvr, usr, grp, agid, fid, func);
  } else {
    ArcXPortClientArgs args;
    args.parms.UserQuery = {const_cast<char*>(usr), const_cast<char*>(grp), agid, fid};
    // Restores the callback's record type and passes its return value on, so the answer about
    // keeping the record still reaches the transport.
    args.cb = [func](void* pri, void* el) { return func(pri, static_cast<ArcUser*>(el)); };
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_QUERY, args);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // the end of the list
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_UserGroupIdAdd(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                           ArcGroup* owner_group, ArcUsrGrpIdPerms perms) {
  return vek::requests::UserGroupIdChange(srvr, XPORT_USER_GROUP_ID_ADD, user, owner_user,
                                          owner_group, perms);
}

ArcCS ArcCS_UserGroupIdDelete(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                              ArcGroup* owner_group) {
  // A delete has no permissions to give, so its audit row shows 0.
  return vek::requests::UserGroupIdChange(srvr, XPORT_USER_GROUP_ID_DELETE, user, owner_user,
                                          owner_group, 0);
}

ArcCS ArcCS_UserGroupIdUpdate(ArcServer* srvr, ArcUser* user, ArcUser* owner_user,
                              ArcGroup* owner_group, ArcUsrGrpIdPerms perms) {
  return vek::requests::UserGroupIdChange(srvr, XPORT_USER_GROUP_ID_UPDATE, user, owner_user,
                                          owner_group, perms);
}

ArcCS ArcCS_UserGroupIdQuery(ArcServer* srvr, ArcId id, ArcUsrGrpIdQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = ArcDB_Init(srvr);
    if (rc == ARCCS_OKAY) {
      auto* rec = static_cast<ArcUsrGrpId*>(std::calloc(1, sizeof(ArcUsrGrpId)));
      ArcCS work = rec == nullptr ? ARCCS_MEMORY : ArcDB_UserGroupIdQuery(srvr, id, nullptr, rec);
      while (work == ARCCS_OKAY) {
        // Ownership works as in the user list: 0 leaves the record with the callback, another
        // value has it freed here.
        if (func(srvr->pri_cb, rec) != 0) ArcCS_UserGroupIdFree(rec);
        rec = static_cast<ArcUsrGrpId*>(std::calloc(1, sizeof(ArcUsrGrpId)));
        // A failed allocation becomes the outcome and ends the loop like a database error.
        work = rec == nullptr ? ARCCS_MEMORY : ArcDB_UserGroupIdQueryNext(srvr, rec);
      }
      ArcCS_UserGroupIdFree(rec);
      rc = ArcDB_Term(srvr, work == ARCCS_NOT_EXIST ? ARCCS_OKAY : work);
    }
  } else {
    ArcXPortClientArgs args;
    args.parms.UserGroupIdQuery.id = id;
    args.cb = [func](void* pri, void* el) { return func(pri, static_cast<ArcUsrGrpId*>(el)); };
    rc = ArcXPORT_ClientRequest(srvr, XPORT_USER_GROUP_ID_QUERY, args);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // the end of the list
  }
  return ArcCS_Shutdown(srvr, rc);
}

// Records come from calloc, so free is the match; null is accepted, which the query relies on
// after a failed allocation.
ArcCS ArcCS_UserGroupIdFree(ArcUsrGrpId* ug_id) {
  std::free(ug_id);
  return ARCCS_OKAY;
}

ArcCS ArcCS_UserGetId(ArcServer* srvr, ArcId* id) { return vek::requests::GetId(srvr, true, id); }

ArcCS ArcCS_GroupGetId(ArcServer* srvr, ArcId* id) { return vek::requests::GetId(srvr, false, id); }
