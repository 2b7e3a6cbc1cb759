// Request dispatch of the gateway: one request whose SESSION is ready runs the handler its
// function name picks, bracketed by the restore and the save of the client state, and the
// client-services records are dropped afterwards without logging off, so that the logon
// stays valid at the server for the next request.
#ifndef VEK_WWW_VEKWEB_DISPATCH_H_
#define VEK_WWW_VEKWEB_DISPATCH_H_

struct CONFIG;
struct SESSION;

// Runs one request; everything it produces is in the session's response. The status is not
// used by the entries.
int VekWeb_ProcessRequest(CONFIG* cfg, SESSION* session);

// Writes the usage text of the CGI program to standard error and ends the process with 1.
[[noreturn]] void VekWeb_Usage(const char* program);

// The sort comparator of choice lists: `a` and `b` point at text pointers.
int string_cmp(const void* a, const void* b);

// The request handlers: 0 when the handler wrote its page, 1 when it wrote an error page.
int VekWeb_logon(CONFIG* cfg, SESSION* session);
int VekWeb_logonNoFolders(CONFIG* cfg, SESSION* session);
int VekWeb_getFolders(CONFIG* cfg, SESSION* session);
int VekWeb_logoff(CONFIG* cfg, SESSION* session);
int VekWeb_chgpassword(CONFIG* cfg, SESSION* session);
int VekWeb_searchcrit(CONFIG* cfg, SESSION* session);
int VekWeb_dochitlist(CONFIG* cfg, SESSION* session);
int VekWeb_retrieve(CONFIG* cfg, SESSION* session);
int VekWeb_getsegment(CONFIG* cfg, SESSION* session);
int VekWeb_updatedoc(CONFIG* cfg, SESSION* session);
int VekWeb_printdocs(CONFIG* cfg, SESSION* session);
int VekWeb_getnotes(CONFIG* cfg, SESSION* session);
int VekWeb_addnote(CONFIG* cfg, SESSION* session);
int ArcWWW_ShowApplet(CONFIG* cfg, SESSION* session, const char* applet);

#endif  // VEK_WWW_VEKWEB_DISPATCH_H_
