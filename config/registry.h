// The registry variant of the server configuration assembly.
#ifndef VEK_CONFIG_REGISTRY_H_
#define VEK_CONFIG_REGISTRY_H_

// Server definitions held in a system registry are not available on this platform: stores
// null in *ini_buf and returns ARCCFG_RC_NO_REGISTRY. Nothing calls it.
int ArcCFGP_InitEnvironmentRegistry(const char* server, char** ini_buf);

#endif  // VEK_CONFIG_REGISTRY_H_
