// Hebrew line data in the sample archive: a folder of its own ("Hebrew") over a group whose
// two applications keep their text in code page 1255 (logical order) and in code page 424
// (EBCDIC, visual order, records ended by 0x25), each holding one short letter.
#ifndef VEK_TOOLS_VEKARCHIVE_SAMPLE_BIDI_H_
#define VEK_TOOLS_VEKARCHIVE_SAMPLE_BIDI_H_

#include <string>

namespace vekarchive {

// Adds the group, its applications and the folder to the sample archive in `dir` (laid and
// stored already, with its sample.json), stores both documents through client services as
// `user` with `password`, keeps their bytes under dir/sample/ and names them in sample.json
// (one more folder entry, its documents with their "codepage" and their "lines" in logical
// order). True on success; true without adding anything when the tool was built without
// ICU, which makes the Hebrew bytes. Prints what failed on stderr otherwise.
bool AddBidiSamples(const std::string& dir, const std::string& user, const std::string& password);

}  // namespace vekarchive

#endif  // VEK_TOOLS_VEKARCHIVE_SAMPLE_BIDI_H_
