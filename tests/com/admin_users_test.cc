// User administration against the record server (each request as received) and on a local
// server over a prepared archive (a second logon sees each change; crypt(3) is the oracle of
// the stored password).
#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::LogOn;
using comtest::Priv;
using comtest::RecordServer;

// Zeroed heap record, as the answer refers to it after the handler has returned. The name and
// password stay empty unless the caller fills them in.
ArcUser* NewUser(ArcId uid, const char* userid, ArcPid pid, ArcUsrAdmin admin) {
  auto* u = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
  u->uid = uid;
  std::strcpy(u->userid, userid);
  std::strcpy(u->desc, (std::string(userid) + " desc").c_str());
  u->pid = pid;
  u->admin = admin;
  return u;
}

ArcPrinter* NewPrinter(ArcPid pid, const char* name) {
  auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  p->pid = pid;
  std::strcpy(p->name, name);
  p->type = 'P';
  return p;
}

// An archive of users ANN (uid 7, printer 4) and BEN (uid 8, printer 99, not listed), printer
// 4 "LASER", and whatever a test answers besides; every request's code is recorded.
struct UserArchive {
  Archive archive;
  std::vector<uint32_t> funcs;
  std::vector<std::string> user_filters;
  // The record of the latest add or update, copied whether or not the server then accepts it.
  ArcUser sent{};
  // Set by updates only: the password sent, or "(none)" when the request does not flag a new one.
  std::string sent_passwd;
  ArcCS change_rc = ARCCS_OKAY;
  // The second result of an add or update, answered beside change_rc. A test sets both to describe
  // one refusal.
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  int num_ids = 250;
  bool ann_gone = false;

  UserArchive() {
    archive.extra[XPORT_USER_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      const char* f = req.parms.UserQuery.usr;
      user_filters.push_back(f != nullptr ? f : "(none)");
      // ANN answers to no filter, to her quoted id and to her bare uid, the forms used by the
      // list, by CsvRetrieveOneUser and by CsvGetLatestUserInfo.
      if (f == nullptr || std::strcmp(f, "'ANN'") == 0 || std::strcmp(f, "7") == 0) {
        if (!ann_gone) {
          ArcUser* u = NewUser(7, "ANN", 4, 0x40);
          std::strcpy(u->name, "Ann Again");
          std::strcpy(u->passwd, "abJnggxhB/yWI");
          a.Add(XPORT_USER_QUERY).parms.UserQuery.user = u;
        }
      }
      // BEN comes only in the full list, always after ANN, so the tests can take him as the last
      // user. His printer 99 is not among the printers answered below.
      if (f == nullptr) a.Add(XPORT_USER_QUERY).parms.UserQuery.user = NewUser(8, "BEN", 99, 0x5);
      a.End(XPORT_USER_QUERY);
    };
    auto change = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      // The response is added first and completed through the reference; nothing else is added in
      // this handler, so the reference stays good.
      ArcXPortResponse& r = a.Add(static_cast<ArcXPortFunc>(req.func), change_rc);
      if (req.func == XPORT_USER_UPDATE) {
        sent = *req.parms.UserUpdate.user;
        // The password is read only when new_pass says there is one.
        sent_passwd = req.parms.UserUpdate.new_pass != 0 ? req.parms.UserUpdate.passwd : "(none)";
        r.parms.UserUpdate.passwd_rc = passwd_rc;
      } else if (req.func == XPORT_USER_ADD) {
        sent = *req.parms.UserAdd.user;
        r.parms.UserAdd.passwd_rc = passwd_rc;
      }
    };
    archive.extra[XPORT_USER_ADD] = change;
    archive.extra[XPORT_USER_UPDATE] = change;
    archive.extra[XPORT_USER_DELETE] = change;
    // Printer queries are not put into funcs, so fetching the printers does not shift the request
    // counts the tests compare.
    archive.extra[XPORT_PRINTER_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
      a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(4, "LASER");
      a.End(req.func);
    };
    archive.extra[XPORT_USER_GROUP_ID_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      // Each row repeats the id asked for, and the owner ids start again at 1000 in every answer.
      // The first row of each query therefore looks the same.
      for (int i = 0; i < num_ids; ++i) {
        auto* id = static_cast<ArcUsrGrpId*>(std::calloc(1, sizeof(ArcUsrGrpId)));
        id->id = req.parms.UserGroupIdQuery.id;
        id->owner_id = 1000 + i;
        id->perms = 3;
        a.Add(req.func).parms.UserGroupIdQuery.ug_id = id;
      }
      a.End(req.func);
    };
  }
  RecordServer::AnswerFunc handler() { return archive.handler(); }
};

class AdminUsers : public ComTest {
 protected:
  // Declared before server_, which takes its handler from it on construction and is destroyed
  // first.
  UserArchive data_;
  RecordServer server_{data_.handler()};
};

TEST_F(AdminUsers, ListsOnceUntilTheListIsDestroyed) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  EXPECT_EQ(1u, data_.funcs.size());
  ASSERT_EQ(2, CsvGetNumUsers(s));
  std::vector<CsvUserName> names(2);
  CsvGetAllUserNames(s, names.data());
  EXPECT_STREQ("ANN", names[0].pName);
  EXPECT_STREQ("BEN desc", names[1].pDesc);
  EXPECT_EQ(1u, data_.funcs.size());
  CsvUser* ann = CsvGetFirstUser(s);
  EXPECT_EQ(CsvGetLastUser(s), CsvGetNextUser(ann));
  EXPECT_EQ(nullptr, CsvGetNextUser(CsvGetLastUser(s)));
  EXPECT_EQ(7, CsvGetUserUID(ann));
  EXPECT_STREQ("ANN", CsvGetUserName(ann));
  // A printer the session's list does not hold shows as asterisks; the list is not fetched.
  EXPECT_STREQ(CSV_UNKNOWN_PRINTER, CsvRetrieveUserInfo(ann)->pDefaultPrinter);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  CsvUserInfo* info = CsvRetrieveUserInfo(ann);
  // The printer's name is looked up when the info is asked for: the same user showed asterisks
  // before the printers were fetched.
  EXPECT_STREQ("LASER", info->pDefaultPrinter);
  EXPECT_EQ(0x20, info->UserType);  // admin 0x40
  CsvUserInfo* ben = CsvRetrieveUserInfo(CsvGetLastUser(s));
  EXPECT_STREQ("**********", ben->pDefaultPrinter);
  EXPECT_EQ(0x4, ben->UserType);  // admin 0x5: bit 0x4 alone is looked at
  CsvDestroyUsersList(s);
  EXPECT_EQ(0, CsvGetNumUsers(s));
  EXPECT_EQ(nullptr, CsvGetFirstUser(s));
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  // Destroying the list also forgets that it was fetched, so this retrieval asks again: request 2.
  EXPECT_EQ(2u, data_.funcs.size());
  // One user asked for by id, quoted; it comes again beside the listed one.
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneUser(s, "ANN").RC);
  // The two listed users and a second ANN.
  EXPECT_EQ(3, CsvGetNumUsers(s));
  EXPECT_EQ("'ANN'", data_.user_filters.back());
  // A quote of the id's own would change the filter: refused before anything is sent.
  for (const char* id : {"A'NN", "' OR '1'='1", "'"}) {
    EXPECT_EQ(CSV_RC_MISC_ERROR, CsvRetrieveOneUser(s, id).RC) << id;
  }
  // Two lists and one single query; the three ids with quotes never reach the server.
  EXPECT_EQ(3u, data_.funcs.size());
  CsvLogoff(s, 0);
}

TEST_F(AdminUsers, AddBuildsTheRecordAndRefinesPasswordRefusals) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  struct Case {
    ArcCS rc;
    ArcPasswdRC passwd_rc;
    // Nonzero means that the password given is already a stored hash and is to be kept as it is.
    int get_passwd;
    const char* printer;
    CsvRC want_rc;
    int32_t want_msg;
    ArcPid want_pid;
  };
  // The first three rows are accepted: LASER becomes printer 4, while asterisks and an unknown
  // name give 0 without failing the add. The others are refused. With no password reason the
  // message depends on get_passwd: 0 gives the old-password message, 1 gives none. A password
  // reason selects a message of its own.
  const Case cases[] = {
      {ARCCS_OKAY, ARC_PASSWD_OKAY, 0, "LASER", CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, 4},
      {ARCCS_OKAY, ARC_PASSWD_OKAY, 0, "**********", CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, 0},
      {ARCCS_OKAY, ARC_PASSWD_OKAY, 0, "NOPE", CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, 0},
      {ARCCS_PERMISSIONS, ARC_PASSWD_OKAY, 0, nullptr, CSV_RC_NO_PERMISSION,
       CSV_MSG_INCORRECT_OLD_PASSWORD, 0},
      {ARCCS_PERMISSIONS, ARC_PASSWD_OKAY, 1, nullptr, CSV_RC_NO_PERMISSION, CSV_MSG_NO_MESSAGE, 0},
      {ARCCS_PERMISSIONS, ARC_PASSWD_MIN_LEN, 0, nullptr, CSV_RC_NO_PERMISSION,
       CSV_MSG_PASSWORD_TOO_SHORT, 0},
      {ARCCS_PERMISSIONS, ARC_PASSWD_USEREXIT, 0, nullptr, CSV_RC_NO_PERMISSION,
       CSV_MSG_PASSWORD_EXIT_ERROR, 0},
  };
  // Counts accepted adds only. The list is never fetched here, so it grows from 0 to 3 over the
  // first three rows and stays at 3.
  CsvNum users = 0;
  for (const Case& c : cases) {
    data_.change_rc = c.rc;
    data_.passwd_rc = c.passwd_rc;
    CsvUserInfo info{};
    info.pUserID = const_cast<char*>("CAROL");
    info.pPassword = const_cast<char*>(c.get_passwd != 0 ? "abJnggxhB/yWI" : "sesame");
    info.pName = const_cast<char*>("Carol King");
    info.pDefaultPrinter = const_cast<char*>(c.printer);
    // The mapping of the list test in reverse: type 0x20 has to leave as admin 0x40.
    info.UserType = 0x20;
    info.uid = 77;
    CsvRtn rtn = CsvUserAdd(s, &info, c.get_passwd);
    EXPECT_EQ(c.want_rc, rtn.RC) << c.passwd_rc;
    EXPECT_EQ(c.want_msg, rtn.Msg.ID) << c.passwd_rc;
    EXPECT_STREQ("CAROL", data_.sent.userid);
    EXPECT_EQ(0x40, data_.sent.admin);
    EXPECT_EQ(c.want_pid, data_.sent.pid) << c.printer;
    if (c.passwd_rc == ARC_PASSWD_MIN_LEN) {
      EXPECT_EQ(CSV_SHORT, rtn.Msg.pMsgData[0].Type);
      // The minimum length in the message is the 6 of the system record that LogonAnswer sent at
      // logon.
      EXPECT_EQ(6, *static_cast<uint16_t*>(rtn.Msg.pMsgData[0].pData));
    }
    if (rtn.RC == CSV_RC_OKAY) ++users;
    EXPECT_EQ(users, CsvGetNumUsers(s));
    // The flag must be down after every add, including the refused one that was made with
    // get_passwd 1.
    EXPECT_EQ(0u, Priv(s)->Server.con_info.flags1 & SRVR_FLAGS_KEEP_PASSWD);
  }
  // The last user is the one from the third row, as refused adds leave nothing in the list.
  EXPECT_STREQ("Carol King", CsvRetrieveUserInfo(CsvGetLastUser(s))->pName);
  // A password kept as given must already be a stored hash: no clear text is sent.
  const size_t sent = data_.funcs.size();
  // A clear word, the hash cut to 12 characters, 13 characters with "!" as the last, and an empty
  // text. The count below shows that none of them is sent.
  for (const char* p : {"sesame", "abJnggxhB/yW", "abJnggxhB/yW!", ""}) {
    CsvUserInfo info{};
    info.pUserID = const_cast<char*>("DAN");
    info.pPassword = const_cast<char*>(p);
    EXPECT_EQ(CSV_RC_MISC_ERROR, CsvUserAdd(s, &info, 1).RC) << p;
  }
  EXPECT_EQ(sent, data_.funcs.size());
  CsvLogoff(s, 0);
}

TEST_F(AdminUsers, UpdateDeleteAndTheLatestCopy) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  CsvUser* ben = CsvGetLastUser(s);
  // BEN's printer is not in the list, so this copy carries asterisks as its default printer.
  CsvUserInfo info = *CsvRetrieveUserInfo(ben);
  info.pDesc = const_cast<char*>("changed");
  // Asterisks keep the printer the user has, though the list does not hold it.
  ASSERT_EQ(CSV_RC_OKAY, CsvUserUpdate(s, ben, &info, "newpass", 1).RC);
  EXPECT_EQ(99, data_.sent.pid);
  EXPECT_EQ("newpass", data_.sent_passwd);
  EXPECT_STREQ("changed", CsvRetrieveUserInfo(ben)->pDesc);
  // Copied afresh because the struct shares its text pointers with the user's record, which the
  // update has just changed.
  info = *CsvRetrieveUserInfo(ben);
  // With the last argument 0 the password is not sent, although one is given.
  ASSERT_EQ(CSV_RC_OKAY, CsvUserUpdate(s, ben, &info, "ignored", 0).RC);
  EXPECT_EQ("(none)", data_.sent_passwd);
  data_.change_rc = ARCCS_PERMISSIONS;
  info.pDesc = const_cast<char*>("refused");
  CsvRtn rtn = CsvUserUpdate(s, ben, &info, "x", 1);
  EXPECT_EQ(CSV_MSG_INCORRECT_OLD_PASSWORD, rtn.Msg.ID);
  // A refused update leaves the local record with the text of the last accepted one.
  EXPECT_STREQ("changed", CsvRetrieveUserInfo(ben)->pDesc);
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvUserDelete(s, ben).RC);
  EXPECT_EQ(2, CsvGetNumUsers(s));
  data_.change_rc = ARCCS_OKAY;

  // The latest copy of ANN, by uid; the caller's pUserData word is left alone.
  CsvUser* ann = CsvGetFirstUser(s);
  int mine = 0;
  ann->pUserData = &mine;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestUserInfo(s, ann, 0).RC);
  EXPECT_EQ("7", data_.user_filters.back());
  EXPECT_EQ(&mine, ann->pUserData);
  EXPECT_EQ(nullptr, s->pUserData);
  EXPECT_STREQ("Ann Again", CsvRetrieveUserInfo(ann)->pName);
  data_.ann_gone = true;
  // Written into the local record so that it differs from anything the server would send. If the
  // text is still there after the next call, the record was not replaced.
  std::strcpy(CsvRetrieveUserInfo(ann)->pName, "Kept");
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestUserInfo(s, ann, 1).RC);
  EXPECT_STREQ("Kept", CsvRetrieveUserInfo(ann)->pName);
  // Asking with the last argument 1 must not leave the flag up either.
  EXPECT_EQ(0u, Priv(s)->Server.con_info.flags1 & SRVR_FLAGS_KEEP_PASSWD);

  // Static, so that the exit, a lambda without captures, can reach it.
  static CsvUser* destroyed = nullptr;
  CsvSetUserDestructExit([](CsvUser* u) { destroyed = u; });
  ASSERT_EQ(CSV_RC_OKAY, CsvUserDelete(s, ben).RC);
  EXPECT_EQ(ben, destroyed);
  EXPECT_EQ(1, CsvGetNumUsers(s));
  // BEN was the tail, so the end of the list must move back to ANN and her next pointer must be
  // cleared.
  EXPECT_EQ(ann, CsvGetLastUser(s));
  EXPECT_EQ(nullptr, CsvGetNextUser(ann));
  CsvSetUserDestructExit(nullptr);
  CsvLogoff(s, 0);
}

TEST_F(AdminUsers, PermissionIdsGrowByHundredsAndIndexesAreChecked) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  CsvUser* ann = CsvGetFirstUser(s);
  // Reserved leads to the private user record, the only place where the allocated size can be
  // seen.
  auto* u = static_cast<_CommonServerInternalUser*>(ann->Reserved);
  struct Step {
    int answered;
    CsvNum num, alloc;
  };
  // Each query adds to the ids already held. 1 id allocates 100; 99 more fill them exactly without
  // growth; the next makes 101 and needs 200; 250 more make 351 and need 400, so one answer can
  // take several steps of a hundred.
  for (const Step& st :
       {Step{1, 1, 100}, Step{99, 100, 100}, Step{1, 101, 200}, Step{250, 351, 400}}) {
    data_.num_ids = st.answered;
    ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveIdsUser(s, ann).RC);
    EXPECT_EQ(st.num, CsvGetNumIdsUser(ann));
    EXPECT_EQ(st.alloc, u->Num_Alloc);
  }
  // Indexes count from 0. Index 1 is the first row of the second query, hence owner 1000 again.
  CsvUsrGrpId id = CsvGetIdUser(ann, 1);
  EXPECT_EQ(7, id.id);
  EXPECT_EQ(1000, id.owner_id);
  EXPECT_EQ(3u, id.perms);
  // The valid range is 0 to 350. 351 is one past the last id but still inside the 400 allocated,
  // so the check has to use the number held and not the space.
  for (CsvNum bad : {-1, 351, 100000}) {
    CsvUsrGrpId z = CsvGetIdUser(ann, bad);
    EXPECT_EQ(0, z.id);
    EXPECT_EQ(0, z.owner_id);
  }
  CsvIdsUserFree(ann);
  EXPECT_EQ(0, CsvGetNumIdsUser(ann));
  // After the free even index 0 is out of range and gives a zeroed id.
  EXPECT_EQ(0, CsvGetIdUser(ann, 0).id);
  CsvLogoff(s, 0);
}

TEST_F(AdminUsers, GroupApplGroupAndFolderListsKeepTheirOwnFlags) {
  // Replacing handlers works although the server is already running, because Archive looks them up
  // at each request. It is done before the logon, so no request can meet the old ones.
  data_.archive.extra[XPORT_GROUP_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
    data_.funcs.push_back(req.func);
    auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
    g->gid = 80005;
    std::strcpy(g->name, "AUDIT");
    a.Add(req.func).parms.GroupQuery.group = g;
    a.End(req.func);
  };
  data_.archive.extra[XPORT_APPLGROUP_QUERY1] = [this](const ArcXPortRequest& req, Answer& a) {
    data_.funcs.push_back(req.func);
    // Of these four rows only the two with id 7 are kept; 0 and -1 are not ids of the user.
    for (ArcId id : {0, 7, -1, 7}) {
      auto* ag = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
      std::snprintf(ag->name, sizeof ag->name, "AG%d", static_cast<int>(id));
      ag->id_info.id = id;
      ag->id_info.id_perms = 0x21;
      ag->id_info.doc_perms = 1;
      ag->id_info.annot_perms = 2;
      ag->id_info.q_restrict = strdup("acct > 5");
      a.Add(req.func).parms.ApplGroupQuery.appl_grp = ag;
    }
    // This list is closed by a response without a record, unlike the group list, which uses End.
    a.Add(req.func);
  };
  data_.archive.extra[XPORT_FOLDER_QUERY1] = [this](const ArcXPortRequest& req, Answer& a) {
    data_.funcs.push_back(req.func);
    for (ArcId id : {7, 0}) {
      auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
      std::snprintf(f->name, sizeof f->name, "F%d", static_cast<int>(id));
      f->id_info.id = id;
      f->id_info.id_perms = 5;
      f->id_info.hits = 250;
      a.Add(req.func).parms.FolderQuery.folder = f;
    }
    a.Add(req.func);
  };
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  CsvUser* ann = CsvGetFirstUser(s);
  const size_t before = data_.funcs.size();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(CSV_RC_OKAY, CsvUserGroupQuery(s, ann, "7").RC);
    ASSERT_EQ(CSV_RC_OKAY, CsvUserApplGroupQuery(s, ann, "= 7").RC);
    ASSERT_EQ(CSV_RC_OKAY, CsvUserFolderQuery(s, ann, "= 7").RC);
  }
  // Six calls but three requests: each list remembers for itself that it was fetched.
  EXPECT_EQ(before + 3, data_.funcs.size());
  ASSERT_NE(nullptr, CsvGetFirstUserGroup(ann));
  EXPECT_STREQ("AUDIT", CsvGetFirstUserGroup(ann)->Name);
  EXPECT_EQ(nullptr, CsvGetNextUserGroup(CsvGetFirstUserGroup(ann)));
  // Rows without a permission id of the user are skipped.
  CsvUserApplGroup* ag = CsvGetFirstUserApplGroup(ann);
  ASSERT_NE(nullptr, ag);
  EXPECT_STREQ("AG7", ag->Name);
  EXPECT_EQ(0x21u, ag->IdPerms);
  EXPECT_EQ(1, ag->DocPerms);
  EXPECT_EQ(2, ag->AnnPerms);
  EXPECT_STREQ("acct > 5", ag->Q_Restrict);
  // The first entry's successor is the last, so exactly two application groups were kept.
  EXPECT_EQ(CsvGetLastUserApplGroup(ann), CsvGetNextUserApplGroup(ag));
  EXPECT_EQ(nullptr, CsvGetNextUserApplGroup(CsvGetLastUserApplGroup(ann)));
  CsvUserFolder* f = CsvGetFirstUserFolder(ann);
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("F7", f->Name);
  EXPECT_EQ(250, f->Hits);
  EXPECT_EQ(f, CsvGetLastUserFolder(ann));
  CsvUserGroupFree(ann);
  CsvUserApplGroupFree(ann);
  CsvUserFolderFree(ann);
  EXPECT_EQ(nullptr, CsvGetFirstUserGroup(ann));
  EXPECT_EQ(nullptr, CsvGetFirstUserApplGroup(ann));
  EXPECT_EQ(nullptr, CsvGetFirstUserFolder(ann));
  ASSERT_EQ(CSV_RC_OKAY, CsvUserGroupQuery(s, ann, "7").RC);
  // Freeing the group list makes the next query ask once more: 3 + 1 = 4.
  EXPECT_EQ(before + 4, data_.funcs.size());
  CsvLogoff(s, 0);
}

}  // namespace
