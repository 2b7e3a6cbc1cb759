// E-mail documents and the image document types the pages name by extension.
#ifndef VEK_WWW_VEKWEB_EMAIL_H_
#define VEK_WWW_VEKWEB_EMAIL_H_

struct CONFIG;
struct SESSION;

// The file extension and MIME type of an image document of type `type` ('B', 'F', 'G',
// 'Q', 'T', 'X'; any other letter is the unknown type). The MIME type is the value of the
// type's key in the section "mimetypes" of vekweb.ini, else the built-in one; a MIME type
// of "image/Zel_Varnel" always takes the extension "tif". `*extension` and `*mimeType`
// receive new copies owned by the caller (free). 0, or -1 (both null) without memory.
int Util_GetImageExtAndMimeType(CONFIG* cfg, SESSION* session, char type, char** extension,
                                char** mimeType);

#endif  // VEK_WWW_VEKWEB_EMAIL_H_
