// Installation paths and program names: where the archive installation keeps its programs,
// exit libraries, configuration, fonts, libraries and message catalogues, so that no other
// library spells such a path itself. The installation lives under "/opt/varnel/".
#ifndef VEK_INC_VEKXQ_H_
#define VEK_INC_VEKXQ_H_

#include <cstdint>

// The programs, exits and files VekXQ_GetCommandPath knows.
enum VekXQCommand : int {
  VEKXQ_VEKWEXL = 0,
  VEKXQ_VEKADM = 1,
  VEKXQ_VEKADMIN = 2,
  VEKXQ_VEKINI_CFG = 3,  // the installation ini file, vek.ini
  VEKXQ_VEKLOAD = 4,
  VEKXQ_VEKLOG = 5,
  VEKXQ_VEKMAINT = 6,  // no path
  VEKXQ_VEKPDOCI = 7,
  VEKXQ_VEKPDUMP = 8,
  VEKXQ_VEKPPRNT = 9,
  VEKXQ_VEKPRT = 10,
  VEKXQ_VEKTBLSP = 11,  // no path
  VEKXQ_VEKUFAX = 12,
  VEKXQ_VEKULOAD = 13,
  VEKXQ_VEKUPERM = 14,
  VEKXQ_VEKUSDC2 = 15,  // the exit directory itself
  VEKXQ_VEKUSDOC = 16,
  VEKXQ_VEKUSEC = 17,
  VEKXQ_VEKUSMXC = 18,
  VEKXQ_VEKUSXCT = 19,
  VEKXQ_VEKUTBL = 20,
  VEKXQ_VEKUUPDT = 21,
  VEKXQ_VEKUPREP = 22,
  VEKXQ_VEKVIEW = 23,
  VEKXQ_VEKZSMRE = 24,  // no path
  VEKXQ_VEKRDPRT = 25,
};

// Every function below writes a terminated path into the caller's buffer `buf` of `len`
// bytes and returns its length; directory paths end in '/'. 4096 bytes hold any of them.
// A path that does not fit is not cut: the buffer is left empty (when len > 0) and the
// result is 0. Thread-safe: nothing is kept between calls.

int32_t VekXQ_GetExecDir(char* buf, int32_t len);      // "/opt/varnel/bin/"
int32_t VekXQ_GetBaseDir(char* buf, int32_t len);      // "/opt/varnel/"
int32_t VekXQ_GetBinDir(char* buf, int32_t len);       // base + "bin/"
int32_t VekXQ_GetBinSrvrDir(char* buf, int32_t len);   // bin + "srvr/"
int32_t VekXQ_GetClientDir(char* buf, int32_t len);    // base + "client/"
int32_t VekXQ_GetConfigDir(char* buf, int32_t len);    // base + "config/"
int32_t VekXQ_GetExitDir(char* buf, int32_t len);      // bin + "exits/"
int32_t VekXQ_GetFontDir(char* buf, int32_t len);      // base + "font/"
int32_t VekXQ_GetFontMapsDir(char* buf, int32_t len);  // font + "maps/"
int32_t VekXQ_GetLibDir(char* buf, int32_t len);       // base + "lib/"
int32_t VekXQ_GetLocaleDir(char* buf, int32_t len);    // base + "locale/"
int32_t VekXQ_GetNullDir(char* buf, int32_t len);      // "/dev/null"

// The path of command `cmd` (a VekXQCommand): its directory (bin, exits or config) followed
// by its file name. Codes without a path (6, 11, 24, and any code outside 0..25) give the
// empty path and 0.
int32_t VekXQ_GetCommandPath(int cmd, char* path, int32_t len);

#endif  // VEK_INC_VEKXQ_H_
