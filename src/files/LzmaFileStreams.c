/*
 * Connects C library files to the LZMA SDK's callback structures: a file is opened into the
 * struct, a CreateVTable function installs the callback, and the SDK then calls it with the
 * struct's own address. That address converts back to the whole struct because the interface is
 * its first member.
 */
#include "files/LzmaFileStreams.h"

#include <errno.h>
#include <stdlib.h>

static WRes lastError(void) { return errno != 0 ? errno : -1; }

void File_Construct(CSzFile* p) { p->file = NULL; }

static WRes openWithMode(CSzFile* p, const char* name, const char* mode) {
  /* Cleared first, so that a failure which sets no errno yields -1 instead of an older error. */
  errno = 0;
  p->file = fopen(name, mode);
  return p->file != NULL ? 0 : lastError();
}

WRes InFile_Open(CSzFile* p, const char* name) { return openWithMode(p, name, "rb"); }

WRes OutFile_Open(CSzFile* p, const char* name) { return openWithMode(p, name, "wb+"); }

WRes File_Close(CSzFile* p) {
  if (p->file == NULL) return 0;
  errno = 0;
  int failed = fclose(p->file);
  /* After fclose the pointer is invalid even on failure, so a second File_Close must find NULL. */
  p->file = NULL;
  return failed != 0 ? lastError() : 0;
}

static SRes fileSeqInStreamRead(void* pp, void* buf, size_t* size) {
  CFileSeqInStream* p = (CFileSeqInStream*)pp;
  size_t wanted = *size;
  *size = wanted == 0 ? 0 : fread(buf, 1, wanted, p->file.file);
  /* A short read alone is the end of the file and stays SZ_OK; only the stream's error flag makes
     it a failure. */
  return (*size < wanted && ferror(p->file.file)) ? SZ_ERROR_READ : SZ_OK;
}

static size_t fileOutStreamWrite(void* pp, const void* buf, size_t size) {
  CFileOutStream* p = (CFileOutStream*)pp;
  return size == 0 ? 0 : fwrite(buf, 1, size, p->file.file);
}

void FileSeqInStream_CreateVTable(CFileSeqInStream* p) { p->s.Read = fileSeqInStreamRead; }

void FileOutStream_CreateVTable(CFileOutStream* p) { p->s.Write = fileOutStreamWrite; }

SRes SeqInStream_Read(ISeqInStream* stream, void* buf, size_t size) {
  Byte* next = (Byte*)buf;
  /* One Read may deliver less than asked: for 13 bytes, a first answer of 8 moves next on by 8 and
     leaves 5 to ask for. */
  while (size != 0) {
    size_t processed = size;
    SRes res = stream->Read(stream, next, &processed);
    if (res != SZ_OK) return res;
    if (processed == 0) return SZ_ERROR_INPUT_EOF;
    next += processed;
    size -= processed;
  }
  return SZ_OK;
}

static void* defaultAlloc(void* p, size_t size) {
  (void)p;
  /* malloc(0) may return a non-null pointer, so a size of 0 is answered with NULL here. */
  return size == 0 ? NULL : malloc(size);
}

static void defaultFree(void* p, void* address) {
  (void)p;
  free(address);
}

ISzAlloc LzmaDefaultAlloc = {defaultAlloc, defaultFree};
