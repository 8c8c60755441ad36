#pragma once

class File;

// Makes a runtime's programs executable: every plain file directly in
// javaHome's "bin" directory (not those of its sub-directories) and, when it
// exists, "lib/jspawnhelper". Extracted files carry no permission bits, so
// this runs after every unpack and before every start. Missing files and
// failing permission changes are ignored; nothing is logged.
void makeRuntimeProgramsExecutable(const File& javaHome);
