#pragma once

// C file streams for the LZMA SDK's stream interfaces (ISeqInStream,
// ISeqOutStream), with the roles of the SDK's own file helpers, which the
// installed SDK does not ship. Files are C library streams on UTF-8 paths.
//
// A stream object is owned by its creator and used by one thread at a time;
// the file it holds must be closed with File_Close before the object goes.

#include <stdio.h>

#include <lzma/Types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  FILE* file;
} CSzFile;

// Marks p as holding no file.
void File_Construct(CSzFile* p);
// Opens name for reading ("rb"). 0 on success, otherwise the errno value
// (or -1 when none was set); p then holds no file.
WRes InFile_Open(CSzFile* p, const char* name);
// Opens name for writing ("wb+"), created or truncated. Results as InFile_Open.
WRes OutFile_Open(CSzFile* p, const char* name);
// Closes the file if one is held; 0 on success (also when none was held),
// otherwise the errno value or -1. Buffered output that cannot be written
// makes the close fail.
WRes File_Close(CSzFile* p);

// An ISeqInStream over a file: Read answers SZ_ERROR_READ on a read error
// and a size of 0 at the end of the file.
typedef struct {
  ISeqInStream s;
  CSzFile file;
} CFileSeqInStream;

// An ISeqOutStream over a file: Write answers the number of bytes written;
// fewer than asked means an error.
typedef struct {
  ISeqOutStream s;
  CSzFile file;
} CFileOutStream;

// Set up the stream's function table; the file is constructed separately.
void FileSeqInStream_CreateVTable(CFileSeqInStream* p);
void FileOutStream_CreateVTable(CFileOutStream* p);

// Reads exactly size bytes (declared by the SDK's Types.h): SZ_OK, the
// stream's error, or SZ_ERROR_INPUT_EOF when the data ends first.
// SRes SeqInStream_Read(ISeqInStream* stream, void* buf, size_t size);

// The SDK's default allocator (plain malloc and free).
extern ISzAlloc LzmaDefaultAlloc;

#ifdef __cplusplus
}
#endif
