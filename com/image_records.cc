// The records that several saved-state images share, field by field in their 32-bit
// little-endian layout (see image_records.h).
#include "image_records.h"

#include <cstring>

#include "arcos.h"

namespace vek::com::image {

namespace {

// The 356-byte connection variant of a server record: the network form for types 2 and 4,
// the local form for type 1, zeros for a type without a connection.
constexpr size_t kConnectUnionSize = 356;

// Always 12 bytes: 2 + 2 + 4 + 4. ReadAddress takes the same four fields in the same order, and
// both connection forms embed the result, so a change here moves what follows the address in the
// local form.
void WriteAddress(Writer& w, const ArcConnectTcpIp& a) {
  w.U16(a.port);
  w.U16(a.net_port);
  w.U32(a.in_addr);
  w.I32(a.family);
}

void ReadAddress(Reader& r, ArcConnectTcpIp* a) {
  a->port = r.U16();
  a->net_port = r.U16();
  a->in_addr = r.U32();
  a->family = r.I32();
}

// The form written depends on ci.type alone, which the caller must put into the image beforehand,
// since the variant carries no tag of its own. ReadConnect makes the same choice from the type it
// has just read.
void WriteConnect(Writer& w, const ArcConnectInfo& ci) {
  const size_t start = w.size();
  if (ci.type == ARC_CONNECT_LOCAL) {
    const ArcConnectLocal& l = ci.u.local;
    w.Ptr(l.xq_name);
    w.Text(l.clnt_id);
    w.Pad(2);
    w.U32(l.cnt);
    w.U32(static_cast<uint32_t>(l.umask));
    w.U32(static_cast<uint32_t>(l.uid));
    w.U32(static_cast<uint32_t>(l.gid));
    w.Ptr(l.pri_db);
    w.Ptr(l.pri_sm);
    w.Ptr(l.pri_sm2);
    w.Ptr(l.xq_cfg);
    w.U16(l.net.type);
    w.Pad(2);
    w.Ptr(l.net.dll_name);
    w.Ptr(l.net.pri_srvr);
    WriteAddress(w, l.net.u.tcpip);
    // The address slot takes 16 bytes here, of which WriteAddress fills 12. The network form needs
    // no such pad because its address comes last and the closing pad covers the rest.
    w.Pad(4);
    w.Ptr(reinterpret_cast<const void*>(l.local_msg_hndlr));
  } else if (ci.type != 0) {
    // Every type other than 0 and ARC_CONNECT_LOCAL lands here, so u.net must be the live member
    // for all of them.
    const ArcConnectNetwork& n = ci.u.net;
    w.Text(n.hostname);
    w.Pad(1);
    w.Ptr(n.dll_name);
    w.I32(n.active);
    w.Ptr(n.pri_clnt);
    w.Ptr(n.cancel_mutex);
    w.I32(n.init);
    WriteAddress(w, n.u.tcpip);
  }
  // Brings each form up to the same 356 bytes; for type 0 the whole variant is this pad. The
  // fields above must never add up to more than that, because the unsigned subtraction would wrap
  // to a huge length.
  w.Pad(kConnectUnionSize - (w.size() - start));
}

// Expects ci->type to be set already. Members whose words are skipped keep whatever the caller
// left in them, so pointers and transport state have to be initialised before or after this call.
void ReadConnect(Reader& r, ArcConnectInfo* ci) {
  const size_t start = r.pos();
  if (ci->type == ARC_CONNECT_LOCAL) {
    ArcConnectLocal& l = ci->u.local;
    r.Skip(4);  // xq_name: made anew from the name text that follows the image
    r.Text(l.clnt_id);
    r.Skip(2);
    l.cnt = r.U32();
    l.umask = static_cast<arcos_mode_t>(r.U32());
    // A local request takes on the record's ids: they are the restoring process's own, as at
    // logon, never ids a state file names.
    r.Skip(8);
    l.uid = ArcOS_GetEffectiveUserID();
    l.gid = ArcOS_GetEffectiveGroupID();
    r.Skip(16);  // pri_db, pri_sm, pri_sm2, xq_cfg
    l.net.type = r.U16();
    r.Skip(10);  // pad, dll_name, pri_srvr
    ReadAddress(r, &l.net.u.tcpip);
    r.Skip(8);  // the rest of the address, local_msg_hndlr
  } else if (ci->type != 0) {
    ArcConnectNetwork& n = ci->u.net;
    r.Text(n.hostname);
    // 1 pad byte and five 4-byte words make 21.
    r.Skip(21);  // pad, dll_name, active, pri_clnt, cancel_mutex, init: no transport state
    ReadAddress(r, &n.u.tcpip);
  }
  // Still in range after a short read: a failing read moves the position only to the end of the
  // image, which then lies before the end of the variant, and this skip fails as well.
  r.Skip(kConnectUnionSize - (r.pos() - start));
}

}  // namespace

// Each text field is as wide as the array in ArcUser, so resizing an array there changes the image
// layout and shifts all later fields. ReadUser must mirror the order and the pads exactly.
void WriteUser(Writer& w, const ArcUser& u, bool with_passwd) {
  w.I32(u.uid);
  w.Text(u.userid);
  // The field keeps its full width either way, so with_passwd does not alter the offsets behind
  // it, and ReadUser needs no matching argument.
  w.Text(with_passwd ? u.passwd : "", sizeof u.passwd);
  w.Text(u.desc);
  w.Text(u.name);
  w.Text(u.acct_info);
  w.Text(u.company);
  w.Text(u.title);
  w.Text(u.addr1);
  w.Text(u.addr2);
  w.Text(u.addr3);
  w.Text(u.addr4);
  w.Text(u.dept);
  w.Text(u.building);
  w.Text(u.room);
  w.Text(u.phone);
  w.Text(u.fax);
  w.Text(u.cover_page);
  w.Pad(3);
  w.I32(u.pid);
  w.U16(u.admin);
  w.Pad(2);
  w.I64(u.last_pw_chng);
  w.I64(u.time_out);
  w.U32(u.id_perms);
  w.Text(u.email);
  w.Text(u.upd_userid);
  w.I64(u.upd_date);
}

// Returns no status, like the other record readers here: a short image shows only in r.ok(), which
// the caller has to test before relying on the fields.
void ReadUser(Reader& r, ArcUser* u) {
  u->uid = r.I32();
  r.Text(u->userid);
  r.Text(u->passwd);
  r.Text(u->desc);
  r.Text(u->name);
  r.Text(u->acct_info);
  r.Text(u->company);
  r.Text(u->title);
  r.Text(u->addr1);
  r.Text(u->addr2);
  r.Text(u->addr3);
  r.Text(u->addr4);
  r.Text(u->dept);
  r.Text(u->building);
  r.Text(u->room);
  r.Text(u->phone);
  r.Text(u->fax);
  r.Text(u->cover_page);
  r.Skip(3);
  u->pid = r.I32();
  u->admin = r.U16();
  r.Skip(2);
  u->last_pw_chng = r.I64();
  u->time_out = r.I64();
  u->id_perms = r.U32();
  r.Text(u->email);
  r.Text(u->upd_userid);
  u->upd_date = r.I64();
}

void WriteServer(Writer& w, const ArcServer& s) {
  w.Text(s.name);
  w.Text(s.instance_name);
  w.Pad(2);
  w.Text(s.con_info.dll_name_buf);
  w.U32(s.con_info.flags1);
  w.U32(s.con_info.flags2);
  // Must precede the variant, as ReadServer needs the type to know which form to decode.
  w.U16(s.con_info.type);
  w.Pad(2);
  WriteConnect(w, s.con_info);
  w.U32(s.clnt_flags);
  w.I32(s.os_clnt.os);
  w.U32(s.os_clnt.cp);
  w.I32(s.os_srvr.os);
  w.U32(s.os_srvr.cp);
  w.Text(s.msg_info.userid);
  w.Text(s.msg_info.acct_info);
  w.Pad(2);
  w.I32(s.msg_info.log_id);
  w.Ptr(reinterpret_cast<const void*>(s.msg_hndlr));
  w.Ptr(s.system);
  w.Ptr(s.sec_id);
  w.Ptr(s.lib_srvr);
  w.Ptr(s.cur_srvr);
  w.Ptr(s.pri_cb);
  w.Ptr(reinterpret_cast<const void*>(s.msg_func));
  w.Ptr(s.pri_msg_cb);
  w.Text(s.failed_srvr_name);
  w.Text(s.srvr_msg);
  w.U32(s.support);
  w.Bytes(s.srvr_id, sizeof s.srvr_id);
  w.Ptr(s.iconv_startup_hndl);
  w.Ptr(s.migr_srvr);
  // A server record never carries the user's password; only the field's space is kept.
  WriteUser(w, s.user, false);
  w.Ptr(s.grp_list);
  w.Ptr(s.prt_list);
}

// Pointer members of *s are not assigned. Five of the presence words go to *flags instead, telling
// the caller which linked items the writer had, and the others are skipped.
void ReadServer(Reader& r, ArcServer* s, ServerFlags* flags) {
  r.Text(s->name);
  r.Text(s->instance_name);
  r.Skip(2);
  r.Text(s->con_info.dll_name_buf);
  s->con_info.flags1 = r.U32();
  s->con_info.flags2 = r.U32();
  s->con_info.type = r.U16();
  r.Skip(2);
  ReadConnect(r, &s->con_info);
  s->clnt_flags = r.U32();
  s->os_clnt.os = static_cast<ArcOS>(r.I32());
  s->os_clnt.cp = r.U32();
  s->os_srvr.os = static_cast<ArcOS>(r.I32());
  s->os_srvr.cp = r.U32();
  r.Text(s->msg_info.userid);
  r.Text(s->msg_info.acct_info);
  r.Skip(2);
  s->msg_info.log_id = r.I32();
  r.Skip(4);  // msg_hndlr
  flags->system = r.Ptr();
  flags->sec_id = r.Ptr();
  // Five pointer words of 4 bytes each.
  r.Skip(20);  // lib_srvr, cur_srvr, pri_cb, msg_func, pri_msg_cb
  r.Text(s->failed_srvr_name);
  r.Text(s->srvr_msg);
  s->support = r.U32();
  // Read one byte at a time through U8, so bytes past the end of a short image become zeros.
  for (uint8_t& b : s->srvr_id) b = r.U8();
  r.Skip(4);  // iconv_startup_hndl
  flags->migr_srvr = r.Ptr();
  ReadUser(r, &s->user);
  flags->grp_list = r.Ptr();
  flags->prt_list = r.Ptr();
}

// A null id still produces a full record, taken from a value-initialised one, so the size is 28
// bytes in both cases: 4 + 4 + 2 + 2 + 8 + 8.
void WriteSecId(Writer& w, const ArcSecId* id) {
  const ArcSecId none{};
  const ArcSecId& s = id != nullptr ? *id : none;
  w.I32(s.uid);
  w.Ptr(s.ids);
  w.U16(s.admin);
  w.Pad(2);
  w.I64(s.last_used);
  w.I64(s.usr_time_out);
}

void ReadSecId(Reader& r, ArcSecId* id) {
  id->uid = r.I32();
  r.Skip(4);  // ids: the text that follows the record
  id->admin = r.U16();
  r.Skip(2);
  id->last_used = r.I64();
  id->usr_time_out = r.I64();
}

// As in WriteSecId, null gives a full-size record; whether a system record existed is told by the
// presence word in WriteServer.
void WriteSystem(Writer& w, const ArcSystem* sys) {
  const ArcSystem none{};
  const ArcSystem& s = sys != nullptr ? *sys : none;
  w.I32(s.passwd_exp);
  w.U16(s.passwd_min_len);
  w.Pad(2);
  w.I64(s.time_out);
  w.U32(s.syslog_mask);
  w.U32(s.exitlog_mask);
  w.U32(s.sys_mask);
  w.Text(s.upd_userid);
  w.Pad(3);
  w.I64(s.upd_date);
}

void ReadSystem(Reader& r, ArcSystem* s) {
  s->passwd_exp = r.I32();
  s->passwd_min_len = r.U16();
  r.Skip(2);
  s->time_out = r.I64();
  s->syslog_mask = r.U32();
  s->exitlog_mask = r.U32();
  s->sys_mask = r.U32();
  r.Text(s->upd_userid);
  r.Skip(3);
  s->upd_date = r.I64();
}

void WriteDateInfo(Writer& w, const ArcDateInfo& d) {
  // No counts are stored: the array dimensions in ArcDateInfo fix how many names follow and how
  // wide each one is.
  for (const auto& t : d.full_mon) w.Text(t);
  for (const auto& t : d.abbv_mon) w.Text(t);
  for (const auto& t : d.full_wd) w.Text(t);
  for (const auto& t : d.abbv_wd) w.Text(t);
  w.Text(d.am);
  w.Text(d.pm);
  w.Text(d.def_time_fmt);
  w.Text(d.def_date_fmt);
  w.Text(d.def_datetime_fmt);
  w.Pad(1);
  w.I32(d.is_dst);
  w.Text(d.tz_name[0]);
  w.Text(d.tz_name[1]);
  w.Pad(2);
  w.I32(d.hours);
}

void ReadDateInfo(Reader& r, ArcDateInfo* d) {
  for (auto& t : d->full_mon) r.Text(t);
  for (auto& t : d->abbv_mon) r.Text(t);
  for (auto& t : d->full_wd) r.Text(t);
  for (auto& t : d->abbv_wd) r.Text(t);
  r.Text(d->am);
  r.Text(d->pm);
  r.Text(d->def_time_fmt);
  r.Text(d->def_date_fmt);
  r.Text(d->def_datetime_fmt);
  r.Skip(1);
  d->is_dst = r.I32();
  r.Text(d->tz_name[0]);
  r.Text(d->tz_name[1]);
  r.Skip(2);
  d->hours = r.I32();
}

void WriteGroup(Writer& w, const ArcGroup& g) {
  w.I32(g.gid);
  w.I32(g.id);
  w.Text(g.name);
  w.Text(g.desc);
  w.Text(g.upd_userid);
  w.Pad(1);
  w.I64(g.upd_date);
}

void ReadGroup(Reader& r, ArcGroup* g) {
  g->gid = r.I32();
  g->id = r.I32();
  r.Text(g->name);
  r.Text(g->desc);
  r.Text(g->upd_userid);
  r.Skip(1);
  g->upd_date = r.I64();
}

void WritePrinter(Writer& w, const ArcPrinter& p) {
  w.I32(p.pid);
  w.Text(p.name);
  w.Text(p.desc);
  w.Text(p.queue);
  w.U8(p.type);
  w.Text(p.upd_userid);
  w.Pad(3);
  w.I64(p.upd_date);
}

void ReadPrinter(Reader& r, ArcPrinter* p) {
  p->pid = r.I32();
  r.Text(p->name);
  r.Text(p->desc);
  r.Text(p->queue);
  p->type = r.U8();
  r.Text(p->upd_userid);
  r.Skip(3);
  p->upd_date = r.I64();
}

// Only the fixed part of a folder. The field and application group arrays appear as a count and
// presence words, without their contents.
void WriteFolder(Writer& w, const ArcFolder& f) {
  w.I32(f.fid);
  w.Text(f.name);
  w.Text(f.desc);
  w.U8(f.search_type);
  w.Pad(1);
  w.U16(f.flds_num);
  w.Pad(2);
  w.Ptr(f.flds);
  w.U16(f.appl_grp_num);
  w.Pad(2);
  w.Ptr(f.appl_grps);
  w.Ptr(f.appl_flds);
  w.I32(f.id_info.id);
  w.U16(f.id_info.id_perms);
  w.Pad(2);
  w.I32(f.id_info.hits);
  w.Text(f.upd_userid);
  w.Pad(3);
  w.I64(f.upd_date);
  w.Ptr(f.migr_srvr);
}

// Takes the two counts as stored but leaves flds, appl_grps and appl_flds untouched, so until the
// caller fills those arrays the counts do not describe them. The migration server's presence comes
// back through *migr, not in the folder.
void ReadFolder(Reader& r, ArcFolder* f, bool* migr) {
  f->fid = r.I32();
  r.Text(f->name);
  r.Text(f->desc);
  f->search_type = r.U8();
  r.Skip(1);
  f->flds_num = r.U16();
  r.Skip(2);
  r.Skip(4);  // flds
  f->appl_grp_num = r.U16();
  r.Skip(2);
  r.Skip(8);  // appl_grps, appl_flds
  f->id_info.id = r.I32();
  f->id_info.id_perms = r.U16();
  r.Skip(2);
  f->id_info.hits = r.I32();
  r.Text(f->upd_userid);
  r.Skip(3);
  f->upd_date = r.I64();
  *migr = r.Ptr();
}

// Returns a pointer into the list of `top`, not a copy, or null when the name is null or nothing
// matches.
ArcMigrServer* FindMigrServer(const ArcServer& top, const char* name) {
  ArcMigrServer* found = nullptr;
  if (name == nullptr) return nullptr;
  for (ArcMigrServer* m = top.migr_srvr; m != nullptr; m = m->next) {
    // The walk goes on after a match, so the last of several equal names wins: with matches at the
    // first and third entries, the third is returned.
    if (ArcOS_stricmp(m->srvr.name, name) == 0) found = m;
  }
  return found;
}

}  // namespace vek::com::image
