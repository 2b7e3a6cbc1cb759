// Writers and readers of the records that several saved-state images hold (server, user,
// security identity, system, date names, groups, printers, folder list records), in their
// 32-bit little-endian layout. Readers fill the caller's record and leave every pointer
// null; the caller decides what a presence word rebuilds. Private to com/.
#ifndef VEK_COM_IMAGE_RECORDS_H_
#define VEK_COM_IMAGE_RECORDS_H_

#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "image_io.h"

namespace vek::com::image {

inline constexpr size_t kArcServerSize = 4608;
inline constexpr size_t kArcUserSize = 1604;
inline constexpr size_t kArcSecIdSize = 28;
inline constexpr size_t kArcSystemSize = 168;
inline constexpr size_t kArcDateInfoSize = 1064;
inline constexpr size_t kArcMigrServerSize = 4620;
inline constexpr size_t kArcGroupSize = 396;
inline constexpr size_t kArcPrinterSize = 388;
inline constexpr size_t kArcFolderSize = 364;

// The pointer words of a saved ArcServer that say what followed it.
struct ServerFlags {
  bool system = false;
  bool sec_id = false;
  bool migr_srvr = false;
  bool grp_list = false;
  bool prt_list = false;
};

// The user record; `with_passwd` false writes the password field empty.
void WriteUser(Writer& w, const ArcUser& u, bool with_passwd);
void ReadUser(Reader& r, ArcUser* u);
// The server record with its user's password written empty and no transport state.
void WriteServer(Writer& w, const ArcServer& s);
// Fills `s` with every kept field; every pointer null; the presence words into `flags`.
void ReadServer(Reader& r, ArcServer* s, ServerFlags* flags);
void WriteSecId(Writer& w, const ArcSecId* id);  // zeros without one
void ReadSecId(Reader& r, ArcSecId* id);
void WriteSystem(Writer& w, const ArcSystem* sys);  // zeros without one
void ReadSystem(Reader& r, ArcSystem* sys);
void WriteDateInfo(Writer& w, const ArcDateInfo& d);
void ReadDateInfo(Reader& r, ArcDateInfo* d);
void WriteGroup(Writer& w, const ArcGroup& g);
void ReadGroup(Reader& r, ArcGroup* g);
void WritePrinter(Writer& w, const ArcPrinter& p);
void ReadPrinter(Reader& r, ArcPrinter* p);
// The folder's list record; `*migr` is the presence word of its migration server.
void WriteFolder(Writer& w, const ArcFolder& f);
void ReadFolder(Reader& r, ArcFolder* f, bool* migr);

// The migration server of `top` whose name equals `name` without regard to case; with
// several, the last one; null when none.
ArcMigrServer* FindMigrServer(const ArcServer& top, const char* name);

}  // namespace vek::com::image

#endif  // VEK_COM_IMAGE_RECORDS_H_
