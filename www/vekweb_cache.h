// Gateway cache files: the files the gateway keeps between requests in its cache directory,
// and the gateway's copies of resource-group data hung on client services' resource groups.
#ifndef VEK_WWW_VEKWEB_CACHE_H_
#define VEK_WWW_VEKWEB_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// The gateway's copy of a resource group's data, kept in the user-data word of a client
// services resource group.
struct RESOURCE_GROUP {
  char* pData;  // malloc'd
  uint32_t ulSize;
  char compType;  // compression type letter
};

// The resource-group destruct exit the gateway installs: frees the RESOURCE_GROUP in the
// group's user-data word (and its data) and clears the word. Null groups and groups
// without a copy are left alone. Thread-safe for distinct groups.
void CS_ResGrpDestructExit(CsvResGrp* pResGrp);

// The process's thread mutex around every state and cache file access (nothing without one).
void ThreadLock(CONFIG* cfg);
void ThreadUnlock(CONFIG* cfg);

// Opens the lock file szCgiLockFile (created 0600, never through a symbolic link), keeps the
// descriptor in the session's process_lock and waits for an exclusive lock over the whole
// file. False (descriptor closed) when the file does not open or the lock fails.
bool ProcessLock(CONFIG* cfg, SESSION* session);
void ProcessUnlock(CONFIG* cfg, SESSION* session);

// The whole of a regular file `filename` in a heap buffer (freed with free), or null for a
// missing, empty or unreadable file, a symbolic link or anything else that is not a regular
// file. `modTime` and `size` (when given) receive its modification time as it was when read
// and its length (0 on failure); with `bUpdateModTime` the file's modification time is then
// renewed. Takes both locks.
char* ReadDataFromFile(CONFIG* cfg, SESSION* session, const char* filename, time_t* modTime,
                       size_t* size, bool bUpdateModTime);

// Creates or truncates `filename` (mode 0600, never through a symbolic link) and writes the
// bytes in one write; a short write removes the file. Takes both locks.
bool WriteDataToFile(CONFIG* cfg, SESSION* session, const char* filename, const char* data,
                     size_t length);

// True when the file was removed. Takes both locks.
bool RemoveFile(CONFIG* cfg, SESSION* session, const char* filename);

// Kinds of cache files, by the exact extension of the name (the text from its last '.').
enum CACHE_FILE_TYPE : int32_t {
  CACHE_FILE_TYPE_DOC = 0,      // ".doc", ".idoc", ".asc", ".idx"
  CACHE_FILE_TYPE_RES = 1,      // ".res"
  CACHE_FILE_TYPE_FOLDER = 2,   // ".fld"
  CACHE_FILE_TYPE_LOGON = 3,    // ".srv", ".fnm"
  CACHE_FILE_TYPE_UNKNOWN = 4,  // anything else: never removed by a cleanup
};
CACHE_FILE_TYPE CacheFileType(const char* name);

// One entry of the cache directory during a cleanup.
struct File {
  time_t mtime;  // the entry's last access time
  uint64_t size;
  char* name;  // full path, malloc'd
  CACHE_FILE_TYPE DocType;
};

// Orders two File entries by access time, oldest first (a qsort comparator).
int file_cmp(const void* p1, const void* p2);

// The total size of the cache directory's entries; when that and `new_file_size` pass the
// high-water mark, the least recently used files are removed down to the low-water mark.
// Called under both locks (WriteDataToFile calls it).
uint64_t CheckCacheSize(CONFIG* cfg, uint64_t new_file_size);

// Removes documents, then resources, then open-folder states, then logon states, each
// oldest first, until `bytes_to_remove` bytes have gone. 0, or 3 when memory ran out (and
// then nothing is removed).
int CleanupCache(CONFIG* cfg, uint64_t bytes_to_remove);

// Runs `DataSize` bytes of `pData` through the compression pipeline from type
// `in_comp_type` to `out_comp_type` (for example 'N' to 'O', zlib). On success `*output` is a
// heap buffer (freed with free) of `*size` bytes; false when the pipeline cannot be made or
// the output cannot grow (nothing is handed back then). Thread-safe.
bool CS_CompressData(const char* pData, uint32_t DataSize, char in_comp_type, char out_comp_type,
                     char** output, uint32_t* size);

#endif  // VEK_WWW_VEKWEB_CACHE_H_
