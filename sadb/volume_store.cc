// The volume store of a local server: objects read from the server's volume directories
// ("drives") once the drive holds the wanted volume, the user being asked through the local
// message handler to mount it when it does not.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "arcdb.h"
#include "arcos.h"
#include "arcsm.h"
#include "frame.h"
#include "object_file.h"

namespace {

// Gives null both for a null init and for one whose smsHndl is null, as ArcSMS_Term leaves it, so
// callers need a single null test.
ArcSMSInitHandle* HandleOf(const ArcSMInitHandle* init) {
  return init == nullptr ? nullptr : static_cast<ArcSMSInitHandle*>(init->smsHndl);
}

// A volume number as the label file and the node logon write it.
bool VolumeNumber(const std::string& text, long* number) {
  // strtol leaves end at the start when it finds no digits, which rejects empty text and plain
  // words. Trailing blanks are then skipped, so "2\r" gives 2 while "2a" is refused; number is
  // written only on success.
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0') return false;
  *number = v;
  return true;
}

}  // namespace

// The result steers the loop in ArcSMS_Retrieve: ARCSM_NOT_EXIST means the user answered 0 and the
// drive should be checked again, while ARCSM_CANCEL and ARCSM_FAILED end it.
ArcSM ArcSMSPri_CheckDrive(ArcServer* srvr, const char* drive, const char* set_name,
                           const char* vol_name) {
  const std::string d = drive != nullptr ? drive : "";
  const std::string set = set_name != nullptr ? set_name : "";
  const std::string vol = vol_name != nullptr ? vol_name : "";
  long want = 0;
  const bool numbered = VolumeNumber(vol, &want);
  // The name is appended directly, so drive must already end in a slash; ArcSMS_Startup ensures
  // that.
  std::ifstream in(d + "volume", std::ios::binary);
  std::string line;
  // Only the start of the label's first line is compared, so a carriage return after the set name
  // does no harm, and an empty set name matches any first line.
  if (in && std::getline(in, line) && line.compare(0, set.size(), set) == 0) {
    // Later lines list the volumes, one number each, and lines that are not numbers are passed
    // over. A non-numeric volume name never matches.
    while (numbered && std::getline(in, line)) {
      long have = 0;
      if (VolumeNumber(line, &have) && have == want) return ARCSM_OKAY;
    }
  }
  ArcLocalMessageHandle ask = srvr != nullptr ? srvr->con_info.u.local.local_msg_hndlr : nullptr;
  // With nobody to ask, returning ARCSM_NOT_EXIST here would make the caller's loop spin forever.
  if (ask == nullptr) return ARCSM_FAILED;
  const size_t dot = set.find('.');
  const std::string first = dot == std::string::npos ? std::string() : set.substr(0, dot);
  // A short drive path is a removable drive: the user can put the volume in.
  const int answer =
      d.size() <= 3 ? ask(ARC_LOCAL_MESSAGE_INSERT_VOLUME, vol.c_str(), first.c_str(), d.c_str(), 0)
                    : ask(ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME, first.c_str(), "", "", 0);
  return answer != 0 ? ARCSM_CANCEL : ARCSM_NOT_EXIST;
}

ArcSM ArcSMS_Startup(ArcServer* srvr, ArcSMStartupHandle* startup, const char*) {
  ArcOS_UMask(007);
  if (startup == nullptr) return ARCSM_FAILED;
  const std::string dirs = vek::sadb::ServerDirectory(srvr, false);
  auto* h = new ArcSMSStartupHandle;
  // Empty entries are dropped and a missing slash is added: "a,,b/" gives "a/" and "b/". The last
  // entry sets from to size + 1, which ends the loop.
  for (size_t from = 0; from <= dirs.size();) {
    size_t to = dirs.find(',', from);
    if (to == std::string::npos) to = dirs.size();
    std::string drive = dirs.substr(from, to - from);
    if (!drive.empty()) {
      if (drive.back() != '/') drive += '/';
      h->driveList.push_back(std::move(drive));
    }
    from = to + 1;
  }
  if (h->driveList.empty()) {
    delete h;
    return ARCSM_NOT_AVAILABLE;
  }
  // The startup handle owns the list from here until ArcSMS_Shutdown deletes it.
  startup->smsHndl = h;
  return ARCSM_OKAY;
}

// Init handles keep a pointer to the object deleted here, so none may be used for a retrieve
// afterwards. Clearing smsHndl makes a repeated call harmless.
ArcSM ArcSMS_Shutdown(ArcServer*, ArcSMStartupHandle* startup) {
  if (startup == nullptr) return ARCSM_OKAY;
  delete static_cast<ArcSMSStartupHandle*>(startup->smsHndl);
  startup->smsHndl = nullptr;
  return ARCSM_OKAY;
}

ArcSM ArcSMS_Init(ArcServer*, ArcSMStartupHandle* startup, ArcSMInitHandle* init, ArcSMType,
                  const char*, const char* node_name, const char* node_logon, const char*) {
  if (startup == nullptr || startup->smsHndl == nullptr || init == nullptr ||
      node_name == nullptr || node_logon == nullptr) {
    return ARCSM_FAILED;
  }
  // The set name is what follows the first dot: "APP.GRP.1" gives "GRP.1", and a name without a
  // dot gives an empty set. The logon text serves as the volume name.
  const char* dot = std::strchr(node_name, '.');
  init->smsHndl = new ArcSMSInitHandle{static_cast<ArcSMSStartupHandle*>(startup->smsHndl),
                                       dot != nullptr ? dot + 1 : "", node_logon};
  return ARCSM_OKAY;
}

ArcSM ArcSMS_Term(ArcServer*, ArcSMInitHandle* init) {
  if (init == nullptr) return ARCSM_OKAY;
  delete HandleOf(init);
  init->smsHndl = nullptr;
  return ARCSM_OKAY;
}

ArcSM ArcSMS_Query(ArcServer*, ArcSMInitHandle* init, const char*, const char*, const char*,
                   const char*, uint32_t, uint32_t, int, ArcSMQueryOrder* qorder) {
  if (qorder == nullptr) return ARCSM_OKAY;
  *qorder = ArcSMQueryOrder{};
  if (const ArcSMSInitHandle* h = HandleOf(init); h != nullptr) {
    // A volume name that does not start with a number yields 0.
    qorder->ul1 = static_cast<uint32_t>(std::strtoul(h->volName.c_str(), nullptr, 10));
  }
  return ARCSM_OKAY;
}

ArcSM ArcSMS_Retrieve(ArcServer* srvr, ArcSMInitHandle* init, const char*, const char* group,
                      const char* name, const char*, char** buf, uint32_t buf_len, uint32_t offset,
                      uint32_t* length, int* done) {
  const ArcSMSInitHandle* h = HandleOf(init);
  const auto rel = vek::sadb::RelativeName(group, name);
  if (h == nullptr || h->startup == nullptr || h->startup->driveList.empty() || !rel) {
    return ARCSM_FAILED;
  }
  const auto& drives = h->startup->driveList;
  const std::string* drive = &drives[0];
  // A single drive serves every volume, whatever its name, so the number matters only with
  // several.
  if (drives.size() > 1) {
    long n = 0;
    // Volumes count from 1; a number below that names no drive.
    if (!VolumeNumber(h->volName, &n) || n < 1) return ARCSM_FAILED;
    // With three drives, volume 1 uses drives[0], volume 3 uses drives[2], and volume 7, beyond
    // the list, falls back to drives[1].
    drive = static_cast<size_t>(n) > drives.size() ? &drives[1] : &drives[n - 1];
  }
  ArcSM rc = ARCSM_OKAY;
  // Each pass reopens the label file, so a volume mounted in answer to the prompt is noticed.
  do {
    rc = ArcSMSPri_CheckDrive(srvr, drive->c_str(), h->setName.c_str(), h->volName.c_str());
  } while (rc == ARCSM_NOT_EXIST);
  if (rc != ARCSM_OKAY) return rc;
  return vek::sadb::ReadWindow(srvr, *drive + *rel, false, ARCSM_FAILED, buf, buf_len, offset,
                               length, done);
}

// Reports success without removing anything, with a count of zero.
ArcSM ArcSMS_Delete(ArcServer*, ArcSMInitHandle*, const char*, const char*, const char*,
                    uint32_t* count) {
  if (count != nullptr) *count = 0;
  return ARCSM_OKAY;
}

ArcSM ArcSMS_Store(ArcServer*, ArcSMInitHandle*, const char*, const char*, const char*, const char*,
                   uint32_t) {
  return ARCSM_FAILED;
}

ArcSM ArcSMS_Support(ArcServer*, void*, ArcSMSSupport) { return ARCSM_FAILED; }

ArcCS ArcSMS_GetSMSVersion(ArcServer*, char*) { return ARCCS_OKAY; }
